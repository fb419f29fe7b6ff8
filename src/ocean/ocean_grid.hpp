#pragma once
// The horizontal grid of the ocean model, filled once per run.
#include <vector>

namespace kry {

struct OceanGrid {
    int nlon_o = 0;
    int nlat_o = 0;
    std::vector<double> lat_o;
    std::vector<double> lon_o;
    std::vector<double> bnds_lat_o;  // empty for the built-in grid
    std::vector<double> bnds_lon_o;
};

}  // namespace kry
