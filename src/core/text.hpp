#pragma once
// Helpers for the fixed-width, blank-padded texts the converter works with.
// Comparisons of such texts are made on trimmed values, case-sensitively.
#include <cstddef>
#include <string>
#include <string_view>

namespace kry {

std::string_view trim_right(std::string_view s);  // drop trailing blanks
std::string_view trim_left(std::string_view s);   // drop leading blanks
std::string_view trim(std::string_view s);        // both
// Cut to `width` characters or pad with blanks on the right to `width`.
std::string pad(std::string_view s, std::size_t width);
// Right-justify in `width` characters (cut to the first `width` first).
std::string rjust(std::string_view s, std::size_t width);
bool is_blank(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
// Every character of s is one of `allowed` (an empty s passes).
bool all_of_chars(std::string_view s, std::string_view allowed);

// Characters accepted by the numeric checks of assignments and scripts.
inline constexpr std::string_view numeric_chars = "+-.0123456789eEdD";

// Free-format number reading: the whole (trimmed) text must form a number;
// exponents may be written with D or d. Returns false when it does not.
bool read_real(std::string_view s, double& out);
bool read_int(std::string_view s, int& out);

}  // namespace kry
