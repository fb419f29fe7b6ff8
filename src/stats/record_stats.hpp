#pragma once
// Statistics of a variable's fields: smallest, largest and mean value, the
// mean of each record area-weighted by Gaussian latitude where the grid is a
// known Gaussian grid. They are gathered record by record, either while the
// scan writes the scratch files or later by reading a scratch file back.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "stats/field_stats.hpp"
#include "recio/packing.hpp"
#include "recio/record_label.hpp"

namespace kry {

// Buffers reused from variable to variable, and the latitude weights of each
// row count met so far (a file alternates between few of them).
struct StatsWork {
    std::vector<double> g;
    FieldBuffer buf;
    std::map<int, std::vector<double>> weights;
};

// Gaussian weights of `rows` latitude rows from south to north. An odd last
// row has no partner and gets weight 0.
std::vector<double> gaussian_row_weights(int rows);

// Mean of one record by its kind, or nothing for text and label records.
// A record without values has the missing-value mean whatever its sizes say.
// An unknown kind, or a weighted mean over more Gaussian rows than
// `nlat_max`, prints the label and stops the run.
std::optional<double> record_mean(Out& out, const Label& ibuf, std::span<const double> g,
                                  StatsWork& work);

// Running statistics of one variable: the extremes over every record and
// the mean over the records that carry the variable's name, in file order.
class StatsAccumulator {
public:
    explicit StatsAccumulator(int32_t name);
    void add(Out& out, const Label& ibuf, std::span<const double> g, StatsWork& work);
    // Whether a record with this label takes its statistics from its
    // extremes and plain sum alone (no weights), so that add_sums can stand
    // for add.
    bool takes_sums(const Label& ibuf) const;
    // add for such a record, from the sums of all its values (spval left
    // out of the sum) instead of the values.
    void add_sums(const ValueSums& s);
    // add_sums for a record whose sums another thread works out into the
    // place returned. They count in file order with everything added after
    // them, once found() or result() is asked, which must wait until that
    // thread is done with them.
    std::shared_ptr<ValueSums> add_sums_later();
    // Whether a record of the variable's name was added.
    bool found();
    FieldStats result();

private:
    // What one record adds: its extremes, and its mean when it carries the
    // variable's name (`named`) and has one.
    struct Part {
        double vmin, vmax;
        bool named;
        std::optional<double> mean;
    };
    static Part part_of(const ValueSums& s);
    void take(const Part& p);
    // Folds in the parts held behind sums worked out elsewhere.
    void settle();

    struct Held {
        std::optional<Part> part;          // or, until settled:
        std::shared_ptr<ValueSums> later;  // sums worked out elsewhere
    };

    int32_t name_;
    std::deque<Held> held_;  // parts in file order behind sums not yet settled
    FieldStats s_;
    double sum_ = 0.0;
    bool found_ = false;
};

}  // namespace kry
