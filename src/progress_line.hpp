#pragma once
// The progress line of a run on a terminal: one line on standard error,
// drawn again in place a few times a second (the phase, the share done, the
// rate and the time left) and cleared at the end. Only when standard error
// is a terminal; a line of standard output on the same terminal clears it
// first, and it is drawn again after it.
//
// The same thread passes on, every few tens of milliseconds, the lines of
// standard output that a dense listing held back.
#include <atomic>
#include <thread>

#include "core/output.hpp"
#include "core/run_monitor.hpp"

namespace kry {

class ProgressLine {
public:
    ProgressLine(Out& out, RunMonitor& monitor);
    // Stops the thread and clears the line.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void run();
    void draw();
    void clear();  // with the output's lock held

    Out& out_;
    RunMonitor& monitor_;
    const bool terminal_;
    bool shown_ = false;  // guarded by the output's lock
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace kry
