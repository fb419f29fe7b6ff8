#pragma once
// Spectral fields of one file onto a global Gaussian grid, written as
// grid-point fields to another file.
#include <string_view>

#include "model/run_context.hpp"
#include "model/written_stats.hpp"
#include "recio/record_file.hpp"
#include "recio/record_label.hpp"

namespace kry {

// The truncation code of a spectral label. Codes below 100 mark old-style
// labels, whose truncation is rhomboidal with lr = ILG and lm = ILAT; when
// no code can hold those sizes the label is printed with a message and the
// run ends through terminate_run(routine, code).
// Classic name: spectral_lrlmt.
int spectral_truncation_code(Out& out, const Label& ibuf, std::string_view routine, int code);

// Reads every "SPEC" record of `ss` in file order and writes it to `gg` as a
// "GRID" record of ilg+1 by ilat points (the first longitude repeated at the
// end of each row; rows south to north), with the record's step, name and
// level, KHEM 0 and PACK npkgg (0 is taken as 1). With kuv = 1 the records
// are wind images, u cos(lat)/a, and are written as winds in m/s.
//
// All records must have the coefficient count and truncation code of the
// first. They are taken in batches that fill a work area of 2304400 words
// (at most 100 levels): the k-th record of a batch that differs ends the run
// through terminate_run("convert_spectral_file", -(10+k)) after the earlier batches were written. A
// file without a spectral record prints "convert_spectral_file:      0 records converted"
// and ends with terminate_run("convert_spectral_file", -2); a grid larger than a record can hold
// ends with terminate_run("convert_spectral_file", -3), and an old-style first label whose sizes no
// code can hold with terminate_run("convert_spectral_file", -4). A truncation or grid length the
// synthesis plan refuses ends with the message and code of its reason
// (transforms/kernel_endings.hpp); a length the FFT cannot factor also
// carries spectral_grid_hint for the user.
//
// Several batches may be transformed per call of the synthesis, which
// shares the Legendre work between their levels: `batches_per_call` sets
// how many (0 chooses with spec2gg_batches_per_call). Results and endings
// do not depend on it. The levels of a call are unpacked, transformed and
// packed with the run's workers (ctx.pool); the file, the messages and the
// endings are those of working through them one after the other.
// `written`, when given, gathers the statistics of every field written,
// under `stats_key`. Returns the number of records converted.
// Classic name: spec2gg.
int convert_spectral_file(RunContext& ctx, RecordReader& ss, RecordWriter& gg, int ilg, int ilat, int kuv,
            int npkgg, int batches_per_call = 0, const WrittenStats* written = nullptr, std::size_t stats_key = 0);

}  // namespace kry
