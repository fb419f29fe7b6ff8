#include "process_signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/run_end.hpp"

namespace kry {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// How long a stop may take the run before the process ends it at once.
constexpr auto stop_allowance = std::chrono::milliseconds(800);
// How long the last resort waits for a line being written to standard output.
constexpr auto line_wait = std::chrono::milliseconds(100);

}  // namespace

std::string signal_name(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return fmt::format("signal {}", signal);
    }
}

std::string interrupt_line(int signal, RunPhase phase, std::string_view how) {
    return fmt::format(" kry2nc: ***ERROR interrupted by {} (signal {}) {}: {}", signal_name(signal), signal,
                       phase_clause(phase), how);
}

StopSignals::StopSignals(Out& out, RunMonitor& monitor) : out_(out), monitor_(monitor) {
    sigemptyset(&set_);
    // A signal ignored from the start stays ignored, as nohup and a shell
    // starting a job in the background ask.
    for (int s : stop_signals) {
        struct sigaction old{};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaddset(&set_, s);
    }
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    signals_.reset(::signalfd(-1, &set_, SFD_CLOEXEC));
    quit_.reset(::eventfd(0, EFD_CLOEXEC));
    if (!signals_.valid() || !quit_.valid()) {
        // Without them the signals keep their default: they end the process.
        pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
        return;
    }
    thread_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    static_cast<void>(::write(quit_.get(), &one, sizeof one));
    thread_.join();
}

void StopSignals::watch() {
    using clock = std::chrono::steady_clock;
    int first = 0;
    clock::time_point first_at{};
    for (;;) {
        pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {quit_.get(), POLLIN, 0}};
        // Once a stop is asked for, the time it takes is watched.
        const int ready = ::poll(fds, 2, first == 0 ? -1 : 50);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if (fds[0].revents != 0 && ::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            const int sig = static_cast<int>(info.ssi_signo);
            if (first != 0) end_at_once(first, "a second signal ended the run at once");
            first = sig;
            first_at = clock::now();
            monitor_.request_stop(sig);
        } else if (first != 0 && clock::now() - first_at > stop_allowance && ender_.load() == 0) {
            end_at_once(first, "the run did not stop within a second and was ended at once");
        }
    }
}

void StopSignals::raise_default(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    // A signal whose default is not to end the process: end it anyway.
    ::_exit(status_of_signal(signal));
}

void StopSignals::end_at_once(int signal, std::string_view how) {
    int nobody = 0;
    if (!ender_.compare_exchange_strong(nobody, 2)) {
        // main has the run unwound and is ending the process: only the
        // last line may still be missing.
        raise_default(signal);
    }
    std::vector<std::string> lines{interrupt_line(signal, monitor_.phase(), how)};
    for (const UnfinishedFiles::Settled& f : monitor_.unfinished().settle_all()) {
        if (f.kept.empty()) continue;  // a text file removed
        if (f.done)
            lines.push_back(" kry2nc: the incomplete output is kept as " + f.kept);
        else
            lines.push_back(" kry2nc: ***ERROR the incomplete output " + f.path + " could not be renamed to " + f.kept +
                            "; " + f.path + " is not a complete result");
    }
    // Standard output may be held up by a reader that does not read: the
    // lines are given up then, the process ends all the same.
    static_cast<void>(out_.lines_within(lines, line_wait));
    raise_default(signal);
}

void StopSignals::end_by(int signal) {
    int nobody = 0;
    if (!ender_.compare_exchange_strong(nobody, 1)) {
        // The last resort is under way on the other thread.
        for (;;) ::pause();
    }
    out_.line(interrupt_line(signal, monitor_.phase(), "the run was stopped"));
    out_.flush();
    raise_default(signal);
}

}  // namespace kry
