/*
 * Runs one thread that wakes every 50 ms, passes on held-back output lines and on every fifth tick
 * redraws the progress line. When both streams are terminals, drawing and clearing go through
 * out_, whose lock then guards shown_; otherwise only the thread touches shown_ until it is
 * joined.
 */
#include "progress_line.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

namespace kry {

namespace {

constexpr auto flush_period = std::chrono::milliseconds(50);
constexpr int draw_every = 5;  // flush periods: the line is drawn four times a second

// Continues after a partial write or EINTR; on another error the rest of the text is dropped
// silently.
void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One column is left free so that a full line does not wrap, which "\r" could not undo: 80 columns
// give 79.
std::size_t terminal_width() {
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col - 1U;
    return 79;
}

}  // namespace

ProgressLine::ProgressLine(Out& out, RunMonitor& monitor)
    : out_(out), monitor_(monitor), terminal_(::isatty(STDERR_FILENO) == 1),
      shared_(terminal_ && ::isatty(STDOUT_FILENO) == 1) {
    if (shared_) out_.before_lines_go_out([this] { clear(); });
    thread_ = std::thread([this] { run(); });
}

ProgressLine::~ProgressLine() {
    {
        std::lock_guard lock(quit_mutex_);
        quit_ = true;
    }
    // Wakes the thread at once; after the join no draw can follow the final clear.
    quit_cv_.notify_one();
    thread_.join();
    if (!shared_) {
        clear();
        return;
    }
    // The callback holds this object's address, so it is removed before the object goes.
    out_.before_lines_go_out({});
    out_.between_lines([this] { clear(); }, std::chrono::milliseconds(200));
}

void ProgressLine::run() {
    for (int tick = 1;; ++tick) {
        {
            std::unique_lock lock(quit_mutex_);
            if (quit_cv_.wait_for(lock, flush_period, [this] { return quit_; })) return;
        }
        out_.flush_pending();
        if (terminal_ && tick % draw_every == 0) draw();
    }
}

// With the output's lock held when standard output shares the terminal.
void ProgressLine::clear() {
    if (!shown_) return;
    write_all(STDERR_FILENO, "\r\033[K");
    shown_ = false;
}

void ProgressLine::draw() {
    const ProgressSnapshot p = monitor_.progress();
    const bool wanted = monitor_.progress_wanted() && monitor_.stop_signal() == 0 && p.phase != RunPhase::starting;
    // The text is built before show runs, so the output's lock is not held for the formatting.
    const std::string text = wanted ? "\r" + progress_text(p, terminal_width()) + "\033[K" : std::string();
    auto show = [&] {
        if (!wanted) return clear();
        write_all(STDERR_FILENO, text);
        shown_ = true;
    };
    if (shared_)
        out_.between_lines(show, std::chrono::milliseconds(0));
    else
        show();
}

}  // namespace kry
