/*
 * Checks the axes that build_horizontal_coords and build_vertical_coords make from a list of
 * variables. make_var supplies variables that have sizes and labels but no field data, and the
 * helpers horizontal and vertical take them through setup, build and check inside one run context.
 * The check then reads the axis tables in ctx.coords, together with the axis ids and sizes that
 * the build wrote back into the variables. Those ids count from one while the tables are indexed
 * from zero, so id 1 means element 0, and id 0 means no axis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ocean/ocean_grid.hpp"

#include "scan/horizontal_coords.hpp"
#include "scan/vertical_coords.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

// The two sizes in a label depend on the kind. A ZONL label carries ny in the fifth place and
// ilat_rec in the sixth, other kinds carry nx and ny. make_var("ZONL", 0, 32, {1}, 17) thus gives
// a label with 32 and 17, although nydim is 32.
Variable make_var(const std::string& kind, int nx, int ny, std::vector<int> levels = {1},
                  int ilat_rec = 1) {
    Variable v;
    v.kind = record_kind(Label{char_code(kind)});
    v.name = "  ST";
    v.vid = "  ST";
    v.nxdim = nx;
    v.nydim = ny;
    // One label for each level at the same step, so nrec below equals the number of levels.
    for (int l : levels)
        v.labels.push_back(Label{char_code(kind), 6, char_code("  ST"), l, kind == "ZONL" ? ny : nx,
                               kind == "ZONL" ? ilat_rec : ny, 0, 1});
    v.nrec = static_cast<int>(v.labels.size());
    return v;
}

// The ocean grid is set up before the options, because the build may take its values from it when
// the setup turns the atmospheric grid off. vars is a copy owned by this call, so the ids that the
// build stores in it reach the caller only through check.
template <class Setup, class Check>
void horizontal(std::vector<Variable> vars, Setup&& setup, Check&& check) {
    test::run_with([&](RunContext& ctx) {
        setup_ocean_grid(ctx.out, ctx.ocean, 0);
        setup(ctx);
        build_horizontal_coords(ctx, vars);
        check(ctx, vars);
    });
}

// A grid field and a zonal field with the same 64 latitudes share one latitude axis, and the zonal
// field adds no longitude axis.
TEST(HorizontalCoords, WorkedValues) {
    horizontal({make_var("GRID", 129, 64), make_var("ZONL", 0, 64)}, [](RunContext&) {},
               [](RunContext& ctx, std::vector<Variable>& v) {
                   ASSERT_EQ(ctx.coords.x.size(), 1u);
                   ASSERT_EQ(ctx.coords.y.size(), 1u);
                   const Coord& x = ctx.coords.x[0];
                   EXPECT_EQ(x.name, "lon");
                   EXPECT_EQ(x.units, "degrees_east");
                   // The last of the 129 columns repeats the first one a full circle later, so the
                   // spacing is 360 / 128 = 2.8125 and element 128 is 360.
                   EXPECT_DOUBLE_EQ((*x.val)[1], 2.8125);
                   EXPECT_DOUBLE_EQ((*x.val)[128], 360.0);
                   const Coord& y = ctx.coords.y[0];
                   EXPECT_EQ(y.name, "lat");
                   // Gaussian latitudes run from south to north and stop short of the poles.
                   EXPECT_NEAR((*y.val)[0], -87.8638, 1e-4);
                   EXPECT_NEAR((*y.val)[63], 87.8638, 1e-4);
                   EXPECT_EQ(v[0].x_id, 1);
                   EXPECT_EQ(v[1].y_id, 1);
                   // Zero says that the zonal variable has no longitude axis; ids of real axes
                   // start at 1.
                   EXPECT_EQ(v[1].x_id, 0);
               });
}

// The grid options on one field: first and last longitude, the first two
// latitudes, and the axis names.
TEST(HorizontalCoords, GridOptions) {
    struct Case {
        const char* what;
        int nx, ny;
        bool overlap, offset, uniform, forecast;
        // Worked longitudes: 128 columns without a repeated one give 127 * 2.8125 = 357.1875. With
        // the offset, 144 columns are 2.5 apart and start half a step in, at 1.25, and 72 rows
        // start at -90 + 1.25 = -88.75. The 181 rows without an offset include both poles, 180 /
        // 180 = 1 degree apart. Four columns with overlap are 360 / 3 = 120 apart, and the middle
        // of three Gaussian rows is the equator.
        double lon0, lon_last, lat0, lat1;
        const char *xname, *yname;
    } cases[] = {
        {"no repeated column", 128, 64, false, false, false, false, 0.0, 357.1875, -87.8638, -85.0965, "lon", "lat"},
        {"offset uniform", 144, 72, false, true, true, false, 1.25, 358.75, -88.75, -86.25, "lon", "lat"},
        {"forecast one degree", 360, 181, false, false, true, true, 0.0, 359.0, -90.0, -89.0, "longitude", "latitude"},
        {"odd Gaussian rows", 4, 3, true, false, false, false, 0.0, 360.0, -59.4444, 0.0, "lon", "lat"},
    };
    for (const Case& c : cases) {
        horizontal({make_var("GRID", c.nx, c.ny)},
                   [&](RunContext& ctx) {
                       ctx.opt.grid.overlap_lon = c.overlap;
                       ctx.opt.grid.offset_lon = ctx.opt.grid.offset_lat = c.offset;
                       ctx.opt.grid.uniform_lat = c.uniform;
                       // The forecast preset is what changes the axis names to longitude and
                       // latitude; the other cases expect lon and lat.
                       if (c.forecast) ctx.opt.meta.forecast.add(ForecastPreset::chfp2b);
                   },
                   [&](RunContext& ctx, auto&) {
                       const std::vector<double>& x = *ctx.coords.x[0].val;
                       const std::vector<double>& y = *ctx.coords.y[0].val;
                       EXPECT_DOUBLE_EQ(x.front(), c.lon0) << c.what;
                       EXPECT_DOUBLE_EQ(x.back(), c.lon_last) << c.what;
                       EXPECT_NEAR(y[0], c.lat0, 1e-4) << c.what;
                       EXPECT_NEAR(y[1], c.lat1, 1e-4) << c.what;
                       // Rows mirror about the equator, so the last latitude must be the exact
                       // negative of the first, with or without the offset.
                       EXPECT_DOUBLE_EQ(y.back(), -y.front()) << c.what;
                       EXPECT_EQ(ctx.coords.x[0].name, c.xname) << c.what;
                       EXPECT_EQ(ctx.coords.y[0].name, c.yname) << c.what;
                   });
    }
}

// Three variables but two distinct sizes: the third has the size of the first and reuses its axes.
// With more than one axis in a table the names become X01, X02 and Y01, Y02 in order of first use,
// in place of lon and lat.
TEST(HorizontalCoords, SeveralSizesAreNumbered) {
    horizontal({make_var("GRID", 129, 64), make_var("GRID", 65, 32), make_var("GRID", 129, 64)},
               [](RunContext&) {},
               [](RunContext& ctx, std::vector<Variable>& v) {
                   ASSERT_EQ(ctx.coords.x.size(), 2u);
                   EXPECT_EQ(ctx.coords.x[0].name, "X01");
                   EXPECT_EQ(ctx.coords.x[1].name, "X02");
                   EXPECT_EQ(ctx.coords.y[1].name, "Y02");
                   EXPECT_EQ(ctx.coords.y[1].nval, 32);
                   EXPECT_EQ(v[2].x_id, 1);
                   EXPECT_EQ(v[1].y_id, 2);
               });
    // A zonal field alone leaves the longitude table empty.
    horizontal({make_var("ZONL", 0, 32)}, [](RunContext&) {},
               [](RunContext& ctx, auto&) { EXPECT_TRUE(ctx.coords.x.empty()); });
}

// With the atmospheric grid turned off, the size of the field decides between ocean coordinates
// and plain indices. The long names tell the ocean results apart: they are capitalised when
// assume_ocn_hgrid is set and in lower case when the size alone was matched.
TEST(HorizontalCoords, OceanAndIndexGrids) {
    horizontal({make_var("GRID", 129, 64)}, [](RunContext& c) { c.opt.grid.assume_atm_hgrid = false; },
               [](RunContext& ctx, auto&) {
                   EXPECT_EQ(ctx.coords.x[0].name, "X01");
                   EXPECT_EQ(ctx.coords.x[0].units, "");
                   // An index axis holds 1, 2, 3 and so on, so its last value is the count, 129,
                   // and it has no units.
                   EXPECT_EQ(ctx.coords.x[0].val->back(), 129.0);
                   EXPECT_EQ(ctx.coords.y[0].name, "Y01");
               });
    horizontal({make_var("GRID", 193, 96)},
               [](RunContext& c) {
                   c.opt.grid.assume_atm_hgrid = false;
                   c.opt.grid.assume_ocn_hgrid = true;
               },
               [](RunContext& ctx, auto&) {
                   const Coord& x = ctx.coords.x[0];
                   EXPECT_EQ(x.name, "lon");
                   EXPECT_EQ(x.long_name, "Longitude");
                   EXPECT_EQ((*x.val)[0], -0.9375);
                   // Ocean longitudes start at -0.9375 and are 1.875 apart: -0.9375 + 191 * 1.875
                   // = 357.1875.
                   EXPECT_EQ((*x.val)[191], 357.1875);
                   // Column 193 repeats the first value itself, not that value plus 360.
                   EXPECT_EQ((*x.val)[192], -0.9375);
                   EXPECT_EQ(ctx.coords.y[0].long_name, "Latitude");
                   EXPECT_EQ((*ctx.coords.y[0].val)[0], -88.86221313);
               });
    // Neither grid is asked for here, yet 193 x 96 is still taken as the ocean grid, where 129 x
    // 64 above became indices.
    horizontal({make_var("GRID", 193, 96)}, [](RunContext& c) { c.opt.grid.assume_atm_hgrid = false; },
               [](RunContext& ctx, auto&) {
                   const Coord& x = ctx.coords.x[0];
                   EXPECT_EQ(x.name, "lon");
                   EXPECT_EQ(x.long_name, "longitude");
                   EXPECT_EQ((*x.val)[192], -0.9375);
                   EXPECT_EQ(ctx.coords.y[0].long_name, "latitude");
               });
    // Asking for the ocean grid does not force it on a smaller field: 90 x 45 falls back to
    // indices.
    horizontal({make_var("GRID", 90, 45)},
               [](RunContext& c) {
                   c.opt.grid.assume_atm_hgrid = false;
                   c.opt.grid.assume_ocn_hgrid = true;
               },
               [](RunContext& ctx, auto&) {
                   EXPECT_EQ(ctx.coords.x[0].name, "X01");
                   EXPECT_EQ(ctx.coords.x[0].val->back(), 90.0);
               });
    // An axis longer than the ocean grid continues its spacing; nothing is
    // written beyond the axis.
    horizontal({make_var("GRID", 200, 100)},
               [](RunContext& c) {
                   c.opt.grid.assume_atm_hgrid = false;
                   c.opt.grid.assume_ocn_hgrid = true;
               },
               [](RunContext& ctx, auto&) {
                   EXPECT_EQ(ctx.coords.x[0].val->size(), 200u);
                   EXPECT_DOUBLE_EQ(ctx.coords.x[0].val->back(), 357.1875 + 8 * 1.875);
               });
}

// A spacing of 360 / (n - 1), as for the 129 columns above, would divide by zero for one point.
// The expected axis is a single 0.0 in both directions.
TEST(HorizontalCoords, OnePointAxesAreFinite) {
    horizontal({make_var("GRID", 1, 1)}, [](RunContext& c) { c.opt.grid.uniform_lat = true; },
               [](RunContext& ctx, auto&) {
                   EXPECT_EQ(ctx.coords.x[0].val->front(), 0.0);
                   EXPECT_EQ(ctx.coords.y[0].val->front(), 0.0);
               });
}

// The level parameters are filled in before setup runs, so that a test can take one away again.
// The result of the run is returned for the tests in which the build ends the run, since check is
// then not reached.
template <class Setup, class Check>
test::RunResult vertical(std::vector<Variable> vars, Setup&& setup, Check&& check) {
    return test::run_with([&](RunContext& ctx) {
        ctx.params.plid = 50;
        ctx.params.coord = " ET15";
        ctx.params.icoord = char_code("ET15");
        setup(ctx);
        build_vertical_coords(ctx, vars);
        check(ctx, vars);
    });
}

// Both variables have the same three levels in a different order, so they must end up on one axis.
TEST(VerticalCoords, EtaLevels) {
    vertical({make_var("GRID", 4, 3, {1000, 850, 500}), make_var("GRID", 4, 3, {500, 1000, 850})},
             [](RunContext&) {},
             [](RunContext& ctx, std::vector<Variable>& v) {
                 ASSERT_EQ(ctx.coords.z.size(), 1u);
                 const Coord& z = ctx.coords.z[0];
                 EXPECT_EQ(z.name, "Z01");
                 EXPECT_EQ(z.ctype, "eta levels");
                 EXPECT_EQ(z.long_name, "Model Level");
                 // The eta value is the level code divided by 1000, so 850 becomes 0.85. The
                 // original codes are kept beside the values, in the same order.
                 EXPECT_EQ(*z.val, (std::vector<double>{1.0, 0.85, 0.5}));
                 EXPECT_EQ(*z.level_codes, (std::vector<int32_t>{1000, 850, 500}));
                 ASSERT_TRUE(z.a && z.b);
                 double eps = 50 / 101320.0;
                 // With eps = plid / 101320, b is ((eta - eps) / (1 - eps)) to the power 1.5, and
                 // a is (eta - b) * 101320. The two therefore satisfy a / 101320 + b = eta, and
                 // changing one expression means changing the other.
                 EXPECT_NEAR((*z.b)[2], std::pow((0.5 - eps) / (1 - eps), 1.5), 1e-15);
                 EXPECT_NEAR((*z.a)[2], (0.5 - (*z.b)[2]) * 101320.0, 1e-9);
                 EXPECT_EQ(v[1].z_id, 1);
                 EXPECT_EQ(v[1].nzdim, 3);
             });
    vertical({make_var("GRID", 4, 3, {1000, 850, 500})}, [](RunContext& c) { c.opt.levels.use_base_levs = true; },
             [](RunContext& ctx, auto&) {
                 const Coord& z = ctx.coords.z[0];
                 EXPECT_EQ(z.long_name, "Model Base Level");
                 EXPECT_EQ((*z.val)[0], 1.0);
                 // The second base level is sqrt(1.0 * 0.85), the geometric mean of the first two
                 // level values; the first stays at 1.0.
                 EXPECT_NEAR((*z.val)[1], std::sqrt(0.85), 1e-15);
             });
}

TEST(VerticalCoords, RawPressureIndexedAndDepth) {
    // Codes 1, 2, 3 stay plain numbers in ascending order instead of turning into eta values, and
    // the long name falls back to the axis name.
    vertical({make_var("GRID", 4, 3, {1, 2, 3})}, [](RunContext&) {}, [](RunContext& ctx, auto&) {
        EXPECT_EQ(ctx.coords.z[0].ctype, "raw ibuf4 levels");
        EXPECT_EQ(*ctx.coords.z[0].val, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(ctx.coords.z[0].long_name, "Z01");
    });
    vertical({make_var("GRID", 4, 3, {500, 1000, -500})}, [](RunContext& c) { c.opt.levels.use_pressure_levs = true; },
             [](RunContext& ctx, auto&) {
                 EXPECT_EQ(ctx.coords.z[0].long_name, "Pressure");
                 EXPECT_EQ(ctx.coords.z[0].units, "hPa");
                 // Pressures are sorted from high to low, and the negative code -500 comes out as
                 // 5 hPa, so sorting by the code or by its size would misplace it.
                 EXPECT_EQ(*ctx.coords.z[0].val, (std::vector<double>{1000, 500, 5}));
             });
    // The zonal record has one level code, but 17 in the sixth place of its label. That makes it a
    // field of latitude by level, with 17 levels numbered from 1.
    vertical({make_var("ZONL", 0, 32, {1}, 17)}, [](RunContext&) {},
             [](RunContext& ctx, std::vector<Variable>& v) {
                 EXPECT_EQ(v[0].zonltype, 1);
                 EXPECT_EQ(ctx.coords.z[0].ctype, "indexed levels");
                 EXPECT_EQ(ctx.coords.z[0].long_name, "Level Index");
                 EXPECT_EQ(ctx.coords.z[0].nval, 17);
                 EXPECT_EQ(ctx.coords.z[0].val->front(), 1.0);
             });
    // Codes 100 to 4000 are given in ascending order and the axis comes back deepest first: 4000 /
    // 10 = 400 m in front and 100 / 10 = 10 m at the back.
    std::vector<int> levels;
    for (int k = 1; k <= 40; ++k) levels.push_back(k * 100);
    vertical({make_var("GRID", 4, 3, levels)},
             [](RunContext& c) {
                 c.opt.grid.assume_ocn_hgrid = true;
                 c.opt.levels.use_raw_ibuf4 = true;
             },
             [](RunContext& ctx, auto&) {
                 const Coord& z = ctx.coords.z[0];
                 EXPECT_EQ(z.name, "depth");
                 EXPECT_EQ(z.long_name, "Depth");
                 EXPECT_EQ(z.units, "m");
                 EXPECT_EQ(z.val->front(), 400.0);  // codes are tenths of metres
                 EXPECT_EQ(z.val->back(), 10.0);
             });
}

// Each case spoils one parameter that vertical has just filled in. The ending matters as well as
// the message: lay = 1 gives an ordinary stop, the missing values a termination.
TEST(VerticalCoords, MissingParameters) {
    struct Case {
        std::function<void(RunContext&)> setup;
        std::string message;
        Ending ending;
    } cases[] = {
        {[](RunContext& c) { c.params.lay = 1; }, " get_level_info: lay= 1 is out of range.", Ending::stop},
        {[](RunContext& c) { c.params.lay = 7; }, " get_level_info: lay requires a value.", Ending::terminated},
        {[](RunContext& c) { c.params.plid = -1; }, " get_level_info: plid requires a value.", Ending::terminated},
        {[](RunContext& c) {
             // coord and icoord describe the same coordinate, so both are changed together;
             // blanking the text alone would leave the old code in place.
             c.params.coord = "     ";
             c.params.icoord = code_of_tail(c.params.coord);
         },
         " get_level_info: coord requires a value.", Ending::terminated},
    };
    for (const auto& c : cases) {
        auto r = vertical({make_var("GRID", 4, 3, {1000, 850, 500})}, c.setup, [](RunContext&, auto&) {});
        EXPECT_EQ(r.ending, c.ending) << c.message;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace kry
