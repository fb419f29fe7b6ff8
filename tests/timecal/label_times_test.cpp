/*
 * Checks the conversion of step labels to days and the reading of "unit since origin" texts. Both
 * count days from 0001-01-01 in a calendar where each year has 365 days, so label times and parsed
 * origins can be subtracted directly, as in_time_unit does. Further cases classify the layout
 * names and confirm that a bad date ends the run with the date decoder's own message and code.
 */
#include "timecal/label_times.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "timecal/timecal_test_support.hpp"

namespace kry {
namespace {

constexpr double y2012 = 2011 * 365.0;  // days from 0001-01-01 to 2012-01-01

struct Labelled {
    const char* layout;
    std::vector<int64_t> steps;
    std::vector<double> days, bounds;
};

TEST(LabelTimes, PeriodsAreMeansAtTheirMiddleWithBoundsInstantsAreNot) {
    // Bounds are a flat list of start and end pairs, left empty for instants. February 2012 starts
    // at day 31 and has 28 days, giving the middle 45 and the bounds 31 and 59. At 1800 s, 48
    // model steps make one day, and the offset turns that into 1.5. The same offset is passed for
    // the dated layouts but does not move their times.
    const Labelled cases[] = {
        // Model steps of 1800 s and an offset of half a day.
        {"MODEL", {0, 48, 96}, {0.5, 1.5, 2.5}, {}},
        {"YYYYMMDDHH", {2012010106, 2012030100}, {y2012 + 0.25, y2012 + 59}, {}},
        {"YYYYMMDD", {20120101, 20121231}, {y2012 + 0.5, y2012 + 364.5}, {y2012, y2012 + 1, y2012 + 364, y2012 + 365}},
        {"YYYYMM", {201201, 201202, 201212},
         {y2012 + 15.5, y2012 + 45, y2012 + 349.5},
         {y2012, y2012 + 31, y2012 + 31, y2012 + 59, y2012 + 334, y2012 + 365}},
        {"YYYY", {2012}, {y2012 + 182.5}, {y2012, y2012 + 365}},
        {"YYMM", {1201}, {11 * 365.0 + 15.5}, {11 * 365.0, 11 * 365.0 + 31}},  // year 12
    };
    for (const Labelled& c : cases) {
        std::ostringstream os;
        Out out(os);
        const LabelTimes t = label_times(out, c.steps, c.layout, 1800.0, 43200.0);
        // Exact comparison works because these times are whole days, halves or quarters, which a
        // double holds without rounding.
        EXPECT_EQ(t.days, c.days) << c.layout;
        EXPECT_EQ(t.bounds, c.bounds) << c.layout;
    }
}

TEST(LabelTimes, AnInvalidDateEndsTheRunAsTheDateDecodingDoes) {
    const std::vector<int64_t> steps = {201213};
    test::RunResult r = test::run_with([&](RunContext& ctx) { label_times(ctx.out, steps, "YYYYMM", 0, 0); });
    test::expect_xit(r, "date_from_ibuf2: Invalid month= 13", "date_from_ibuf2", -6);
}

TEST(TimeUnit, ReadsUnitsWithAnOriginInThe365DayCalendar) {
    const struct {
        const char* text;
        double days_per_unit, origin;
    } good[] = {
        {"days since 0001-01-01 00:00:00", 1.0, 0.0},
        {"days since 1-1-1 0:0:0", 1.0, 0.0},
        {"hours since 2012-03-01", 1.0 / 24, y2012 + 59},
        {"seconds since 2012-01-01T12:00:00Z", 1.0 / 86400, y2012 + 0.5},
        {"minutes since 2012-01-02 6", 1.0 / 1440, y2012 + 1.25},
        {"Days since 1950-01-01 00:00:00 UTC", 1.0, 1949 * 365.0},
    };
    // The unit name may be capitalised, and the time of day may stop at the hour: "2012-01-02 6"
    // is one day and a quarter after the start of 2012. Z and UTC are accepted, but a numeric zone
    // offset is rejected, as is 29 February.
    for (const auto& g : good) {
        const auto u = parse_time_unit(g.text);
        ASSERT_TRUE(u.has_value()) << g.text;
        EXPECT_DOUBLE_EQ(u->days_per_unit, g.days_per_unit) << g.text;
        EXPECT_DOUBLE_EQ(u->origin, g.origin) << g.text;
    }
    // No origin, no unit of time, no such date in the calendar, a zone.
    for (const char* bad : {"days", "metres since 2000-01-01", "days since 2012-02-29", "days since 2012-13-01",
                            "days since 2012-01-01 25:00", "days since 2012-01-01 00:00 +01:00", "days since"})
        EXPECT_FALSE(parse_time_unit(bad).has_value()) << bad;
    // One and a half days after the origin, at 24 hours a day, gives 36.
    const TimeUnit hours = *parse_time_unit("hours since 2012-01-01");
    EXPECT_DOUBLE_EQ(in_time_unit(y2012 + 1.5, hours), 36.0);
}

// Outer blanks are ignored and the year may have two, three or four letters, but case counts and
// the whole name must match, so one M too many is unknown. An empty name means model steps.
TEST(StepLabelPeriod, NamesEveryLayout) {
    EXPECT_EQ(step_label_period("MODEL"), StepLabelPeriod::model_steps);
    EXPECT_EQ(step_label_period(""), StepLabelPeriod::model_steps);
    EXPECT_EQ(step_label_period("YYMMDDHH"), StepLabelPeriod::hour);
    EXPECT_EQ(step_label_period(" YYYMMDD "), StepLabelPeriod::day);
    EXPECT_EQ(step_label_period("YYYYMM"), StepLabelPeriod::month);
    EXPECT_EQ(step_label_period("YY"), StepLabelPeriod::year);
    EXPECT_EQ(step_label_period("yyyymm"), StepLabelPeriod::unknown);
    EXPECT_EQ(step_label_period("YYYYMMM"), StepLabelPeriod::unknown);
}

}  // namespace
}  // namespace kry
