// The whole program on small hand-built files: horizontal axes chosen by the
// grid options, time axes and the record dimension, and how runs end.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>

#include "e2e/e2e_support.hpp"
#include "krynd_builder.hpp"
#include "ocean/ocean_grid.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

// The files below have no parameter record: the model lid and the vertical
// coordinate, which level axes need, come from the command line.
const std::vector<std::string> model_params = {"plid=50", "coord=ET15"};

// The order matches how the sizes are handed to KryndBuilder::field: longitudes first, then
// latitudes, so {129, 64} is 129 columns by 64 rows.
struct GridSize {
    int ilg, ilat;
};

// Compares an axis element by element with the formula `want`, within an absolute 1e-7. A wrong
// length returns from this helper before the loop, so `got` is not indexed past its end, but the
// calling check carries on with its next expectation.
void expect_axis(const std::vector<double>& got, std::size_t n, const std::function<double(std::size_t)>& want,
                 const char* what) {
    ASSERT_EQ(got.size(), n) << what;
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(got[i], want(i), 1e-7) << what << " " << i;
}

// One GRID variable per size (ST, then GT), time-invariant (step 0), level 1.
struct AxisCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters, digits and underscores.
    const char* what;
    std::vector<std::string> options;
    // Entry k gives the grid of the k-th name in the test body. That table has two names, so a
    // case can hold at most two sizes unless it is extended.
    std::vector<GridSize> sizes;
    // Called once the run has returned 0 and its output is open. It returns void, which lets a
    // case use ASSERT macros; a fatal failure there leaves just the lambda.
    std::function<void(const test::NcRead&)> check;
};

class E2eAxes : public ::testing::TestWithParam<AxisCase> {
protected:
    test::TempDir dir;
};

TEST_P(E2eAxes, FollowTheGridOptions) {
    const AxisCase& c = GetParam();
    {
        // The inner block ends the builder's life before the converter, which reads the same path,
        // is started.
        test::KryndBuilder b((dir / "in.kry").string());
        const char* names[] = {"  ST", "  GT"};
        // The values run from 250 to 346 and repeat after 97 points, so the fields are not
        // constant. The checks look at axes, dimensions and attributes, not at these values.
        for (std::size_t k = 0; k < c.sizes.size(); ++k)
            b.field("GRID", 0, names[k], 1, c.sizes[k].ilg, c.sizes[k].ilat, 2,
                    [](std::size_t i) { return 250.0 + static_cast<double>(i % 97); });
        b.close();
    }
    std::vector<std::string> args = model_params;
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in.kry");
    const e2e::Run run = e2e::kry2nc(dir.path(), args);
    // Fatal, because the reader below needs the output of a successful run.
    ASSERT_EQ(run.status, 0) << run.out;
    test::NcRead nc((dir / "in.kry.nc").string());
    c.check(nc);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, E2eAxes,
    ::testing::Values(
        AxisCase{"no_overlap",
                 {"-gr"},
                 {{128, 64}},
                 [](const test::NcRead& nc) {
                     // The step is 360/128 = 2.8125 degrees, with no column repeating the first
                     // meridian.
                     expect_axis(nc.get<double>("lon"), 128, [](std::size_t i) { return 2.8125 * static_cast<double>(i); }, "lon");
                     // 127 * 2.8125 = 357.1875: the axis stops one step short of 360. The
                     // tolerance is tighter here than in the helper.
                     EXPECT_NEAR(nc.get<double>("lon").back(), 357.1875, 1e-12);
                 }},
        AxisCase{"offset_uniform_no_overlap",
                 {"-gx"},
                 {{144, 72}},
                 [](const test::NcRead& nc) {
                     // The step is 360/144 = 2.5, and the axis starts half a step east of zero, at
                     // 1.25.
                     expect_axis(nc.get<double>("lon"), 144, [](std::size_t i) { return 1.25 + 2.5 * static_cast<double>(i); }, "lon");
                     // 180/72 = 2.5 degrees per row, again offset by half a step, so the rows run
                     // from -88.75 to 88.75 and neither pole is a row.
                     expect_axis(nc.get<double>("lat"), 72, [](std::size_t j) { return -88.75 + 2.5 * static_cast<double>(j); }, "lat");
                 }},
        AxisCase{"uniform",
                 {"-gu"},
                 {{145, 73}},
                 [](const test::NcRead& nc) {
                     // 73 rows make 72 intervals of 2.5 degrees, so both poles are rows: -90 + 72
                     // * 2.5 = 90.
                     expect_axis(nc.get<double>("lat"), 73, [](std::size_t j) { return -90 + 2.5 * static_cast<double>(j); }, "lat");
                 }},
        AxisCase{"odd_gaussian_rows",
                 {},
                 {{7, 3}},
                 [](const test::NcRead& nc) {
                     const std::vector<double> lat = nc.get<double>("lat");
                     ASSERT_EQ(lat.size(), 3u);
                     EXPECT_NEAR(lat[0], -59.4444, 1e-4);
                     // With an odd number of rows the middle one lies on the equator. It is
                     // compared exactly: a tiny rounding residue instead of zero would fail.
                     EXPECT_EQ(lat[1], 0.0);
                     EXPECT_NEAR(lat[2], 59.4444, 1e-4);
                 }},
        AxisCase{"two_sizes",
                 {},
                 {{129, 64}, {65, 32}},
                 [](const test::NcRead& nc) {
                     // Two grid sizes in one file give numbered dimensions, in the order the sizes
                     // appear in the input, in place of a shared lon and lat.
                     EXPECT_EQ(nc.dim_len("X01"), 129u);
                     EXPECT_EQ(nc.dim_len("X02"), 65u);
                     EXPECT_EQ(nc.dim_len("Y01"), 64u);
                     EXPECT_EQ(nc.dim_len("Y02"), 32u);
                     EXPECT_FALSE(nc.has_dim("lon"));
                     EXPECT_EQ(nc.var_dims("GT"), (std::vector<std::string>{"Z", "Y02", "X02"}));
                     EXPECT_EQ(nc.att_text("X01", "units"), "<none>");
                     // 65 columns are 64 intervals of 360/64 = 5.625 degrees, so the last column
                     // is 360 and repeats the first meridian.
                     expect_axis(nc.get<double>("X02"), 65, [](std::size_t i) { return 5.625 * static_cast<double>(i); }, "X02");
                 }},
        AxisCase{"no_atm_hgrid",
                 {"-no_atm_hgrid"},
                 {{129, 64}},
                 [](const test::NcRead& nc) {
                     // The whole list is compared, so an additional dimension or another order
                     // fails too. With a single size the names carry no number.
                     EXPECT_EQ(nc.dim_names(), (std::vector<std::string>{"X", "Y", "Z"}));
                     // The axis holds plain column numbers counted from 1, here 1 to 129, not
                     // degrees.
                     expect_axis(nc.get<double>("X"), 129, [](std::size_t i) { return static_cast<double>(i) + 1.0; }, "X");
                     expect_axis(nc.get<double>("Y"), 64, [](std::size_t j) { return static_cast<double>(j) + 1.0; }, "Y");
                     // The numbered name survives as the long_name although the dimension itself
                     // is called X.
                     EXPECT_EQ(nc.att_text("X", "long_name"), "X01");
                     EXPECT_EQ(nc.att_text("X", "units"), "<none>");
                     EXPECT_EQ(nc.var_dims("ST"), (std::vector<std::string>{"Z", "Y", "X"}));
                 }},
        AxisCase{"no_atm_hgrid_ocean_sizes",
                 {"-no_atm_hgrid"},
                 {{193, 96}},
                 [](const test::NcRead& nc) {
                     // The step is 360/192 = 1.875 and the first column lies half a step west of
                     // zero. Column 192 repeats the first one with the same value, -0.9375, not
                     // the 359.0625 that the formula would give.
                     expect_axis(nc.get<double>("X"), 193,
                                 [](std::size_t i) { return i == 192 ? -0.9375 : -0.9375 + 1.875 * static_cast<double>(i); }, "X");
                     EXPECT_EQ(nc.att_text("X", "long_name"), "longitude");
                     // The built-in ocean latitudes, south to north.
                     expect_axis(nc.get<double>("Y"), 96, [](std::size_t j) { return lat_o_t47()[j]; }, "Y");
                     // These literals pin the table itself. The comparison above uses lat_o_t47()
                     // on the expected side, so by itself it could not notice a changed table
                     // entry. Row 48 is the first one north of the equator.
                     EXPECT_NEAR(nc.get<double>("Y")[0], -88.86221313, 1e-8);
                     EXPECT_NEAR(nc.get<double>("Y")[48], 0.9279485345, 1e-10);
                     EXPECT_EQ(nc.att_text("Y", "long_name"), "latitude");
                 }},
        AxisCase{"ocean_data",
                 {"-ocn_data"},
                 {{193, 96}},
                 [](const test::NcRead& nc) {
                     const std::vector<double> lon = nc.get<double>("lon");
                     ASSERT_EQ(lon.size(), 193u);
                     // Covers the 192 distinct columns and stops before the repeated one, whose
                     // value this case leaves open.
                     for (std::size_t i = 0; i < 192; ++i) EXPECT_NEAR(lon[i], -0.9375 + 1.875 * static_cast<double>(i), 1e-9) << i;
                     // The long names are capitalized here, unlike the lower-case ones of the
                     // -no_atm_hgrid case with the same grid size.
                     EXPECT_EQ(nc.att_text("lon", "long_name"), "Longitude");
                     EXPECT_EQ(nc.att_text("lat", "long_name"), "Latitude");
                     EXPECT_NEAR(nc.get<double>("lat").back(), 88.86221313, 1e-8);
                 }}),
    [](const ::testing::TestParamInfo<AxisCase>& param_info) { return std::string(param_info.param.what); });

// Time axes: variables with the same steps share one, the longest one is
// the record dimension, fields of step 0 only have none.
class E2eTime : public ::testing::Test {
protected:
    test::TempDir dir;

    // Writes one variable per entry of `steps`, its records in the order listed, then converts the
    // file. There are three names, so at most three entries. Variable k holds the constant 10 * k
    // + step on a 4 x 3 grid, so a value read back tells which record it came from: GT (k = 1) at
    // step 12 is 22.
    e2e::Run convert(const std::vector<std::vector<int>>& steps, std::vector<std::string> options = {}) {
        {
            test::KryndBuilder b((dir / "in.kry").string());
            const char* names[] = {"  ST", "  GT", " PCP"};
            for (std::size_t k = 0; k < steps.size(); ++k)
                for (int s : steps[k]) b.grid(s, names[k], 1, 4, 3, 10.0 * static_cast<double>(k) + s);
            b.close();
        }
        // The model parameters go in front of the test's own options and the input file comes
        // last.
        options.insert(options.begin(), model_params.begin(), model_params.end());
        options.push_back("in.kry");
        return e2e::kry2nc(dir.path(), options);
    }
};

TEST_F(E2eTime, LongestAxisIsTheRecordDimension) {
    const e2e::Run run = convert({{6, 12}, {12, 6, 18}, {0}});
    ASSERT_EQ(run.status, 0) << run.out;
    // Without delt the steps stay as they are, with a notice.
    EXPECT_TRUE(run.has_line(
        " nc_write: Conversion of time coordinate to days requires delt but delt is unknown"))
        << run.out;
    test::NcRead nc((dir / "in.kry.nc").string());
    // ST has two steps and GT three, so they get separate axes, numbered in the order of the
    // variables; the longer one, T02, is unlimited.
    EXPECT_EQ(nc.unlimited(), "T02");
    EXPECT_EQ(nc.get<double>("T01"), (std::vector<double>{6, 12}));
    EXPECT_EQ(nc.get<double>("T02"), (std::vector<double>{6, 12, 18}));
    EXPECT_EQ(nc.att_text("T02", "long_name"), "T02");
    EXPECT_EQ(nc.var_dims("ST"), (std::vector<std::string>{"T01", "Z", "lat", "lon"}));
    EXPECT_EQ(nc.var_dims("GT"), (std::vector<std::string>{"T02", "Z", "lat", "lon"}));
    EXPECT_EQ(nc.var_dims("PCP"), (std::vector<std::string>{"Z", "lat", "lon"}));
    // GT's records were written in the order 12, 6, 18: each at its step.
    const std::vector<float> gt = nc.get<float>("GT");
    // 3 steps of 4 * 3 = 12 values. The planes start at 0, 12 and 24 and hold 10 + 6, 10 + 12 and
    // 10 + 18, in ascending step order.
    ASSERT_EQ(gt.size(), 36u);
    EXPECT_EQ(gt[0], 16.0f);
    EXPECT_EQ(gt[12], 22.0f);
    EXPECT_EQ(gt[24], 28.0f);
}

TEST_F(E2eTime, EqualLengthsTakeTheFirstAndOptionsApply) {
    const e2e::Run run = convert({{6, 12}, {18, 24}}, {"delt=1200"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(run.contains("delt is unknown")) << run.out;
    {
        test::NcRead nc((dir / "in.kry.nc").string());
        // Both axes have two steps; the tie goes to the first.
        EXPECT_EQ(nc.unlimited(), "T01");
        // With delt in seconds, step * delt / 86400 is the time in days: 18 * 1200 / 86400 = 0.25.
        // The expected values use the same arithmetic because they are compared exactly.
        EXPECT_EQ(nc.get<double>("T02"), (std::vector<double>{18 * 1200 / 86400.0, 24 * 1200 / 86400.0}));
    }
    // The block above has closed the first output, and the old input goes too, so that the second
    // conversion starts from a newly written file.
    fs::remove(dir / "in.kry");
    ASSERT_EQ(convert({{6, 12}, {18, 24}}, {"-nounlimdim"}).status, 0);
    test::NcRead nc((dir / "in.kry.nc").string());
    EXPECT_EQ(nc.unlimited(), "");
    // This run has no delt, so the axis is back to bare steps.
    EXPECT_EQ(nc.get<double>("T01"), (std::vector<double>{6, 12}));
}

// Exit statuses: 0 normal, 1 a stop after an error message, 2 an abort.
struct EndCase {
    const char* what;
    // The complete command line: unlike in the suites above, no model parameters are added, which
    // lets a case leave out plid.
    std::vector<std::string> args;
    int status;
    // Each must appear as a whole line; further output is allowed.
    std::vector<std::string> lines;  // lines the run must print
};

class E2eEndings : public ::testing::TestWithParam<EndCase> {
protected:
    test::TempDir dir;
};

TEST_P(E2eEndings, ExitWithTheDocumentedStatus) {
    const EndCase& c = GetParam();
    {
        // Both inputs are written for each case, whether it names them or not. The second is
        // closed without a single record.
        test::KryndBuilder b((dir / "in.kry").string());
        b.grid(6, "  ST", 1);
        b.close();
        test::KryndBuilder((dir / "empty.kry").string()).close();
    }
    const e2e::Run run = e2e::kry2nc(dir.path(), c.args);
    // Not fatal, so that a wrong status still gets its printed lines checked.
    EXPECT_EQ(run.status, c.status) << run.out;
    for (const auto& l : c.lines) EXPECT_TRUE(run.has_line(l)) << l << "\n" << run.out;
    if (c.status != 0) {
        EXPECT_FALSE(fs::exists(dir / "in.kry.nc"));
    }
}

// The banners pad name and asterisks to a common width: 14 + 67 = 81 for get_level_info, 6 + 75 =
// 81 for KRY2NC. Their codes differ, -2 and -3, yet both runs exit with status 2. In the help case
// -h comes first, and the unknown option after it does not change the status of 0.
INSTANTIATE_TEST_SUITE_P(
    E2e, E2eEndings,
    ::testing::Values(
        EndCase{"normal", {"plid=50", "coord=ET15", "in.kry"}, 0, {" nc_write: Created netcdf file in.kry.nc"}},
        EndCase{"level_axis_without_lid",
                {"in.kry"},
                2,
                {" get_level_info: plid requires a value.", " Specify plid on the command line (e.g. plid=50)",
                 "0********  END  get_level_info " + std::string(67, '*') + "      -2"}},
        EndCase{"help", {"-h", "-bogus"}, 0, {"   Usage: kry2nc [options] Krynd_file", " "}},
        EndCase{"unopenable_input", {"missing.kry"}, 1, {" kry2nc_driver ***ERROR opening missing.kry"}},
        EndCase{"nothing_convertible",
                {"empty.kry"},
                1,
                {" get_vinfo: No variables found in empty.kry", " empty.kry contains no convertable records"}},
        EndCase{"bad_assignment", {"delt=20m", "in.kry"}, 2, {" kry2nc: Invalid command line arg --> delt=20m <--"}},
        EndCase{"missing_option_value", {"in.kry", "-o"}, 1,
                {" kry2nc_driver: Command line option -o requires an argument"}},
        EndCase{"no_arguments", {}, 2,
                {" kry2nc_driver: There must be at least one filename on the command line",
                 "0********  END  KRY2NC " + std::string(75, '*') + "      -3", " 0Closing data I/O units"}}),
    [](const ::testing::TestParamInfo<EndCase>& param_info) { return std::string(param_info.param.what); });

// An output name that is a directory: the netCDF library's report of the
// failed create, then a stop.
TEST(E2eNetcdfError, ReportedInTwoLines) {
    test::TempDir dir;
    {
        test::KryndBuilder b((dir / "in.kry").string());
        b.grid(6, "  ST", 1);
        b.close();
    }
    // The run is given "-o out" and writes to out.nc, so the directory must have the name with the
    // suffix.
    fs::create_directory(dir / "out.nc");
    const e2e::Run run = e2e::kry2nc(dir.path(), {"plid=50", "coord=ET15", "-o", "out", "in.kry"});
    EXPECT_EQ(run.status, 1) << run.out;
    // Fatal, since size() - 2 would wrap around for fewer than two lines.
    ASSERT_GE(run.lines.size(), 2u);
    const std::string& code = run.lines[run.lines.size() - 2];
    const std::string& text = run.lines.back();
    EXPECT_TRUE(std::regex_match(code, std::regex(R"( \S.*:   return code -?\d+)"))) << code;
    // The message sits in a field of exactly 80 characters between the asterisks.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"( \*\*\*\*\* netCDF error: .{80} \*\*\*\*\*)"))) << text;
    EXPECT_NE(text.find("Is a directory"), std::string::npos) << text;
    // The failed create must leave the user's directory in place, with nothing put into it.
    EXPECT_TRUE(fs::is_empty(dir / "out.nc"));
}

// One name under two super labels: two variables, or with an ensemble
// size the two members of one variable.
class E2eMembers : public ::testing::Test {
protected:
    test::TempDir dir;

    // Writes two labelled groups of the same variable and steps. The constant 100 * m + step
    // identifies each record: 106 and 112 for the first label, 206 and 212 for the second.
    e2e::Run convert(std::vector<std::string> options) {
        {
            test::KryndBuilder b((dir / "in.kry").string());
            for (int m = 1; m <= 2; ++m) {
                // The label goes before the fields it applies to.
                b.label("RUN " + std::to_string(m));
                for (int step : {6, 12}) b.grid(step, "  ST", 1, 4, 3, 100.0 * m + step);
            }
            b.close();
        }
        options.insert(options.begin(), {"plid=50", "coord=ET15"});
        options.push_back("in.kry");
        return e2e::kry2nc(dir.path(), options);
    }
};

TEST_F(E2eMembers, SeparateVariablesByDefault) {
    const e2e::Run run = convert({});
    ASSERT_EQ(run.status, 0) << run.out;
    test::NcRead nc((dir / "in.kry.nc").string());
    EXPECT_FALSE(nc.has_var("ST"));
    EXPECT_EQ(nc.att_text("ST01", "label"), "RUN 1");
    EXPECT_EQ(nc.att_text("ST02", "label"), "RUN 2");
    // Index 12 is the first value of the second step, as a plane has 4 * 3 values: 100 * 2 + 12 =
    // 212.
    EXPECT_EQ(nc.get<float>("ST02")[12], 212.0f);
}

TEST_F(E2eMembers, OneVariableWithAnEnsembleSize) {
    const e2e::Run run = convert({"ensemble=2"});
    ASSERT_EQ(run.status, 0) << run.out;
    test::NcRead nc((dir / "in.kry.nc").string());
    EXPECT_FALSE(nc.has_var("ST01"));
    EXPECT_EQ(nc.dim_len("ensemble"), 2u);
    // The member dimension lies inside time, so the two members of one step are neighbours in the
    // data, though the input holds them one whole member after the other.
    EXPECT_EQ(nc.var_dims("ST"), (std::vector<std::string>{"time", "ensemble", "Z", "lat", "lon"}));
    // (time, member) planes of 12 values: 106, 206, 112, 212.
    const std::vector<float> st = nc.get<float>("ST");
    ASSERT_EQ(st.size(), 48u);
    // Plane (t, m), counted from 0, starts at 12 * (2 * t + m): the second step of the first
    // member is at 24.
    EXPECT_EQ(st[0], 106.0f);
    EXPECT_EQ(st[12], 206.0f);
    EXPECT_EQ(st[24], 112.0f);
    EXPECT_EQ(st[36], 212.0f);
}

}  // namespace
}  // namespace kry
