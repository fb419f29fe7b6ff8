/*
 * Passes one task at a time to a long-lived thread under a single mutex and condition variable:
 * run posts the task and sets busy_, loop takes it and clears busy_ afterwards, and join and the
 * destructor wait for that.
 */
#include "transforms/side_thread.hpp"

#include <utility>

namespace kry {

SideThread::SideThread() : thread_([this] { loop(); }) {}

SideThread::~SideThread() {
    {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return !busy_; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SideThread::run(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        task_ = std::move(task);
        busy_ = true;
    }
    changed_.notify_all();
}

void SideThread::join() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !busy_; });
}

void SideThread::loop() {
    std::unique_lock lock(mu_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || (busy_ && task_); });
        if (stopping_) return;
        std::function<void()> task = std::move(task_);
        task_ = nullptr;
        // Unlocked so that join can wait during the task; busy_ stays true until it returns.
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace kry
