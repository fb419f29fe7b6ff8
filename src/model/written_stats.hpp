#pragma once
// How a stage reports the statistics of the files it writes, as it writes
// them, so that the writer need not read those files back for its report:
// the stage's side of the statistics (stats/record_stats.hpp gathers them).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/output.hpp"
#include "recio/record_label.hpp"

namespace kry {

// What one record adds to its variable's statistics: its extremes, and its
// mean when it carries the variable's name (`named`) and has one. Records
// are worked out one by one, anywhere, and added in file order.
struct RecordStats {
    double vmin, vmax;
    bool named;
    std::optional<double> mean;
};

// The stage calls `file` as it begins a file for a variable of the given
// name (its four-character code) and gets the key of that file's
// statistics; for every field it writes there, `of_record` works out what
// the field adds, from its label and its values as they read back from the
// file (on any thread, printing only to the output it is given), and `add`
// takes that on the stage's thread in file order.
struct WrittenStats {
    std::function<std::size_t(const std::string& file, int32_t name)> file;
    std::function<RecordStats(Out&, std::size_t key, const Label&, std::span<const double>)> of_record;
    std::function<void(std::size_t key, const RecordStats&)> add;
};

}  // namespace kry
