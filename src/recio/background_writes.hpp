#pragma once
// Fields written by a second thread. Copying a field into the page cache
// costs the kernel about as much as reading and checking it costs the
// caller, so a caller that hands its fields to this writer does the two
// at once on two cores. Writes to one file keep the order in which they
// were queued. The queued data is bounded: a caller that runs ahead waits.
//
// After the first failed write nothing more is written, so the files hold
// exactly what preceded it, as they would had the caller written them
// itself; the caller learns of it at its next call (failure()).
#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "recio/record_file.hpp"
#include "recio/record_label.hpp"

namespace kry {

class BackgroundWrites {
public:
    // `max_queued_bytes`: data bytes waiting at most (one field always fits).
    explicit BackgroundWrites(std::size_t max_queued_bytes);
    // Finishes the queued writes, then stops the thread.
    ~BackgroundWrites();
    BackgroundWrites(const BackgroundWrites&) = delete;
    BackgroundWrites& operator=(const BackgroundWrites&) = delete;

    // Work done on a field's data record by the writing thread before the
    // write (also after a failed write, when nothing more is written).
    using Inspect = std::function<void(std::span<const unsigned char>)>;

    // Queues a field for `w`, which must stay alive, and which the caller
    // must not touch until finish() returned: its label record and the first
    // `data_bytes` bytes of `data` as its data record. `data` is taken
    // without a copy; it is given back as a spare buffer of unspecified
    // content. What `inspect` finds is the caller's once finish() returned.
    void write_field(RecordWriter& w, const std::array<unsigned char, label_bytes>& label,
                     std::vector<unsigned char>& data, std::size_t data_bytes, Inspect inspect = {});

    // Waits until every queued write is done.
    void finish();

    // Whether more than half of the bound is waiting: the thread is not
    // keeping up, and work given to it would hold the caller up.
    bool behind();

    struct Failure {
        RecordWriter* writer = nullptr;
        bool in_data = false;  // the data record failed, not the label record
    };
    // The first failed write, once the thread has given up on it.
    std::optional<Failure> failure();

private:
    struct Job {
        RecordWriter* writer;
        std::array<unsigned char, label_bytes> label;
        std::vector<unsigned char> data;
        std::size_t data_bytes;
        Inspect inspect;
    };
    void run();

    const std::size_t max_queued_;
    std::mutex mu_;
    std::condition_variable queued_;   // a job came, or the end
    std::condition_variable progress_;  // a job was done
    std::deque<Job> jobs_;
    std::vector<std::vector<unsigned char>> spares_;
    std::size_t queued_bytes_ = 0;
    bool busy_ = false;  // the thread holds a job
    bool stopping_ = false;
    std::optional<Failure> failure_;
    std::thread thread_;  // last: started when everything above exists
};

}  // namespace kry
