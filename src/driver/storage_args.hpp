#pragma once
// The values of the output storage options "-zip=N" and "-keepbits=N".
#include <string_view>

#include "core/output.hpp"

namespace kry {

// `text` (what follows the "=") as a whole number from `lo` to `hi`.
// Anything else (nothing, a sign, blanks, other characters, a number out of
// range) prints one line naming `option` and the allowed range and stops
// the run with status 1.
int storage_option_value(Out& out, std::string_view option, std::string_view text, int lo, int hi);

}  // namespace kry
