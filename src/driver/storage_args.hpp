#pragma once
// The values of the options that take a number in a range: "-zip=N",
// "-keepbits=N" and "-threads=N".
#include <string_view>

#include "core/output.hpp"

namespace kry {

// `text` (what follows the "=") as a whole number from `lo` to `hi`.
// Anything else (nothing, a sign, blanks, other characters, a number out of
// range) prints one line naming `option` and the allowed range and stops
// the run with status 1.
int ranged_option_value(Out& out, std::string_view option, std::string_view text, int lo, int hi);
// That line and the stop, for a value refused on other grounds.
[[noreturn]] void refuse_option_value(Out& out, std::string_view option, std::string_view text, int lo, int hi);

// The most threads "-threads=N" may ask for.
inline constexpr int max_threads = 1024;

}  // namespace kry
