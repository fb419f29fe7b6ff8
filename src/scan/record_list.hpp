#pragma once
// Lists of record nodes that the file scan keeps per variable for its
// verbose listing. A node holds a copy of a record's label and, optionally,
// its values, its text lines, its super label and an associated file name.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recio/record_label.hpp"

namespace kry {

class Out;

inline constexpr std::size_t crec_label_width = 60;
inline constexpr std::size_t crec_text_width = 128;
inline constexpr std::size_t crec_file_width = 256;

struct RecordNode {
    std::string label;  // super label, without trailing blanks (at most 60)
    std::string name;   // NAME as 4 characters; blank without a label
    std::string kind;   // KIND as 4 characters; blank without a label
    int32_t ndata = 0;
    int32_t ntext = 0;
    std::optional<Label> ibuf;
    std::optional<std::vector<double>> data;        // ndata values
    std::optional<std::vector<std::string>> text;   // ntext lines of 128 characters
    std::string file;   // without trailing blanks (at most 256)
};

// A list in order; node i's predecessor is node i-1. Nodes stay where they
// are when the list grows.
using RecordList = std::deque<RecordNode>;

// The optional parts of a new node. `ibuf` may hold more than 8 words; fewer
// is an error.
struct CrecFields {
    std::optional<std::span<const int32_t>> ibuf = std::nullopt;
    std::optional<std::span<const double>> data = std::nullopt;
    std::optional<std::span<const std::string>> text = std::nullopt;
    std::optional<std::string_view> label = std::nullopt;
    std::optional<std::string_view> file = std::nullopt;
};

// Adds a node at the end of `self` and sets the given fields in the order
// ibuf, data, text, label, file. Invalid lengths print their message and
// abort the run. Returns the new node.
RecordNode& crec_append(Out& out, RecordList& self, const CrecFields& fields);

// One line per node: its number, " ### ", the tag (when given and not
// blank) and " ### ", then the label and, by verbosity, the data count,
// super label and file. An empty list prints a warning.
void crec_print_list(Out& out, const RecordList& self, int verbose = 1,
                     std::optional<std::string_view> tag = std::nullopt);

// One list per variable of the scan, in variable order.
using RecordLists = std::vector<RecordList>;

}  // namespace kry
