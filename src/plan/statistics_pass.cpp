/*
 * Works out the statistics of data variables one entry at a time, logs a line for each in the
 * information text file and returns the attributes to store. The constructor opens that file,
 * next() handles one entry from the input or from its scratch file, and finish() closes the file
 * and checks it. Both ways of reading end in report() and share the work space `work_`.
 */
#include "plan/statistics_pass.hpp"

#include <cerrno>
#include <cstring>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "model/verbosity.hpp"
#include "plan/field_source.hpp"
#include "recio/packing.hpp"
#include "recio/record_io.hpp"

namespace kry {

std::string info_file_name(std::string_view outfile, bool copy_txt_info) {
    std::string name(trim(outfile));
    if (name.empty()) {
        name = "kry2nc_variable_info.txt";
    } else {
        // "run.nc" gives "run.txt", but a bare ".nc" is kept and gives ".nc.txt".
        if (name.size() > 3 && name.ends_with(".nc")) name.resize(name.size() - 3);
        name += ".txt";
    }
    // This overrides every name made above, the one for a blank output name included.
    if (!copy_txt_info) name = "DO_NOT_COPY.txt";
    return name;
}

std::string info_file_name(Out& out, std::string_view outfile, bool copy_txt_info) {
    if (trim(outfile).empty())
        out.say("nc_write: output file name is blank", " ...variable info text file is named ",
                "kry2nc_variable_info.txt");
    return info_file_name(outfile, copy_txt_info);
}

StatisticsRun::StatisticsRun(Out& out, const StatisticsPass& pass, RunMonitor& monitor)
    : out_(out), pass_(pass), monitor_(monitor), txt_(pass.info_file, std::ios::out | std::ios::trunc) {
    if (!txt_) {
        out_.say(pass_.info_file, ": ", std::strerror(errno));
        abort_run();
    }
}

FieldStats StatisticsRun::input_stats(const StatisticsEntry& e, const StoredRounding& rounding, WorkPool& pool,
                                      RecordReader& input) {
    FieldStream fields(out_, pool, e.store, &input, {&e.step});
    // The callback hands over one unpacked field per call and returns false when the stream has no
    // more. `w.g` is sized from each field's own label, since unpacking needs room for that many
    // words.
    return fields_stats(
        out_, e.name,
        [&](StatsWork& w) {
            if (!fields.next(w.buf)) return false;
            w.g.resize(static_cast<std::size_t>(checked_record_size(out_, w.buf.label).nwds));
            unpack_field(out_, w.g, w.buf);
            return true;
        },
        work_, pass_.verbose, rounding, &monitor_);
}

std::vector<PlanAtt> StatisticsRun::next(const StatisticsEntry& e, const std::function<StoredRounding()>& rounding,
                                         WorkPool& pool, RecordReader* input) {
    // Rounding changes the values the statistics must describe. Fields in the input are therefore
    // read again when it applies, even if `e.written` is set; without rounding, such an entry goes
    // on to file_stats() with its gathered values.
    const StoredRounding r = rounding();
    // Those gathered by the scan serve unless the file rounds the values.
    if (input && input->is_open() && fields_in_input(e.store) && !(e.written && !r))
        return report(e, input_stats(e, r, pool, *input));
    if (at_least(pass_.verbose, Verbosity::stages) && !e.file.empty()) out_.say("Reading ", e.file);
    const FieldStats s =
        file_stats(out_, e.file, e.name, e.written ? &*e.written : nullptr, work_, pass_.verbose, r, &monitor_);
    return report(e, s);
}

// The line goes to the text file at any verbosity, and to the output only from the report level. A
// maximum within a millionth part of `spval` counts as the marker, and the slots then get `spval`
// itself, not the value read.
std::vector<PlanAtt> StatisticsRun::report(const StatisticsEntry& e, const FieldStats& s) {
    const std::string line = stats_line(e.line, s);
    if (at_least(pass_.verbose, Verbosity::report)) out_.line(line);
    txt_ << line << '\n';
    std::vector<PlanAtt> atts;
    if (e.min_avg_max)
        atts.push_back(float_att("min_avg_max", {static_cast<float>(s.vmin), static_cast<float>(s.vavg),
                                                 static_cast<float>(s.vmax)}));
    // The marker read back through 32-bit packing may lie a little off.
    if (s.vmax >= spval * (1.0 - 1e-6))
        for (const std::string& slot : e.fill_slots) atts.push_back(float_att(slot, {static_cast<float>(spval)}));
    return atts;
}

void StatisticsRun::finish() {
    // Closing flushes what is still buffered, so a write that fails only then shows in the test
    // below.
    txt_.close();
    if (!txt_) {
        out_.say("kry2nc: ***ERROR writing ", pass_.info_file, ": ", std::strerror(errno));
        abort_run();
    }
    if (pass_.say_created) out_.say("nc_write: Created file ", pass_.info_file);
}

}  // namespace kry
