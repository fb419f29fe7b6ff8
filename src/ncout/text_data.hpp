#pragma once
// Text records and free-data ("DATA") records in the output. Every text
// record becomes a character matrix of lines; every single DATA record a
// one-dimensional double variable with a dimension of its own.
#include <cstdint>
#include <vector>

#include "model/run_context.hpp"
#include "ncout/nc_file.hpp"

namespace kry {

// The DATA records of all DATA variables, numbered in variable order and,
// within a variable, in record order.
struct DataRecords {
    std::vector<int64_t> datalen;  // values per record
    std::vector<int> datalen_id;   // dimension ids
    std::vector<int> datarec_id;   // library variable ids
    std::vector<int> first;        // per variable: number of its first record, -1 if no DATA
    int ndata() const { return static_cast<int>(datalen.size()); }
};

// Counts the DATA records and their lengths; every DATA variable gets one
// netCDF dimension. A record whose sizes are both unusable is reported and
// takes the length of the record before it (1 for the first).
DataRecords count_data_records(Out& out, std::vector<Variable>& vars);

// The shared text dimensions ("lines", "line_len").
struct TextDims {
    int lines_id = -1;
    int line_len_id = -1;
    std::size_t line_len = 0;
    bool defined() const { return lines_id >= 0; }
};

// Text dimensions (when text records are present and wanted), then the DATA
// dimensions ("ndata", or "ndata01".. when there are several).
TextDims define_text_data_dims(RunContext& ctx, NcFile& nc, const std::vector<TextRecord>& char_recs,
                               int ncrecs, DataRecords& data);

// The text variables and the DATA variables with their attributes. Each
// DATA variable of the list is marked as defined so that the data pass
// writes its records. Returns the library ids of the text variables (-1 for
// records without one).
std::vector<int> define_text_data_vars(RunContext& ctx, NcFile& nc,
                                       const std::vector<TextRecord>& char_recs, int ncrecs,
                                       const TextDims& dims, std::vector<Variable>& vars,
                                       DataRecords& data);

// CF output: every DATA record as a global attribute of doubles, named as
// its variable would be ("DATA", or "DATA01".. when there are several), for
// free numbers have no coordinates to put them on.
void write_data_attributes(RunContext& ctx, NcFile& nc, const std::vector<Variable>& vars,
                           const DataRecords& data);

// Writes the lines of every text record that has a variable.
void write_text_values(NcFile& nc, const std::vector<TextRecord>& char_recs,
                       const std::vector<int>& text_vids, const TextDims& dims);

}  // namespace kry
