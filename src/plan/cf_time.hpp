#pragma once
// Time values of the time coordinates from their label steps, for CF output
// and for labels that are dates ("-time_labels="), in the model's 365-day
// calendar.
#include "core/output.hpp"
#include "model/run_context.hpp"

namespace kry {

// Whether "-time_labels=" names a date layout (not model steps).
bool labels_are_dates(const TimeOptions& time);

// Sets every time coordinate's values and units from its label steps:
// days since 0001-01-01 00:00:00, or the unit of "-tunits=" when given
// (which must then have an origin: a unit without one stops the run).
// Labels of days, months and years get the middle of their period as value
// and the period as bounds. Expects delt > 0 for model steps.
void set_label_time_values(Out& out, RunContext& ctx);

}  // namespace kry
