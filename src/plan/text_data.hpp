#pragma once
// Text records and free-data ("DATA") records in the plan. Every text
// record becomes a character matrix of lines; every single DATA record a
// one-dimensional double variable with a dimension of its own (or, in CF
// output, a global attribute). Internal to the layout builders.
#include <cstdint>
#include <vector>

#include "model/run_context.hpp"

namespace kry {

struct Planning;

// The DATA records of all DATA variables, numbered in variable order and,
// within a variable, in record order.
struct DataRecords {
    std::vector<int64_t> datalen;  // values per record
    std::vector<int> datalen_id;   // dimensions (plan indices)
    std::vector<int> datarec_id;   // variables (plan indices)
    std::vector<int> first;        // per variable: number of its first record, -1 if no DATA
    int ndata() const { return static_cast<int>(datalen.size()); }
};

// Counts the DATA records and their lengths. A record whose sizes are both
// unusable is reported and takes the length of the record before it (1 for
// the first).
DataRecords count_data_records(Out& out, const std::vector<Variable>& vars);

// The shared text dimensions ("lines", "line_len").
struct TextDims {
    int lines_id = -1;
    int line_len_id = -1;
    std::size_t line_len = 0;
    bool defined() const { return lines_id >= 0; }
};

// Text dimensions (when text records are present and wanted), then the DATA
// dimensions ("ndata", or "ndata01".. when there are several).
void records_dims(Planning& p);

// The text variables and the DATA variables with their attributes. Each
// DATA variable of the list fills the variables of its records.
void records_vars(Planning& p);

// The lines of every text record that has a variable.
void text_values(Planning& p);

// CF output: every DATA record as a global attribute of doubles, named as
// its variable would be ("DATA", or "DATA01".. when there are several), for
// free numbers have no coordinates to put them on.
void data_record_atts(Planning& p);

}  // namespace kry
