#pragma once
// The scan: reads the input once, groups its fields into variables, copies
// each variable's records into a scratch file and builds the coordinates.
#include <optional>
#include <vector>

#include "model/run_context.hpp"
#include "recio/record_file.hpp"
#include "recio/record_label.hpp"
#include "stats/field_stats.hpp"

namespace kry {

struct ScanResult {
    std::vector<Variable> vars;
    std::vector<TextRecord> char_recs;  // one blank entry when the file has no text
    int ncrecs = 0;
    // The statistics of the scratch files, gathered as they were written.
    ScratchStats stats;
    // Where the input stopped being whole fields, when it did: the scan took
    // it for the end of the input. With it the label of the last field read.
    std::optional<InputDamage> damage;
    std::optional<Label> last_complete;
};

// Classic name: get_vinfo.
ScanResult scan_input(RunContext& ctx, RecordReader& in);

}  // namespace kry
