#include "core/fixed_width.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace kry {

std::string fixed_int(int64_t v, int width) {
    std::string s = fmt::format("{:>{}}", v, width);
    if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
    return s;
}

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w), '*'); }

std::string fit(std::string s, int w) {
    if (static_cast<int>(s.size()) > w) return stars(w);
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Non-finite values print as words, right-justified.
bool non_finite(double v, int w, std::string& s) {
    if (std::isnan(v)) {
        s = fit("NaN", w);
        return true;
    }
    if (std::isinf(v)) {
        s = fit(v < 0 ? "-Infinity" : "Infinity", w);
        return true;
    }
    return false;
}

// The d significant digits of |v| rounded, and the decimal exponent e such
// that |v| = m.mmm * 10**e.
void significant(double v, int d, std::string& digits, int& e) {
    std::string s = fmt::format("{:.{}e}", std::fabs(v), d - 1);
    auto epos = s.find('e');
    digits.clear();
    for (std::size_t i = 0; i < epos; ++i)
        if (s[i] != '.') digits += s[i];
    e = std::atoi(s.c_str() + epos + 1);
}

// Exponent part: letter and sign with two digits, or sign with three digits
// (letter dropped) when the exponent needs them.
std::string exponent_text(int e, char letter) {
    if (std::abs(e) <= 99) return fmt::format("{}{}{:02d}", letter, e < 0 ? '-' : '+', std::abs(e));
    return fmt::format("{}{:03d}", e < 0 ? '-' : '+', std::abs(e));
}

}  // namespace

std::string format_g(double v, int w, int d) {
    std::string s;
    if (non_finite(v, w, s)) return s;
    const int n = 4;  // trailing blanks of the fixed form
    if (v == 0.0) return fit(fmt::format("{:.{}f}", 0.0, d - 1), w - n) + std::string(n, ' ');
    std::string digits;
    int e = 0;
    significant(v, d, digits, e);
    int k = e + 1;  // exponent of the 0.ddd form
    if (k >= 0 && k <= d) {
        std::string f = fmt::format("{:.{}f}", v, d - k);
        if (k == d) f += '.';  // the point stays even without decimals
        return fit(f, w - n) + std::string(n, ' ');
    }
    return fit(fmt::format("{}0.{}{}", v < 0 ? "-" : "", digits, exponent_text(k, 'E')), w);
}

std::string format_es(double v, int w, int d, char letter) {
    std::string s;
    if (non_finite(v, w, s)) return s;
    std::string digits;
    int e = 0;
    significant(v, d + 1, digits, e);
    if (v == 0.0) e = 0;
    return fit(fmt::format("{}{}.{}{}", v < 0 ? "-" : "", digits.substr(0, 1), digits.substr(1),
                           exponent_text(e, letter)),
               w);
}

std::string format_e(double v, int w, int d) {
    std::string s;
    if (non_finite(v, w, s)) return s;
    std::string digits(static_cast<std::size_t>(d), '0');
    int e = 0;
    if (v != 0.0) {
        significant(v, d, digits, e);
        ++e;  // exponent of the 0.ddd form
    }
    return fit(fmt::format("{}0.{}{}", v < 0 ? "-" : "", digits, exponent_text(e, 'E')), w);
}


}  // namespace kry
