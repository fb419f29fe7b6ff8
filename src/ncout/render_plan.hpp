#pragma once
// The netCDF writer: renders a plan into a file. It defines what the plan
// lists, in the plan's order of calls and saying what the plan says on the
// way, runs the plan's statistics pass and fills the slots with what it
// returns, ends definitions, writes the values and the fields of the
// sources, and closes the file. Classic and NetCDF-4 files take the one
// path; only the storage definitions are NetCDF-4's own. It knows nothing
// of the layouts that make plans.
#include <string>

#include "core/output.hpp"
#include "core/run_monitor.hpp"
#include "core/work_pool.hpp"
#include "ncout/nc_file.hpp"
#include "plan/plan.hpp"
#include "recio/record_file.hpp"

namespace kry {

// Writes `path` in `format` as `plan` says. `input`, when given, is the
// input file the scan read, still open: the fields the scan copied
// unchanged are read from it. A run that ends before the file is finished
// leaves it as "<path>.incomplete" (ncout/output_guard.hpp). Returns what
// the deflate engine did with the chunks of the compressed variables.
// The rendering is the run's writing phase on `monitor`: each field read
// counts as one done, and a stop requested ends the run between fields.
// The workers of `pool` read the sources' fields ahead.
DeflateCounts render_plan(Out& out, RunMonitor& monitor, WorkPool& pool, const Plan& plan, const std::string& path,
                          FileFormat format, RecordReader* input = nullptr);

}  // namespace kry
