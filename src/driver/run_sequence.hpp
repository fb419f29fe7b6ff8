#pragma once
// The fixed sequence of one run, from the command line to the netCDF file.
#include <exception>
#include <string>
#include <vector>

#include "model/run_context.hpp"
#include "recio/record_file.hpp"
#include "scan/scan_input.hpp"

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

// The steps a conversion shares with a run that only plans what it would
// write (the xarray backend's), once the command line is parsed.
// Steps 2 to 4: the ocean grid, the user metadata, the input opened (a
// failure ends the run after the converter's lines).
RecordReader open_run_input(RunContext& ctx);
// Steps 5 to 7: the selection said, the wind flags, the request limits;
// returns the number of names the winds appended to the selection.
[[nodiscard]] int check_selection(RunContext& ctx);
// Steps 8 to 12: the scan (leaving the fields where `kept` says), the
// spectral fields onto grids and the winds, the selection check, the
// pressure levels.
ScanResult scan_run_input(RunContext& ctx, RecordReader& in, FieldsKept kept, int appended);
// The line that says where the input is damaged and what the conversion
// holds.
void report_damage(Out& out, const std::string& kryfile, const ScanResult& scan);

}  // namespace kry
