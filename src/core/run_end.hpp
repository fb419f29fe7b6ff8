#pragma once
// How a run ends. Every ending is thrown as a RunEnd and caught only in
// main, which flushes standard output and exits with `status`. Library code
// never calls exit, so each ending can be exercised in tests.
#include <exception>
#include <string>
#include <utility>

namespace kry {

enum class Ending {
    normal,  // the run sequence finished
    stop,    // stopped at once without banner
    abort,   // failure without banner
    terminated,     // ended through terminate_run (banner printed)
    input_damaged,  // the run sequence finished, but the input was damaged
                    // and only what preceded the damage was converted
    interrupted,    // a signal asked the run to stop; the process ends by
                    // that signal once the run has unwound
};

// Exit statuses. A "stop" after an error message exits with status 1 so that
// scripts can see the failure; an abort exits with 2. A conversion of a
// damaged input ends with a status of its own, so that a script can tell a
// partial result from both a complete one and a failure.
inline constexpr int status_ok = 0;
inline constexpr int status_error_stop = 1;
inline constexpr int status_abort = 2;
inline constexpr int status_input_damaged = 3;
// What a shell reports for a process that a signal ended.
inline constexpr int status_of_signal(int signal) { return 128 + signal; }

struct RunEnd : std::exception {
    Ending ending;
    int status;
    int signal = 0;  // the signal of the interrupted ending
    RunEnd(Ending e, int s) : ending(e), status(s) {}
    RunEnd(Ending e, int s, int sig) : ending(e), status(s), signal(sig) {}
    const char* what() const noexcept override { return "kry2nc run ended"; }
};

// Stop with the given status (1 after an error message, 0 for help).
[[noreturn]] inline void stop_run(int status = status_error_stop) {
    throw RunEnd(Ending::stop, status);
}
// Abort: failure status, no banner.
[[noreturn]] inline void abort_run() { throw RunEnd(Ending::abort, status_abort); }
// The end of a conversion whose input was damaged, once the output is written.
[[noreturn]] inline void end_input_damaged() { throw RunEnd(Ending::input_damaged, status_input_damaged); }

}  // namespace kry
