#pragma once
// The help text: the extended help of "-h" and the short help printed
// before the run ends on a command-line error.
#include <array>
#include <string_view>

#include "core/output.hpp"

namespace kry {

inline constexpr int help_lines_total = 96;
inline constexpr int help_lines_short = 35;
const std::array<std::string_view, help_lines_total>& help_text();

// mode 0: the extended help, then stop with status 0. Any other mode: the
// short help, then terminate_run("KRY2NC", mode).
[[noreturn]] void usage(Out& out, int mode);

}  // namespace kry
