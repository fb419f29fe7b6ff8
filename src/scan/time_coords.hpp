#pragma once
// Time axes built from the step numbers in word 2 of the labels. Variables
// with the same steps share one axis; fields that do not vary in time get
// none unless asked for.
#include <string>
#include <vector>

#include "model/run_context.hpp"

namespace kry {

// Fills ctx.coords.t and each variable's t_id and ntdim.
void build_time_coords(RunContext& ctx, std::vector<Variable>& vars);

// A hint for a run that reads its labels as model steps although they are
// dates: when no "-time_labels=" is given, the times are converted (neither
// "-raw_time" nor a forecast mode), and the labels of every variable on a
// time axis increase through the file and are all dates of one layout, the
// line that names the option decoding them. Empty otherwise.
std::string date_labels_hint(const RunContext& ctx, const std::vector<Variable>& vars);

}  // namespace kry
