#pragma once
// The help text: the extended help of "-h" and the short help printed
// before the run ends on a command-line error.
#include <array>
#include <string_view>

#include "core/output.hpp"

namespace kry {

inline constexpr int help_lines_total = 91;
inline constexpr int help_lines_short = 35;
const std::array<std::string_view, help_lines_total>& help_text();

// Lines the extended help prints after those 91 (the short help never
// shows them): the NetCDF-4 options.
inline constexpr int help_lines_storage = 7;
const std::array<std::string_view, help_lines_storage>& help_text_storage();

// Lines the extended help prints after the NetCDF-4 options: the CF ones.
inline constexpr int help_lines_cf = 5;
const std::array<std::string_view, help_lines_cf>& help_text_cf();

// Lines the extended help prints after the CF ones: the spectral grid.
inline constexpr int help_lines_spectral = 6;
const std::array<std::string_view, help_lines_spectral>& help_text_spectral();

// Lines the extended help prints after the spectral grid: the threads.
inline constexpr int help_lines_threads = 5;
const std::array<std::string_view, help_lines_threads>& help_text_threads();

// mode 0: the extended help, then stop with status 0. Any other mode: the
// short help, then terminate_run("KRY2NC", mode).
[[noreturn]] void usage(Out& out, int mode);

}  // namespace kry
