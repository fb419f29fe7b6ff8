#pragma once
// The one writer of standard output. Messages are lines: most in free format
// (a leading blank, then the items; numbers separated from neighbouring items
// by a blank), a few in fixed layouts built with fmt by their callers. Hints
// for the user, which are no part of the run's report, go to a stream of
// their own (standard error), so that standard output stays as it was.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kry {

// A logical value printed as T or F in free format.
struct Flag {
    bool value;
};

// Natural free form of a real: shortest round-trip digits, always with a
// decimal point or exponent (1800.0, -1.0, 0.5, 1e+38).
std::string free_real(double v);

// A free-format line built item by item: a blank, then the items, numbers
// separated from neighbouring items by a blank.
class FreeLine {
public:
    void text(std::string_view t);
    void number(std::string_view n);
    template <class T>
    void item(const T& x) {
        if constexpr (std::is_same_v<T, Flag>) {
            number(x.value ? "T" : "F");
        } else if constexpr (std::is_same_v<T, bool>) {
            number(x ? "T" : "F");
        } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char>) {
            number(std::to_string(x));
        } else if constexpr (std::is_floating_point_v<T>) {
            number(free_real(static_cast<double>(x)));
        } else {
            text(std::string_view(x));
        }
    }
    const std::string& str() const { return s_; }

private:
    std::string s_ = " ";
    bool after_number_ = false;
};

// Lines reach the stream as they are complete: a line is passed on at once,
// unless lines come so fast that the previous one was passed on less than
// `burst_gap` before; then it waits for the next one after that gap, or for
// flush_pending(), which the process calls every few tens of milliseconds
// (a dense listing thus goes out in blocks instead of one system call per
// line). Lines may be written and flushed from several threads; each line
// stays whole.
class Out {
public:
    explicit Out(std::ostream& os, std::ostream* hints = nullptr) : os_(&os), hints_(hints) {}

    static constexpr std::chrono::milliseconds burst_gap{10};

    // A fixed-layout line, written exactly as given.
    void line(std::string_view s);
    // A free-format line: a blank, then the items.
    template <class... Items>
    void say(const Items&... items) {
        FreeLine l;
        (l.item(items), ...);
        line(l.str());
    }
    void flush();
    // Flushes lines still waiting, unless another thread is writing one.
    void flush_pending();
    // Called, with the lines held back, just before lines go out to the
    // stream (main clears a progress line on the same terminal with it).
    void before_lines_go_out(std::function<void()> hook);
    // Writes and flushes `lines` (fixed layout), waiting at most `wait` for
    // a line being written (a stream that does not take it may hold the
    // writer up); false when they were not written.
    bool lines_within(const std::vector<std::string>& lines, std::chrono::milliseconds wait);
    // Runs `fn` between lines, after the lines held back have gone out,
    // waiting at most `wait` for a line being written (a stream that does
    // not take it may hold the writer up); false when it did not run.
    bool between_lines(const std::function<void()>& fn, std::chrono::milliseconds wait);
    std::ostream& stream() { return *os_; }
    // A hint line on the hint stream; dropped when there is none.
    void hint(std::string_view s);

private:
    void flush_locked();

    std::ostream* os_;
    std::ostream* hints_;
    std::timed_mutex mutex_;
    bool pending_ = false;  // lines written to the stream but not flushed
    std::chrono::steady_clock::time_point last_flush_{};
    std::function<void()> before_out_;
};

// Writes `vals` as fixed-layout lines of `per_line` cells; `cell` lays out one.
template <class T, class Cell>
void print_rows(Out& out, const std::vector<T>& vals, std::size_t per_line, Cell cell) {
    std::string line;
    for (std::size_t i = 0; i < vals.size(); ++i) {
        line += cell(vals[i]);
        if ((i + 1) % per_line == 0 || i + 1 == vals.size()) {
            out.line(line);
            line.clear();
        }
    }
}

}  // namespace kry
