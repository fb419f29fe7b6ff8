#pragma once
// Calendar dates from the time stamp word of a record label. The stamp is
// either a count of model steps or a date packed into decimal digits; the
// calendar is a fixed 365-day year without leap years.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/output.hpp"

namespace kry {

struct Date {
    int year = 0;
    int mon = 0;
    int dom = 0;
    double hod = 0.0;  // hour of the day
    double doy = 0.0;  // day of the year counted from 0 (1 January 12:00 is 0.5)
};

// Where in the labelled period a date is placed.
inline constexpr int datedef_start = 1;  // any value other than 2 and 3 acts like this
inline constexpr int datedef_middle = 2;
inline constexpr int datedef_end = 3;  // the start of the next period

// The 365-day year, indexed by month 1..12 (element 0 unused).
inline constexpr std::array<int, 13> days_in_month = {0,  31, 28, 31, 30, 31, 30,
                                                      31, 31, 30, 31, 30, 31};
inline constexpr std::array<int, 13> som = {0,   0,   31,  59,  90,  120, 151,
                                            181, 212, 243, 273, 304, 334};
inline constexpr std::array<int, 13> eom = {0,   31,  59,  90,  120, 151, 181,
                                            212, 243, 273, 304, 334, 365};

// What a label of a layout stands for: a count of model steps, an hour, or a
// day, month or year (whose records hold means over that period).
enum class StepLabelPeriod { model_steps, hour, day, month, year, unknown };

// The period of the layout named `format` (compared without surrounding
// blanks), `unknown` for a name that is no layout.
StepLabelPeriod step_label_period(std::string_view format);

// Decodes `ib2_8` laid out as `ib2_format` ("MODEL", "OMODEL", "ACCMODEL" or
// blank for model steps of `delt` seconds; "YYYYMMDDHH", "YYYYMMDD",
// "YYYYMM", "YYYY" and their shorter-year forms) and places it in its
// period by `datedef`. Invalid input ends the run through terminate_run with the name
// "date_from_step_label".
//
// Monthly labels placed in the middle of the month get the day and hour that
// match `doy` (January: doy 15.5, 16 January 12:00). Model-step values less
// than half a step before the end of a year count as 1 January 00:00 of the
// next year.
// Classic name: date_from_ibuf2.
Date date_from_step_label(Out& out, std::int64_t ib2_8, std::string_view ib2_format, double delt,
                     int datedef);

}  // namespace kry
