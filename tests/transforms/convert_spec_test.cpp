// The spectral conversion stage: variables, winds and coordinates.
#include "transforms/convert_spec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include <fmt/format.h>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "spectral_files.hpp"
#include "test_support.hpp"
#include "transforms/gaussian.hpp"
#include "transforms/truncation.hpp"

namespace kry {
namespace {

using test::Field;
using test::lines_of;
using test::spec_label;

// Runs the spectral conversion on small made-up scratch files and checks the variable list,
// coordinate tables, output files and printed lines it leaves. Each test appends variables with
// add(), sets options, calls run() and then inspects vars and coords, which carry over into a
// further run unless the test clears them. The inputs have known answers: one vorticity
// coefficient gives solid-body rotation, and one (0,0) coefficient gives a constant field. This
// rate sets the strength of that vorticity and, times the earth radius used below, the expected
// wind of about 464.6 m/s at the equator.
constexpr double omega = 7.292e-5;

class ConvertSpec : public ::testing::Test {
protected:
    // Declared before cd so that it outlives it: members are destroyed in reverse order, and the
    // working directory is restored before the temporary one is removed.
    test::TempDir dir;
    test::ChangeDir cd{dir.path()};
    std::vector<Variable> vars;
    CoordTables coords;  // tables as the scan left them
    RunOptions opt;

    // Appends a spectral variable with its scratch file: two steps of one
    // level, solid-body rotation for vorticity names, else (0,0) = 1.
    void add(std::string_view name, int lrlmt) {
        // Code 8082 is triangular with lr = lm = 8, so la = 8 * 9 / 2 = 36 complex coefficients.
        const SpecLayout lay = spectral_layout(lrlmt).value();
        // The number follows the position in vars, so after vars.clear() the names start again at
        // KRY2NC_0001 and a later case uses the same file names as the one before.
        const int number = static_cast<int>(vars.size()) + 1;
        Variable v;
        v.kind = RecordKind::spectral;
        v.name = std::string(name);
        v.nc_name = std::string(trim(name));
        v.vid = v.nc_name;
        v.file_name = fmt::format("KRY2NC_{:04d}", number);
        v.nxdim = lay.la;
        v.nydim = 1;
        v.khem = lrlmt;
        v.pack = 1;
        v.t_id = 1;
        std::vector<Field> f;
        for (int step : {0, 6}) {
            // Coefficients are stored as real and imaginary pairs, hence two doubles for each of
            // the la entries.
            std::vector<double> c(2 * static_cast<std::size_t>(lay.la), 0.0);
            // Names are compared without their blanks, so "P   " and "   P" would get the same
            // coefficients.
            const std::string_view t = trim(name);
            if (t == "VORT" || t == "P")
                c[2] = 2.0 * omega / std::sqrt(1.5);  // zeta = 2 omega sin(lat)
            else if (t != "DIV" && t != "C")
                c[0] = 1.0;
            // The same label goes into the scratch file and into v.labels; a test that edits
            // v.labels afterwards changes only the copy in memory.
            f.push_back({spec_label(name, step, 1, lay.la, lrlmt), c});
            v.labels.push_back(f.back().label);
        }
        v.nrec = 2;
        test::write_fields(v.file_name, f);
        vars.push_back(v);
    }

    // Hands the stage copies of coords and opt but vars itself. If the stage ends the run by
    // throwing RunEnd, the copy back is skipped and coords keeps its earlier value, while changes
    // already made to vars remain.
    test::RunResult run() {
        return test::run_with([&](RunContext& ctx) {
            ctx.coords = coords;
            ctx.opt = opt;
            convert_spec(ctx, vars);
            coords = ctx.coords;
        });
    }

    // Keeps the blanks of each name and adds the record kind, so one comparison checks order,
    // justification and whether a variable was converted.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const Variable& v : vars) n.push_back(v.name + "/" + kind_name(v.kind));
        return n;
    }
};

// Makes a table entry that matters only for its size: the values are all zero and the id is left
// for the caller to set.
Coord coord_of(std::string name, int nval) {
    Coord c;
    c.name = c.nc_name = c.long_name = std::move(name);
    c.nval = nval;
    c.val = std::vector<double>(static_cast<std::size_t>(nval), 0.0);
    return c;
}

// With the default options U takes the place of VORT and V that of DIV, so three variables go in
// and three come out.
TEST_F(ConvertSpec, VorticityAndDivergenceBecomeWindsInTheirPlaces) {
    add("VORT", 8082);
    add(" DIV", 8082);
    add("   T", 8082);
    opt.run.verbose = 1;
    auto r = run();
    EXPECT_EQ(r.ending, Ending::normal);
    // The winds are reported first because they are made from the spectral pair before the fields
    // are put on the grid.
    EXPECT_EQ(r.out,
              " Converted spectral vorticity and divergence to U and V winds on the grid\n"
              " Transformed spectral VORT onto the grid\n"
              " Transformed spectral  DIV onto the grid\n"
              " Transformed spectral    T onto the grid\n");
    ASSERT_EQ(names(), (std::vector<std::string>{"   U/GRID", "   V/GRID", "   T/GRID"}));

    const Variable& u = vars[0];
    EXPECT_EQ(u.nc_name, "U");
    EXPECT_EQ(u.long_name, "Zonal velocity");
    EXPECT_EQ(u.units, "m s-1");
    // The name records the path of the data: _u is added to the vorticity's file name for the
    // spectral wind, then _gg for the field on the grid.
    EXPECT_EQ(u.file_name, "KRY2NC_0001_u_gg");
    EXPECT_EQ(u.t_id, 1);
    EXPECT_EQ(vars[1].nc_name, "V");
    EXPECT_EQ(vars[1].long_name, "Meridional velocity");
    EXPECT_EQ(vars[1].file_name, "KRY2NC_0002_v_gg");
    EXPECT_EQ(vars[2].file_name, "KRY2NC_0003_gg");
    for (const Variable& v : vars) {
        // Eight rows go with 2 * 8 = 16 longitudes, plus a 17th that repeats the first meridian.
        EXPECT_EQ(v.nxdim, 17);
        EXPECT_EQ(v.nydim, 8);
        // The truncation code 8082 has to give way to 0, because the variable now holds a grid.
        EXPECT_EQ(v.khem, 0);
        EXPECT_EQ(v.x_id, 1);
        EXPECT_EQ(v.y_id, 1);
    }
    // The converted vorticity and divergence stay on disk.
    EXPECT_TRUE(std::filesystem::exists("KRY2NC_0001_gg"));
    EXPECT_TRUE(std::filesystem::exists("KRY2NC_0002_gg"));

    ASSERT_EQ(coords.x.size(), 1u);
    ASSERT_EQ(coords.y.size(), 1u);
    const Coord& lon = coords.x[0];
    EXPECT_EQ(lon.id, 1);
    EXPECT_EQ(lon.name, "lon");
    EXPECT_EQ(lon.nc_name, "lon");
    EXPECT_EQ(lon.long_name, "longitude");
    EXPECT_EQ(lon.units, "degrees_east");
    ASSERT_EQ(lon.nval, 17);
    // The step is 360 / 16 = 22.5 degrees, so the last of the 17 values is 360 and not 337.5.
    for (int i = 0; i < 17; ++i) EXPECT_DOUBLE_EQ((*lon.val)[i], 22.5 * i);
    const Coord& lat = coords.y[0];
    EXPECT_EQ(lat.name, "lat");
    EXPECT_EQ(lat.long_name, "latitude");
    EXPECT_EQ(lat.units, "degrees_north");
    EXPECT_EQ(*lat.val, gaussian_lat_axis(8));

    // Solid-body rotation: u = omega a cos(lat) in m/s, v = 0.
    const auto uf = test::read_fields("KRY2NC_0001_u_gg"), vf = test::read_fields("KRY2NC_0002_v_gg");
    ASSERT_EQ(uf.size(), 2u);
    ASSERT_EQ(vf.size(), 2u);
    // The second record must keep its own step, 6, while the kind, name, sizes and truncation
    // field change to those of a wind grid.
    EXPECT_EQ(uf[1].label, (Label{kind_grid, 6, char_code("   U"), 1, 17, 8, 0, 1}));
    const double a = 6371000.0;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 17; ++i) {
            // The row nearest the equator, at about 10.57 degrees, should have 464.57 * cos(10.57)
            // = about 456.7 m/s.
            const double want = omega * a * std::cos((*lat.val)[j] * std::numbers::pi / 180.0);
            EXPECT_NEAR(uf[0].values[j * 17 + i], want, 1e-6) << j << " " << i;
            EXPECT_NEAR(vf[0].values[j * 17 + i], 0.0, 1e-6) << j << " " << i;
        }
    const auto tf = test::read_fields("KRY2NC_0003_gg");
    // The (0,0) function is the constant sqrt(1/2), so a coefficient of 1 gives about 0.7071
    // everywhere.
    for (double x : tf[0].values) EXPECT_NEAR(x, std::sqrt(0.5), 1e-14);
}

// A wind takes the place of the field it replaces; when that field is kept, the wind goes after
// the existing variables. With add_uv off, the keep flags make no difference and both fields stay,
// as the last case shows.
TEST_F(ConvertSpec, KeptVorticityAndDivergenceAndWindPlacement) {
    struct Case {
        bool keep_vort, keep_div, add_uv;
        std::vector<std::string> names;
    } cases[] = {
        {true, true, true, {"VORT/GRID", " DIV/GRID", "   U/GRID", "   V/GRID"}},
        {true, false, true, {"VORT/GRID", "   V/GRID", "   U/GRID"}},
        {false, true, true, {"   U/GRID", " DIV/GRID", "   V/GRID"}},
        {false, false, false, {"VORT/GRID", " DIV/GRID"}},
    };
    for (const Case& c : cases) {
        vars.clear();
        coords = {};
        add("VORT", 8082);
        add(" DIV", 8082);
        opt.transforms.keep_vort = c.keep_vort;
        opt.transforms.keep_div = c.keep_div;
        opt.transforms.add_uv = c.add_uv;
        auto r = run();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(names(), c.names);
        for (const Variable& v : vars) {
            EXPECT_EQ(v.x_id, 1) << v.name;
            EXPECT_EQ(v.y_id, 1) << v.name;
        }
        EXPECT_EQ(coords.x.size(), 1u);
        // This file holds the spectral U, which exists only when winds are asked for.
        EXPECT_EQ(std::filesystem::exists("KRY2NC_0001_u"), c.add_uv);
        // Without this the last case, which makes no winds, would find the file left by the case
        // before it.
        std::filesystem::remove("KRY2NC_0001_u");
    }
}

TEST_F(ConvertSpec, PairingByNameWhicheverComesFirst) {
    // Divergence first: the pair is still made; U takes the vorticity's
    // place. A left-justified "P   " is a P, and finds its "   C".
    add(" DIV", 8082);
    add("VORT", 8082);
    add("P   ", 8082);
    add("   C", 8082);
    auto r = run();
    EXPECT_EQ(r.out, "");
    // Only one pair per run: P and C stay spectral.
    EXPECT_EQ(names(), (std::vector<std::string>{"   V/GRID", "   U/GRID", "P   /SPEC", "   C/SPEC"}));
    // The vorticity was added second, so its file is number 2 and U carries that number although V
    // stands first in the list.
    EXPECT_EQ(vars[1].file_name, "KRY2NC_0002_u_gg");
    EXPECT_EQ(vars[0].file_name, "KRY2NC_0001_v_gg");

    // Dropping the finished winds leaves P and C as the only pair, still with their spectral files
    // 3 and 4, so a second run can turn them into winds.
    vars.erase(vars.begin(), vars.begin() + 2);
    coords = {};
    r = run();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names(), (std::vector<std::string>{"   U/GRID", "   V/GRID"}));
}

// The message names the partner that was not found. The variable that is present stays spectral
// instead of being converted alone, and the variables after it are still converted.
TEST_F(ConvertSpec, AMissingPartnerLeavesTheVariableSpectral) {
    struct Case {
        std::string name;
        std::string message;
    } cases[] = {
        {"VORT", " Divergence not specified or not available. "},
        {" DIV", " Vorticity not specified or not available. "},
    };
    for (const Case& c : cases) {
        vars.clear();
        add(c.name, 8082);
        add("   T", 8082);
        auto r = run();
        EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{c.message, " U and V will not be generated."}));
        EXPECT_EQ(names(), (std::vector<std::string>{c.name + "/SPEC", "   T/GRID"}));
        // An id of 0 means that no X coordinate was assigned.
        EXPECT_EQ(vars[0].x_id, 0);
    }
    // A partner whose scratch file is gone.
    vars.clear();
    add("VORT", 8082);
    add(" DIV", 8082);
    // DIV is still in the list, so the pair is found and only reading it fails. The first message
    // therefore ends with the file name; the one given when DIV's own turn comes has none.
    std::filesystem::remove("KRY2NC_0002");
    auto r = run();
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{" Divergence not specified or not available. KRY2NC_0002",
                                                         " U and V will not be generated.",
                                                         " Vorticity not specified or not available. ",
                                                         " U and V will not be generated."}));
}

// The first grid added to empty tables is named lon and lat. A second size is named after its
// position, X02 and Y02, and has no units.
TEST_F(ConvertSpec, NewCoordinatesPerTruncationUpToTwo) {
    add("   T", 8082);
    add("  TB", 10102);
    add("  T2", 8082);
    auto r = run();
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(coords.x.size(), 2u);
    ASSERT_EQ(coords.y.size(), 2u);
    EXPECT_EQ(coords.x[1].name, "X02");
    EXPECT_EQ(coords.x[1].nc_name, "X02");
    EXPECT_EQ(coords.x[1].long_name, "X02");
    EXPECT_EQ(coords.x[1].units, "");
    EXPECT_EQ(coords.x[1].id, 2);
    // Code 10102 gives 10 rows, so 2 * 10 + 1 = 21 longitudes.
    EXPECT_EQ(coords.x[1].nval, 21);
    EXPECT_EQ(coords.y[1].name, "Y02");
    EXPECT_EQ(coords.y[1].nval, 10);
    EXPECT_EQ(vars[1].x_id, 2);
    EXPECT_EQ(vars[1].y_id, 2);
    EXPECT_EQ(vars[2].x_id, 1);  // shares the first truncation's

    // A third truncation.
    vars.clear();
    coords = {};
    add("   T", 8082);
    add("  TB", 10102);
    add("  TC", 12122);
    r = run();
    // Sizes 17 and 21 fill the two allowed additions, so the 12-row grid would be the third and
    // stops the run.
    EXPECT_EQ(r.ending, Ending::stop);
    EXPECT_EQ(r.status, status_error_stop);
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{" convert_spec: nxcadd is out of range.",
                                                         "   nxcadd= 3  nxcadd_max= 2"}));
}

TEST_F(ConvertSpec, ScanCoordinatesAreReusedBySize) {
    // Sizes 17 and 8 exist (the last of each size is taken); 21 and 10 do
    // not, so the new entries continue the tables.
    coords.x = {coord_of("lon", 17), coord_of("X02", 129), coord_of("X03", 17)};
    coords.y = {coord_of("lat", 8)};
    // Ids count from 1 in table order, and they are what a reused coordinate hands to a variable.
    for (std::size_t k = 0; k < coords.x.size(); ++k) coords.x[k].id = static_cast<int>(k) + 1;
    coords.y[0].id = 1;
    add("   T", 8082);
    add("  TB", 10102);
    auto r = run();
    EXPECT_EQ(r.out, "");
    // Entries 1 and 3 both have 17 values, and the later one wins.
    EXPECT_EQ(vars[0].x_id, 3);
    EXPECT_EQ(vars[0].y_id, 1);
    // X and Y are numbered separately: the 21 longitudes become X04 after three entries, the 10
    // latitudes Y02 after one. The number counts table positions, not additions.
    EXPECT_EQ(vars[1].x_id, 4);
    EXPECT_EQ(vars[1].y_id, 2);
    ASSERT_EQ(coords.x.size(), 4u);
    EXPECT_EQ(coords.x[3].name, "X04");
    EXPECT_EQ(coords.y[1].name, "Y02");
    EXPECT_EQ(coords.y[1].long_name, "Y02");
    EXPECT_EQ(coords.y[1].units, "");
}

TEST_F(ConvertSpec, NewCoordinateListingsAndLongitudeOptions) {
    add("   T", 8082);
    opt.run.verbose = 4;
    auto r = run();
    // The listing puts ten values on a line, so the 17 longitudes break after 202.5.
    const std::vector<std::string> want = {
        " Transformed spectral    T onto the grid",
        " Added additional X coordinate for variable    T",
        " offset_lon= F  overlap_lon= T",
        " New X coordinate values:",
        "   nxcoord= 1  nval= 17",
        "  0.0000E+00  0.2250E+02  0.4500E+02  0.6750E+02  0.9000E+02  0.1125E+03  0.1350E+03  0.1575E+03"
        "  0.1800E+03  0.2025E+03",
        "  0.2250E+03  0.2475E+03  0.2700E+03  0.2925E+03  0.3150E+03  0.3375E+03  0.3600E+03",
        " Added additional Y coordinate for variable    T",
        " New Y coordinate values:",
        "   nycoord= 1  nval= 8",
        " -0.7380E+02 -0.5281E+02 -0.3170E+02 -0.1057E+02  0.1057E+02  0.3170E+02  0.5281E+02  0.7380E+02",
    };
    EXPECT_EQ(lines_of(r.out), want);

    struct Case {
        bool offset, overlap;
        double first, step;
    } cases[] = {{false, false, 0.0, 360.0 / 17}, {true, true, 11.25, 22.5}, {true, false, 180.0 / 17, 360.0 / 17}};
    // The count stays 17 whatever the options. With overlap the step is 360 / 16 = 22.5, without
    // it 360 / 17 = about 21.18, and the offset moves the start by half a step, to 11.25 or about
    // 10.59.
    for (const Case& c : cases) {
        vars.clear();
        coords = {};
        add("   T", 8082);
        opt.run.verbose = 0;
        opt.grid.offset_lon = c.offset;
        opt.grid.overlap_lon = c.overlap;
        run();
        ASSERT_EQ(coords.x.size(), 1u);
        for (int i = 0; i < 17; ++i) EXPECT_NEAR((*coords.x[0].val)[i], c.first + i * c.step, 1e-12);
    }
}

TEST_F(ConvertSpec, AFirstLabelWithoutGridRowsIsRefused) {
    add("   T", 8082);
    // Only the label changes; the variable's khem still says 8082. The refusal shows that the
    // first label's code decides.
    vars[0].labels[0][L_KHEM] = 5;  // an old-style code: lr would be 0
    add("  TB", 8082);
    auto r = run();
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{" convert_spec: *** WARNING *** spectral    T is not converted: truncation "
                                        "code 5 of its first label gives no grid rows."}));
    EXPECT_EQ(names(), (std::vector<std::string>{"   T/SPEC", "  TB/GRID"}));
}

// 44 = 4 * 11 has the factor 11, which the FFT refuses. The quadratic grid has 32 rows and 64
// longitudes, and 45 rows go with 90 = 2 * 3 * 3 * 5.
TEST_F(ConvertSpec, ChosenGridCarriesFieldsAndWinds) {
    // T21 (lr 22, whose default 44 longitudes the FFT cannot take): its
    // quadratic grid, and 45 rows, an odd count with the equator.
    struct Case {
        SpectralGridChoice choice;
        int rows;
    } cases[] = {{{SpectralGridChoice::Kind::quadratic, 0}, 32}, {{SpectralGridChoice::Kind::rows, 45}, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        vars.clear();
        coords = {};
        add("VORT", 22222);
        add(" DIV", 22222);
        add("   T", 22222);
        opt.transforms.spec_grid = c.choice;
        auto r = run();
        EXPECT_EQ(r.ending, Ending::normal) << r.out;
        ASSERT_EQ(names(), (std::vector<std::string>{"   U/GRID", "   V/GRID", "   T/GRID"}));
        // 65 or 91 values, counting the repeated meridian at 360.
        const int nlon = 2 * c.rows + 1;
        for (const Variable& v : vars) {
            EXPECT_EQ(v.nxdim, nlon);
            EXPECT_EQ(v.nydim, c.rows);
            EXPECT_EQ(v.x_id, 1);
            EXPECT_EQ(v.y_id, 1);
        }
        ASSERT_EQ(coords.x.size(), 1u);
        ASSERT_EQ(coords.x[0].nval, nlon);
        EXPECT_DOUBLE_EQ((*coords.x[0].val)[nlon - 1], 360.0);
        ASSERT_EQ(coords.y.size(), 1u);
        const std::vector<double> lat = gaussian_lat_axis(c.rows);
        EXPECT_EQ(*coords.y[0].val, lat);

        const auto uf = test::read_fields("KRY2NC_0001_u_gg");
        ASSERT_EQ(uf.size(), 2u);
        EXPECT_EQ(uf[0].label, (Label{kind_grid, 0, char_code("   U"), 1, nlon, c.rows, 0, 1}));
        const double a = 6371000.0;
        // One column is enough because solid-body rotation does not vary with longitude. With 45
        // rows, row 22 lies on the equator and has the full 464.57 m/s.
        for (int j = 0; j < c.rows; ++j)
            EXPECT_NEAR(uf[0].values[static_cast<std::size_t>(j * nlon + 7)],
                        omega * a * std::cos(lat[static_cast<std::size_t>(j)] * std::numbers::pi / 180.0), 1e-6);
        const auto tf = test::read_fields("KRY2NC_0003_gg");
        for (double x : tf[0].values) EXPECT_NEAR(x, std::sqrt(0.5), 1e-13);
    }
}

TEST_F(ConvertSpec, GivenRowsTooFewForATruncationStopBeforeAnything) {
    add("   T", 8082);   // T7: 8 rows do
    add("  TB", 20202);  // T19: needs 20
    opt.transforms.spec_grid = {SpectralGridChoice::Kind::rows, 16};
    auto r = run();
    EXPECT_EQ(r.ending, Ending::stop);
    EXPECT_EQ(r.status, status_error_stop);
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{" convert_spec: -spec_grid=16 is refused: spectral TB "
                                                         "(truncation code 20202, degrees up to 19) needs at least "
                                                         "20 rows"}));
    // T alone would fit on 16 rows, yet it stays spectral too: the rows are checked for every
    // variable before the first is converted.
    EXPECT_EQ(names(), (std::vector<std::string>{"   T/SPEC", "  TB/SPEC"}));
    EXPECT_FALSE(std::filesystem::exists("KRY2NC_0001_gg"));
    // The fewest rows that hold it are enough.
    opt.transforms.spec_grid.rows = 20;
    // The refused run left vars and the scratch files as they were, so the same setup can run
    // again with 20 rows.
    EXPECT_EQ(run().ending, Ending::normal);
    EXPECT_EQ(names(), (std::vector<std::string>{"   T/GRID", "  TB/GRID"}));
}

}  // namespace
}  // namespace kry
