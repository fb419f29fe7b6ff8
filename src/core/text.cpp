/*
 * Trims, pads and parses blank-padded text, where a blank is the space character alone: a tab is
 * kept by the trims and makes a number unreadable. The trims return views into the caller's text,
 * which must outlive them, and the number readers assign their output only on success.
 */
#include "core/text.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kry {

std::string_view trim_right(std::string_view s) {
    auto n = s.find_last_not_of(' ');
    return n == std::string_view::npos ? std::string_view{} : s.substr(0, n + 1);
}

std::string_view trim_left(std::string_view s) {
    auto n = s.find_first_not_of(' ');
    return n == std::string_view::npos ? std::string_view{} : s.substr(n);
}

std::string_view trim(std::string_view s) { return trim_left(trim_right(s)); }

std::string pad(std::string_view s, std::size_t width) {
    std::string r(s.substr(0, width));
    r.resize(width, ' ');
    return r;
}

std::string rjust(std::string_view s, std::size_t width) {
    // Trailing blanks go before justifying, so "ab  " in width 5 gives three blanks and "ab"; t is
    // never longer than width, so the subtraction below cannot wrap.
    std::string_view t = trim_right(s.substr(0, width));
    std::string r(width - t.size(), ' ');
    r.append(t);
    return r;
}

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool all_of_chars(std::string_view s, std::string_view allowed) {
    for (char c : s)
        if (allowed.find(c) == std::string_view::npos) return false;
    return true;
}

bool read_real(std::string_view s, double& out) {
    std::string t(trim(s));
    if (t.empty()) return false;
    for (char& c : t)
        if (c == 'd' || c == 'D') c = 'e';
    // Only plain decimal numbers: no hex, inf or nan spellings.
    for (char c : t)
        if (std::string_view("+-.0123456789eE").find(c) == std::string_view::npos) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || end == t.c_str()) return false;
    // Overflow is refused, while an underflow, which may also set ERANGE, passes with the tiny or
    // zero value.
    if (errno == ERANGE && std::isinf(v)) return false;
    out = v;
    return true;
}

bool read_int(std::string_view s, int& out) {
    std::string t(trim(s));
    if (t.empty()) return false;
    std::size_t i = 0;
    if (t[0] == '+' || t[0] == '-') i = 1;
    if (i == t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
        // Tested at each digit so that v cannot overflow; one past the maximum is let through
        // because "-2147483648" needs it until the sign is applied.
        if (v > std::numeric_limits<int>::max() + 1LL) return false;
    }
    if (t[0] == '-') v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace kry
