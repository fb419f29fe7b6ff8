#include "ocean/ocean_grid.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "krynd_builder.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

// A grid description of nx = 4 tracer columns and ny = 3 rows: each field
// has nx + 1 columns, row j starting at j * (nx + 1). Latitudes come from
// the first column of " LAT" and "LATH", longitudes from the first row of
// " LON" and "LONH".
constexpr int nx = 4, ny = 3, row = nx + 1;

double lat_at(int i, int j) { return -60.0 + 40.0 * j + 0.01 * i; }
double lath_at(int i, int j) { return -40.0 + 40.0 * j + 0.01 * i; }
double lon_at(int i, int j) { return 45.0 + 90.0 * i + 0.5 * j; }
double lonh_at(int i, int j) { return 90.0 + 90.0 * i + 0.5 * j; }

void write_grid_file(const std::string& path, int lat_ilg = row) {
    test::KryndBuilder b(path);
    auto add = [&](const char* name, double (*f)(int, int), int ilg) {
        b.field("GRID", 0, name, 0, ilg, ny, 1, [&](std::size_t k) {
            return f(static_cast<int>(k % static_cast<std::size_t>(ilg)), static_cast<int>(k / static_cast<std::size_t>(ilg)));
        });
    };
    add(" LAT", lat_at, row);
    add("LATH", lath_at, lat_ilg);
    add(" LON", lon_at, row);
    add("LONH", lonh_at, row);
}

TEST(OceanGridFile, AxesAndEdgesFromTheDescriptionFields) {
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    write_grid_file("OCN_GRID");
    OceanGrid g;
    auto r = test::run_with([&](RunContext& ctx) { setup_ocean_grid(ctx.out, g, 0); });
    ASSERT_EQ(r.ending, Ending::normal) << r.out;
    EXPECT_EQ(g.nlon_o, nx);
    EXPECT_EQ(g.nlat_o, ny);
    EXPECT_EQ(g.lat_o, (std::vector<double>{lat_at(0, 0), lat_at(0, 1), lat_at(0, 2)}));
    EXPECT_EQ(g.bnds_lat_o, (std::vector<double>{-90.0, lath_at(0, 0), lath_at(0, 1), lath_at(0, 2)}));
    EXPECT_EQ(g.lon_o, (std::vector<double>{lon_at(0, 0), lon_at(1, 0), lon_at(2, 0), lon_at(3, 0)}));
    // The western edge of the first column is the last eastern edge a turn back.
    EXPECT_EQ(g.bnds_lon_o, (std::vector<double>{lonh_at(3, 0) - 360.0, lonh_at(0, 0), lonh_at(1, 0), lonh_at(2, 0),
                                                 lonh_at(3, 0)}));
}

TEST(OceanGridFile, FieldOfAnotherSizeIsRefused) {
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    write_grid_file("OCN_GRID", row + 1);
    OceanGrid g;
    auto r = test::run_with([&](RunContext& ctx) { setup_ocean_grid(ctx.out, g, 0); });
    EXPECT_EQ(r.ending, Ending::terminated);
    EXPECT_NE(r.out.find(" read_ocn_coords: field LATH has size 6 3 but the grid needs 5 3"), std::string::npos) << r.out;
}

// A " LAT" label of no values may claim any column count, down to the
// smallest 32-bit ILG, whose nx = ILG - 1 exists only in 64 bits. Both
// routines that take nx from it refuse it with the sizes as the label gives them.
TEST(OceanGridFile, SmallestColumnCountIsRefusedByBothReaders) {
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    const int ilg = std::numeric_limits<int32_t>::min();
    {
        test::KryndBuilder b("OCN_GRID");
        b.field("GRID", 0, " LAT", 0, ilg, 0, 1, [](std::size_t) { return 0.0; });
    }
    OceanGrid g;
    auto setup = test::run_with([&](RunContext& ctx) { setup_ocean_grid(ctx.out, g, 0); });
    EXPECT_EQ(setup.ending, Ending::terminated);
    EXPECT_NE(setup.out.find(" set_ocn_grid_size: invalid ocean grid size nx,ny: -2147483649 0"), std::string::npos)
        << setup.out;
    EXPECT_NE(setup.out.find(termination_banner("SET_OCN_GRID_SIZE", -2)), std::string::npos) << setup.out;

    std::vector<double> lat, lon, lat_bnds(1), lon_bnds(1);
    auto read = test::run_with([&](RunContext& ctx) {
        RecordReader iu("OCN_GRID");
        read_ocn_coords(ctx.out, iu, lat, lon, lat_bnds, lon_bnds);
    });
    EXPECT_EQ(read.ending, Ending::terminated);
    EXPECT_NE(read.out.find(" data description nx,ny: -2147483649 0"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find(termination_banner("READ_OCN_COORDS", -7)), std::string::npos) << read.out;
}

TEST(OceanGridFile, BuiltInGridWithoutAFile) {
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    OceanGrid g;
    auto r = test::run_with([&](RunContext& ctx) { setup_ocean_grid(ctx.out, g, 0); });
    ASSERT_EQ(r.ending, Ending::normal);
    EXPECT_EQ(g.nlon_o, 192);
    EXPECT_EQ(g.nlat_o, 96);
    EXPECT_DOUBLE_EQ(g.lon_o.front(), -0.9375);
    EXPECT_DOUBLE_EQ(g.lat_o[48], 0.9279485345);
    EXPECT_TRUE(g.bnds_lat_o.empty());
}

}  // namespace
}  // namespace kry
