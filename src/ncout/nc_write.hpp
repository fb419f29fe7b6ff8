#pragma once
// The netCDF writer: the last stage of a run. It defines the output file
// (dimensions, coordinate variables, data variables, text and DATA
// variables, attributes), reports per-variable statistics and writes the
// information text file, then writes every value and closes the file.
#include <string>
#include <string_view>
#include <vector>

#include "model/run_context.hpp"
#include "recio/record_file.hpp"
#include "stats/field_stats.hpp"

namespace kry {

// Writes ctx.opt.outfile from the variables, the coordinate tables and the
// first `ncrecs` text records. Updates variable names and ids, coordinate
// names, time values and units, and ctx.params.time_udunits in place. Every
// failure ends the run. `input`, when given, is the input file the scan
// read, still open: fields the scan copied unchanged are read from it.
// Classic name: nc_write.
void write_netcdf(RunContext& ctx, std::vector<Variable>& vars, std::vector<TextRecord>& char_recs,
              int ncrecs, RecordReader* input = nullptr, const WrittenStats& written = {});

// Name of the variable information text file that goes with `outfile`:
// its name without ".nc" and with ".txt", "kry2nc_variable_info.txt" for a
// blank `outfile`, and "DO_NOT_COPY.txt" without `copy_txt_info` (-notxt).
[[nodiscard]] std::string info_file_name(std::string_view outfile, bool copy_txt_info);
// The same, printing a notice when `outfile` is blank.
[[nodiscard]] std::string info_file_name(Out& out, std::string_view outfile, bool copy_txt_info);

// Applies the user renames to the data variables: the first matching entry
// with a new name renames the variable (and an ensemble member's shared
// name).
void rename_variables(RunContext& ctx, std::vector<Variable>& vars);

// Converts time coordinate values from model steps to days, when asked and
// possible; with an unknown time step prints why not and clears
// ctx.params.time_udunits.
void convert_time_coords(RunContext& ctx);

// 1-based index of the time coordinate that becomes the record dimension
// (the longest, the first on a tie), 0 for none.
int record_time_coord(const RunOptions& opt, const CoordTables& coords);

}  // namespace kry
