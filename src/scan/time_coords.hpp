#pragma once
// Time axes built from the step numbers in word 2 of the labels. Variables
// with the same steps share one axis; fields that do not vary in time get
// none unless asked for.
#include <vector>

#include "model/run_context.hpp"

namespace kry {

// Fills ctx.coords.t and each variable's t_id and ntdim.
void build_time_coords(RunContext& ctx, std::vector<Variable>& vars);

}  // namespace kry
