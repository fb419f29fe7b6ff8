#pragma once
// How the kry2nc process takes the signals that ask it to stop (SIGINT,
// SIGTERM, SIGHUP): blocked in every thread and waited for by one thread of
// their own, which asks the run to stop. The run stops at its next field
// and unwinds: the output goes aside, the text file goes, the lock is
// released. Then main reports the signal and ends by it, so that a shell or
// a batch system sees the status a signal gives.
//
// A signal that the process was started with ignored (nohup, a job a shell
// starts in the background) stays ignored.
//
// The process does not wait for the run forever: a second signal, or a run
// that has not unwound within a second (stuck in a system call or a long
// library call), ends the process at once, after the unfinished files are
// settled and one line is printed.
#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "core/output.hpp"
#include "core/run_monitor.hpp"
#include "core/unique_fd.hpp"

namespace kry {

// "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
std::string signal_name(int signal);

// The line that says what ended the run: the signal, the phase, and `how`.
std::string interrupt_line(int signal, RunPhase phase, std::string_view how);

class StopSignals {
public:
    // Blocks the signals in the calling thread, which every thread created
    // later inherits: call it first in main, before any thread exists.
    StopSignals(Out& out, RunMonitor& monitor);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // For main once the run has unwound after `signal` stopped it: prints
    // the line and ends the process by the signal. Never returns.
    [[noreturn]] void end_by(int signal);

private:
    void watch();
    // The last resort: settles the unfinished files, says so and ends the
    // process by `signal`.
    [[noreturn]] void end_at_once(int signal, std::string_view how);
    [[noreturn]] static void raise_default(int signal);

    Out& out_;
    RunMonitor& monitor_;
    sigset_t set_{};
    UniqueFd signals_;  // the blocked signals, read as a file (signalfd)
    UniqueFd quit_;     // written once to end the thread (eventfd)
    // Who ends the process: 0 nobody yet, 1 main, 2 this thread.
    std::atomic<int> ender_{0};
    std::thread thread_;
};

}  // namespace kry
