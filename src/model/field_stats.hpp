#pragma once
// Statistics of one variable's values: smallest, largest and mean.
#include <string>

namespace kry {

// Values equal to this marker are missing and left out of means.
inline constexpr double spval = 1.0e38;

struct FieldStats {
    double vmin = 0.0;
    double vmax = 0.0;
    double vavg = 0.0;  // mean of the record means, 0 without any
    int navg = 0;       // number of record means
};

// Statistics the scan gathered from exactly the values it wrote to `file`.
struct ScanStats {
    std::string file;
    FieldStats stats;
};

}  // namespace kry
