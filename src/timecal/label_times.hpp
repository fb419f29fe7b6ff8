#pragma once
// Time values of label steps in the model's calendar: 365-day years without
// leap days, counted in days since the start of year 1. Label steps that are
// dates stand for an instant (hourly labels) or for a day, month or year
// whose records hold means over it: those are placed at the middle of their
// period, with the period as the value's bounds.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/output.hpp"
#include "timecal/step_label_date.hpp"

namespace kry {

// The time unit of the values label_times gives.
inline constexpr std::string_view days_since_year_one = "days since 0001-01-01 00:00:00";
// The calendar they are counted in.
inline constexpr std::string_view label_calendar = "365_day";

struct LabelTimes {
    std::vector<double> days;    // one value per step
    std::vector<double> bounds;  // start and end of each step's period; empty for instants
};

// Days since 0001-01-01 00:00:00 of a decoded date.
double days_since_start(const Date& d);

// The times of `steps` laid out as `layout` (a name step_label_period
// knows): model steps give (step * delt + time_offset) / 86400 days and need
// delt > 0; date labels are decoded by date_from_step_label, which ends the
// run on an invalid one with its own message and code.
LabelTimes label_times(Out& out, std::span<const int64_t> steps, std::string_view layout, double delt,
                       double time_offset);

// A time unit with an origin, "UNIT since DATE[ TIME]" (UNIT one of days,
// hours, minutes, seconds and their usual short forms; DATE Y-M-D, TIME
// h[:m[:s]], optionally followed by Z or UTC), read in the 365-day calendar.
struct TimeUnit {
    double days_per_unit = 1.0;
    double origin = 0.0;  // days since 0001-01-01 00:00:00
};

// The unit `text` stands for, or nothing when it is no such unit or names a
// date the calendar does not have (29 February).
std::optional<TimeUnit> parse_time_unit(std::string_view text);

// A time of days since 0001-01-01 00:00:00 in `unit`.
inline double in_time_unit(double days, const TimeUnit& unit) { return (days - unit.origin) / unit.days_per_unit; }

}  // namespace kry
