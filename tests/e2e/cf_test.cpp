// "-CF" end to end: krygen inputs converted with and without the option and
// read back. Every "-CF" output of these tests also passes the CF checker
// (e2e::kry2nc runs it), so the cases here check the values the checker
// cannot know: what the default output holds, and the times of the labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "e2e/e2e_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

class E2eCf : public ::testing::Test {
protected:
    test::TempDir dir;

    void make_input(std::vector<std::string> krygen_args) {
        krygen_args.insert(krygen_args.end(), {"-o", (dir / "in.kry").string()});
        e2e::krygen(krygen_args);
    }
    e2e::Run convert(const std::string& out, std::vector<std::string> options) {
        options.insert(options.end(), {"-o", out, "in.kry"});
        return e2e::kry2nc(dir.path(), options);
    }
    std::string path(const std::string& out) const { return (dir / (out + ".nc")).string(); }
};

TEST_F(E2eCf, SampleFollowsTheConventionsAndKeepsTheDefaultData) {
    make_input({});
    ASSERT_EQ(convert("cf", {"-CF"}).status, 0);
    ASSERT_EQ(convert("default", {}).status, 0);
    e2e::NcRead cf(path("cf")), dflt(path("default"));

    EXPECT_EQ(cf.att_text("", "Conventions"), "CF-1.11");
    const std::string history = cf.att_text("", "history");
    EXPECT_TRUE(history.find("Z: kry2nc -CF -o cf in.kry") == 19) << history;
    EXPECT_EQ(cf.att_text("", "title"), "Converted from Krynd format");
    // Text records are global attributes, not char variables.
    EXPECT_NE(cf.att_text("", "PARM").find("delt=1800.0\nplid=50.0\n"), std::string::npos);
    for (const std::string& v : cf.var_names()) EXPECT_NE(cf.var_type(v), NC_CHAR) << v;

    // The repeated 360-degree column is gone, the one-level axes too.
    EXPECT_EQ(dflt.dim_len("lon"), 33u);
    EXPECT_EQ(cf.dim_len("lon"), 32u);
    EXPECT_EQ(cf.var_dims("ST"), (std::vector<std::string>{"time", "lat", "lon"}));
    EXPECT_EQ(cf.var_dims("T"), (std::vector<std::string>{"time", "Z01", "lat", "lon"}));

    // Times are days since year 1 in the model's 365-day calendar.
    EXPECT_EQ(cf.att_text("time", "units"), "days since 0001-01-01 00:00:00");
    EXPECT_EQ(cf.att_text("time", "calendar"), "365_day");
    EXPECT_EQ(cf.get<double>("time"), dflt.get<double>("time"));

    // Hybrid levels: p = A + B ps with ps = 100 exp(LNSP) in Pa.
    EXPECT_EQ(cf.att_text("Z01", "formula_terms"), "ap: A_Z01 b: B_Z01 ps: ps");
    const std::vector<float> lnsp = cf.get<float>("LNSP"), ps = cf.get<float>("ps");
    ASSERT_EQ(lnsp.size(), ps.size());
    for (std::size_t i = 0; i < ps.size(); i += 97)
        EXPECT_NEAR(ps[i], 100.0 * std::exp(static_cast<double>(lnsp[i])), 0.05) << i;
    EXPECT_EQ(cf.get<float>("A_Z01"), dflt.get<float>("A_Z01"));
    EXPECT_EQ(cf.get<float>("B_Z01"), dflt.get<float>("B_Z01"));
    EXPECT_EQ(cf.att_text("A_Z01", "units"), "Pa");

    // Means say what they are over.
    EXPECT_EQ(cf.att_text("ZTEM", "cell_methods"), "longitude: mean");
    EXPECT_EQ(cf.att_text("GMST", "cell_methods"), "area: mean");
    EXPECT_EQ(cf.att_text("GMST", "coordinates"), "area_lat area_lon");
}

TEST_F(E2eCf, MonthlyLabelsAreMeansOverTheirMonths) {
    make_input({"-labels", "YYYYMM"});
    ASSERT_EQ(convert("cf", {"-CF", "-time_labels=YYYYMM"}).status, 0);
    e2e::NcRead nc(path("cf"));
    const double jan2012 = 2011 * 365.0;
    EXPECT_EQ(nc.get<double>("time"), (std::vector<double>{jan2012 + 15.5, jan2012 + 45, jan2012 + 74.5}));
    EXPECT_EQ(nc.get<double>("time_bnds"),
              (std::vector<double>{jan2012, jan2012 + 31, jan2012 + 31, jan2012 + 59, jan2012 + 59, jan2012 + 90}));
    EXPECT_EQ(nc.att_text("time", "bounds"), "time_bnds");
    EXPECT_EQ(nc.att_text("T", "cell_methods"), "time: mean");
}

TEST_F(E2eCf, TimeLabelsWithoutCfChangeOnlyTheTimes) {
    make_input({"-labels", "YYYYMMDD"});
    ASSERT_EQ(convert("dates", {"-time_labels=YYYYMMDD"}).status, 0);
    ASSERT_EQ(convert("steps", {}).status, 0);
    e2e::NcRead dates(path("dates")), steps(path("steps"));
    const double jan2012 = 2011 * 365.0;
    EXPECT_EQ(dates.get<double>("time"), (std::vector<double>{jan2012 + 0.5, jan2012 + 1.5, jan2012 + 2.5}));
    EXPECT_EQ(dates.att_text("time", "units"), "days since 0001-01-01 00:00:00");
    EXPECT_FALSE(dates.has_var("time_bnds"));
    EXPECT_EQ(dates.att_text("", "Conventions"), "<none>");
    EXPECT_EQ(dates.var_names(), steps.var_names());
    EXPECT_EQ(dates.get<float>("ST"), steps.get<float>("ST"));
}

TEST_F(E2eCf, TimeLabelErrors) {
    make_input({});
    // An unknown layout is refused before the input is read.
    e2e::Run unknown = convert("out", {"-CF", "-time_labels=YYYYMMM"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.has_line(" kry2nc_driver: Unknown time label layout YYYYMMM")) << unknown.out;
    EXPECT_FALSE(unknown.contains("processing in.kry"));
    // Model steps read as months: step 48 is month 48 of year 0, and the
    // date decoding ends the run its own way; no file is left under the name.
    e2e::Run invalid = convert("out", {"-CF", "-time_labels=YYYYMM"});
    EXPECT_NE(invalid.status, 0);
    EXPECT_TRUE(invalid.contains("date_from_ibuf2: Invalid month= 48")) << invalid.out;
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(E2eCf, HybridLevelsWithoutSurfacePressureSayWhy) {
    make_input({"-nospec"});
    e2e::Run r = convert("cf", {"-CF"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(),
                            [](const std::string& l) { return l.find("*** WARNING ***") != std::string::npos; }),
              1)
        << r.out;
    e2e::NcRead nc(path("cf"));
    EXPECT_EQ(nc.att_text("Z02", "formula_terms"), "<none>");
    EXPECT_NE(nc.att_text("Z02", "comment").find("neither PS nor LNSP"), std::string::npos);
}

TEST_F(E2eCf, ForecastTimeIsAValidTimeCoordinate) {
    make_input({"-plev", "-uniform", "-norepeat", "-nodiag", "-labels", "YYYYMM"});
    ASSERT_EQ(convert("cf", {"-CF", "-chfp2b"}).status, 0);
    ASSERT_EQ(convert("default", {"-chfp2b"}).status, 0);
    e2e::NcRead cf(path("cf")), dflt(path("default"));
    EXPECT_FALSE(cf.has_dim("time_bnd"));
    EXPECT_EQ(cf.var_dims("time_bnd"), (std::vector<std::string>{"time", "nv"}));
    EXPECT_EQ(e2e::get_int(cf, "time_bnd"), e2e::get_int(dflt, "time_bnd"));
    EXPECT_EQ(e2e::get_int(cf, "leadtime"), (std::vector<int>{372, 1080, 1788}));
    // Valid time = 1 January 2012 + lead time, in days of the 365-day calendar.
    const double start = 2011 * 365.0;
    EXPECT_EQ(cf.get<double>("time"), (std::vector<double>{start + 15.5, start + 45, start + 74.5}));
    EXPECT_EQ(cf.att_text("time", "calendar"), "365_day");
    EXPECT_EQ(cf.att_text("T", "coordinates"), "reftime leadtime");
    EXPECT_EQ(cf.att_text("reftime", "standard_name"), "forecast_reference_time");
}

TEST_F(E2eCf, FieldsWithTheMissingValueMarkerSayWhichItIs) {
    test::KryndBuilder b((dir / "in.kry").string());
    for (int step : {48, 96}) {
        // Rows of 9 whose last value repeats the first.
        auto column = [](std::size_t i) { return static_cast<double>(i % 9 % 8); };
        b.field("GRID", step, "  ST", 1, 9, 4, 1, [&](std::size_t i) { return i % 9 == 3 ? 1.0e38 : 280.0 + column(i); });
        b.field("GRID", step, " PCP", 1, 9, 4, 1, [&](std::size_t i) { return 1.0e-5 * column(i); });
    }
    b.close();
    e2e::Run r = convert("cf", {"-CF", "-gu", "delt=1800", "plid=50", "coord=ET15", "lay=2"});
    ASSERT_EQ(r.status, 0) << r.out;
    e2e::NcRead nc(path("cf"));
    EXPECT_EQ(nc.att_float("ST", "_FillValue"), std::vector<float>{1.0e38f});
    EXPECT_EQ(nc.att_float("ST", "missing_value"), std::vector<float>{1.0e38f});
    EXPECT_TRUE(nc.att_float("PCP", "_FillValue").empty());
    // The last column repeats the first one: it is left out.
    EXPECT_EQ(nc.dim_len("lon"), 8u);
    EXPECT_EQ(nc.att_text("ST", "standard_name"), "air_temperature");
    EXPECT_EQ(nc.att_text("PCP", "standard_name"), "precipitation_flux");
}

TEST_F(E2eCf, UserMetadataWins) {
    make_input({});
    {
        std::ofstream m(dir / "meta.txt");
        m << "variable: ST\nchar units: degC\nchar standard_name: surface_temperature\n";
    }
    ASSERT_EQ(convert("cf", {"-CF", "-m", "meta.txt"}).status, 0);
    e2e::NcRead nc(path("cf"));
    EXPECT_EQ(nc.att_text("ST", "units"), "degC");
    EXPECT_EQ(nc.att_text("ST", "standard_name"), "surface_temperature");
}

}  // namespace
}  // namespace kry
