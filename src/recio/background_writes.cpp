#include "recio/background_writes.hpp"

#include <algorithm>
#include <span>
#include <utility>

namespace kry {

namespace {
// Spare buffers kept for the caller's next fields: enough for the queue to
// turn over without allocating (a new buffer is cleared and faulted in page
// by page), few enough to bound the memory held.
constexpr std::size_t max_spares = 64;
// Fields whose inspection is worth a worker of its own: sums over 8000
// values and more take longer than waking one.
constexpr std::size_t large_job_bytes = std::size_t{1} << 16;
// Fields queued before the writing worker is woken.
constexpr std::size_t drain_run = 8;
}  // namespace

BackgroundWrites::BackgroundWrites(WorkPool& pool, std::size_t max_queued_bytes)
    : pool_(pool), max_queued_(max_queued_bytes) {}

BackgroundWrites::~BackgroundWrites() { finish(); }

std::optional<BackgroundWrites::Failure> BackgroundWrites::write(Job& job, bool skip) {
    if (skip) return std::nullopt;
    if (!job.writer->write_record(job.label)) return Failure{job.writer, false};
    if (!job.writer->write_record(std::span(job.data).first(job.data_bytes))) return Failure{job.writer, true};
    return std::nullopt;
}

void BackgroundWrites::write_field(RecordWriter& w, const std::array<unsigned char, label_bytes>& label,
                                   std::vector<unsigned char>& data, std::size_t data_bytes, Inspect inspect) {
    if (!pool_.has_workers()) {
        if (inspect) inspect(std::span(data).first(data_bytes));
        Job job{&w, label, {}, data_bytes, {}, false, 0};
        job.data.swap(data);
        const auto failed = write(job, failure_.has_value());
        if (failed && !failure_) failure_ = failed;
        data.swap(job.data);
        return;
    }
    std::unique_lock lock(mu_);
    auto room = [&] { return jobs_left_ == 0 || queued_bytes_ + data_bytes <= max_queued_; };
    if (!room()) {
        start_drain(lock);
        progress_.wait(lock, room);
    }
    auto owned = std::make_unique<Job>(Job{&w, label, {}, data_bytes, std::move(inspect), false, 1});
    Job* job = owned.get();
    job->data.swap(data);
    if (!spares_.empty()) {
        data.swap(spares_.back());
        spares_.pop_back();
        spare_bytes_ -= data.capacity();
    }
    // A large field's inspection goes to a worker of its own, beside the
    // write; a small one is done by the writing worker just before the
    // write, for less than waking another worker would take. Once the lock
    // is given up, a job with no inspection of its own may be written and
    // gone at any moment.
    const bool inspected_apart = job->inspect && data_bytes >= large_job_bytes;
    job->inspected_apart = inspected_apart;
    if (inspected_apart) ++job->parts_left;
    queued_bytes_ += data_bytes;
    ++jobs_left_;
    jobs_.push_back(std::move(owned));
    writes_.push_back(job);
    // The writing worker is woken for a run of fields, not for each.
    if (writes_.size() >= drain_run || queued_bytes_ >= max_queued_ / 4) start_drain(lock);
    lock.unlock();
    // The write and the inspection only read the data: they go side by side.
    if (inspected_apart)
        pool_.post([this, job] {
            job->inspect(std::span(job->data).first(job->data_bytes));
            std::lock_guard done(mu_);
            part_done(job);
        });
}

void BackgroundWrites::start_drain(std::unique_lock<std::mutex>& lock) {
    if (draining_ || writes_.empty()) return;
    draining_ = true;
    lock.unlock();
    pool_.post([this] { drain(); });
    lock.lock();
}

void BackgroundWrites::drain() {
    std::unique_lock lock(mu_);
    while (!writes_.empty()) {
        Job* job = writes_.front();
        writes_.pop_front();
        const bool skip = failure_.has_value();
        const bool inspect_here = job->inspect && !job->inspected_apart;
        lock.unlock();
        if (inspect_here) job->inspect(std::span(job->data).first(job->data_bytes));
        const auto failed = write(*job, skip);
        lock.lock();
        if (failed && !failure_) failure_ = failed;
        part_done(job);
    }
    draining_ = false;
    progress_.notify_all();
}

void BackgroundWrites::part_done(Job* job) {
    if (--job->parts_left == 0) {
        queued_bytes_ -= job->data_bytes;
        --jobs_left_;
        // As much as may be queued: every buffer the queue turns over comes
        // back (queued and spare together hold no more than a full queue
        // and a spare for each of its fields).
        if (spares_.size() < max_spares && spare_bytes_ + job->data.capacity() <= max_queued_) {
            spare_bytes_ += job->data.capacity();
            spares_.push_back(std::move(job->data));
        }
        std::vector<unsigned char>().swap(job->data);
        // Jobs finish out of order (an inspection may outlast later writes):
        // the finished ones at the front go.
        while (!jobs_.empty() && jobs_.front()->parts_left == 0) jobs_.pop_front();
    }
    progress_.notify_all();
}

void BackgroundWrites::finish() {
    std::unique_lock lock(mu_);
    start_drain(lock);
    progress_.wait(lock, [&] { return jobs_left_ == 0 && !draining_; });
}

bool BackgroundWrites::behind() {
    std::lock_guard lock(mu_);
    return queued_bytes_ > max_queued_ / 2;
}

std::optional<BackgroundWrites::Failure> BackgroundWrites::failure() {
    std::lock_guard lock(mu_);
    return failure_;
}

}  // namespace kry
