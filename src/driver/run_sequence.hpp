#pragma once
// The fixed sequence of one run, from the command line to the netCDF file.
#include <exception>
#include <string>
#include <vector>

#include "model/run_context.hpp"

namespace kry {

inline constexpr int npl_default = 17;
inline constexpr int levp_default[npl_default] = {10,  20,  30,  50,  70,  100, 150, 200, 250,
                                                  300, 400, 500, 600, 700, 850, 925, 1000};

// Runs the whole conversion. Returns normally on the normal end; every other
// ending is thrown as RunEnd.
// Classic name: run_kry2nc.
void run_conversion(RunContext& ctx, const std::vector<std::string>& args);

// For main, when something other than a RunEnd ended the run (memory ran
// out, a library failed in a way nobody foresaw): prints one line naming the
// failure and returns the abort status. By then the exception has unwound
// through the stages, so an unfinished output has been moved aside.
[[nodiscard]] int report_unexpected_failure(Out& out, std::exception_ptr failure) noexcept;

// Step 6: wind flags from the variable list; appends P, VORT, C, DIV when
// winds are wanted. Returns the number of names appended.
[[nodiscard]] int derive_wind_flags(RunOptions& opt);

// Step 7: stops the run when more names were requested than allowed.
void check_request_limits(Out& out, const SelectionOptions& selection);

}  // namespace kry
