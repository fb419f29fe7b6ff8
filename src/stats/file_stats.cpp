/*
 * Produces the smallest, mean and largest value of a variable and lays them out as a report line.
 * file_stats returns figures gathered earlier when they still apply; otherwise it opens the file
 * and hands a reading function to fields_stats, which feeds the records one by one to a
 * StatsAccumulator. Both ways print the same two progress lines. The line itself is built from a
 * StatsLineLabel and the finished figures.
 */
#include "stats/file_stats.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/fixed_width.hpp"
#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "core/text.hpp"
#include "model/verbosity.hpp"
#include "recio/record_io.hpp"

namespace kry {

namespace {

// Rounds in place the values the label accounts for. The product is taken in 64 bits and clamped,
// so a negative one touches nothing and a large one stops at the end of g. The marker is passed
// over because 1.0e38 cast to float no longer equals spval and would enter the means.
void round_as_stored(const StoredRounding& rounding, const Label& ibuf, std::span<double> g) {
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(ibuf[L_ILG]) * ibuf[L_ILAT], 0,
                                          static_cast<int64_t>(g.size()));
    for (double& v : g.first(static_cast<std::size_t>(n)))
        if (v != spval) v = rounding(static_cast<float>(v));
}

}  // namespace

FieldStats file_stats(Out& out, const std::string& file, std::string_view name, const FieldStats* written,
                      StatsWork& work, int verbose, const StoredRounding& rounding, RunMonitor* monitor) {
    // The gathered figures describe unrounded values, so a rounding forces the file to be read.
    if (written && !rounding) {
        // Gathered while this very file was written.
        if (at_least(verbose, Verbosity::records)) {
            out.say("Calculating global average...");
            out.say("RETURN from global_avg");
        }
        return *written;
    }
    RecordReader rd;
    if (!rd.open(file)) {
        out.say(file, ": ", rd.error_text());
        abort_run();
    }
    return fields_stats(
        out, name, [&](StatsWork& w) { return read_field(out, rd, w.g, SearchKey{}, w.buf); }, work, verbose,
        rounding, monitor);
}

FieldStats fields_stats(Out& out, std::string_view name, const NextValues& next, StatsWork& work, int verbose,
                        const StoredRounding& rounding, RunMonitor* monitor) {
    if (at_least(verbose, Verbosity::records)) out.say("Calculating global average...");
    StatsAccumulator acc(char_code(name));
    // One pass serves both the extremes (every record) and the means (the
    // records of the variable's name).
    while (next(work)) {
        if (monitor) monitor->advance();
        // Rounding must come before add, so that extremes and mean both describe the stored
        // values.
        if (rounding) round_as_stored(rounding, work.buf.label, work.g);
        acc.add(out, work.buf.label, work.g, work);
    }
    // Records of other names widen the extremes but do not count as found.
    if (!acc.found()) terminate_run(out, "global_avg", -1);
    if (at_least(verbose, Verbosity::records)) out.say("RETURN from global_avg");
    return acc.result();
}

std::string format_stat(double v) {
    if (v != 0.0 && std::isfinite(v)) {
        // The exponent after rounding to 4 significant digits decides.
        std::string e = fmt::format("{:.3e}", v);
        // Rounding first matters at the edges: 9999.4 gives exponent 3 and prints as "9999.",
        // while 9999.6 rounds to 1.000e+04 and goes to exponent notation.
        int exp10 = std::atoi(e.c_str() + e.find('e') + 1);
        if (exp10 >= -1 && exp10 <= 3) {
            // F8.d: with no decimals the point still ends the number.
            std::string f = exp10 == 3 ? fmt::format("{:.0f}.", v) : fmt::format("{:.{}f}", v, 3 - exp10);
            return fmt::format("{:>8}    ", f);
        }
    }
    // Zero, infinities and NaN also end up here.
    return format_es(v, 12, 4);
}

// A variable without a file name of its own is reported under its scratch file's name.
StatsLineLabel stats_line_label(const Variable& var) {
    return {kind_name(var.kind), var.name, var.nxdim, var.nydim, var.nzdim, var.ntdim,
            var.nc_name, var.file_name.empty() ? var.scratch_name : var.file_name, var.superlab};
}

std::string stats_line(const StatsLineLabel& var, const FieldStats& s) {
    return fmt::format(" {:>4} {:>4}{:>5}{:>5}{:>5}{:>10} min,avg,max: {}{}{} {} {} {}", rjust(var.kind, 4),
                       rjust(var.name, 4), var.nxdim, var.nydim, var.nzdim, var.ntdim, format_stat(s.vmin),
                       format_stat(s.vavg), format_stat(s.vmax), trim_right(var.nc_name), trim_right(var.file_name),
                       trim(var.superlab));
}

}  // namespace kry
