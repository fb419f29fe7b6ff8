#pragma once
// Statistics of a variable's fields: smallest, largest and mean value, the
// mean of each record area-weighted by Gaussian latitude where the grid is a
// known Gaussian grid. They are gathered record by record, either while the
// scan writes the scratch files or later by reading a scratch file back.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "model/written_stats.hpp"
#include "stats/field_stats.hpp"
#include "recio/packing.hpp"
#include "recio/record_label.hpp"

namespace kry {

// The Gaussian latitude weights of each row count met so far (a file
// alternates between few of them), made once and shared by every thread.
class RowWeights {
public:
    RowWeights() = default;
    RowWeights(const RowWeights&) = delete;
    RowWeights& operator=(const RowWeights&) = delete;
    // The weights of `rows` rows (gaussian_row_weights); stays valid.
    const std::vector<double>& of(int rows);
    bool empty();

private:
    std::mutex mu_;
    std::map<int, std::vector<double>> made_;  // a map: entries stay where they are
};

// Buffers reused from variable to variable, and the weights.
struct StatsWork {
    std::vector<double> g;
    FieldBuffer buf;
    RowWeights weights;
};

// Gaussian weights of `rows` latitude rows from south to north. An odd last
// row has no partner and gets weight 0.
std::vector<double> gaussian_row_weights(int rows);

// Mean of one record by its kind, or nothing for text and label records.
// A record without values has the missing-value mean whatever its sizes say.
// An unknown kind, or a weighted mean over more Gaussian rows than
// `nlat_max`, prints the label and stops the run.
std::optional<double> record_mean(Out& out, const Label& ibuf, std::span<const double> g,
                                  RowWeights& weights);

// What the record adds to the statistics of the variable named `name`: the
// extremes of its values, and its mean when it carries that name. Safe on
// any thread (`weights` is shared); ends the run as record_mean does.
RecordStats record_stats(Out& out, int32_t name, const Label& ibuf, std::span<const double> g, RowWeights& weights);

// Running statistics of one variable: the extremes over every record and
// the mean over the records that carry the variable's name, in file order.
class StatsAccumulator {
public:
    explicit StatsAccumulator(int32_t name);
    int32_t name() const { return name_; }
    void add(Out& out, const Label& ibuf, std::span<const double> g, StatsWork& work);
    // add, for what record_stats worked out of the record (with this name).
    void add(const RecordStats& r) { take(r); }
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
    using Part = RecordStats;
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

// The statistics of the files stages write, gathered while they write
// them (`written`).
class WrittenFileStats {
public:
    WrittenFileStats();
    WrittenFileStats(const WrittenFileStats&) = delete;
    WrittenFileStats& operator=(const WrittenFileStats&) = delete;
    const WrittenStats written;
    // Enters the statistics of every file written into `table`, where the
    // last file of a name stands for it: a file that got no record of its
    // variable's name leaves no statistics.
    void keep(ScratchStats& table);

private:
    struct File {
        std::string name;
        StatsAccumulator acc;
    };
    std::deque<File> files_;
    RowWeights weights_;
};

}  // namespace kry
