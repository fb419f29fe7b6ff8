#pragma once
// A thread kept for running tasks beside its owner, one at a time: a stage
// that splits the same kernel call after call pays for starting a thread
// once instead of at every call (tens to hundreds of microseconds here,
// against a kernel call of a millisecond or two).
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kry {

class SideThread {
public:
    SideThread();
    ~SideThread();  // waits for a task still running
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;

    // Starts `task` on the thread. Call join() before starting the next one
    // and before anything the task uses goes. A task must not throw.
    void run(std::function<void()> task);
    // Waits until the task started last is done.
    void join();

private:
    void loop();

    std::mutex mu_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: started when everything above exists
};

}  // namespace kry
