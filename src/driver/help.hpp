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
// shows them): the options beyond the classic ones, in sections of
// help_lines_storage (NetCDF-4), help_lines_cf (CF), help_lines_spectral
// (spectral grids), help_lines_threads (threads) and help_lines_run
// (progress, space) lines.
inline constexpr int help_lines_storage = 7;
inline constexpr int help_lines_cf = 5;
inline constexpr int help_lines_spectral = 6;
inline constexpr int help_lines_threads = 5;
inline constexpr int help_lines_run = 7;
inline constexpr int help_lines_options = help_lines_storage + help_lines_cf + help_lines_spectral +
                                            help_lines_threads + help_lines_run;
const std::array<std::string_view, help_lines_options>& help_text_options();

// mode 0: the extended help, then stop with status 0. Any other mode: the
// short help, then terminate_run("KRY2NC", mode).
[[noreturn]] void usage(Out& out, int mode);

}  // namespace kry
