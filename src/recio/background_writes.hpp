#pragma once
// Fields written by the run's workers. Copying a field into the page cache
// costs the kernel about as much as reading and checking it costs the
// caller, so a caller that hands its fields to this writer does the two
// at once. The writes of all files go one after another, in the order in
// which they were queued, on one worker at a time; the work each field
// asks for beside its write (`inspect`) runs on any worker, fields side by
// side. The queued data is bounded: a caller that runs ahead waits.
//
// After the first failed write nothing more is written, so the files hold
// exactly what preceded it, as they would had the caller written them
// itself; the caller learns of it at its next call (failure()).
//
// A pool without workers makes this the caller's own writer: every field
// is inspected and written before write_field() returns.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/work_pool.hpp"
#include "recio/record_file.hpp"
#include "recio/record_label.hpp"

namespace kry {

class BackgroundWrites {
public:
    // `max_queued_bytes`: data bytes waiting at most (one field always fits).
    BackgroundWrites(WorkPool& pool, std::size_t max_queued_bytes);
    // Finishes the queued writes.
    ~BackgroundWrites();
    BackgroundWrites(const BackgroundWrites&) = delete;
    BackgroundWrites& operator=(const BackgroundWrites&) = delete;

    // Work done on a field's data record beside its write (also after a
    // failed write, when nothing more is written).
    using Inspect = std::function<void(std::span<const unsigned char>)>;

    // Queues a field for `w`, which must stay alive, and which the caller
    // must not touch until finish() returned: its label record and the first
    // `data_bytes` bytes of `data` as its data record. `data` is taken
    // without a copy; it is given back as a spare buffer of unspecified
    // content. What `inspect` finds is the caller's once finish() returned.
    void write_field(RecordWriter& w, const std::array<unsigned char, label_bytes>& label,
                     std::vector<unsigned char>& data, std::size_t data_bytes, Inspect inspect = {});

    // Waits until every queued write and inspection is done.
    void finish();

    // Whether the fields are written by workers, after write_field returned.
    bool writes_later() const { return pool_.has_workers(); }

    // Whether more than half of the bound is waiting: the writes are not
    // keeping up, and work given to the workers would hold the caller up.
    bool behind();

    struct Failure {
        RecordWriter* writer = nullptr;
        bool in_data = false;  // the data record failed, not the label record
    };
    // The first failed write, once it has been given up on.
    std::optional<Failure> failure();

private:
    struct Job {
        RecordWriter* writer;
        std::array<unsigned char, label_bytes> label;
        std::vector<unsigned char> data;
        std::size_t data_bytes;
        Inspect inspect;
        bool inspected_apart;  // by a task of its own, not before the write
        int parts_left;        // the write, and that inspection
    };
    // Writes the label and data record of `job` unless an earlier write
    // failed; the failure it meets, if any.
    std::optional<Failure> write(Job& job, bool skip);
    // The writes queued, one after the other, until none is left.
    void drain();
    // Under the lock: has a worker run drain() unless one does.
    void start_drain(std::unique_lock<std::mutex>& lock);
    // One part of `job` is done (under the lock); the last gives its buffer back.
    void part_done(Job* job);

    WorkPool& pool_;
    const std::size_t max_queued_;
    std::mutex mu_;
    std::condition_variable progress_;  // a part of a job was done
    std::deque<std::unique_ptr<Job>> jobs_;  // every job not yet done, in queue order
    std::deque<Job*> writes_;                // the jobs whose write has not started
    std::vector<std::vector<unsigned char>> spares_;
    std::size_t spare_bytes_ = 0;  // capacity of the spares
    std::size_t queued_bytes_ = 0;
    std::size_t jobs_left_ = 0;  // jobs with parts not done
    bool draining_ = false;      // a worker runs drain()
    std::optional<Failure> failure_;
};

}  // namespace kry
