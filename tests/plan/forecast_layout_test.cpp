/*
 * Writes small hand-made forecast data sets through the netCDF writer and reads the resulting file
 * back to check the layout the forecast preset gives it. The fixture fills the coordinates first;
 * a test then adds levels and ensemble members as it needs them, and the write takes its options
 * from one shared helper. The members go in as separate variables and come out as one variable
 * with an ensemble dimension. The last test covers input the layout refuses, where the run ends
 * with a message.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "ncout/ncout_fixture.hpp"
#include "timecal/timecal_test_support.hpp"

namespace kry::test {
namespace {

// These must match the three longitudes and two latitudes set up below, as they size each record
// and the index arithmetic on the output.
constexpr int nx = 3, ny = 2;

// Monthly forecast labels of the GOAPP project with three members.
class ForecastTest : public NcWriteTest {
protected:
    EnvVar units{"QWELSRC", units_root()};

    void SetUp() override {
        coords.x.push_back(make_coord(1, "longitude", {0, 120, 240}));
        coords.y.push_back(make_coord(1, "latitude", {-30, 30}));
        // The months stand both as coordinate values and as steps, and the same three steps label
        // the records in add_members.
        Coord t = make_coord(1, "time", {201201, 201202, 201203});
        t.steps = std::vector<int64_t>{201201, 201202, 201203};
        coords.t.push_back(t);
    }

    void add_levels() {
        Coord z = make_coord(1, "plev", {500, 850});
        z.level_codes = std::vector<int32_t>{500, 850};
        coords.z.push_back(z);
    }

    // A z_id of 0 also means a single level: each step then gets one record at level 1, instead of
    // one at 500 and one at 850.
    void add_members(int z_id) {
        for (int m = 1; m <= 3; ++m) {
            std::vector<FieldRec> recs;
            // Steps run outermost and levels inside them, so with levels each member has 3 * 2 = 6
            // records: 201201/500, 201201/850, 201202/500 and so on.
            for (int32_t step : {201201, 201202, 201203})
                for (int32_t lev : z_id ? std::vector<int32_t>{500, 850} : std::vector<int32_t>{1})
                    recs.push_back({"GRID", step, "  ST", lev, nx, ny, ramp(nx * ny, 100.0 * m)});
            // Each member has its own file and name (KRY2NC_0002 and ST02 for member 2); the
            // ens_name they share is the name the output carries.
            Variable v = make_var(fmt::format("KRY2NC_{:04}", m), recs, fmt::format("ST{:02}", m), 1, 1,
                                  z_id, 1);
            v.ens_member = m;
            v.ens_name = "ST";
            v.long_name = "Screen temperature";
            vars.push_back(v);
        }
    }

    RunResult write_forecast() {
        return write([](RunContext& ctx) {
            ctx.opt.meta.forecast.add(ForecastPreset::chfp2b);
            ctx.opt.output.ensemble = 3;
            ctx.opt.output.add_ensemble = true;
            ctx.opt.output.invert_ycoord = true;
            ctx.params.time_udunits = false;
        });
    }
};

TEST_F(ForecastTest, LayoutAttributesAndTimes) {
    add_levels();
    add_members(1);
    auto r = write_forecast();
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    EXPECT_EQ(nc.dim_names(), (std::vector<std::string>{"longitude", "latitude", "level", "time", "ensemble",
                                                        "string4", "string15", "string60", "time_bnd"}));
    // The three members appear as the one variable ST, and time is a dimension without a variable
    // of its own.
    EXPECT_EQ(nc.var_names(),
              (std::vector<std::string>{"longitude", "latitude", "level", "reftime", "leadtime", "time_bnd",
                                        "institution", "experiment_id", "source", "realization", "ST"}));
    EXPECT_EQ(nc.var_type("level"), NC_FLOAT);
    EXPECT_EQ(nc.var_type("longitude"), NC_FLOAT);
    EXPECT_EQ(nc.var_dims("ST"), (std::vector<std::string>{"time", "ensemble", "level", "latitude", "longitude"}));
    EXPECT_EQ(nc.att_text("", "Conventions"), "CF-1.4");
    EXPECT_EQ(nc.att_text("", "Title"), "GOAPP CHFP project");
    EXPECT_EQ(nc.att_text("", "title"), "<none>");
    EXPECT_EQ(nc.att_text("level", "standard_name"), "air_pressure");
    EXPECT_EQ(nc.att_text("longitude", "units"), "degrees_east");
    EXPECT_EQ(nc.att_text("leadtime", "units"), "hours");
    // Every member was given a long_name, yet this layout does not write it.
    EXPECT_EQ(nc.att_text("ST", "long_name"), "<none>");

    EXPECT_EQ(nc.get<float>("reftime"), std::vector<float>(3, 22645.0f));
    EXPECT_EQ(nc.get<double>("leadtime"), (std::vector<double>{372, 1080, 1788}));
    // Hours from the start of January 2012: 31 days give 744, the 29 of February 1416, the 31 of
    // March 2160. The lead times are the midpoints, such as (744 + 1416) / 2 = 1080.
    EXPECT_EQ(nc.get<double>("time_bnd"), (std::vector<double>{0, 744, 744, 1416, 1416, 2160}));
    EXPECT_EQ(nc.get<double>("realization"), (std::vector<double>{0, 1, 2}));
    auto exp = nc.get<char>("experiment_id");
    EXPECT_EQ(std::string(exp.begin(), exp.end()), "CHFPCHFPCHFP");
    auto inst = nc.get<char>("institution");
    EXPECT_EQ(std::string(inst.begin(), inst.begin() + 15), pad("Krynd", 15));
    EXPECT_EQ(nc.get<double>("latitude"), (std::vector<double>{30, -30}));
    // Member 2 at the last time and second level.
    auto st = nc.get<float>("ST");
    // The index is ((time 2 * 3 members + member 1) * 2 levels + level 1) * 6 = 90, the first
    // point of that slab. Inverting the latitudes puts the input's second row first, hence the
    // added nx.
    EXPECT_FLOAT_EQ(st[((2 * 3 + 1) * 2 + 1) * nx * ny], 200.0f + nx);
}

TEST_F(ForecastTest, SingleLevelDataGetTheHeightScalar) {
    add_members(0);
    auto r = write_forecast();
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    ASSERT_TRUE(nc.has_var("sc"));
    EXPECT_TRUE(nc.var_dims("sc").empty());
    EXPECT_EQ(nc.get<float>("sc"), std::vector<float>{0.0f});
    EXPECT_EQ(nc.att_text("sc", "positive"), "up");
}

TEST_F(ForecastTest, MoreThanOneVerticalAxisEndsTheRun) {
    add_levels();
    // A second axis in the coordinates is enough to end the run; this test adds no variables.
    coords.z.push_back(make_coord(2, "plev2", {1}));
    auto r = write_forecast();
    EXPECT_EQ(r.ending, Ending::terminated);
    EXPECT_NE(r.out.find(" nc_write: Using CHFP/SHFP forecast data but there is more than 1 vertical dimension.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("NC_WRITE"), std::string::npos);
}

}  // namespace
}  // namespace kry::test
