#pragma once
// Longitude and latitude axes made up from the field sizes and the grid
// options: the labels carry sizes, never positions.
#include <vector>

#include "model/run_context.hpp"
#include "transforms/longitudes.hpp"

namespace kry {

// First longitude of the built-in ocean grid; closes a 192-point ocean grid.
inline constexpr double lon_o_t47_first = -0.9375;

// Fills ctx.coords.x and .y and links GRID and ZONL variables to them.
void build_horizontal_coords(RunContext& ctx, std::vector<Variable>& vars);

}  // namespace kry
