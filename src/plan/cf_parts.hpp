#pragma once
// What "-CF" adds to the plan: the global attributes of the conventions,
// the attributes that say what every axis and field is, cell bounds, the
// text records as global attributes, and in forecast mode a time coordinate
// of valid times. User metadata is applied first and wins: an attribute the
// matching user entry gives is left to it. Internal to the layout builders,
// but for the texts, which the tests check.
#include <ctime>
#include <string>
#include <string_view>

#include "plan/layout_parts.hpp"

namespace kry {

inline constexpr std::string_view cf_conventions = "CF-1.11";

// The units text CF output writes for a table unit: UDUNITS spellings for
// the few the table writes otherwise, "1" for none.
std::string cf_units_text(std::string_view units);

// "history": the ISO 8601 time of the run in UTC and the command line.
std::string cf_history_text(const std::tm& utc, std::string_view command_line);

// The "nv" dimension of the bounds.
void cf_bounds_dim(Planning& p);
// The bounds dimension when dated labels give the time axes bounds (also
// without "-CF").
void time_bounds_dim(Planning& p);

// The attributes of every coordinate variable, the bounds variables of the
// longitude, latitude and time axes and of hybrid levels with their
// coefficients, and the attributes of the hybrid coefficients.
void cf_coordinate_extras(Planning& p);
// The CF attributes of the time coordinate variables and the bounds
// variables of those with bounds (labels of days, months or years read as
// dates): part of the CF extras, and all of them for dated labels without
// "-CF".
void cf_time_extras(Planning& p);
void dated_time_extras(Planning& p);

// The bounds values of the longitude and latitude axes, of hybrid levels and
// of the time axes other than the record one; and those of the time axes
// alone.
void cf_bounds_values(Planning& p);
void time_bounds_values(Planning& p);
// The record time axis' bounds, as many as the data have records.
void record_bounds_values(Planning& p);

// Forecast mode: a time coordinate variable of valid times with its bounds,
// named like the first time dimension; the lead times get the project's
// time bounds as theirs. Its values once the forecast times are known.
void cf_forecast_time(Planning& p);
void cf_forecast_time_values(Planning& p);

// The CF attributes of one data variable; the second form also gives a
// forecast variable its classic long name, which the projects' attributes
// leave out.
void cf_data_attributes(Planning& p, int var, const Variable& v);
void cf_forecast_data_attributes(Planning& p, int var, const Variable& v);
// The slots "_FillValue" and "missing_value" that the user's entry does not
// fill, for a variable whose values hold the missing-value marker.
std::vector<std::string> cf_fill_slots(Planning& p, const Variable& v);

// The text records as global attributes: one per record name, its lines
// joined by newlines (records of one name one after another); every DATA
// record as a global attribute of doubles, named as its variable would be.
void cf_records_atts(Planning& p);

// The global attributes: the classic set with "Conventions" and the CF
// "history", user global attributes after them; in forecast mode the
// project's set, dated and declared as this file is.
void cf_globals(Planning& p);
void cf_forecast_globals(Planning& p);

}  // namespace kry
