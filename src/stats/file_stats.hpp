#pragma once
// The statistics report: a variable's extremes and mean, as the stages
// gathered them while they wrote its scratch file or read back from that
// file, and the report line.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/output.hpp"
#include "core/run_monitor.hpp"
#include "model/variable.hpp"
#include "stats/field_stats.hpp"
#include "stats/record_stats.hpp"

namespace kry {

// What the output file makes of a value: the rounding applied to it as a
// 32-bit float. Empty for values stored as they are.
using StoredRounding = std::function<float(float)>;

// The statistics of the variable `name` (its four characters) whose fields
// are in `file`: `written` when given and the values are stored as they are;
// otherwise read from the file once: the extremes over every record and the
// mean over the records that carry the name. A file without such a record
// ends the run through terminate_run("global_avg", -1). With `rounding` the
// statistics describe the values as the file holds them: each value as a
// float, rounded (the missing-value marker stays one). Each record read
// counts as one field done on `monitor`, when given.
FieldStats file_stats(Out& out, const std::string& file, std::string_view name, const FieldStats* written,
                      StatsWork& work, int verbose, const StoredRounding& rounding = {},
                      RunMonitor* monitor = nullptr);

// The same statistics of fields read by `next`, one each call, into
// work.buf (the label) and work.g (the values); false after the last.
// Without records of the name the run ends as file_stats ends it.
using NextValues = std::function<bool(StatsWork&)>;
FieldStats fields_stats(Out& out, std::string_view name, const NextValues& next, StatsWork& work, int verbose,
                        const StoredRounding& rounding = {}, RunMonitor* monitor = nullptr);

// A value in 12 columns with 4 significant digits: fixed notation and four
// blanks for magnitudes from 0.1 up to 10000 (after rounding), otherwise
// exponent notation with one digit before the point (1.0000E+38).
std::string format_stat(double v);

// What the report line says of a variable besides its statistics.
struct StatsLineLabel {
    std::string kind, name;  // four characters each
    int nxdim = 0, nydim = 0, nzdim = 0, ntdim = 0;
    std::string nc_name, file_name, superlab;
};
StatsLineLabel stats_line_label(const Variable& var);

// The report line of one variable (with its leading blank).
std::string stats_line(const StatsLineLabel& var, const FieldStats& s);

}  // namespace kry
