#pragma once
// Integers in fixed-width fields of the few fixed-layout messages: right
// aligned, and all '*' when the value does not fit, as a Fortran I edit
// descriptor prints it.
#include <fmt/format.h>

#include <string>

namespace kry {

inline std::string fixed_int(long long v, int width) {
    std::string s = fmt::format("{:>{}}", v, width);
    if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
    return s;
}

}  // namespace kry
