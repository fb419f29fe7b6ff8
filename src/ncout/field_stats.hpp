#pragma once
// Per-variable statistics: smallest, largest and mean value of the fields
// in a scratch file, the mean of each record area-weighted by Gaussian
// latitude where the grid is a known Gaussian grid.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/output.hpp"
#include "recio/record_label.hpp"
#include "scan/vtype.hpp"

namespace kry {

// Values equal to this marker are missing and left out of means.
inline constexpr double spval = 1.0e38;

struct FieldStats {
    double vmin = 0.0;
    double vmax = 0.0;
    double vavg = 0.0;  // mean of the record means, 0 without any
    int navg = 0;       // number of record means
};

// Buffers reused from variable to variable, and the latitude weights of the
// last row count used.
struct StatsWork {
    std::vector<double> g;
    FieldBuffer buf;
    int weight_rows = -1;
    std::vector<double> weights;
};

// Gaussian weights of `rows` latitude rows from south to north. An odd last
// row has no partner and gets weight 0.
std::vector<double> gaussian_row_weights(int rows);

// Mean of one record by its kind, or nothing for text and label records.
// An unknown kind prints its label and stops the run.
std::optional<double> record_mean(Out& out, const Label& ibuf, std::span<const double> g,
                                  StatsWork& work);

// Reads the variable's scratch file once: the extremes over every record
// and the mean over the records that carry the variable's name. A file
// without such a record ends the run through xit("global_avg", -1).
FieldStats field_stats(Out& out, const Variable& var, StatsWork& work, int verbose);

// A value in 12 columns with 4 significant digits: fixed notation and four
// blanks for magnitudes from 0.1 up to 10000 (after rounding), otherwise
// exponent notation with one digit before the point (1.0000E+38).
std::string format_stat(double v);

// The report line of one variable (with its leading blank).
std::string stats_line(const Variable& var, const FieldStats& s);

}  // namespace kry
