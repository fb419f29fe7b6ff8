#pragma once
// The statistics report: per-variable extremes and mean read back from a
// scratch file, and the report line.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "core/run_monitor.hpp"
#include "ncout/bit_round.hpp"
#include "recio/record_label.hpp"
#include "scan/record_stats.hpp"
#include "model/variable.hpp"

namespace kry {

// The statistics the scan gathered when they belong to the variable's
// current scratch file; otherwise reads that file once: the extremes over
// every record and the mean over the records that carry the variable's name. A file
// without such a record ends the run through terminate_run("global_avg", -1).
// With `rounding` the statistics describe the values as the file holds them:
// each value as a float, bit-rounded (the missing-value marker stays one).
// Each record read counts as one field done on `monitor`, when given.
FieldStats field_stats(Out& out, const Variable& var, StatsWork& work, int verbose,
                       const std::optional<BitRound>& rounding = std::nullopt, RunMonitor* monitor = nullptr);

// Whether field_stats reads the variable's file: the scan did not gather
// them for it, or the values are rounded as written.
[[nodiscard]] bool stats_read_from_file(const Variable& var, bool rounded);

// A value in 12 columns with 4 significant digits: fixed notation and four
// blanks for magnitudes from 0.1 up to 10000 (after rounding), otherwise
// exponent notation with one digit before the point (1.0000E+38).
std::string format_stat(double v);

// The report line of one variable (with its leading blank).
std::string stats_line(const Variable& var, const FieldStats& s);

}  // namespace kry
