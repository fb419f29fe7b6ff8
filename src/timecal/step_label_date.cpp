/*
 * Decodes a label word into a Date, either from a count of model steps or by splitting packed
 * decimal digits with division and remainder. date_from_step_label rejects negative words, picks a
 * decoder through step_label_period and passes the result to check_date. The day, month and year
 * decoders place the date by datedef, while model steps and hourly labels are instants and ignore
 * it. A month taken from a label is range-checked before it indexes a month table, and invalid
 * input ends the run with a negative code specific to the check.
 */
#include "timecal/step_label_date.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/termination.hpp"
#include "core/text.hpp"

namespace kry {
namespace {

constexpr std::string_view routine = "date_from_ibuf2";
constexpr double seconds_per_day = 86400.0;

// Years are 32-bit: a wider quotient keeps its low 32 bits, and a year
// moved on past the largest value wraps the same way (it then fails the
// year check instead of overflowing).
int low32(std::int64_t v) { return static_cast<int>(static_cast<std::int32_t>(v)); }
int next_year(int year) { return low32(static_cast<std::int64_t>(year) + 1); }

// Shared by the hourly (-4), daily (-5) and monthly (-6) decoders, which call it before using the
// month as an index.
[[noreturn]] void fail_month(Out& out, int mon, int code) {
    out.say("date_from_ibuf2: Invalid month=", mon);
    terminate_run(out, routine, code);
}

Date from_model_steps(Out& out, std::int64_t ib2_8, double delt) {
    // Written as a negation so that NaN is refused too.
    if (!(delt > 0.0)) {
        out.say("date_from_ibuf2: delt=", delt, " is out of range");
        terminate_run(out, routine, -2);
    }
    Date d;
    double days = static_cast<double>(ib2_8) * delt / seconds_per_day;
    d.year = 1;
    if (days >= 365.0) {
        // The year is counted after adding half a step, so a value just
        // short of a year's end belongs to the next year; it is then placed
        // at that year's first instant rather than at a negative day.
        double year = std::floor((days + delt / (2.0 * seconds_per_day)) / 365.0 + 1.0);
        // With delt 259200 (3 days), step 243 is day 729; adding 1.5 gives year 3, and 729 - 730 =
        // -1 is raised to 0.
        days -= 365.0 * (year - 1.0);
        if (days < 0.0) days = 0.0;
        // Converting a double beyond the 64-bit range is undefined, so a huge year becomes the
        // smallest int, which check_date refuses.
        d.year = year < 9.0e18 ? low32(static_cast<std::int64_t>(year))
                               : std::numeric_limits<int>::min();
    }
    d.doy = days;
    d.mon = 0;
    for (int m = 1; m <= 12; ++m) {
        // Strictly greater, so day 31.0 belongs to February, not January.
        if (eom[static_cast<std::size_t>(m)] > days) {
            d.mon = m;
            break;
        }
    }
    if (d.mon == 0) {
        out.say("date_from_ibuf2: Unable to determine month");
        terminate_run(out, routine, -3);
    }
    double first = som[static_cast<std::size_t>(d.mon)];
    // Day 31.75 gives 31.75 + 1 - 31 = 1.75, cut to the 1st, and the remaining 0.75 day gives hour
    // 18.
    d.dom = static_cast<int>(days + 1.0 - first);
    d.hod = (days - (d.dom + first - 1.0)) * 24.0;
    return d;
}

Date from_hourly(Out& out, std::int64_t ib2_8) {
    Date d;
    // 1990021512 splits into year 1990, month 2, day 15 and hour 12, giving doy 31 + 15 - 1 + 0.5
    // = 45.5.
    d.year = low32(ib2_8 / 1000000);
    d.mon = static_cast<int>(ib2_8 % 1000000 / 10000);
    if (d.mon < 1 || d.mon > 12) fail_month(out, d.mon, -4);
    // Day and hour ranges are left to check_date.
    std::int64_t r = ib2_8 % 10000;
    d.dom = static_cast<int>(r / 100);
    d.hod = static_cast<double>(r % 100);
    d.doy = som[static_cast<std::size_t>(d.mon)] + d.dom - 1 + d.hod / 24.0;
    return d;
}

Date from_daily(Out& out, std::int64_t ib2_8, int datedef) {
    Date d;
    d.year = low32(ib2_8 / 10000);
    d.mon = static_cast<int>(ib2_8 % 10000 / 100);
    if (d.mon < 1 || d.mon > 12) fail_month(out, d.mon, -5);
    d.dom = static_cast<int>(ib2_8 % 100);
    double half = 0.0;
    if (datedef == datedef_end) {
        // The end is midnight of the following day: 20011231 becomes 1 January 2002 with doy 0.
        d.dom += 1;
        if (d.dom > days_in_month[static_cast<std::size_t>(d.mon)]) {
            d.dom = 1;
            d.mon += 1;
            if (d.mon > 12) {
                d.mon = 1;
                d.year = next_year(d.year);
            }
        }
    } else if (datedef == datedef_middle) {
        d.hod = 12.0;
        half = 0.5;
    }
    d.doy = som[static_cast<std::size_t>(d.mon)] + d.dom - 1 + half;
    return d;
}

Date from_monthly(Out& out, std::int64_t ib2_8, int datedef) {
    Date d;
    d.year = low32(ib2_8 / 100);
    d.mon = static_cast<int>(ib2_8 % 100);
    if (d.mon < 1 || d.mon > 12) fail_month(out, d.mon, -6);
    d.dom = 1;
    if (datedef == datedef_end) {
        d.mon += 1;
        if (d.mon > 12) {
            d.mon = 1;
            d.year = next_year(d.year);
        }
    }
    // Looked up after the roll into the next month, so that doy matches the new month.
    double first = som[static_cast<std::size_t>(d.mon)];
    d.doy = first;
    if (datedef == datedef_middle) {
        // The exact middle of the month, with the day and hour of that moment.
        double x = days_in_month[static_cast<std::size_t>(d.mon)] / 2.0;
        // February has x = 14, giving doy 45, the 15th at hour 0.
        d.doy = first + x;
        d.dom = static_cast<int>(x) + 1;
        d.hod = (x - std::floor(x)) * 24.0;
    }
    return d;
}

Date from_yearly(std::int64_t ib2_8, int datedef) {
    Date d;
    d.year = low32(ib2_8);
    d.mon = 1;
    d.dom = 1;
    if (datedef == datedef_end) {
        d.year = next_year(d.year);
    } else if (datedef == datedef_middle) {
        // Half of 365 days is 182.5, which is 2 July at noon: 181 days before July, one more day,
        // then 12 hours.
        d.mon = 7;
        d.dom = 2;
        d.hod = 12.0;
        d.doy = 182.5;
    }
    return d;
}

void check_date(Out& out, const Date& d) {
    // Years that low32 wrapped to zero or below are caught here.
    if (d.year < 1) {
        out.say("date_from_ibuf2: Invalid year=", d.year);
        terminate_run(out, routine, -8);
    }
    if (d.mon < 1 || d.mon > 12) {
        out.say("date_from_ibuf2: Invalid month=", d.mon);
        terminate_run(out, routine, -9);
    }
    if (d.dom < 1 || d.dom > days_in_month[static_cast<std::size_t>(d.mon)]) {
        out.say("date_from_ibuf2: Invalid day of month=", d.dom);
        terminate_run(out, routine, -10);
    }
    // The negated range also refuses NaN. Hour 24 is accepted, and on 31 December it makes doy
    // exactly 365, the upper limit below.
    if (!(d.hod >= 0.0 && d.hod <= 24.0)) {
        out.say("date_from_ibuf2: Invalid hour of day=", d.hod);
        terminate_run(out, routine, -11);
    }
    if (!(d.doy >= 0.0 && d.doy <= 365.0)) {
        out.say("date_from_ibuf2: Invalid day of year=", d.doy);
        terminate_run(out, routine, -12);
    }
}

}  // namespace

StepLabelPeriod step_label_period(std::string_view format) {
    static const struct {
        std::string_view name;
        StepLabelPeriod period;
    } names[] = {
        {"", StepLabelPeriod::model_steps},
        {"MODEL", StepLabelPeriod::model_steps},
        {"OMODEL", StepLabelPeriod::model_steps},
        {"ACCMODEL", StepLabelPeriod::model_steps},
        {"YYMMDDHH", StepLabelPeriod::hour},
        {"YYYMMDDHH", StepLabelPeriod::hour},
        {"YYYYMMDDHH", StepLabelPeriod::hour},
        {"YYMMDD", StepLabelPeriod::day},
        {"YYYMMDD", StepLabelPeriod::day},
        {"YYYYMMDD", StepLabelPeriod::day},
        {"YYMM", StepLabelPeriod::month},
        {"YYYMM", StepLabelPeriod::month},
        {"YYYYMM", StepLabelPeriod::month},
        {"YY", StepLabelPeriod::year},
        {"YYY", StepLabelPeriod::year},
        {"YYYY", StepLabelPeriod::year},
    };
    // Layouts that differ only in year width share a period, since the decoders take whatever
    // leading digits remain as the year.
    std::string_view f = trim(format);
    for (const auto& n : names)
        if (n.name == f) return n.period;
    return StepLabelPeriod::unknown;
}

Date date_from_step_label(Out& out, std::int64_t ib2_8, std::string_view ib2_format, double delt,
                     int datedef) {
    // Tested first because division and remainder of a negative word would give negative date
    // parts.
    if (ib2_8 < 0) {
        out.say("date_from_ibuf2: ib2_8=", ib2_8, " is out of range");
        terminate_run(out, routine, -1);
    }
    Date d;
    switch (step_label_period(ib2_format)) {
        case StepLabelPeriod::model_steps:
            d = from_model_steps(out, ib2_8, delt);
            break;
        case StepLabelPeriod::hour:
            d = from_hourly(out, ib2_8);
            break;
        case StepLabelPeriod::day:
            d = from_daily(out, ib2_8, datedef);
            break;
        case StepLabelPeriod::month:
            d = from_monthly(out, ib2_8, datedef);
            break;
        case StepLabelPeriod::year:
            d = from_yearly(ib2_8, datedef);
            break;
        case StepLabelPeriod::unknown:
            out.say("date_from_ibuf2: Invalid ibuf2 format ", trim(ib2_format));
            terminate_run(out, routine, -7);
    }
    check_date(out, d);
    return d;
}

}  // namespace kry
