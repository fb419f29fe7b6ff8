#pragma once
// Interpolation of model-level variables to pressure levels, file by file.
//
// Model-level fields (hybrid or sigma levels, whose pressure depends on the
// surface pressure) are read set by set from a variable's scratch file,
// interpolated column by column, linearly in ln(pressure), with the
// logarithm of the surface pressure (LNSP) of the same step, and written as
// sets of pressure levels to a new scratch file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/run_context.hpp"
#include "model/written_stats.hpp"
#include "recio/record_io.hpp"
#include "transforms/pressure_levels.hpp"

namespace kry {

// Largest work area of one set: points * (levels + 1) values.
inline constexpr int64_t eta2pl_max_work = 1871328;

// Interpolates every model-level variable in `vars` to the pressure levels
// `levp` (level codes, increasing pressure), using the LNSP variable or, when
// there is none, LNSP made from PS into "ln_" + the PS file name. Each such
// variable then points to its file_name + "_pl" and to a new vertical
// coordinate "plev" appended to ctx.coords.z (levels in reverse order of
// `levp`). Without model-level variables or surface pressure it prints why
// and leaves everything unchanged. Needs ctx.params.plid > 0 and a coord.
// `written`, when given, gathers the statistics of every new file. The sets are
// worked on with the run's workers (ctx.pool); files, messages and endings
// are those of working through them one after the other.
// Classic name: convert_eta2pl.
void convert_pressure_levels(RunContext& ctx, std::vector<Variable>& vars, const std::vector<int>& levp,
                             const WrittenStats* written = nullptr);

// True for a variable whose vertical coordinate has level codes, at least one
// of them negative and all within -1100..1100.
bool on_model_levels(const CoordTables& coords, const Variable& var);

// Interpolates every set (all model levels of one step) of `etal` to the
// levels `levp` and writes each result as one set to `pl`: same step, name
// and packing density, levels `levp` in the given order. The surface
// pressure of a step is the GRID record of level 1 and that step in `lnsp`.
// `coord` is the four-character code of the vertical coordinate (blank or -1:
// sigma levels), `plid` the lid pressure in Pa; rlup and rldn are the slopes
// (in ln sigma) above the top and below the lowest model level. Failures end
// the run through terminate_run("eta2pl", -1 .. -8). The levels of a set
// are unpacked, interpolated and packed over `pool`, and the sets written
// by its workers while the next is read; `written`, when given, gathers
// the statistics of every field written, under `stats_key`; `monitor`, when
// given, counts the fields written and may stop the run between sets.
// Classic name: eta2pl.
void interpolate_file_to_pressure(Out& out, PackNotices& notices, WorkPool& pool, RecordReader& etal,
                                  RecordReader& lnsp, RecordWriter& pl, std::span<const int32_t> levp, double rlup,
                                  double rldn, int32_t coord, double plid, int64_t maxpk = max_packed,
                                  const WrittenStats* written = nullptr, std::size_t stats_key = 0,
                                  RunMonitor* monitor = nullptr);

// The level codes of the first set of `nf`: the level of the first field
// that is not text or a super label, then those of the fields that follow
// until the first level comes again, a text or super-label field comes, or
// the file ends. `ibuf` receives the first field's label. The file is
// rewound before (when `rewind_first`) and after.
// Classic name: filev.
void first_set_levels(Out& out, std::vector<int32_t>& levels, Label& ibuf, RecordReader& nf, bool rewind_first = true);

}  // namespace kry
