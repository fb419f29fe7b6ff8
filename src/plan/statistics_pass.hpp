#pragma once
// The statistics pass, which the writer runs at its step of the plan: one
// report line per variable, on standard output and in the information text
// file, and the attributes that fill the variable's statistics slots.
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/output.hpp"
#include "core/run_monitor.hpp"
#include "core/work_pool.hpp"
#include "plan/plan.hpp"
#include "recio/record_file.hpp"
#include "stats/record_stats.hpp"

namespace kry {

// Name of the variable information text file that goes with `outfile`:
// its name without ".nc" and with ".txt", "kry2nc_variable_info.txt" for a
// blank `outfile`, and "DO_NOT_COPY.txt" without `copy_txt_info` (-notxt).
[[nodiscard]] std::string info_file_name(std::string_view outfile, bool copy_txt_info);
// The same, saying so when `outfile` is blank.
[[nodiscard]] std::string info_file_name(Out& out, std::string_view outfile, bool copy_txt_info);

class StatisticsRun {
public:
    // Creates (replacing) the information text file; a file that cannot be
    // created ends the run (abort) after the system's reason.
    // Each record the statistics read counts as one field done on `monitor`.
    StatisticsRun(Out& out, const StatisticsPass& pass, RunMonitor& monitor);

    // The statistics of one entry, reported; returns the attributes of its
    // slots. `rounding` tells what the file makes of its values.
    // With `input` (the input the scan read, still open), an entry whose
    // fields lie there is read from it through their step, as its scratch
    // file would give them, the workers of `pool` reading ahead.
    std::vector<PlanAtt> next(const StatisticsEntry& e, const std::function<StoredRounding()>& rounding,
                              WorkPool& pool, RecordReader* input);

    // Closes the text file (a failed write ends the run) and says it was
    // created.
    void finish();

private:
    std::vector<PlanAtt> report(const StatisticsEntry& e, const FieldStats& s);
    FieldStats input_stats(const StatisticsEntry& e, const StoredRounding& rounding, WorkPool& pool,
                           RecordReader& input);

    Out& out_;
    const StatisticsPass& pass_;
    RunMonitor& monitor_;
    std::ofstream txt_;
    StatsWork work_;
};

}  // namespace kry
