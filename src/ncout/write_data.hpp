#pragma once
// Data values: each defined variable's scratch file is read back record by
// record, every record placed by its label's step and level into the
// netCDF variable.
#include <vector>

#include "model/run_context.hpp"
#include "ncout/nc_file.hpp"
#include "ncout/text_data.hpp"
#include "recio/record_file.hpp"
#include "recio/record_label.hpp"

namespace kry {

// Buffers reused from variable to variable: one field of values at a time.
struct DataWork {
    std::vector<double> g;
    std::vector<float> f;     // values waiting to be written
    std::vector<float> rows;  // one record before its rows are reversed
    FieldBuffer buf;
    // The input the scan read, still open, from which the fields it copied
    // unchanged are read again; null to read every scratch file.
    RecordReader* input = nullptr;
};

// A GRID variable written as one member of an ensemble variable.
bool is_ensemble_member(const RunOptions& opt, const Variable& var);

// Writes one variable that is not an ensemble member. `var_index` is its
// position in the list (for the DATA record numbering). A record that cannot
// be placed ends the run through terminate_run("NC_WRITE_VAR", code).
// Classic name: nc_write_var.
void write_variable_data(RunContext& ctx, NcFile& nc, const Variable& var, std::size_t var_index,
                  const DataRecords& data, DataWork& work);

// Writes every ensemble member of the list into the variable its nc_vid
// names, at its member number. Failures end through terminate_run("NC_WRITE_ENS").
// Classic name: nc_write_ens.
void write_ensemble_data(RunContext& ctx, NcFile& nc, const std::vector<Variable>& vars, DataWork& work);

}  // namespace kry
