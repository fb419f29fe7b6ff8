/*
 * Checks how a calendar date becomes a number in a unit such as "days since 1950-1-1", and how the
 * conversion ends the run when it cannot. Apart from the path test, each test makes a UnitsSession
 * inside run_with, which captures the output and the ending. QWELSRC must be set before a
 * session's first conversion, because the database is located through it then; the session keeps
 * the result for later calls. The failure tests tell four codes apart: -1 variable missing, -2
 * database unusable, -3 unit not recognised, -4 unit without a time origin.
 */
#include "timecal/time_from_date.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "timecal/timecal_test_support.hpp"

namespace kry {
namespace {

using test::EnvVar;
using test::expect_xit;
using test::run_with;
using test::units_root;

constexpr const char* routine = "TIME_FROM_DATE";

TEST(TimeFromDate, DatabasePathBelowQwelsrc) {
    const std::string tail = "/kry2nc_dir/lib/udunits/etc/udunits.dat";
    EXPECT_EQ(units_db_path("/opt/q"), "/opt/q" + tail);
    // Trailing blanks of the variable are dropped before the tail is joined, so both spellings
    // give one path.
    EXPECT_EQ(units_db_path("/opt/q   "), "/opt/q" + tail);
    // Only the first 256 characters of the variable count.
    std::string root(256, 'r');
    // The 256 r's use up the whole limit, so "/more" is cut off and the tail follows the last r
    // directly.
    EXPECT_EQ(units_db_path(root + "/more"), root + tail);
}

TEST(TimeFromDate, ConvertsDatesInTheGivenUnit) {
    EnvVar q("QWELSRC", units_root());
    struct Case {
        int year, mon, day, hour, min, sec;
        const char* units;
        // The 2012 row spans 62 years: 62 * 365 = 22630 days plus 15 leap days (1952 to 2008)
        // gives 22645. The hours row is one day and a half hour, 24 + 0.5. A date before the
        // origin gives a negative value.
        double value;
    } cases[] = {
        {1950, 1, 1, 0, 0, 0, "days since 1950-1-1", 0.0},
        {1950, 1, 2, 0, 0, 0, "days since 1950-1-1", 1.0},
        {1950, 1, 2, 12, 0, 0, "days since 1950-01-01 00:00:00", 1.5},
        {2012, 1, 1, 0, 0, 0, "days since 1950-1-1   ", 22645.0},
        {1950, 1, 2, 0, 30, 0, "hours since 1950-1-1", 24.5},
        {1949, 12, 31, 0, 0, 0, "days since 1950-1-1", -1.0},
    };
    auto r = run_with([&](RunContext& ctx) {
        UnitsSession units;
        for (const auto& c : cases) {
            double v =
                time_from_date(ctx.out, units, c.year, c.mon, c.day, c.hour, c.min, c.sec, c.units);
            EXPECT_DOUBLE_EQ(v, c.value)
                << c.year << "-" << c.mon << "-" << c.day << " " << c.units;
        }
        EXPECT_TRUE(units.initialised());
    });
    EXPECT_EQ(r.ending, Ending::normal) << r.out;
    EXPECT_EQ(r.out, "");
}

TEST(TimeFromDate, MissingQwelsrcEndsBeforeAnyUnitIsDecoded) {
    // An unset variable and one that holds only blanks must end the same way.
    for (std::optional<std::string> value :
         {std::optional<std::string>{}, std::optional<std::string>{"   "}}) {
        EnvVar q("QWELSRC", value);
        auto r = run_with([](RunContext& ctx) {
            UnitsSession units;
            // The unit text could not be decoded either, so code -1 instead of -3 shows that the
            // variable is looked at first.
            time_from_date(ctx.out, units, 1950, 1, 1, 0, 0, 0, "not a unit");
        });
        expect_xit(r, "time_from_date: Unable to read environment variable QWELSRC", routine, -1);
    }
}

TEST(TimeFromDate, UnreadableDatabaseCannotOpenPackage) {
    test::TempDir dir;  // holds no database
    auto broken = dir / "broken";
    std::filesystem::create_directories(broken / "kry2nc_dir/lib/udunits/etc");
    std::ofstream(broken / "kry2nc_dir/lib/udunits/etc/udunits.dat") << "not a units database\n";
    // The first root has no file at the expected path, the second has one whose text is no units
    // database; both must give -2.
    for (const auto& root : {dir.path(), broken}) {
        EnvVar q("QWELSRC", root.string());
        auto r = run_with([](RunContext& ctx) {
            UnitsSession units;
            time_from_date(ctx.out, units, 1950, 1, 1, 0, 0, 0, "days since 1950-1-1");
        });
        expect_xit(r, "time_from_date: Cannot open udunits package", routine, -2);
    }
}

TEST(TimeFromDate, DatabaseIsReadOncePerSession) {
    test::TempDir empty;
    auto r = run_with([&](RunContext& ctx) {
        // The session is declared outside the inner block so that it outlives the variable's first
        // setting.
        UnitsSession units;
        {
            EnvVar q("QWELSRC", units_root());
            EXPECT_EQ(time_from_date(ctx.out, units, 1950, 1, 2, 0, 0, 0, "days since 1950-1-1"),
                      1);
        }
        // Later calls keep the package initialised by the first one.
        EnvVar gone("QWELSRC", std::nullopt);
        // If the session looked for the database again, this call would end the run, since the
        // variable is now unset.
        EXPECT_EQ(time_from_date(ctx.out, units, 1950, 1, 3, 0, 0, 0, "days since 1950-1-1"), 2);
    });
    EXPECT_EQ(r.ending, Ending::normal) << r.out;
    // A new session reads the database afresh.
    EnvVar q("QWELSRC", empty.path().string());
    auto again = run_with([](RunContext& ctx) {
        UnitsSession units;
        time_from_date(ctx.out, units, 1950, 1, 1, 0, 0, 0, "days since 1950-1-1");
    });
    expect_xit(again, "time_from_date: Cannot open udunits package", routine, -2);
}

TEST(TimeFromDate, UnitsWithoutOriginOrUnknown) {
    EnvVar q("QWELSRC", units_root());
    struct Case {
        const char* units;
        const char* message;
        // The origin decides between the codes: "days since" promises one and breaks off, so it is
        // unrecognised (-3), while a plain "days" decodes but has none (-4). "celsius" and "m"
        // also decode and get -4, although they do not measure time.
        int code;
    } cases[] = {
        {"no_such_unit since 1950-1-1",
         "time_from_date: Unrecognized time units no_such_unit since 1950-1-1", -3},
        {"days since", "time_from_date: Unrecognized time units days since", -3},
        {"days", "time_from_date: No time origin in file", -4},
        {"hours  ", "time_from_date: No time origin in file", -4},
        {"seconds", "time_from_date: No time origin in file", -4},
        {"celsius", "time_from_date: No time origin in file", -4},
        {"m", "time_from_date: No time origin in file", -4},
    };
    for (const auto& c : cases) {
        auto r = run_with([&](RunContext& ctx) {
            UnitsSession units;
            time_from_date(ctx.out, units, 1950, 1, 1, 0, 0, 0, c.units);
        });
        // expect_xit reports failures at its own lines, so the trace is what names the row.
        SCOPED_TRACE(c.units);
        expect_xit(r, c.message, routine, c.code);
    }
}

}  // namespace
}  // namespace kry
