#pragma once
// The scan: reads the input once, groups its fields into variables, copies
// each variable's records into a scratch file and builds the coordinates.
#include <vector>

#include "model/run_context.hpp"
#include "recio/record_file.hpp"

namespace kry {

struct ScanResult {
    std::vector<Variable> vars;
    std::vector<CharRec> char_recs;  // one blank entry when the file has no text
    int ncrecs = 0;
};

ScanResult get_vinfo(RunContext& ctx, RecordReader& in);

}  // namespace kry
