#pragma once
// The progress line of a run on a terminal: one line on standard error,
// drawn again in place a few times a second (the phase, the share done, the
// rate and the time left) and cleared at the end. Only when standard error
// is a terminal; a line of standard output on the same terminal clears it
// first, and it is drawn again after it.
//
// The same thread passes on, every few tens of milliseconds, the lines of
// standard output that a dense listing held back.
#include <condition_variable>
#include <mutex>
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
    void clear();

    Out& out_;
    RunMonitor& monitor_;
    const bool terminal_;
    // Standard output goes to a terminal too: lines and the progress line
    // take turns (under the output's lock); otherwise they need not wait
    // for each other, and a slow reader of standard output does not hold
    // the progress line up.
    const bool shared_;
    bool shown_ = false;
    std::mutex quit_mutex_;
    std::condition_variable quit_cv_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace kry
