#pragma once
// The horizontal grid of the ocean model: from the description file
// "OCN_GRID" in the current directory, or the built-in 192 x 96 grid.
#include <array>
#include <vector>

#include "core/output.hpp"
#include "model/ocean_axes.hpp"
#include "recio/record_file.hpp"

namespace kry {


inline constexpr int nlon_o_t47 = 192;
inline constexpr int nlat_o_t47 = 96;
// The built-in grid, longitudes west to east and latitudes south to north.
const std::array<double, nlon_o_t47>& lon_o_t47();
const std::array<double, nlat_o_t47>& lat_o_t47();

// Capacity, in 32-bit units and in values, of the description file reads.
inline constexpr long long ocn_field_capacity = 1050625;

// Grid size from the " LAT" field: nx = ILG - 1, ny = ILAT.
void set_ocn_grid_size(Out& out, RecordReader& iu, int& nx, int& ny);

// Fills the tracer-point latitudes, longitudes and cell edges. The arrays
// must already have ny, nx, ny + 1 and nx + 1 entries.
void read_ocn_coords(Out& out, RecordReader& iu, std::vector<double>& lat, std::vector<double>& lon,
                     std::vector<double>& lat_bnds, std::vector<double>& lon_bnds);

// The driver's step: the grid from "OCN_GRID" when that file exists in the
// current directory, else the built-in one.
void setup_ocean_grid(Out& out, OceanGrid& grid, int verbose);

}  // namespace kry
