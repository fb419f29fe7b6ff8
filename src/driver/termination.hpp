#pragma once
// The shared termination routine and the help text.
#include <array>
#include <string_view>

#include "driver/output.hpp"

namespace kry {

// Prints the END banner for `name` and `code` and "0Closing data I/O units",
// flushes, then ends the run: codes -100..-1 abort, any other code stops
// with status 0. Open files are closed as the exception unwinds.
[[noreturn]] void xit(Out& out, std::string_view name, int code);

// The banner line alone (no leading blank).
std::string xit_banner(std::string_view name, int code);

inline constexpr int help_lines_total = 91;
inline constexpr int help_lines_short = 35;
const std::array<std::string_view, help_lines_total>& help_text();

// mode 0: the extended help, then stop with status 0. Any other mode: the
// short help, then xit("KRY2NC", mode).
[[noreturn]] void usage(Out& out, int mode);

}  // namespace kry
