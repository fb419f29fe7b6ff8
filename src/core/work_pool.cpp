#include "core/work_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

namespace kry {

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        queued_.notify_all();
    }
    for (std::thread& t : workers_) t.join();
}

void WorkPool::start(int threads) {
    const int n = std::max(threads, 1) - 1;
    workers_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
}

void WorkPool::post(std::function<void()> task) {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    // A worker that is not asleep takes it when it comes for the next.
    if (sleeping_ > 0) queued_.notify_one();
}

void WorkPool::work() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (tasks_.empty() && !stopping_) {
            ++sleeping_;
            queued_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            --sleeping_;
        }
        if (tasks_.empty()) return;  // stopping, with nothing left to run
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what it holds goes before the lock is taken again
        lock.lock();
    }
}

namespace {

// One loop shared out: the indices are taken one at a time by whoever
// comes, so a thread held up elsewhere delays no index but its own. The
// helpers posted for it may start after the loop is over; they then find
// no index left and touch nothing of the caller's.
struct SharedLoop {
    SharedLoop(std::size_t count, const std::function<void(std::size_t)>& f) : n(count), body(&f), failures(count) {}
    const std::size_t n;
    const std::function<void(std::size_t)>* body;
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failures;  // each index's, written by the thread that ran it
    std::mutex mu;
    std::condition_variable all_done;
    std::size_t done = 0;

    void run() {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= n) return;
            try {
                (*body)(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
            std::lock_guard lock(mu);
            if (++done == n) all_done.notify_all();
        }
    }
};

}  // namespace

void WorkPool::for_each(std::size_t n, const std::function<void(std::size_t)>& body) {
    if (workers_.empty() || n < 2) {
        for (std::size_t i = 0; i < n; ++i) body(i);
        return;
    }
    auto loop = std::make_shared<SharedLoop>(n, body);
    const std::size_t helpers = std::min(n - 1, workers_.size());
    for (std::size_t h = 0; h < helpers; ++h) post([loop] { loop->run(); });
    loop->run();
    {
        std::unique_lock lock(loop->mu);
        loop->all_done.wait(lock, [&] { return loop->done == n; });
    }
    for (const std::exception_ptr& e : loop->failures)
        if (e) std::rethrow_exception(e);
}

void TaskAhead::begin(std::function<void()> task) {
    wait();
    if (!pool_.has_workers()) {
        inline_task_ = std::move(task);
        return;
    }
    {
        std::lock_guard lock(mu_);
        running_ = true;
    }
    pool_.post([this, task = std::move(task)] {
        task();
        std::lock_guard lock(mu_);
        running_ = false;
        done_.notify_all();
    });
}

void TaskAhead::wait() {
    if (inline_task_) {
        std::function<void()> task = std::move(inline_task_);
        inline_task_ = nullptr;
        task();
        return;
    }
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return !running_; });
}

}  // namespace kry
