#pragma once
// What forecast mode adds to the plan: the project attributes, and the
// forecast variables (reference time, lead times, time bounds, member
// descriptions and the single-level height) with their values, computed
// from the time labels when the writer comes to them. Internal to the
// layout builders.
#include <string_view>

#include "plan/layout_parts.hpp"

namespace kry {

// The project's global attributes, with the classic "history".
void forecast_globals(Planning& p);

// "string4", "string15", "string60" and "time_bnd"; the bounds dimension in
// place of "time_bnd" when there is one.
void forecast_dims(Planning& p);

// The forecast variables, each with its attributes, on the first time
// coordinate's dimension and the ensemble dimension (the variables on an
// absent one are left out).
void forecast_vars(Planning& p);
// The same, and the CF time coordinate of valid times.
void cf_forecast_vars(Planning& p);

// The values of the forecast variables, from the first time coordinate's
// label steps and the project flags; with the CF time coordinate's values.
void forecast_values(Planning& p);
void cf_forecast_values(Planning& p);

}  // namespace kry
