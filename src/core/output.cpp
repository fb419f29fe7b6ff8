/*
 * Writes whole lines to a stream under one lock and decides when they are flushed. line() leaves
 * its text pending if the last flush is under burst_gap ago; a later line or one of the flushing
 * calls sends it on. flush_locked() expects the caller to hold mutex_.
 */
#include "core/output.hpp"

#include <fmt/format.h>

namespace kry {

std::string free_real(double v) {
    std::string s = fmt::format("{}", v);
    // "1800" becomes "1800.0"; "1e+38", "inf" and "nan" stay as they are.
    if (s.find_first_of(".eEni") == std::string::npos) s += ".0";
    return s;
}

void Out::line(std::string_view s) {
    std::lock_guard lock(mutex_);
    // Runs only for the first line after a flush. The hook must not write to this Out, whose mutex
    // is already held.
    if (!pending_ && before_out_) before_out_();
    os_->write(s.data(), static_cast<std::streamsize>(s.size()));
    os_->put('\n');
    pending_ = true;
    // With a flush at 0 ms, a line at 4 ms waits and one at 12 ms flushes both.
    if (std::chrono::steady_clock::now() - last_flush_ >= burst_gap) flush_locked();
}

void Out::flush_locked() {
    os_->flush();
    pending_ = false;
    last_flush_ = std::chrono::steady_clock::now();
}

void Out::flush() {
    std::lock_guard lock(mutex_);
    flush_locked();
}

void Out::flush_pending() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock() && pending_) flush_locked();
}

void Out::before_lines_go_out(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    before_out_ = std::move(hook);
}

bool Out::lines_within(const std::vector<std::string>& lines, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_, wait);
    if (!lock.owns_lock()) return false;
    if (!pending_ && before_out_) before_out_();
    for (const std::string& l : lines) {
        os_->write(l.data(), static_cast<std::streamsize>(l.size()));
        os_->put('\n');
    }
    flush_locked();
    return true;
}

bool Out::between_lines(const std::function<void()>& fn, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_, wait);
    if (!lock.owns_lock()) return false;
    if (pending_) flush_locked();
    fn();
    return true;
}

void Out::hint(std::string_view s) {
    if (!hints_) return;
    // After the lines before it, and never inside a progress line drawn on
    // the same terminal.
    std::lock_guard lock(mutex_);
    if (pending_) flush_locked();
    if (before_out_) before_out_();
    hints_->write(s.data(), static_cast<std::streamsize>(s.size()));
    hints_->put('\n');
    hints_->flush();
}

void FreeLine::text(std::string_view t) {
    if (after_number_ && !t.empty() && t.front() != ' ') s_ += ' ';
    s_.append(t);
    after_number_ = false;
}

void FreeLine::number(std::string_view n) {
    // The items "n =", 5 and "m" give " n = 5 m".
    if (s_.size() > 1 && s_.back() != ' ') s_ += ' ';
    s_.append(n);
    after_number_ = true;
}

}  // namespace kry
