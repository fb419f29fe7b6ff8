#pragma once
// The shared termination routine: the END banner, then the run ends.
#include <string>
#include <string_view>

#include "core/output.hpp"

namespace kry {

// Prints the END banner for `name` and `code` and "0Closing data I/O units",
// flushes, then ends the run: a negative code is a failure and aborts
// (status 2); zero or a positive code is a request to end normally
// (status 0). Open files are closed as the exception unwinds.
// Classic name: xit.
[[noreturn]] void terminate_run(Out& out, std::string_view name, int code);
// The same, with a hint line for the user on the hint stream, after the
// ending's lines.
[[noreturn]] void terminate_run(Out& out, std::string_view name, int code, std::string hint);

// The banner line alone (no leading blank).
// Classic name: xit_banner.
std::string termination_banner(std::string_view name, int code);

}  // namespace kry
