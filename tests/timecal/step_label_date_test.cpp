/*
 * Checks the decoding of step labels into dates in a calendar of 365-day years. One table pairs
 * labels with the expected date, another pairs bad input with the message and exit code that end
 * the run, and a last test feeds extreme labels. Each call goes through run_with, which turns a
 * run that ends early into a result the test can inspect.
 */
#include "timecal/step_label_date.hpp"

#include <gtest/gtest.h>

#include "timecal/timecal_test_support.hpp"

namespace kry {
namespace {

using test::expect_xit;
using test::run_with;

// The placement datedef is 1 for the start of the period, 2 for its middle and 3 for its end. The
// day of year counts from 0 and includes the hour: 5 March at 12:00 is 31 + 28 + 4 + 0.5 = 63.5.
struct Decoded {
    std::int64_t ib2;
    const char* format;
    double delt;
    int datedef;
    int year, mon, dom;
    double hod, doy;
};

// Placements other than 2 and 3 act as the start, as the rows with 0 and 5 show. The end of a
// period is the first instant of the next one, so 31 December 2011 yields 1 January 2012 with day
// of year 0. Model steps count from 1 January of year 1: 17520 steps of 1800 s are exactly 365
// days and open year 2.
TEST(DateFromIbuf2, DecodesEveryLayoutAndPlacement) {
    const Decoded cases[] = {
        // Hourly labels ignore the placement.
        {2011030512, "YYYYMMDDHH", 0, 1, 2011, 3, 5, 12, 63.5},
        {2011030512, "YYYYMMDDHH", 0, 3, 2011, 3, 5, 12, 63.5},
        {99123118, "YYMMDDHH", 0, 2, 99, 12, 31, 18, 364.75},
        // Daily: start, middle, end (with month and year roll-over).
        {20110315, "YYYYMMDD", 0, 1, 2011, 3, 15, 0, 73},
        {20110315, "YYYYMMDD", 0, 2, 2011, 3, 15, 12, 73.5},
        {20110315, "YYYYMMDD", 0, 0, 2011, 3, 15, 0, 73},
        {20110228, "YYYYMMDD", 0, 3, 2011, 3, 1, 0, 59},
        {20111231, "YYYYMMDD", 0, 3, 2012, 1, 1, 0, 0},
        {1110101, "YYYMMDD", 0, 3, 111, 1, 2, 0, 1},
        // Monthly: the middle matches doy (16 January 12:00, 15 February 00:00).
        {201101, "YYYYMM", 0, 2, 2011, 1, 16, 12, 15.5},
        {201102, "YYYYMM", 0, 2, 2011, 2, 15, 0, 45},
        {201102, "YYYYMM", 0, 3, 2011, 3, 1, 0, 59},
        {201112, "YYYYMM", 0, 3, 2012, 1, 1, 0, 0},
        {201104, "YYYYMM", 0, 1, 2011, 4, 1, 0, 90},
        {9912, "  YYMM  ", 0, 5, 99, 12, 1, 0, 334},
        // Yearly.
        {2011, "YYYY", 0, 1, 2011, 1, 1, 0, 0},
        {2011, "YYYY", 0, 2, 2011, 7, 2, 12, 182.5},
        {2011, "YYYY", 0, 3, 2012, 1, 1, 0, 0},
        // Model steps, any of the names; placement does not apply.
        {0, "MODEL", 1800, 3, 1, 1, 1, 0, 0},
        {17520, "MODEL", 1800, 1, 2, 1, 1, 0, 0},
        {17520 + 36 * 2 + 1, "", 1800, 1, 2, 1, 2, 12.5, 1 + 12.5 / 24},
        {48 * 59, "OMODEL", 1800, 1, 1, 3, 1, 0, 59},
        {48 * 364 + 47, "ACCMODEL", 1800, 1, 1, 12, 31, 23.5, 364 + 23.5 / 24},
        // Weekly steps: 52 weeks stay in year 1; week 104 lies two days
        // short of the end of year 2, within half a step, so it counts as
        // 1 January of year 3; week 105 is 5 days into year 3.
        {52, "MODEL", 7 * 86400, 1, 1, 12, 31, 0, 364},
        {104, "MODEL", 7 * 86400, 1, 3, 1, 1, 0, 0},
        {105, "MODEL", 7 * 86400, 1, 3, 1, 6, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ib2 << " " << c.format << " datedef " << c.datedef);
        // Filled by reference inside the lambda, since run_with returns the output and the ending
        // but not the decoded date.
        Date d;
        auto r = run_with([&](RunContext& ctx) {
            d = date_from_step_label(ctx.out, c.ib2, c.format, c.delt, c.datedef);
        });
        // Must come before the date checks: if the run had ended early, d would never have been
        // assigned.
        ASSERT_EQ(r.ending, Ending::normal) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(d.year, c.year);
        EXPECT_EQ(d.mon, c.mon);
        EXPECT_EQ(d.dom, c.dom);
        // Hours and days come from divisions such as 12.5 / 24 that a double cannot hold exactly,
        // hence the tolerance.
        EXPECT_NEAR(d.hod, c.hod, 1e-9);
        EXPECT_NEAR(d.doy, c.doy, 1e-9);
    }
}

struct Failure {
    std::int64_t ib2;
    const char* format;
    double delt;
    int datedef;
    const char* message;
    int code;
};

// The code identifies the failed check, and a bad month has a separate code per layout: -4 for
// hourly, -5 for daily and -6 for monthly labels. Short labels are split like full ones, so 12
// read as YYYYMM is month 12 of year 0 and fails on the year. 29 February fails in any year, and
// layout names are case-sensitive.
TEST(DateFromIbuf2, InvalidInputEndsThroughXit) {
    const Failure cases[] = {
        {-5, "YYYYMM", 0, 1, "date_from_ibuf2: ib2_8= -5 is out of range", -1},
        {-1, "MODEL", 1800, 1, "date_from_ibuf2: ib2_8= -1 is out of range", -1},
        {10, "MODEL", 0, 1, "date_from_ibuf2: delt= 0.0 is out of range", -2},
        {10, "", -1800, 1, "date_from_ibuf2: delt= -1800.0 is out of range", -2},
        {2011133100, "YYYYMMDDHH", 0, 1, "date_from_ibuf2: Invalid month= 13", -4},
        {20110001, "YYYYMMDD", 0, 3, "date_from_ibuf2: Invalid month= 0", -5},
        {201113, "YYYYMM", 0, 2, "date_from_ibuf2: Invalid month= 13", -6},
        {2011, "YYYYDDD", 0, 1, "date_from_ibuf2: Invalid ibuf2 format YYYYDDD", -7},
        {2011, "yyyy", 0, 1, "date_from_ibuf2: Invalid ibuf2 format yyyy", -7},
        {0, "YYYY", 0, 1, "date_from_ibuf2: Invalid year= 0", -8},
        {12, "YYYYMM", 0, 1, "date_from_ibuf2: Invalid year= 0", -8},
        {20110229, "YYYYMMDD", 0, 1, "date_from_ibuf2: Invalid day of month= 29", -10},
        {2011020000, "YYYYMMDDHH", 0, 1, "date_from_ibuf2: Invalid day of month= 0", -10},
        {2011010125, "YYYYMMDDHH", 0, 1, "date_from_ibuf2: Invalid hour of day= 25.0", -11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ib2 << " " << c.format);
        auto r = run_with(
            [&](RunContext& ctx) { date_from_step_label(ctx.out, c.ib2, c.format, c.delt, c.datedef); });
        expect_xit(r, c.message, "date_from_ibuf2", c.code);
    }
}

TEST(DateFromIbuf2, HugeLabelsFailInsteadOfOverflowing) {
    // Years beyond 32 bits keep their low 32 bits; INT32_MAX moved on to the
    // next year wraps to a negative year.
    auto r = run_with(
        [](RunContext& ctx) { date_from_step_label(ctx.out, 2147483647, "YYYY", 0, datedef_end); });
    expect_xit(r, "date_from_ibuf2: Invalid year= -2147483648", "date_from_ibuf2", -8);
    // The label times the step length is about 9.2e24 seconds, far beyond a 64-bit integer. The
    // test fixes just that the run is terminated, not which message it gives.
    auto big = run_with([](RunContext& ctx) {
        date_from_step_label(ctx.out, INT64_MAX, "MODEL", 1.0e6, datedef_start);
    });
    EXPECT_EQ(big.ending, Ending::terminated);
}

}  // namespace
}  // namespace kry
