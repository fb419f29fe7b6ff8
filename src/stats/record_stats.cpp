/*
 * Reduces records to their extremes and mean and folds these into the statistics of a variable.
 * record_stats works on one record and record_mean picks the averaging by record kind, with row
 * weights kept in a shared RowWeights. StatsAccumulator folds the results in record order, even
 * when some sums are delivered late. WrittenFileStats keeps one accumulator for each file
 * registered with it and finally moves the results into a table by file name.
 */
#include "stats/record_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/run_end.hpp"
#include "transforms/gaussian.hpp"

namespace kry {

namespace {

// Missing values count neither in the sum nor in the divisor; a field with nothing else gives
// spval.
double plain_mean(std::span<const double> v) {
    double sum = 0.0;
    long long n = 0;
    for (double x : v)
        if (x != spval) {
            sum += x;
            ++n;
        }
    return n > 0 ? sum / static_cast<double>(n) : spval;
}


// Weighted mean over `rows` rows: row j holds `used` values starting at
// j * stride. Without values there is nothing to weigh: the row count of such
// a record comes from its label alone and may be anything, so no weights are
// computed for it. With values, the cost of the weights grows with the square
// of the row count, so more rows than a latitude axis may have end the run.
double weighted_mean(Out& out, const Label& ibuf, std::span<const double> g, int rows,
                     std::size_t stride, std::size_t used, RowWeights& weights) {
    if (g.empty() || used == 0) return spval;
    if (rows > nlat_max) {
        out.say("global_avg: Too many Gaussian latitudes for a mean. nlat = ", rows);
        out.say("   At most ", nlat_max, " are supported; record: ", describe_record(ibuf));
        stop_run();
    }
    const auto& w = weights.of(rows);
    double sum = 0.0, wsum = 0.0;
    for (int j = 0; j < rows; ++j) {
        std::size_t first = static_cast<std::size_t>(j) * stride;
        // With a stride of 129 and 128 used, row 1 covers 129 to 256 and passes over 257. The
        // second bound guards against a field shorter than its label says.
        for (std::size_t i = first; i < first + used && i < g.size(); ++i) {
            if (g[i] == spval) continue;
            sum += w[static_cast<std::size_t>(j)] * g[i];
            // Summing the weights of the values present keeps a gap from pulling the mean towards
            // zero.
            wsum += w[static_cast<std::size_t>(j)];
        }
    }
    return wsum != 0.0 ? sum / wsum : spval;
}

// The values the label promises, at most those available: 129 by 64 gives 8256, a negative product
// 0. It is formed in 64 bits because 32 could overflow.
std::size_t field_count(const Label& ibuf, std::size_t available) {
    int64_t n = static_cast<int64_t>(ibuf[L_ILG]) * ibuf[L_ILAT];
    return static_cast<std::size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(available)));
}

// These grids are averaged with row weights and without their last column; other grids get the
// plain mean.
bool is_gaussian_grid(int ilg, int ilat) {
    return (ilg == 65 && ilat == 32) || (ilg == 97 && ilat == 48) || (ilg == 129 && ilat == 64);
}

// Zonal records with these row counts get the plain mean instead of Gaussian weights.
bool is_ocean_row_count(int n) { return n == 192 || n == 193 || n == 256 || n == 257; }

// Whether a record of variable `name` takes its statistics from the
// extremes and the plain sum of its values alone.
bool takes_sums(int32_t name, const Label& ibuf) {
    const int32_t kind = ibuf[L_KIND];
    return ibuf[L_NAME] == name &&
           ((kind == kind_grid && !is_gaussian_grid(ibuf[L_ILG], ibuf[L_ILAT])) || kind == kind_time);
}

// Marks the record as named, which holds because takes_sums has compared the name.
RecordStats part_of_sums(const ValueSums& s) {
    return {s.vmin, s.vmax, true, s.count > 0 ? s.sum / static_cast<double>(s.count) : spval};
}

}  // namespace

// Weights for a row count are computed once. The lock is held meanwhile, so another thread asking
// for the same count waits instead of reading an entry not yet filled.
const std::vector<double>& RowWeights::of(int rows) {
    std::lock_guard lock(mu_);
    auto [it, added] = made_.try_emplace(rows);
    if (added) it->second = gaussian_row_weights(rows);
    return it->second;
}

bool RowWeights::empty() {
    std::lock_guard lock(mu_);
    return made_.empty();
}

// The half count is rounded down, so 5 rows ask for 2. Rows that receive no weight keep 0, and a
// negative count gives an empty result.
std::vector<double> gaussian_row_weights(int rows) {
    std::vector<double> w(static_cast<std::size_t>(std::max(rows, 0)), 0.0);
    GaussianRows g = gaussian_rows(std::max(rows, 0) / 2);
    std::copy(g.weight.begin(), g.weight.end(), w.begin());
    return w;
}

// An empty result means the record has no mean and is not counted; spval means its kind has one
// but no value was there to average.
std::optional<double> record_mean(Out& out, const Label& ibuf, std::span<const double> g,
                                  RowWeights& weights) {
    const int32_t kind = ibuf[L_KIND];
    const int ilg = ibuf[L_ILG];
    const int ilat = ibuf[L_ILAT];
    if (kind == kind_labl || kind == kind_char) return std::nullopt;
    // The mean follows from the first coefficient without a transform: 2.8284 gives about 2.
    if (kind == kind_spec) return g.empty() ? 0.0 : g[0] / std::sqrt(2.0);
    if (kind == kind_zonl) {
        if (ilg <= 0) return spval;
        if (is_ocean_row_count(ilg)) return plain_mean(g.first(std::min<std::size_t>(ilg, g.size())));
        return weighted_mean(out, ibuf, g, ilg, 1, 1, weights);
    }
    if (kind == kind_four) {
        if (ilat <= 0) return spval;
        // A row is 2 * ILG values long and only its first enters the mean: with ILG 33 the rows
        // start at 0, 66, 132.
        return weighted_mean(out, ibuf, g, ilat, 2 * static_cast<std::size_t>(std::max(ilg, 0)), 1, weights);
    }
    if (kind == kind_grid && is_gaussian_grid(ilg, ilat))
        return weighted_mean(out, ibuf, g, ilat, static_cast<std::size_t>(ilg),
                             static_cast<std::size_t>(ilg - 1), weights);
    if (kind == kind_grid || kind == kind_time) return plain_mean(g.first(field_count(ibuf, g.size())));
    out.say("global_avg: Unknown record type ", label_line(ibuf, LabelLayout::spaced));
    stop_run();
}

// The extremes start at opposite ends of the range, so the first value folded in replaces both.
StatsAccumulator::StatsAccumulator(int32_t name) : name_(name) {
    s_.vmin = std::numeric_limits<double>::max();
    s_.vmax = std::numeric_limits<double>::lowest();
}

// The qualifier is needed because the member's own name hides the free function.
bool StatsAccumulator::takes_sums(const Label& ibuf) const { return kry::takes_sums(name_, ibuf); }

StatsAccumulator::Part StatsAccumulator::part_of(const ValueSums& s) { return part_of_sums(s); }

void StatsAccumulator::take(const Part& p) {
    // While earlier records wait for their sums, later ones queue behind them. Floating-point sums
    // depend on the order, so folding past them could change the last digits of the mean.
    if (!held_.empty()) {
        held_.push_back({p, nullptr});
        return;
    }
    // Folding the record's extremes into the running ones gives what
    // folding its values one by one gives.
    s_.vmin = std::min(s_.vmin, p.vmin);
    s_.vmax = std::max(s_.vmax, p.vmax);
    if (!p.named) return;
    found_ = true;
    if (p.mean) {
        sum_ += *p.mean;
        ++s_.navg;
    }
}

// For records that takes_sums accepts, since the part is entered as named.
void StatsAccumulator::add_sums(const ValueSums& s) { take(part_of(s)); }

// Reserves the record's place in the order and returns the sums for the caller to fill. They must
// be complete before found() or result(), which read them through settle().
std::shared_ptr<ValueSums> StatsAccumulator::add_sums_later() {
    auto later = std::make_shared<ValueSums>();
    held_.push_back({std::nullopt, later});
    return later;
}

void StatsAccumulator::settle() {
    std::deque<Held> held;
    // The queue is emptied first; otherwise take() would see it occupied and put every part back
    // instead of folding it.
    held.swap(held_);
    for (const Held& h : held) take(h.part ? *h.part : part_of(*h.later));
}

RecordStats record_stats(Out& out, int32_t name, const Label& ibuf, std::span<const double> g, RowWeights& weights) {
    const std::span<const double> values = g.first(field_count(ibuf, g.size()));
    if (takes_sums(name, ibuf)) {
        // The common case in one pass: extremes and the plain mean together,
        // summed in the same order as plain_mean.
        return part_of_sums(sum_values(values, spval));
    }
    RecordStats p{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(), ibuf[L_NAME] == name,
                  std::nullopt};
    for (double v : values) {
        p.vmin = std::min(p.vmin, v);
        p.vmax = std::max(p.vmax, v);
    }
    // The mean gets all of g rather than the counted values, because Fourier rows are 2 * ILG long
    // and reach beyond ILG * ILAT.
    if (p.named) p.mean = record_mean(out, ibuf, g, weights);
    return p;
}

void StatsAccumulator::add(Out& out, const Label& ibuf, std::span<const double> g, StatsWork& work) {
    take(record_stats(out, name_, ibuf, g, work.weights));
}

bool StatsAccumulator::found() {
    settle();
    return found_;
}

FieldStats StatsAccumulator::result() {
    settle();
    FieldStats s = s_;
    // Records weigh equally whatever their size: record means 2 and 4 give 3.
    s.vavg = s.navg > 0 ? sum_ / s.navg : 0.0;
    return s;
}

// The three functions register a file, reduce a record and fold it in. They hold a pointer to this
// object, so it must stay in place while they are in use.
WrittenFileStats::WrittenFileStats()
    : written{[this](const std::string& file, int32_t name) {
                  files_.push_back({file, StatsAccumulator(name)});
                  // The key is a position in files_, which stays right as more files are added.
                  return files_.size() - 1;
              },
              [this](Out& out, std::size_t key, const Label& l, std::span<const double> g) {
                  // Reducing a record leaves the accumulator unchanged; the next function does the
                  // folding.
                  return record_stats(out, files_[key].acc.name(), l, g, weights_);
              },
              [this](std::size_t key, const RecordStats& r) { files_[key].acc.add(r); }} {}

// A file without a record of its name loses any earlier entry, so the table cannot show figures of
// former contents. If a name was registered twice, the later one decides.
void WrittenFileStats::keep(ScratchStats& table) {
    for (File& f : files_) {
        if (f.acc.found())
            table[f.name] = f.acc.result();
        else
            table.erase(f.name);
    }
}

}  // namespace kry
