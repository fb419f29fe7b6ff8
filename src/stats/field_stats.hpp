#pragma once
// Statistics of one variable's values: smallest, largest and mean.
#include <map>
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

// Statistics of scratch files gathered while the stages wrote them, by file
// name, so that the writer need not read those files again for its report.
// An entry holds for exactly the values written to its file.
using ScratchStats = std::map<std::string, FieldStats>;

}  // namespace kry
