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

// Where the scan leaves the fields of the variables it makes.
enum class FieldsKept {
    // Copied into a scratch file per variable (Variable::file_name), with
    // their statistics; where every field was copied unchanged its input
    // offsets are kept too (Variable::input_copies).
    scratch_files,
    // Left in the input: the scan reads the labels and passes over the data
    // records of numeric fields, writes nothing and gathers no statistics;
    // every variable has the input offsets of all its fields
    // (Variable::input_copies, of no file: `file_name` is empty), whose
    // values are read as a scratch file would hold them
    // (read_field_as_scanned).
    in_input,
    // Left in the input as with in_input, but the data records are read and
    // the statistics gathered as the copies into scratch files gather them,
    // under the name each variable's scratch file would have
    // (Variable::scratch_name).
    in_input_with_statistics,
};

// Classic name: get_vinfo.
ScanResult scan_input(RunContext& ctx, RecordReader& in, FieldsKept kept = FieldsKept::scratch_files);

}  // namespace kry
