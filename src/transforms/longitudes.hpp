#pragma once
// Longitudes of a regular grid: the labels carry the number of points only.
#include <vector>

namespace kry {

// n equally spaced longitudes in degrees from 0 (or half a step east of it
// with `offset_lon`); with `overlap_lon` the last point repeats the first
// one a full turn later.
std::vector<double> longitude_values(int n, bool offset_lon, bool overlap_lon);

}  // namespace kry
