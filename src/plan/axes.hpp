#pragma once
// The coordinates in the plan. Internal to the layout builders.
#include "plan/layout_parts.hpp"

namespace kry {

// The user renames of the data variables: the first matching entry with a
// new name renames the variable (and an ensemble member's shared name).
void rename_variables(Out& out, const RunContext& ctx, std::vector<Variable>& vars);

// A GRID variable written as one member of an ensemble variable.
bool is_ensemble_member(const OutputOptions& output, const Variable& var);

// Converts time coordinate values from model steps to days, when asked and
// possible; with an unknown time step says why not and clears
// ctx.params.time_udunits. With `label_times`, or labels that are dates, the
// values come from the labels.
void convert_time_coords(Out& out, RunContext& ctx, bool label_times);

// 1-based index of the time coordinate that becomes the record dimension
// (the longest, the first on a tie), 0 for none.
int record_time_coord(const OutputOptions& output, const CoordTables& coords);

// The coordinates' dimensions (x, y, z, time, ensemble), their variables
// with attributes (and the hybrid coefficients), their values, and the
// record coordinate's values, written last.
void coordinate_dims(Planning& p);
void coordinate_vars(Planning& p);
void coordinate_values(Planning& p);
void record_coordinate_values(Planning& p);

}  // namespace kry
