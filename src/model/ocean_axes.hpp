#pragma once
// The horizontal axes of the ocean model's grid, as the run uses them:
// tracer-point latitudes and longitudes and, from a grid description file,
// their cell edges.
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
