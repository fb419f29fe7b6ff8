/*
 * Checks forecast metadata: the start, reference time, lead times and bounds worked out from date
 * labels, the per-member project texts, and the global and per-variable attributes. Calls that
 * print or can end the run go through run_with, which gives back how the run ended and what it
 * printed; a refusal is then matched with expect_xit. The time tests share a fixture that holds
 * the units setting and the last printed output, while the text tests build a ForecastPresets set
 * for each case. Expected times mix two calendars: the reference time counts real leap days, lead
 * times use a 365-day year.
 */
#include "meta/forecast.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "timecal/timecal_test_support.hpp"

namespace kry {
namespace {

using test::EnvVar;
using test::expect_xit;
using test::lines_of;
using test::run_with;
using test::units_root;

using Bounds = std::vector<std::array<int, 2>>;

// Presets are added in the order given, so a test can add them in a different order from the one
// in which they take precedence.
ForecastPresets presets_of(std::initializer_list<ForecastPreset> given) {
    ForecastPresets f;
    for (ForecastPreset p : given) f.add(p);
    return f;
}

// Each call of run opens its own UnitsSession and overwrites printed, so a test that runs twice
// has to check the first output before the second call.
class ForecastTimesTest : public testing::Test {
protected:
    // Runs forecast_times on `steps`; the output goes to `printed`.
    ForecastTimes run(std::vector<double> steps, int verbose = 0) {
        // Declared outside the lambda so that the result outlives the run. If forecast_times does
        // not return normally, t keeps its default value.
        ForecastTimes t;
        auto r = run_with([&](RunContext& ctx) {
            UnitsSession units;
            t = forecast_times(ctx.out, units, steps, verbose);
        });
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure here the caller still goes on with t.
        EXPECT_EQ(r.ending, Ending::normal) << r.out;
        printed = r.out;
        return t;
    }
    // Built with the fixture, so it is in place before a test body opens a UnitsSession and lasts
    // until the test is over.
    EnvVar qwelsrc{"QWELSRC", units_root()};
    std::string printed;
};

TEST_F(ForecastTimesTest, MonthlyLabelsUseMiddlesOfMonths) {
    auto t = run({201201, 201202, 201203});
    EXPECT_EQ(t.layout, "YYYYMM");
    EXPECT_EQ(t.datedef, datedef_middle);
    EXPECT_EQ(t.reftime, 22645.0);
    EXPECT_EQ(t.reftime_values, std::vector<float>(3, 22645.0f));
    // Hours from the start to each middle: January 15.5 * 24 = 372, February (31 + 14) * 24 =
    // 1080, March (59 + 15.5) * 24 = 1788. February counts 28 days although 2012 is a leap year.
    EXPECT_EQ(t.leadtime, (std::vector<int>{372, 1080, 1788}));
    // Each upper bound is the next lower bound. The February interval is 1416 - 744 = 672 hours,
    // which is 28 days.
    EXPECT_EQ(t.time_bnd, (Bounds{{0, 744}, {744, 1416}, {1416, 2160}}));
    EXPECT_EQ(printed, "");
}

// The two hour digits do not reach the layout, which stays YYYYMMDD. A day is stamped at its end,
// so the first label has lead time 24, not 0, and equals its upper bound.
TEST_F(ForecastTimesTest, LabelsWithHoursAreDaysEndingAtMidnight) {
    auto t = run({2012010100, 2012010200});
    EXPECT_EQ(t.layout, "YYYYMMDD");
    EXPECT_EQ(t.datedef, datedef_end);
    EXPECT_EQ(t.reftime, 22645.0);
    EXPECT_EQ(t.leadtime, (std::vector<int>{24, 48}));
    EXPECT_EQ(t.time_bnd, (Bounds{{0, 24}, {24, 48}}));
}

TEST_F(ForecastTimesTest, CrossingTheYear) {
    auto t = run({201211.0, 201212.0, 201301.0});
    EXPECT_EQ(t.start.year, 2012);
    EXPECT_EQ(t.start.mon, 11);
    // Day of year counts from 0 in a 365-day year: January to October make 304 days. The reference
    // time below adds 305 for the same span because it includes 29 February 2012.
    EXPECT_EQ(t.start.doy, 304.0);
    EXPECT_EQ(t.reftime, 22950.0);  // 1 November 2012, 305 days after 1 January
    // November's middle is 15 * 24 = 360; December's is (30 + 15.5) * 24 = 1092; January's is (61
    // + 15.5) * 24 = 1836. The count runs on over the new year instead of starting again.
    EXPECT_EQ(t.leadtime, (std::vector<int>{360, 1092, 1836}));
    EXPECT_EQ(t.time_bnd, (Bounds{{0, 720}, {720, 1464}, {1464, 2208}}));
}

TEST_F(ForecastTimesTest, VerboseListsStartReftimeAndEveryLabel) {
    run({201201, 201202}, 3);
    std::vector<std::string> expected = {
        "Start year,mon,day,hour,doy:   2012     1     1    0.0000    0.0000",
        " time_val = 22645.0 days since 1950-01-01",
        "Current ib2,year,mon,day,hour,doy:     201201  2012     1    16   12.0000   15.5000",
        "  Start ib2,year,mon,day,hour,doy:     201201  2012     1     1    0.0000    0.0000",
        "Current ib2,year,mon,day,hour,doy:     201202  2012     2    15    0.0000   45.0000",
    };
    EXPECT_EQ(lines_of(printed), expected);
    // Level 2 prints nothing, so the listing begins at level 3.
    run({201201, 201202}, 2);
    EXPECT_EQ(printed, "");
}

TEST_F(ForecastTimesTest, NoTimesGiveNoValues) {
    auto t = run({});
    EXPECT_TRUE(t.leadtime.empty());
    EXPECT_TRUE(t.time_bnd.empty());
    EXPECT_TRUE(t.reftime_values.empty());
}

// The first label is valid and the second has month 13, so the error has to come from decoding a
// later label. It calls run_with directly because the fixture's run expects a normal ending.
TEST_F(ForecastTimesTest, InvalidLabelEndsInDateDecoding) {
    std::vector<double> steps = {201201, 201213};
    auto r = run_with([&](RunContext& ctx) {
        UnitsSession units;
        forecast_times(ctx.out, units, steps, 0);
    });
    expect_xit(r, "date_from_ibuf2: Invalid month= 13", "date_from_ibuf2", -6);
}

TEST(ForecastHours, AcrossSeveralYears) {
    Date start{2010, 7, 1, 0.0, 181.0};
    EXPECT_EQ(hours_between(start, Date{2010, 7, 2, 0.0, 182.0}), 24);
    // 184 days are left in 2010 (365 - 181) and 2011 adds 8760 hours, 13176 in all.
    EXPECT_EQ(hours_between(start, Date{2012, 1, 1, 0.0, 0.0}), 8760 + 184 * 24);
    // The fraction comes from the day of year, as both hour fields are 0: 0.99 * 24 = 23.76, cut
    // to 23.
    EXPECT_EQ(hours_between(start, Date{2010, 7, 1, 0.0, 181.99}), 23);  // truncated
}

TEST(ForecastMembers, PerProjectTexts) {
    struct Case {
        ForecastPreset preset;
        const char* institution;
        const char* experiment_id;
        const char* source;
    } cases[] = {
        {ForecastPreset::chfp2a, "Krynd", "CHFP", "Vorbel3, Sys 1, Met 1, CHFP2A"},
        {ForecastPreset::chfp2b, "Krynd", "CHFP", "Vorbel4, Sys 1, Met 2, CHFP2B"},
        {ForecastPreset::chfp2c, "Krynd", "CHFP", "Vorbel4, Sys 1, Met 2, CHFP2C"},
        {ForecastPreset::chfp2d, "Krynd", "CHFP", "Vorbel3, Sys 1, Met 1, CHFP2D"},
        {ForecastPreset::shfplo, "Krynd", "SHFP", "Ombrixlo, Sys 1, Met 0a, SHFP"},
        {ForecastPreset::shfphi, "Krynd", "SHFP", "Ombrix, Sys 1, Met 0c, SHFP"},
        {ForecastPreset::icehfp, "Krynd", "IHFP",
         "Vorbel4, Sys 1, Met 2, IceHFP_full, IceHFP_clim"},
        {ForecastPreset::nmme2c, "Krynd/Plovo", "NMME", "Vorbel4, Sys 1, Met 2, CHFP2C"},
        {ForecastPreset::nmme2d, "Krynd/Plovo", "NMME", "Vorbel3, Sys 1, Met 1, CHFP2D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<ForecastMember> m;
        auto r = run_with(
            [&](RunContext& ctx) { m = forecast_members(ctx.out, presets_of({c.preset}), 10); });
        ASSERT_EQ(r.ending, Ending::normal);
        ASSERT_EQ(m.size(), 10u);
        // Realizations are numbered from 0, so ten members run from 0 to 9.
        for (int k = 0; k < 10; ++k) EXPECT_EQ(m[static_cast<std::size_t>(k)].realization, k);
        // The last member is checked, which shows that the texts are filled in to the end.
        // Institution and source are blank-padded to 15 and 60 characters; the experiment id is
        // compared unpadded.
        EXPECT_EQ(m[9].institution, pad(c.institution, 15));
        EXPECT_EQ(m[9].experiment_id, c.experiment_id);
        EXPECT_EQ(m[9].source, pad(c.source, 60));
    }
}

// nmme2d is added first, yet the experiment id is that of chfp2c, so the order of adding does not
// decide.
TEST(ForecastMembers, FirstFlagInTableOrderWins) {
    const ForecastPresets f = presets_of({ForecastPreset::nmme2d, ForecastPreset::chfp2c});
    std::vector<ForecastMember> m;
    run_with([&](RunContext& ctx) { m = forecast_members(ctx.out, f, 1); });
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].experiment_id, "CHFP");
    // The institution is chosen separately from the experiment id: with both presets set, the NMME
    // institution goes with the CHFP id.
    EXPECT_EQ(m[0].institution, pad("Krynd/Plovo", 15));
}

// An empty preset set ends the run at ensemble 1, although ten members are asked for.
TEST(ForecastMembers, UnknownProjectEnds) {
    const ForecastPresets f;
    auto r = run_with([&](RunContext& ctx) { forecast_members(ctx.out, f, 10); });
    expect_xit(r, "nc_write: Unknown CHFP/SHFP forecast. ensemble= 1", "NC_WRITE", -1);
}

// Covers mixed presets too: shfplo decides the title over icehfp, and icehfp over nmme2c, while
// the ice sentence appears whenever icehfp is set. An empty set gets the GOAPP texts here, whereas
// forecast_members refuses it.
TEST(ForecastTexts, TitleReferencesAndCommentByProject) {
    const std::string plain =
        "Data interpolated from original model grid onto a regular grid. Data restrictions: none";
    struct Case {
        std::vector<ForecastPreset> presets;
        const char* title;
        int web_addresses;
        bool journal;
        bool ice_comment;
    } cases[] = {
        {{ForecastPreset::shfphi},
         "StratHFP project",
         2,
         false,
         false},
        {{ForecastPreset::shfplo, ForecastPreset::icehfp},
         "StratHFP project",
         2,
         false,
         true},
        {{ForecastPreset::icehfp}, "Tiskel IceHFP project", 3, false, true},
        {{ForecastPreset::icehfp, ForecastPreset::nmme2c},
         "Tiskel IceHFP project",
         3,
         false,
         true},
        {{ForecastPreset::nmme2c}, "Dorvane NMME data", 0, true, false},
        {{ForecastPreset::nmme2d}, "Dorvane NMME data", 0, true, false},
        {{ForecastPreset::chfp2b}, "GOAPP CHFP project", 2, false, false},
        {{}, "GOAPP CHFP project", 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ForecastPresets f;
        for (ForecastPreset p : c.presets) f.add(p);
        std::string refs = forecast_references(f);
        int addresses = 0;
        for (auto p = refs.find("https://"); p != std::string::npos;
             p = refs.find("https://", p + 1))
            ++addresses;
        EXPECT_EQ(addresses, c.web_addresses) << refs;
        EXPECT_EQ(refs.find("doi:") != std::string::npos, c.journal) << refs;
        auto g = forecast_global_atts(f, "created: 2013-05-07 14:03:59 by kry2nc");
        TextAtts expected = {
            {"Conventions", "CF-1.4"},
            {"history", "created: 2013-05-07 14:03:59 by kry2nc"},
            {"Title", c.title},
            {"References", refs},
            {"Comment", c.ice_comment ? "Forecast with full or climatological ice initialization "
                                        "for IceHFP. " +
                                            plain
                                      : plain},
        };
        // The references were taken from forecast_references itself, so this shows that they are
        // passed on unchanged; their content is checked just by the address count and the doi test
        // above.
        EXPECT_EQ(g, expected);
    }
}

// Blanks around a name are ignored but case matters: "  latitude " is found, "Longitude" gives no
// attributes. The ocean flag turns level from air pressure in hPa into depth in m.
TEST(ForecastTexts, AttributesByName) {
    const std::string reft(chfp_reftime_units_text), lead(chfp_leadtime_units_text);
    struct Case {
        const char* name;
        bool ocean;
        TextAtts atts;
    } cases[] = {
        {"longitude",
         false,
         {{"standard_name", "longitude"}, {"units", "degrees_east"}, {"axis", "X"}}},
        {"  latitude ",
         false,
         {{"standard_name", "latitude"}, {"units", "degrees_north"}, {"axis", "Y"}}},
        {"level", false, {{"standard_name", "air_pressure"}, {"units", "hPa"}, {"axis", "Z"}}},
        {"level", true, {{"standard_name", "depth"}, {"units", "m"}, {"axis", "Z"}}},
        {"reftime",
         false,
         {{"standard_name", "forecast_reference_time"},
          {"units", reft},
          {"calendar", "standard"},
          {"long_name", "forecast reference time"}}},
        {"leadtime",
         false,
         {{"standard_name", "forecast_period"},
          {"units", lead},
          {"calendar", "365_day"},
          {"long_name", "Time elapsed since the start of the forecast"}}},
        {"time_bnd", false, {{"units", lead}}},
        {"realization",
         false,
         {{"standard_name", "realization"},
          {"long_name", "Number of the simulation in the ensemble"}}},
        {"experiment_id",
         false,
         {{"standard_name", "experiment_id"}, {"long_name", "Experiment identifier"}}},
        {"source",
         false,
         {{"standard_name", "source"}, {"long_name", "Method of production of the data"}}},
        {"institution",
         false,
         {{"standard_name", "institution"},
          {"long_name", "Institution responsible for the forecast system"}}},
        {"sc",
         true,
         {{"units", "m"}, {"standard_name", "height"}, {"axis", "Z"}, {"positive", "up"}}},
        {"Longitude", false, {}},
        {"lon", false, {}},
        {"ST", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forecast_named_atts(c.name, c.ocean, reft, lead), c.atts);
    }
}

// 0 and 4 lie just outside the accepted range, so both of its limits are tested. Accepted values
// print nothing.
TEST(ForecastTexts, MetaInOutsideOneToThreeEnds) {
    for (int meta_in : {1, 2, 3}) {
        auto r = run_with([&](RunContext& ctx) { check_chfp_meta_in(ctx.out, meta_in); });
        EXPECT_EQ(r.ending, Ending::normal);
        EXPECT_EQ(r.out, "");
    }
    for (int meta_in : {0, 4}) {
        auto r = run_with([&](RunContext& ctx) { check_chfp_meta_in(ctx.out, meta_in); });
        expect_xit(r, "chfp_att: Invalid meta_in value " + std::to_string(meta_in), "CHFP_ATT", -1);
    }
}

}  // namespace
}  // namespace kry
