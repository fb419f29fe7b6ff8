/*
 * Checks the edge arithmetic, axis clean-up and text rules of the CF output by calling the helpers
 * directly, with no file written. Cell edges are made as one list of n + 1 values for n cells,
 * clipped if need be, and only then paired into bounds. The layout part changes axis tables and
 * variables together, so both are checked after the call.
 */
#include "plan/cf_bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "plan/cf_layout.hpp"
#include "plan/cf_parts.hpp"
#include "transforms/gaussian.hpp"

namespace kry {
namespace {

double sind(double deg) { return std::sin(deg * std::numbers::pi / 180.0); }

TEST(CfBounds, GaussianCellsCoverTheirWeightsShareOfTheSphere) {
    for (int ny : {2, 16, 64, 160}) {
        const std::vector<double> e = gaussian_edges(ny);
        const std::vector<double> lat = gaussian_lat_axis(ny);
        const GaussianRows rows = gaussian_rows(ny / 2);
        ASSERT_EQ(e.size(), static_cast<std::size_t>(ny) + 1);
        EXPECT_EQ(e.front(), -90.0);
        EXPECT_EQ(e.back(), 90.0);
        for (std::size_t j = 0; j < lat.size(); ++j) {
            // The area of a latitude band goes with the difference of the sines of its edges, so
            // that difference must equal the row's Gaussian weight; from pole to pole both add up
            // to 2.
            EXPECT_NEAR(sind(e[j + 1]) - sind(e[j]), rows.weight[j], 1e-12) << ny << " row " << j;
            EXPECT_LT(e[j], lat[j]);
            EXPECT_GT(e[j + 1], lat[j]);
        }
        EXPECT_TRUE(are_gaussian_latitudes(lat));
    }
    EXPECT_TRUE(gaussian_edges(3).empty());  // an odd row count has no such edges
    // Two Gaussian rows lie near 35.26 degrees either side of the equator, so being symmetric is
    // not enough.
    EXPECT_FALSE(are_gaussian_latitudes(std::vector<double>{-45, 45}));
}

TEST(CfBounds, MidpointsClippedAndPairedInTheOrderWritten) {
    std::vector<double> e = midpoint_edges(std::vector<double>{-90, -30, 30, 90});
    // The outer edges go half a spacing beyond the end values: -90 - 60 / 2 = -120, past the pole
    // until clipped.
    EXPECT_EQ(e, (std::vector<double>{-120, -60, 0, 60, 120}));
    clip_edges(e, -90, 90);
    EXPECT_EQ(e, (std::vector<double>{-90, -60, 0, 60, 90}));
    EXPECT_EQ(bounds_pairs(e), (std::vector<double>{-90, -60, -60, 0, 0, 60, 60, 90}));
    EXPECT_EQ(bounds_pairs(e, true), (std::vector<double>{90, 60, 60, 0, 0, -60, -60, -90}));
    // A single value has no neighbour to give a spacing; its cell is a full turn, 10 - 180 to 10 +
    // 180.
    EXPECT_EQ(midpoint_edges(std::vector<double>{10}), (std::vector<double>{-170, 190}));
    EXPECT_TRUE(midpoint_edges(std::vector<double>{}).empty());
}

TEST(CfLayout, RepeatedColumnsAndLevellessAxes) {
    Coord x;
    x.val = std::vector<double>{0, 120, 240, 360};
    x.nval = 4;
    EXPECT_TRUE(has_cyclic_repeat(x));
    x.val = std::vector<double>{0, 90, 180, 270};
    EXPECT_FALSE(has_cyclic_repeat(x));
    const std::vector<double> rows = {1, 2, 1, 5, 6, 5};
    EXPECT_TRUE(rows_repeat_first(rows, 3));
    EXPECT_FALSE(rows_repeat_first(std::vector<double>{1, 2, 1, 5, 6, 7}, 3));

    CoordTables co;
    co.z.resize(3);
    const char* types[] = {"raw ibuf4 levels", "eta levels", "indexed levels"};
    const int counts[] = {1, 5, 1};
    for (int k = 0; k < 3; ++k) {
        co.z[static_cast<std::size_t>(k)].id = k + 1;
        co.z[static_cast<std::size_t>(k)].ctype = types[k];
        co.z[static_cast<std::size_t>(k)].nval = counts[k];
    }
    std::vector<Variable> vars(3);
    for (int k = 0; k < 3; ++k) {
        vars[static_cast<std::size_t>(k)].z_id = k + 1;
        vars[static_cast<std::size_t>(k)].nzdim = counts[k];
    }
    // Both one-value axes go and the ids close up: the eta axis moves from 2 to 1, and vars[1]
    // must follow it or it would point at no axis.
    drop_levelless_axes(co, vars);
    ASSERT_EQ(co.z.size(), 1u);
    EXPECT_EQ(co.z[0].id, 1);
    EXPECT_EQ(vars[0].z_id, 0);
    EXPECT_EQ(vars[0].nzdim, 0);
    EXPECT_EQ(vars[1].z_id, 1);
    EXPECT_EQ(vars[2].z_id, 0);
}

TEST(CfOutput, UnitsHistoryAndCommandTexts) {
    EXPECT_EQ(cf_units_text(""), "1");
    EXPECT_EQ(cf_units_text(" mb "), "hPa");
    EXPECT_EQ(cf_units_text("1/sec"), "s-1");
    EXPECT_EQ(cf_units_text("W/m2"), "W/m2");
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 126 and 0 give 2026-01.
    t.tm_year = 126;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    EXPECT_EQ(cf_history_text(t, "kry2nc -CF x.kry"), "2026-01-02T03:04:05Z: kry2nc -CF x.kry");
}

}  // namespace
}  // namespace kry
