#pragma once
// The netCDF file of a run: its plan, made by the layout the options
// choose, rendered by the netCDF writer.
#include <vector>

#include "model/run_context.hpp"
#include "recio/record_file.hpp"
#include "stats/field_stats.hpp"

namespace kry {

// Writes ctx.opt.files.outfile from the variables, the coordinate tables and the
// first `ncrecs` text records (plan/layout.hpp, ncout/render_plan.hpp).
// `input`, when given, is the input file the scan read, still open;
// `written` the statistics gathered as the scratch files were written.
// Every failure ends the run.
// Classic name: nc_write.
void write_netcdf(RunContext& ctx, std::vector<Variable>& vars, std::vector<TextRecord>& char_recs, int ncrecs,
                  RecordReader* input = nullptr, const ScratchStats& written = {});

}  // namespace kry
