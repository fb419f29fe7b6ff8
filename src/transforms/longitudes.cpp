#include "transforms/longitudes.hpp"

#include <algorithm>

namespace kry {

std::vector<double> longitude_values(int n, bool offset_lon, bool overlap_lon) {
    std::vector<double> v(static_cast<std::size_t>(std::max(n, 0)));
    if (n < 1) return v;
    // One point with a repeated longitude would give a zero step; it is then
    // treated as a full turn, so the point sits at 0 (or 180 when offset).
    double dx = (overlap_lon && n > 1) ? 360.0 / (n - 1) : 360.0 / n;
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i * dx + (offset_lon ? dx / 2 : 0.0);
    return v;
}
}  // namespace kry
