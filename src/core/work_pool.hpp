#pragma once
// The worker threads of one run. A run of N threads has N - 1 workers
// beside the thread that owns the pool (the run's main thread); with one
// thread there are none, and everything given to the pool runs on the
// caller, in the order given. Tasks of every stage share the workers, so
// that the run never has more than N threads of its own, however many
// stages keep work going at once.
//
// Work is given in two ways: post() queues one task for any worker (the
// writers' serial queues, the read-ahead), and for_each() spreads the
// indices of a loop over the workers and the caller and returns when all
// are done. A task never waits for the caller, and the caller of
// for_each() works through the loop itself, so no use of the pool can
// wait for a worker that is not there.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kry {

class WorkPool {
public:
    WorkPool() = default;  // one thread: the caller's
    ~WorkPool();           // runs the tasks still queued, then stops the workers
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Starts the workers of a run of `threads` threads (at least 1), once,
    // before any work is given.
    void start(int threads);

    // The run's threads, the caller's included.
    int threads() const { return static_cast<int>(workers_.size()) + 1; }
    bool has_workers() const { return !workers_.empty(); }

    // Queues `task` for a worker; needs has_workers(). The task must not
    // throw and must not wait for the thread that posted it.
    void post(std::function<void()> task);

    // body(i) for every i < n, on the workers and the caller; returns when
    // every call has returned. When calls throw, the exception of the
    // lowest index is rethrown once all are done. Without workers the calls
    // run on the caller in order of i, and the first exception ends the loop.
    void for_each(std::size_t n, const std::function<void(std::size_t)>& body);

private:
    void work();

    std::mutex mu_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    int sleeping_ = 0;  // workers waiting for queued_
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// One task run ahead of the caller's need for it: begin() hands it to a
// worker, wait() returns once it has run. Without workers the task runs in
// wait(), on the caller. The task must not throw. The destructor waits for
// a task under way (one never waited for without workers does not run).
class TaskAhead {
public:
    explicit TaskAhead(WorkPool& pool) : pool_(pool) {}
    ~TaskAhead() {
        inline_task_ = nullptr;
        wait();
    }
    TaskAhead(const TaskAhead&) = delete;
    TaskAhead& operator=(const TaskAhead&) = delete;

    void begin(std::function<void()> task);
    void wait();

private:
    WorkPool& pool_;
    std::function<void()> inline_task_;  // without workers, until wait()
    std::mutex mu_;
    std::condition_variable done_;
    bool running_ = false;
};

}  // namespace kry
