// "-CF" end to end: krygen inputs converted with and without the option and
// read back. Every "-CF" output of these tests also passes the CF checker
// (e2e::kry2nc runs it), so the cases here check the values the checker
// cannot know: what the default output holds, and the times of the labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "e2e/e2e_support.hpp"
#include "e2e/nc_compare.hpp"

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
    EXPECT_NE(cf.att_text("ps", "comment").find("exponential"), std::string::npos) << cf.att_text("ps", "comment");
    const std::vector<float> lnsp = cf.get<float>("LNSP"), ps = cf.get<float>("ps");
    ASSERT_EQ(lnsp.size(), ps.size());
    for (std::size_t i = 0; i < ps.size(); i += 97)
        EXPECT_NEAR(ps[i], 100.0 * std::exp(static_cast<double>(lnsp[i])), 0.05) << i;
    EXPECT_EQ(cf.get<float>("A_Z01"), dflt.get<float>("A_Z01"));
    EXPECT_EQ(cf.get<float>("B_Z01"), dflt.get<float>("B_Z01"));
    EXPECT_EQ(cf.att_text("A_Z01", "units"), "Pa");

    // Means say what they are over, the global one in words: scalar
    // coordinates of the area would be coordinates of every variable in xarray.
    EXPECT_EQ(cf.att_text("ZTEM", "cell_methods"), "longitude: mean");
    EXPECT_EQ(cf.att_text("GMST", "cell_methods"), "area: mean (whole globe)");
    EXPECT_EQ(cf.att_text("GMST", "coordinates"), "<none>");
    EXPECT_FALSE(cf.has_var("area_lat"));
}

// The cells of hybrid levels, which CDO builds its hybrid coordinate from:
// the interfaces around each level from the surface (eta 1, A 0, B 1) up to
// the lid (A = plid), contiguous, with formula_terms like the levels'.
TEST_F(E2eCf, HybridLevelsHaveCellsWithTheirCoefficients) {
    make_input({"-nodiag", "-nvar", "0", "-specvars", "T,LNSP"});
    ASSERT_EQ(convert("cf", {"-CF"}).status, 0);
    e2e::NcRead nc(path("cf"));
    EXPECT_EQ(nc.att_text("Z", "bounds"), "Z_bnds");
    EXPECT_EQ(nc.att_text("Z_bnds", "formula_terms"), "ap: A_Z_bnds b: B_Z_bnds ps: ps");
    EXPECT_EQ(nc.var_dims("A_Z_bnds"), (std::vector<std::string>{"Z", "nv"}));
    const std::vector<double> eta = nc.get<double>("Z"), cells = nc.get<double>("Z_bnds");
    const std::vector<double> a = nc.get<double>("A_Z_bnds"), b = nc.get<double>("B_Z_bnds");
    ASSERT_EQ(cells.size(), 2 * eta.size());
    ASSERT_EQ(a.size(), cells.size());
    ASSERT_EQ(b.size(), cells.size());
    EXPECT_EQ(cells.front(), 1.0);
    EXPECT_EQ(a.front(), 0.0);
    EXPECT_EQ(b.front(), 1.0);
    EXPECT_EQ(a.back(), 50.0);  // plid of the krygen file
    EXPECT_EQ(b.back(), 0.0);
    for (std::size_t k = 0; k < eta.size(); ++k) {
        EXPECT_GT(cells[2 * k], eta[k]);
        EXPECT_LT(cells[2 * k + 1], eta[k]);
        if (k > 0) {
            EXPECT_EQ(cells[2 * k], cells[2 * k - 1]) << k;
        }
    }
    // Base levels are interfaces themselves: no cells.
    ASSERT_EQ(convert("base", {"-CF", "-base_levs"}).status, 0);
    e2e::NcRead base(path("base"));
    EXPECT_FALSE(base.has_var("Z_bnds"));
    EXPECT_EQ(base.att_text("Z", "formula_terms"), "ap: A_Z b: B_Z ps: ps");
}

// Fields the table knows as single-level have no level axis, whatever the
// level option reads their level code as; an unknown field keeps its axis.
TEST_F(E2eCf, SingleLevelFieldsHaveNoLevelAxis) {
    test::KryndBuilder b((dir / "in.kry").string());
    for (int step : {48, 96}) {
        auto value = [](std::size_t i) { return 280.0 + static_cast<double>(i % 9); };
        for (int level : {850, 500}) b.field("GRID", step, "   T", level, 9, 4, 1, value);
        for (const char* name : {"  ST", "  PS", "G005", " PHI"}) b.field("GRID", step, name, 1, 9, 4, 1, value);
        b.field("ZONL", step, "ZMST", 1, 4, 1, 1, value);
    }
    b.close();
    ASSERT_EQ(convert("cf", {"-CF", "-pressure_levs", "-gu", "delt=1800"}).status, 0);
    e2e::NcRead nc(path("cf"));
    EXPECT_EQ(nc.var_dims("ST"), (std::vector<std::string>{"time", "lat", "lon"}));
    EXPECT_EQ(nc.var_dims("PS"), (std::vector<std::string>{"time", "lat", "lon"}));
    EXPECT_EQ(nc.var_dims("ZMST"), (std::vector<std::string>{"time", "lat"}));
    ASSERT_EQ(nc.var_dims("T").size(), 4u);
    EXPECT_EQ(nc.get<double>(nc.var_dims("T")[1]), (std::vector<double>{850.0, 500.0}));
    // Geopotential is single-level to the table but written on levels too;
    // an unknown field says nothing of its level: both keep their 1 hPa.
    ASSERT_EQ(nc.var_dims("G005").size(), 4u);
    const std::string level_1 = nc.var_dims("G005")[1];
    EXPECT_EQ(nc.var_dims("PHI"), (std::vector<std::string>{"time", level_1, "lat", "lon"}));
    EXPECT_EQ(nc.get<double>(level_1), std::vector<double>{1.0});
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

// With -time_labels and without -CF, the time axis gets what -CF gives it
// (dates at the middle of their period, their units and calendar, bounds);
// everything else is as without -time_labels.
TEST_F(E2eCf, TimeLabelsWithoutCfGiveTheTimeAxisItsCfDates) {
    const double jan2012 = 2011 * 365.0;
    const struct {
        std::string layout;
        std::vector<double> times, bounds;
    } cases[] = {
        {"YYYYMM", {jan2012 + 15.5, jan2012 + 45}, {jan2012, jan2012 + 31, jan2012 + 31, jan2012 + 59}},
        {"YYYYMMDD", {jan2012 + 0.5, jan2012 + 1.5}, {jan2012, jan2012 + 1, jan2012 + 1, jan2012 + 2}},
        {"YYYYMMDDHH", {jan2012, jan2012 + 0.25}, {}},  // 6-hourly instants
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        make_input({"-labels", c.layout, "-nstep", "2"});
        ASSERT_EQ(convert("dates", {"-time_labels=" + c.layout}).status, 0);
        ASSERT_EQ(convert("cf", {"-CF", "-time_labels=" + c.layout}).status, 0);
        ASSERT_EQ(convert("steps", {}).status, 0);
        const e2e::NcContents dates = e2e::read_nc_contents(path("dates")), cf = e2e::read_nc_contents(path("cf"));
        const e2e::NcContents steps = e2e::read_nc_contents(path("steps"));
        auto var = [](const e2e::NcContents& f, const std::string& name) -> const e2e::NcVarValue* {
            for (const auto& v : f.vars)
                if (v.name == name) return &v;
            return nullptr;
        };
        const e2e::NcVarValue *t = var(dates, "time"), *t_cf = var(cf, "time");
        ASSERT_TRUE(t && t_cf);
        EXPECT_EQ(t->numbers, c.times);
        EXPECT_EQ(t->numbers, t_cf->numbers);
        ASSERT_EQ(t->atts.size(), t_cf->atts.size());
        for (std::size_t k = 0; k < t->atts.size(); ++k) {
            EXPECT_EQ(t->atts[k].name, t_cf->atts[k].name);
            EXPECT_EQ(t->atts[k].text, t_cf->atts[k].text) << t->atts[k].name;
        }
        ASSERT_NE(t->att("calendar"), nullptr);
        EXPECT_EQ(t->att("calendar")->text, "365_day");
        const e2e::NcVarValue* bnds = var(dates, "time_bnds");
        EXPECT_EQ(bnds != nullptr, !c.bounds.empty());
        if (bnds) {
            EXPECT_EQ(bnds->numbers, c.bounds);
            EXPECT_EQ(bnds->numbers, var(cf, "time_bnds")->numbers);
            EXPECT_EQ(bnds->dims, (std::vector<std::string>{"time", "nv"}));
        }
        // The rest of the file is the one without -time_labels.
        e2e::NcContents rest = dates;
        std::erase_if(rest.vars, [](const e2e::NcVarValue& v) { return v.name == "time" || v.name == "time_bnds"; });
        std::erase_if(rest.dims, [](const auto& d) { return d.first == "nv"; });
        e2e::NcContents before = steps;
        std::erase_if(before.vars, [](const e2e::NcVarValue& v) { return v.name == "time"; });
        e2e::expect_same_contents(before, rest);
    }
}

// Labels that are dates, read as model steps, give one hint on standard
// error naming the option that decodes them; standard output and the file
// are those of a run that reads them as model steps on purpose.
TEST_F(E2eCf, DateLabelsReadAsStepsGetAHint) {
    for (const std::string layout : {"YYYYMM", "YYYYMMDD", "YYYYMMDDHH"}) {
        SCOPED_TRACE(layout);
        make_input({"-labels", layout, "-nstep", "3"});
        auto run = [&](const std::vector<std::string>& options) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {"-o", "out", "in.kry"});
            e2e::Run r = e2e::run_in(dir.path(), "(" + e2e::kry2nc_command(args) + " 2>err.txt)");
            EXPECT_EQ(r.status, 0) << r.out;
            return std::pair{r.out, e2e::read_file(dir / "err.txt")};
        };
        const auto [out, err] = run({});
        EXPECT_EQ(err, "kry2nc: hint: the time labels of this file look like dates laid out as " + layout +
                           "; -time_labels=" + layout + " gives the time axis these dates\n");
        const e2e::NcContents hinted = e2e::read_nc_contents(path("out"));
        const auto [steps_out, steps_err] = run({"-time_labels=MODEL"});
        EXPECT_EQ(steps_err, "");
        EXPECT_EQ(out, steps_out);
        e2e::expect_same_contents(e2e::read_nc_contents(path("out")), hinted);
        // Asked for, the dates need no hint; nor do times left as labels.
        EXPECT_EQ(run({"-time_labels=" + layout}).second, "");
        EXPECT_EQ(run({"-raw_time"}).second, "");
    }
    make_input({});  // model steps
    e2e::Run r = e2e::run_in(dir.path(), "(" + e2e::kry2nc_command({"-o", "out", "in.kry"}) + " 2>err.txt)");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::read_file(dir / "err.txt"), "");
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
