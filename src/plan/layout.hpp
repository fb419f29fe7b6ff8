#pragma once
// The plan of the output, made by the layout that the run's options choose
// once: the classic layout, the CF layout ("-CF"), the forecast layouts
// (a forecast project's option, with or without "-CF").
#include <vector>

#include "model/run_context.hpp"
#include "plan/plan.hpp"
#include "stats/field_stats.hpp"

namespace kry {

// The plan of ctx.opt.files.outfile from the variables, the coordinate tables and
// the first `ncrecs` text records; `written` holds the statistics gathered
// as scratch files were written. What comes before the file exists is done
// and said here: the listings, the user renames, the preparations of the CF
// layout (which may write the derived surface pressure's scratch file), the
// count of the DATA records, and every ending on the way. Updates variable
// names, coordinate names, time values and units, and
// ctx.params.time_udunits in place, as the classic writer did.
// Classic name: nc_write (its part before any netCDF call).
// `input`: the input, for variables whose fields the scan left there
// (FieldsKept::in_input); null when it left none.
Plan plan_output(RunContext& ctx, std::vector<Variable>& vars, std::vector<TextRecord>& char_recs, int ncrecs,
                 const ScratchStats& written = {}, const RecordReader* input = nullptr);

}  // namespace kry
