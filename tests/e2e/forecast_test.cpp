// Forecast mode end to end: labels that are dates become reference and lead
// times, the project variables and attributes, and the ensemble members of
// one field in one variable.
#include <gtest/gtest.h>

#include <tuple>

#include <fmt/format.h>

#include "e2e/e2e_support.hpp"
#include "krynd_builder.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

// Longitudes run from 0 to 350 in 36 steps and latitudes from pole to pole in 19 rows, so one
// level plane holds 684 values.
constexpr int nlon = 36, nlat = 19;  // 10-degree grid, poles included
// The order matters: the tests expect the output levels in this order and use the position in this
// list as the index of the level in the output.
const std::vector<int> levels = {850, 500};

// A value that identifies member, step, level and point, exact in 32 bits.
double value(int member, int step_no, int level, std::size_t i) {
    // Member 3, step 1, 500 hPa, point 70 gives 3000 + 100 + 20 + 6/8 = 3120.75. The eighths are
    // binary fractions, so the comparison as float needs no tolerance. The point part repeats
    // after 64 points, which is no multiple of the 36-point row: the southernmost row starts at
    // 0.0 and the northernmost (point 648) at 1.0, so a missing north-south flip shows. Levels
    // other than 850 share the 20.
    return member * 1000 + step_no * 100 + (level == 850 ? 10 : 20) + static_cast<double>(i % 64) / 8;
}

// GoogleTest makes a new fixture object for each test, so every test has its own directory and
// in.kry.
class E2eForecast : public ::testing::Test {
protected:
    test::TempDir dir;

    // GT on pressure levels at the given label steps; with `members`, also ST
    // under one super label per member.
    void build(const std::vector<int>& steps, int members = 0, const std::vector<int>& extra_levels = {}) {
        test::KryndBuilder b((dir / "in.kry").string());
        for (std::size_t s = 0; s < steps.size(); ++s) {
            // GT is written ahead of the first super label and carries member number 0 in its
            // values, which keeps it apart from the ST members counted from 1.
            for (int l : levels)
                b.field("GRID", steps[s], "  GT", l, nlon, nlat, 1,
                        [&](std::size_t i) { return value(0, static_cast<int>(s), l, i); });
            // A field on a level of its own, such as PCP at 1000 next to GT at 850 and 500, gives
            // the input a second vertical axis.
            for (int l : extra_levels) b.grid(steps[s], " PCP", l, nlon, nlat);
        }
        for (int m = 1; m <= members; ++m) {
            // The super label comes before the fields it applies to. ST has the same name, steps
            // and levels under each label, so the label is what tells the members apart.
            b.label(fmt::format("MEMBER {:02d}", m));
            for (std::size_t s = 0; s < steps.size(); ++s)
                for (int l : levels)
                    b.field("GRID", steps[s], "  ST", l, nlon, nlat, 1,
                            [&](std::size_t i) { return value(m, static_cast<int>(s), l, i); });
        }
        b.close();
    }
    // The options are taken by value so that the input name can be added after them. None of the
    // callers passes -o, so the output gets the default name that out_path() returns.
    e2e::Run convert(const std::vector<int>& steps, std::vector<std::string> options, int members = 0,
                     const std::vector<int>& extra_levels = {}) {
        build(steps, members, extra_levels);
        options.push_back("in.kry");
        return e2e::kry2nc(dir.path(), options);
    }
    std::string out_path() const { return (dir / "in.kry.nc").string(); }
};

// The expected content of a char variable with n equal rows, blank-padded to the string dimension.
// The text must not be longer than the width, since the unsigned subtraction would wrap around.
std::vector<std::string> padded_rows(const std::string& text, std::size_t width, int n) {
    return std::vector<std::string>(static_cast<std::size_t>(n), text + std::string(width - text.size(), ' '));
}

// Values of a (time, [ensemble,] level, latitude, longitude) variable: the
// rows come out north first.
void expect_field(const std::vector<float>& data, std::size_t at, int member, int step_no, int level) {
    for (std::size_t j = 0; j < nlat; ++j)
        for (std::size_t i = 0; i < nlon; ++i) {
            // The input rows run south to north: row 0 of the input is looked up in output row 18,
            // at offset 648 of the plane that starts at `at`. A failed ASSERT leaves this helper
            // only, and the calling test goes on.
            const std::size_t k = j * nlon + i;
            ASSERT_EQ(data[at + (nlat - 1 - j) * nlon + i], static_cast<float>(value(member, step_no, level, k)))
                << "member " << member << " step " << step_no << " level " << level << " point " << k;
        }
}

TEST_F(E2eForecast, MonthlyLabelsWithEnsembleMembers) {
    const e2e::Run run = convert({201201, 201202, 201203}, {"-chfp2b"}, 10);
    ASSERT_EQ(run.status, 0) << run.out;
    test::NcRead nc(out_path());

    // The string dimensions are the row widths of experiment_id (4), institution (15) and source
    // (60), checked below.
    EXPECT_EQ(nc.dim_names(), (std::vector<std::string>{"longitude", "latitude", "level", "time", "ensemble",
                                                         "string4", "string15", "string60", "time_bnd"}));
    EXPECT_EQ(nc.unlimited(), "time");
    EXPECT_EQ(nc.dim_len("time"), 3u);
    EXPECT_EQ(nc.dim_len("ensemble"), 10u);

    // Uniform latitudes without offsets or overlap, stored north first.
    EXPECT_EQ(nc.var_type("longitude"), NC_FLOAT);
    std::vector<float> lon(nlon), lat(nlat);
    for (int i = 0; i < nlon; ++i) lon[static_cast<std::size_t>(i)] = 10.0f * static_cast<float>(i);
    for (int j = 0; j < nlat; ++j) lat[static_cast<std::size_t>(j)] = 90.0f - 10.0f * static_cast<float>(j);
    EXPECT_EQ(nc.get<float>("longitude"), lon);
    EXPECT_EQ(nc.get<float>("latitude"), lat);
    EXPECT_EQ(nc.get<float>("level"), (std::vector<float>{850, 500}));
    EXPECT_FALSE(nc.has_var("time"));

    // Day 22645 since 1950-01-01 is 2012-01-01: 62 years of 365 days plus 15 leap days. Lead times
    // are the middles of the bounds, (0 + 744) / 2 = 372 for January. February ends at 744 + 672 =
    // 1416 because the lead times use a 365-day calendar, although 2012 is a leap year.
    EXPECT_EQ(nc.get<float>("reftime"), (std::vector<float>{22645, 22645, 22645}));
    EXPECT_EQ(e2e::get_int(nc, "leadtime"), (std::vector<int>{372, 1080, 1788}));
    EXPECT_EQ(nc.var_dims("time_bnd"), (std::vector<std::string>{"time", "time_bnd"}));
    EXPECT_EQ(e2e::get_int(nc, "time_bnd"), (std::vector<int>{0, 744, 744, 1416, 1416, 2160}));
    EXPECT_EQ(e2e::get_rows(nc, "institution"), padded_rows("Krynd", 15, 10));
    EXPECT_EQ(e2e::get_rows(nc, "experiment_id"), padded_rows("CHFP", 4, 10));
    EXPECT_EQ(e2e::get_rows(nc, "source"), padded_rows("Vorbel4, Sys 1, Met 2, CHFP2B", 60, 10));
    // Realizations count from 0 while the super labels count from 01.
    EXPECT_EQ(e2e::get_int(nc, "realization"), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(nc.has_var("sc"));  // there is a vertical coordinate

    // Attributes of the project's names.
    const std::vector<std::tuple<std::string, std::string, std::string>> atts = {
        {"longitude", "standard_name", "longitude"},
        {"longitude", "units", "degrees_east"},
        {"longitude", "axis", "X"},
        {"latitude", "units", "degrees_north"},
        {"latitude", "axis", "Y"},
        {"level", "standard_name", "air_pressure"},
        {"level", "units", "hPa"},
        {"level", "axis", "Z"},
        {"reftime", "standard_name", "forecast_reference_time"},
        {"reftime", "units", "days since 1950-01-01 00:00:00"},
        {"reftime", "calendar", "standard"},
        {"leadtime", "standard_name", "forecast_period"},
        {"leadtime", "units", "hours"},
        {"leadtime", "calendar", "365_day"},
        {"time_bnd", "units", "hours"},
        {"realization", "standard_name", "realization"},
        {"institution", "long_name", "Institution responsible for the forecast system"},
        {"", "Conventions", "CF-1.4"},
        {"", "Title", "GOAPP CHFP project"},
        {"", "Comment", "Data interpolated from original model grid onto a regular grid. Data restrictions: none"},
        {"", "title", "<none>"},
        {"", "Krynd_data_licence", "<none>"},
        {"GT", "long_name", "<none>"},  // built-in texts are left out
    };
    for (const auto& [var, att, want] : atts) EXPECT_EQ(nc.att_text(var, att), want) << var << ":" << att;
    // Only the presence of this attribute is checked, not its text.
    EXPECT_NE(nc.att_text("", "References"), "<none>");

    // The members of ST share one variable, each at its place.
    EXPECT_EQ(nc.var_dims("ST"),
              (std::vector<std::string>{"time", "ensemble", "level", "latitude", "longitude"}));
    for (const char* v : {"ST01", "ST10"}) EXPECT_FALSE(nc.has_var(v)) << v;
    const std::vector<float> st = nc.get<float>("ST");
    const std::size_t plane = nlon * nlat;
    // Time varies slowest, then member, then level. Step 1, member 3, level index 1 is plane (1 *
    // 10 + 2) * 2 + 1 = 25 and starts at value 25 * 684 = 17100.
    for (int t = 0; t < 3; ++t)
        for (int m = 1; m <= 10; ++m)
            for (std::size_t z = 0; z < 2; ++z)
                expect_field(st, ((static_cast<std::size_t>(t) * 10 + static_cast<std::size_t>(m - 1)) * 2 + z) * plane,
                             m, t, levels[z]);
    // GT was written without a super label and so has no ensemble dimension; step 2, level index 1
    // is plane 5.
    EXPECT_EQ(nc.var_dims("GT"), (std::vector<std::string>{"time", "level", "latitude", "longitude"}));
    const std::vector<float> gt = nc.get<float>("GT");
    for (int t = 0; t < 3; ++t)
        for (std::size_t z = 0; z < 2; ++z)
            expect_field(gt, (static_cast<std::size_t>(t) * 2 + z) * plane, 0, t, levels[z]);
}

// Lead times and bounds for daily labels and across a year end.
struct LeadCase {
    // Becomes the last part of the test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* what;
    std::vector<int> steps;
    // One value, expected again for each step; `bounds` holds a start and an end for each step.
    float reftime;
    std::vector<int> leadtime, bounds;
};

// E2eForecast is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class E2eForecastLead : public E2eForecast, public ::testing::WithParamInterface<LeadCase> {};

TEST_P(E2eForecastLead, FollowTheLabelDates) {
    const LeadCase& c = GetParam();
    const e2e::Run run = convert(c.steps, {"-chfp2b"});
    ASSERT_EQ(run.status, 0) << run.out;
    test::NcRead nc(out_path());
    EXPECT_EQ(nc.get<float>("reftime"), std::vector<float>(c.steps.size(), c.reftime));
    EXPECT_EQ(e2e::get_int(nc, "leadtime"), c.leadtime);
    EXPECT_EQ(e2e::get_int(nc, "time_bnd"), c.bounds);
}

// Day 22950 is 2012-11-01, 305 days after 22645 with the leap day counted. The bounds then add
// 720, 744 and 744 hours straight across the year end, and December's middle is (720 + 1464) / 2 =
// 1092.
INSTANTIATE_TEST_SUITE_P(
    E2e, E2eForecastLead,
    ::testing::Values(
        // Dates with hours: days end at their last hour.
        LeadCase{"daily", {2012010100, 2012010200}, 22645, {24, 48}, {0, 24, 24, 48}},
        // Middles of November, December and January of the 365-day year.
        LeadCase{"year_end", {201211, 201212, 201301}, 22950, {360, 1092, 1836}, {0, 720, 720, 1464, 1464, 2208}}),
    [](const ::testing::TestParamInfo<LeadCase>& param_info) { return std::string(param_info.param.what); });

TEST_F(E2eForecast, ProjectOfTheOption) {
    // The input has no member labels here, so the three rows and realizations below come from the
    // ensemble=3 option alone.
    const e2e::Run run = convert({201201, 201202}, {"-nmme2c", "ensemble=3"});
    ASSERT_EQ(run.status, 0) << run.out;
    test::NcRead nc(out_path());
    EXPECT_EQ(nc.att_text("", "Title"), "Dorvane NMME data");
    EXPECT_EQ(e2e::get_rows(nc, "institution"), padded_rows("Krynd/Plovo", 15, 3));
    EXPECT_EQ(e2e::get_rows(nc, "experiment_id"), padded_rows("NMME", 4, 3));
    EXPECT_EQ(e2e::get_rows(nc, "source"), padded_rows("Vorbel4, Sys 1, Met 2, CHFP2C", 60, 3));
    EXPECT_EQ(e2e::get_int(nc, "realization"), (std::vector<int>{0, 1, 2}));
}

// The project layout has room for one vertical axis only.
TEST_F(E2eForecast, SecondVerticalAxisAborts) {
    const e2e::Run run = convert({201201}, {"-chfp2b"}, 0, {1000});
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_TRUE(run.has_line(
        " nc_write: Using CHFP/SHFP forecast data but there is more than 1 vertical dimension."))
        << run.out;
    // The name and the asterisks together fill 81 columns: 8 + 73 here, 14 + 67 for TIME_FROM_DATE
    // below.
    EXPECT_TRUE(run.has_line("0********  END  NC_WRITE " + std::string(73, '*') + "      -1")) << run.out;
}

// The reference time needs the units database named by QWELSRC.
TEST_F(E2eForecast, UnitsDatabaseMustBeFound) {
    // Only the input is built, because convert() goes through e2e::kry2nc(), which sets QWELSRC
    // itself.
    build({201201});
    // The leading blank lets the same text follow either environment prefix, and the quotes keep a
    // program path with blanks in one piece.
    const std::string exe = std::string(" '") + KRY2NC_EXE + "' -chfp2b in.kry";
    const e2e::Run unset = e2e::run_in(dir.path(), "env -u QWELSRC" + exe);
    EXPECT_EQ(unset.status, 2) << unset.out;
    EXPECT_TRUE(unset.has_line(" time_from_date: Unable to read environment variable QWELSRC")) << unset.out;
    EXPECT_TRUE(unset.has_line("0********  END  TIME_FROM_DATE " + std::string(67, '*') + "      -1")) << unset.out;

    // With QWELSRC set to the test directory, the run gets past the check for the variable and
    // fails at opening the database instead.
    const e2e::Run empty = e2e::run_in(dir.path(), "QWELSRC=." + exe);
    EXPECT_EQ(empty.status, 2) << empty.out;
    EXPECT_TRUE(empty.has_line(" time_from_date: Cannot open udunits package")) << empty.out;
}

}  // namespace
}  // namespace kry
