/*
 * Hands fields from a caller to one writing thread through a bounded queue. write_field moves a
 * buffer into a job, run() takes jobs in order, inspects and writes them, then returns the buffers
 * as spares. One mutex guards the queue, byte count, flags and first failure.
 */
#include "recio/background_writes.hpp"

#include <span>
#include <utility>

namespace kry {

namespace {
// Spare buffers kept for the caller's next fields: enough for the queue to
// turn over without allocating, few enough to bound the memory held.
constexpr std::size_t max_spares = 4;
}  // namespace

BackgroundWrites::BackgroundWrites(std::size_t max_queued_bytes)
    : max_queued_(max_queued_bytes), thread_([this] { run(); }) {}

BackgroundWrites::~BackgroundWrites() {
    {
        // Set under the lock, so the thread cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

void BackgroundWrites::write_field(RecordWriter& w, const std::array<unsigned char, label_bytes>& label,
                                   std::vector<unsigned char>& data, std::size_t data_bytes, Inspect inspect) {
    std::unique_lock lock(mu_);
    // An empty queue admits a field of any size, which would otherwise wait forever. With a bound
    // of 100 and 60 queued, 50 more must wait.
    progress_.wait(lock, [&] { return jobs_.empty() || queued_bytes_ + data_bytes <= max_queued_; });
    Job job{&w, label, {}, data_bytes, std::move(inspect)};
    job.data.swap(data);
    if (!spares_.empty()) {
        data.swap(spares_.back());
        spares_.pop_back();
    }
    queued_bytes_ += data_bytes;
    jobs_.push_back(std::move(job));
    lock.unlock();
    queued_.notify_one();
}

void BackgroundWrites::finish() {
    std::unique_lock lock(mu_);
    // A job leaves the queue before it is written, so an empty queue alone does not mean the work
    // is done.
    progress_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

bool BackgroundWrites::behind() {
    std::lock_guard lock(mu_);
    return queued_bytes_ > max_queued_ / 2;
}

std::optional<BackgroundWrites::Failure> BackgroundWrites::failure() {
    std::lock_guard lock(mu_);
    return failure_;
}

void BackgroundWrites::run() {
    std::unique_lock lock(mu_);
    for (;;) {
        queued_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return;  // stopping, with everything written
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        const bool skip = failure_.has_value();
        busy_ = true;
        // Inspecting and writing run unlocked, so the caller can go on queueing meanwhile.
        lock.unlock();

        if (job.inspect) job.inspect(std::span(job.data).first(job.data_bytes));
        std::optional<Failure> failed;
        if (!skip) {
            if (!job.writer->write_record(job.label))
                failed = Failure{job.writer, false};
            else if (!job.writer->write_record(std::span(job.data).first(job.data_bytes)))
                failed = Failure{job.writer, true};
        }

        lock.lock();
        busy_ = false;
        // Subtracted only now, so the bound also covers the field being written.
        queued_bytes_ -= job.data_bytes;
        if (failed && !failure_) failure_ = failed;
        if (spares_.size() < max_spares) spares_.push_back(std::move(job.data));
        progress_.notify_all();
    }
}

}  // namespace kry
