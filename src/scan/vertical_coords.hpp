#pragma once
// Vertical axes decoded from the level codes in word 4 of the labels.
#include <string>
#include <vector>

#include "model/run_context.hpp"

namespace kry {

struct LevelAxis {
    std::string ztype;
    std::vector<double> zval, zval_bnds;
    std::vector<double> alev, alev_bnds, blev, blev_bnds;
    std::vector<int32_t> codes;  // the level codes in the order of zval
};

// Decodes `codes` into an axis; ends the run on missing run parameters.
// Classic name: get_level_info.
LevelAxis level_axis(RunContext& ctx, const std::vector<int32_t>& codes, bool ascending_order,
                         bool use_pressure_levs, bool use_raw_ibuf4, int zonltype);

// Fills ctx.coords.z and each variable's z_id, nzdim and zonltype.
void build_vertical_coords(RunContext& ctx, std::vector<Variable>& vars);

}  // namespace kry
