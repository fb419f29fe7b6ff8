/*
 * Checks the interpolation of record files from hybrid model levels to pressure levels, first as a
 * plain file-to-file operation and then as a stage working on a table of variables and axes. The
 * helpers write small synthetic files into a temporary directory, the code under test reads them
 * by relative name, and the tests read the output back and compare labels and values. Expected
 * values come from an independent reference that computes level pressures and brackets without
 * calling the tested code. Bad input is judged by the ending, the status and the printed lines,
 * with one worker and with several.
 */
#include "transforms/pressure_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/termination.hpp"
#include "recio/record_io.hpp"
#include "test_support.hpp"
#include "transforms/spectral_files.hpp"

namespace kry {
namespace {

using test::lines_of;

using test::Field;
using test::read_fields;
using test::write_fields;

// A small column set: four points, eight model levels from near the lid to
// near the ground. The top code is negative (9.99, eta 0.00999), which marks
// the variable as being on model levels.
const std::vector<int32_t> ml_codes = {-999, 100, 300, 500, 700, 850, 950, 995};
const std::vector<double> ml_eta = {0.00999, 0.1, 0.3, 0.5, 0.7, 0.85, 0.95, 0.995};
// Surface pressures (hPa): sea level, low ground (1000 hPa lies below the
// lowest level), a plateau and a mountain.
const std::vector<double> ps_hpa = {1013.0, 980.0, 700.0, 540.0};
// Must increase strictly, because the interpolation ends with code -2 on equal or decreasing
// targets. Tests also rely on positions: index 0 is 10 hPa, index 11 is 500 hPa and index 16 is
// 1000 hPa.
const std::vector<int> levp17 = {10, 20, 30, 50, 70, 100, 150, 200, 250, 300, 400, 500, 600, 700, 850, 925, 1000};
constexpr int la = 4;
// In Pa, unlike the surface pressures and targets, which are in hPa; hybrid() divides it by a
// reference pressure in Pa.
constexpr double plid = 50.0;

// Varies with level, point and step, so that a mix-up of any of them shows. The quadratic term
// gives each layer its own slope, so a wrong bracket shows too. Level 3, point 2, step 6 gives 200
// + 39 + 12 - 2.7 + 0.06 = 248.36; another step moves a value by at least 0.06 here, far above the
// tolerances used.
double value_at(int k, int i, int step) { return 200.0 + 13.0 * k + 2.0 * i * k - 0.3 * k * k + 0.01 * step; }

// The defaults describe the usual field of la points at packing density 1. Tests pass ilg to build
// a mismatched grid and set the packing word to make stored values lossy.
Label grid_label(std::string_view name, int32_t step, int32_t level, int32_t ilg = la, int32_t pack = 1) {
    return {kind_grid, step, char_code(name), level, ilg, 1, 0, pack};
}

// Steps form the outer loop and levels the inner one, so level k of the n-th step (from 0) is
// field 8n + k. The levels of one step must stay together, as they make up one set.
std::vector<Field> model_level_fields(std::string_view name, const std::vector<int32_t>& steps) {
    std::vector<Field> v;
    for (int32_t s : steps)
        for (std::size_t k = 0; k < ml_codes.size(); ++k) {
            Field f{grid_label(name, s, ml_codes[k]), {}};
            for (int i = 0; i < la; ++i) f.values.push_back(value_at(static_cast<int>(k), i, s));
            v.push_back(f);
        }
    return v;
}

// Gives each step the same values, at level code 1. That code matters for LNSP: the same field at
// level 0 is not found and ends the run with -7.
std::vector<Field> surface_fields(std::string_view name, const std::vector<int32_t>& steps,
                                  const std::vector<double>& values) {
    std::vector<Field> v;
    for (int32_t s : steps) v.push_back({grid_label(name, s, 1), values});
    return v;
}

// Takes the logarithm of the numbers as given, so LNSP made from ps_hpa is the log of hPa, not of
// Pa: 1013 becomes ln 1013, about 6.92. Inputs must be positive.
std::vector<double> logs(const std::vector<double>& v) {
    std::vector<double> r;
    for (double x : v) r.push_back(std::log(x));
    return r;
}

// Hybrid coefficients as the model defines them, for the reference.
struct Hybrid {
    // Level pressure is a + b * ps, with a and ps in Pa and b without unit.
    double a, b;
};
// x runs from 0 at the lid (eta = eps) to 1 at eta = 1, and the coordinates differ only in the
// power of x used for b: 1, 2, 1.5 or 1.6. The etas used here all exceed eps, about 0.0005, so the
// root and the logarithm are defined. Names must match with their leading blank; an unmatched name
// is treated as ET16.
Hybrid hybrid(std::string_view coord, double eta) {
    const double p0 = 101320.0, eps = plid / p0;
    const double x = (eta - eps) / (1.0 - eps);
    double b;
    if (coord == " SIG") return {0.0, eta};
    if (coord == "ET10") b = x;
    else if (coord == " ETA") b = x * x;
    else if (coord == "ET15") b = x * std::sqrt(x);
    else b = std::exp(1.6 * std::log(x));  // ET16
    // This choice of a makes the pressure eta * p0 whenever ps equals p0. For ET15 at eta 0.5, b
    // is about 0.3533 and a about 14864 Pa, so over a surface pressure of 54000 Pa the level lies
    // near 33942 Pa.
    return {(eta - b) * p0, b};
}

// Linear in ln p between the two model levels around the target, found by a
// full scan; the end values beyond the column.
double reference(std::string_view coord, const std::vector<double>& col, double ps_pa, double target_pa) {
    // Log pressures must increase with the level index, which the scan below depends on. Both
    // pressures passed in are in Pa, so callers multiply hPa by 100.
    std::vector<double> lp;
    for (double eta : ml_eta) {
        const Hybrid h = hybrid(coord, eta);
        lp.push_back(std::log(h.a + h.b * ps_pa));
    }
    const double x = std::log(target_pa);
    const std::size_t n = lp.size();
    if (x <= lp.front()) return col.front();
    if (x >= lp.back()) return col.back();
    // Testing the upper bound is enough: the checks above and the failed earlier passes already
    // put x beyond lp[k]. With sigma levels and ps 100000 Pa, a target of 60000 Pa falls between
    // 0.5 and 0.7 with weight ln 1.2 / ln 1.4 = 0.542; values 236.36 and 247.26 there give about
    // 242.27.
    for (std::size_t k = 0; k + 1 < n; ++k)
        if (x <= lp[k + 1]) return col[k] + (col[k + 1] - col[k]) * (x - lp[k]) / (lp[k + 1] - lp[k]);
    // Reached only if a NaN defeats the comparisons; EXPECT_NEAR then fails, so a broken reference
    // cannot pass unnoticed.
    return NAN;
}

// Supplies what a direct call of the file interpolation needs, with four workers started before
// each test body. Tests write "ml" and "lnsp", call run_eta2pl, then read "pl".
class Eta2plFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    // Must follow dir, whose path initializes it; members are destroyed in reverse order, so cd
    // goes before dir. The same holds for out, which is built on os.
    test::ChangeDir cd{dir.path()};
    std::ostringstream os;
    Out out{os};
    PackNotices notices;
    WorkPool pool;
    Eta2plFiles() { pool.start(4); }

    // Interpolates file "ml" with the LNSP file "lnsp" into "pl".
    void run_eta2pl(const std::vector<int32_t>& levp, std::string_view coord) {
        // Fresh readers on each call start at the beginning of their files, so one test can run
        // several coordinates over the same input.
        RecordReader etal("ml"), lnsp("lnsp");
        RecordWriter pl("pl");
        // With 0.0 for both of these arguments the tests expect the column's end values to
        // continue unchanged beyond its top and bottom, which is what reference() computes.
        interpolate_file_to_pressure(out, notices, pool, etal, lnsp, pl, levp, 0.0, 0.0, char_code(coord), plid);
        // Closed and checked here so that the caller can read the finished file by name. A failed
        // ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(pl.close());
    }
};

TEST_F(Eta2plFiles, MatchesLogPressureInterpolationForEveryCoordinate) {
    const std::vector<int32_t> steps = {6, 12};
    write_fields("ml", model_level_fields("   T", steps));
    write_fields("lnsp", surface_fields("LNSP", steps, logs(ps_hpa)));
    const std::vector<int32_t> levp(levp17.begin(), levp17.end());
    for (std::string_view coord : {" SIG", "ET10", " ETA", "ET15", "ET16"}) {
        SCOPED_TRACE(std::string(coord));
        run_eta2pl(levp, coord);
        const std::vector<Field> pl = read_fields("pl");
        // Checked before indexing: 2 steps times 17 targets make 34 fields, which r then walks in
        // the order step, then target.
        ASSERT_EQ(pl.size(), steps.size() * levp.size());
        std::size_t r = 0;
        for (int32_t s : steps)
            for (int32_t target : levp) {
                const Field& f = pl[r++];
                EXPECT_EQ(f.label, grid_label("   T", s, target));
                for (int i = 0; i < la; ++i) {
                    std::vector<double> col;
                    for (std::size_t k = 0; k < ml_codes.size(); ++k)
                        col.push_back(value_at(static_cast<int>(k), i, s));
                    EXPECT_NEAR(f.values[i], reference(coord, col, 100.0 * ps_hpa[i], 100.0 * target), 1e-9)
                        << "point " << i << " at " << target << " hPa";
                }
            }
        // At sea level 10 hPa lies above the top level; on the low ground, the
        // plateau and the mountain 1000 hPa lies below the lowest level.
        const std::size_t first_1000 = levp.size() - 1;
        // Only point 0 is tested at the top: with sigma its first level lies at 0.00999 * 1013 =
        // 10.12 hPa, below the 10 hPa target in height, whereas over 980 hPa it lies at 9.79 hPa
        // and the target is inside the column. Point 0 is left out at the bottom likewise, as
        // 0.995 * 1013 = 1007.9 hPa exceeds 1000.
        EXPECT_DOUBLE_EQ(pl[0].values[0], value_at(0, 0, 6));
        for (int i = 1; i < la; ++i) EXPECT_DOUBLE_EQ(pl[first_1000].values[i], value_at(7, i, 6));
    }
}

TEST_F(Eta2plFiles, TargetOnAModelLevelGivesThatLevelsValue) {
    // Sigma levels under 1000 hPa: 500, 700 and 850 hPa are model levels.
    write_fields("ml", model_level_fields("   T", {6}));
    // In a sigma column pressure is eta times the surface pressure, so 1000 hPa puts eta 0.5
    // (index 3) exactly at 500 hPa. The small tolerance allows for rounding in the logarithms.
    write_fields("lnsp", surface_fields("LNSP", {6}, std::vector<double>(la, std::log(1000.0))));
    run_eta2pl({500, 700, 850}, " SIG");
    const std::vector<Field> pl = read_fields("pl");
    ASSERT_EQ(pl.size(), 3u);
    for (int i = 0; i < la; ++i) {
        EXPECT_NEAR(pl[0].values[i], value_at(3, i, 6), 1e-11);
        EXPECT_NEAR(pl[1].values[i], value_at(4, i, 6), 1e-11);
        EXPECT_NEAR(pl[2].values[i], value_at(5, i, 6), 1e-11);
    }
}

TEST_F(Eta2plFiles, LnspIsFoundForStepsInAnyOrder) {
    // The variable's steps run backwards relative to the LNSP file.
    write_fields("ml", model_level_fields("   T", {12, 6}));
    // After step 12 has been found, the record for step 6 lies behind it in this file, so a search
    // that only reads forward would miss it. Output keeps the variable's own step order.
    write_fields("lnsp", surface_fields("LNSP", {6, 12}, logs(ps_hpa)));
    run_eta2pl({850}, "ET15");
    const std::vector<Field> pl = read_fields("pl");
    ASSERT_EQ(pl.size(), 2u);
    EXPECT_EQ(pl[0].label[L_STEP], 12);
    EXPECT_EQ(pl[1].label[L_STEP], 6);
}

TEST(Filev, LevelsOfTheFirstSetAfterTextRecords) {
    test::TempDir dir;
    const std::string path = (dir / "f").string();
    // A text record of ten words comes first and must not count as a level or become the reported
    // first label.
    std::vector<Field> fields = {{{kind_labl, 0, kind_labl, 0, 10, 1, 0, 1}, std::vector<double>(10, 0.0)}};
    for (const Field& f : model_level_fields("   T", {6, 12})) fields.push_back(f);
    write_fields(path, fields);
    std::ostringstream os;
    Out out(os);
    RecordReader r(path);
    std::vector<int32_t> levels;
    Label first{};
    // Two steps are in the file, but the scan must stop at the end of the first: 8 levels, not 16.
    first_set_levels(out, levels, first, r);
    EXPECT_EQ(levels, ml_codes);
    EXPECT_EQ(first, grid_label("   T", 6, -999));
    EXPECT_EQ(r.tell(), 0u);  // rewound
}

// ---------------------------------------------------------------- failures

struct BadInput {
    // One failing run: `write` makes the input, `levp` gives the targets, and `code` is the number
    // expected in the final banner. `write` is a function so that it runs only after the case has
    // moved into its own directory.
    const char* what;
    std::function<void()> write;  // writes "ml" and "lnsp"
    std::vector<int32_t> levp;
    int code;
    const char* message = nullptr;  // a line the run must print
};

// Valid input for one step, for cases whose fault lies in the targets or the coordinate name.
void good_files() {
    write_fields("ml", model_level_fields("   T", {6}));
    write_fields("lnsp", surface_fields("LNSP", {6}, logs(ps_hpa)));
}

// A label followed by a data record shorter than the label says: the level
// scan accepts it, reading the set does not.
void truncated_set() {
    RecordWriter w("ml");
    // The label announces four points, while the data record holds just 8 zero bytes.
    std::vector<unsigned char> lab(label_bytes), data(8, 0);
    encode_label(grid_label("   T", 6, 500), lab.data());
    ASSERT_TRUE(w.write_record(lab));
    ASSERT_TRUE(w.write_record(data));
    ASSERT_TRUE(w.close());
    write_fields("lnsp", surface_fields("LNSP", {6}, logs(ps_hpa)));
}

// Returns n consecutive levels, so 101 of them are strictly increasing and exceed the limit of 100
// without breaking the ordering rule: levels_from(-100, 101) runs from -100 to 0.
std::vector<int32_t> levels_from(int first, int n) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(first + i);
    return v;
}

TEST(Eta2plFailures, BadInputEndsTheRunWithItsCode) {
    const std::vector<int32_t> levp = {100, 500, 1000};
    // Each case breaks one requirement, and its code tells which check must have ended the run.
    // Where two checks could fail, the code also fixes their order.
    const std::vector<BadInput> cases = {
        {"more than 100 target levels", good_files, levels_from(1, 101), -1},
        {"decreasing target levels", good_files, {1000, 500, 100}, -2},
        {"equal target levels", good_files, {500, 500}, -2},
        {"no levels in the file",
         [] {
             write_fields("ml", {});
             write_fields("lnsp", surface_fields("LNSP", {6}, logs(ps_hpa)));
         },
         levp, -3},
        {"more than 100 model levels",
         [] {
             std::vector<Field> f;
             for (int32_t l : levels_from(-100, 101)) f.push_back({grid_label("   T", 6, l), {1, 2, 3, 4}});
             write_fields("ml", f);
             write_fields("lnsp", surface_fields("LNSP", {6}, logs(ps_hpa)));
         },
         levp, -3},
        {"work area too small",
         [] {
             // 103963 points * (3 levels + 1) is below the limit, * (17 + 1) above.
             const int32_t n = 103963;
             // With the 17 targets the product is 103963 * 18 = 1871334. The two model levels
             // written here would need far less, so it is the target count that exceeds the limit.
             write_fields("ml", {{grid_label("   T", 6, -500, n), std::vector<double>(n, 1.0)},
                                 {grid_label("   T", 6, 500, n), std::vector<double>(n, 1.0)}});
             // LNSP may be empty because the size check has to end the run with -4 before a lookup
             // could end it with -7.
             write_fields("lnsp", {});
         },
         std::vector<int32_t>(levp17.begin(), levp17.end()), -4},
        {"no set", truncated_set, levp, -5, "0 ETA2PL INTERPOLATED    0 SETS OF "},
        {"second set on another grid",
         [] {
             // The first set is complete and valid, so the mismatch in points is met only at step
             // 12, after a set has been accepted.
             std::vector<Field> f = model_level_fields("   T", {6});
             for (int32_t l : ml_codes) f.push_back({grid_label("   T", 12, l, 2), {1, 2}});
             write_fields("ml", f);
             write_fields("lnsp", surface_fields("LNSP", {6, 12}, logs(ps_hpa)));
         },
         levp, -6},
        {"second set with other levels",
         [] {
             std::vector<Field> f = model_level_fields("   T", {6});
             for (int32_t l : {-999, 500}) f.push_back({grid_label("   T", 12, l), {1, 2, 3, 4}});
             write_fields("ml", f);
             write_fields("lnsp", surface_fields("LNSP", {6, 12}, logs(ps_hpa)));
         },
         levp, -6},
        {"no LNSP for the second step",
         [] {
             write_fields("ml", model_level_fields("   T", {6, 12}));
             write_fields("lnsp", surface_fields("LNSP", {6}, logs(ps_hpa)));
         },
         levp, -7},
        {"LNSP at another level",
         [] {
             write_fields("ml", model_level_fields("   T", {6}));
             write_fields("lnsp", {{grid_label("LNSP", 6, 0), logs(ps_hpa)}});
         },
         levp, -7},
        {"LNSP on another grid",
         [] {
             write_fields("ml", model_level_fields("   T", {6}));
             // Step, name and level match, so the record is found; its 2 points against the
             // variable's 4 give -8 instead of the -7 of a missing record.
             write_fields("lnsp", {{grid_label("LNSP", 6, 1, 2), {1.0, 2.0}}});
         },
         levp, -8},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::ChangeDir cd(dir.path());
        c.write();
        // On the caller alone and with workers: the same messages, ending
        // and file.
        std::optional<std::string> out_alone;
        std::vector<Field> written_alone;
        // The single-thread run comes first and supplies the output and fields that the run with
        // four workers must reproduce. Both read the same input, written once above.
        for (int threads : {1, 4}) {
            const test::RunResult r = test::run_with([&](RunContext& ctx) {
                ctx.pool.start(threads);
                RecordReader etal("ml"), lnsp("lnsp");
                RecordWriter pl("pl");
                interpolate_file_to_pressure(ctx.out, ctx.pack_notices, ctx.pool, etal, lnsp, pl, c.levp, 0.0, 0.0,
                                             char_code("ET15"), plid);
            });
            EXPECT_EQ(r.ending, Ending::terminated);
            EXPECT_EQ(r.status, status_abort);
            const auto lines = lines_of(r.out);
            // Guards the index below: size() is unsigned, so size() - 2 would wrap around with
            // fewer than two lines. The banner is next to last because a closing line follows it.
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[lines.size() - 2], termination_banner("eta2pl", c.code));
            if (c.message) {
                EXPECT_EQ(lines.front(), c.message);
            }
            if (!out_alone) {
                out_alone = r.out;
                // Read now, because the next run writes "pl" again.
                written_alone = read_fields("pl");
            } else {
                EXPECT_EQ(r.out, *out_alone) << threads;
                EXPECT_EQ(read_fields("pl"), written_alone) << threads;
            }
        }
    }
}

TEST(Eta2plFailures, UnknownCoordinateEndsUnderCoordabBeforeAnySetIsWritten) {
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    good_files();
    const test::RunResult r = test::run_with([&](RunContext& ctx) {
        RecordReader etal("ml"), lnsp("lnsp");
        RecordWriter pl("pl");
        interpolate_file_to_pressure(ctx.out, ctx.pack_notices, ctx.pool, etal, lnsp, pl, std::vector<int32_t>{500, 850},
                                     0.0, 0.0, char_code("ET20"), plid);
    });
    EXPECT_EQ(r.status, status_abort);
    // The exact list shows that nothing else is printed, and the banner carries COORDAB rather
    // than eta2pl, which tells this ending from the cases above.
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{termination_banner("COORDAB", -1), " 0Closing data I/O units"}));
    EXPECT_TRUE(read_fields("pl").empty());
}

// ---------------------------------------------------------------- whole stage

// The scan's view of a small file: T on model levels, surface pressure PS,
// and ST on a single positive level.
struct StageInput {
    std::vector<Variable> vars;
    // A z_id of 1 means the model-level axis of set_up_tables and gives 8 levels; other ids give
    // one. Order of calls matters, as tests address the variables by position in vars.
    void add(std::string_view name, const std::string& file, int z_id, int t_id) {
        Variable v;
        clear_variable(v);
        v.kind = RecordKind::grid;
        v.name = std::string(name);
        v.file_name = file;
        v.z_id = z_id;
        v.t_id = t_id;
        v.nzdim = z_id == 1 ? static_cast<int>(ml_codes.size()) : 1;
        vars.push_back(v);
    }
};

// Fills the axes that the variables refer to: ids count from 1 and equal the position in the list,
// so z_id 1 is the model-level axis and 2 the surface axis. An axis added by the stage therefore
// becomes id 3.
void set_up_tables(RunContext& ctx) {
    Coord z;
    clear_coord(z);
    z.id = 1;
    z.name = z.nc_name = "Z01";
    z.nval = static_cast<int>(ml_codes.size());
    z.level_codes = ml_codes;
    ctx.coords.z.push_back(z);
    Coord sfc;
    clear_coord(sfc);
    sfc.id = 2;
    sfc.name = sfc.nc_name = "Z02";
    sfc.nval = 1;
    sfc.level_codes = std::vector<int32_t>{1};
    ctx.coords.z.push_back(sfc);
    Coord t;
    clear_coord(t);
    t.id = 1;
    t.nval = 2;
    t.steps = std::vector<int64_t>{6, 12};
    ctx.coords.t.push_back(t);
    ctx.params.plid = plid;
    // The coordinate is held twice, as text and as a code; a test that removes it has to change
    // both.
    ctx.params.coord = " ET15";
    ctx.params.icoord = char_code("ET15");
}

class ConvertEta2pl : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ChangeDir cd{dir.path()};
    StageInput in;

    // Writes T, PS (with a zero and a negative value) and ST.
    void write_inputs() {
        write_fields("KRY2NC_0001", model_level_fields("   T", {6, 12}));
        std::vector<double> ps = {1013.0, 0.0, -5.0, 540.0};
        write_fields("KRY2NC_0002", surface_fields("  PS", {6, 12}, ps));
        write_fields("KRY2NC_0003", surface_fields("  ST", {6, 12}, {280, 281, 282, 283}));
        // Appends T, PS and ST at positions 0, 1 and 2. A test that calls this more than once must
        // clear in.vars first.
        in.add("   T", "KRY2NC_0001", 1, 1);
        in.add("  PS", "KRY2NC_0002", 2, 1);
        in.add("  ST", "KRY2NC_0003", 2, 1);
    }
    test::RunResult convert(const std::vector<int>& levp, const std::function<void(RunContext&)>& adjust = {},
                            const WrittenStats* written = nullptr) {
        return test::run_with([&](RunContext& ctx) {
            set_up_tables(ctx);
            // Applied after the standard tables are set, so that a test can override or extend
            // them.
            if (adjust) adjust(ctx);
            convert_pressure_levels(ctx, in.vars, levp, written);
            // Reached only if the stage returns; a run that ends early leaves `tables` as it was.
            tables = ctx.coords;
        });
    }
    CoordTables tables;
};

TEST_F(ConvertEta2pl, InterpolatesModelLevelVariablesWithLnspMadeFromPs) {
    write_inputs();
    const test::RunResult r = convert(levp17);
    EXPECT_EQ(r.ending, Ending::normal);
    const std::vector<std::string> expected = {
        "GRID          6 LNSP        1       4       1       0       1",
        "GRID         12 LNSP        1       4       1       0       1",
        "  Variables converted from model levels to pressure levels",
        "    T",
        "  at times",
        "         6        12",
    };
    EXPECT_EQ(lines_of(r.out), expected);

    // ln(PS), with 0 wherever PS was not positive.
    const std::vector<Field> ln = read_fields("ln_KRY2NC_0002");
    ASSERT_EQ(ln.size(), 2u);
    EXPECT_EQ(ln[1].label, grid_label("LNSP", 12, 1));
    // Step 12 is the second field. A stored 0 reads as the log of 1 hPa, so points 1 and 2 have no
    // realistic surface pressure and the value check at the end uses point 3.
    EXPECT_EQ(ln[1].values, (std::vector<double>{std::log(1013.0), 0.0, 0.0, std::log(540.0)}));

    // The new axis: 1000 hPa first.
    ASSERT_EQ(tables.z.size(), 3u);
    const Coord& plev = tables.z[2];
    EXPECT_EQ(plev.id, 3);
    EXPECT_EQ(plev.name, "plev");
    EXPECT_EQ(plev.long_name, "Pressure Level");
    EXPECT_EQ(plev.comment, "interpolated from model levels");
    EXPECT_EQ(plev.units, "hPa");
    EXPECT_EQ(plev.nval, 17);
    // The axis runs from 1000 to 10 hPa, while the records in the file keep the increasing target
    // order. Indexing the file therefore follows levp17, not the axis.
    std::vector<int32_t> reversed(levp17.rbegin(), levp17.rend());
    EXPECT_EQ(*plev.level_codes, reversed);
    EXPECT_EQ(plev.val->front(), 1000.0);
    EXPECT_EQ(plev.val->back(), 10.0);
    EXPECT_EQ(*tables.z[0].level_codes, ml_codes);  // the model-level axis stays

    const Variable& t = in.vars[0];
    EXPECT_EQ(t.file_name, "KRY2NC_0001_pl");
    EXPECT_EQ(t.z_id, 3);
    EXPECT_EQ(t.nzdim, 17);
    // PS and ST sit on a positive single level, so they must keep their axis and level count.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(in.vars[i].z_id, 2);
        EXPECT_EQ(in.vars[i].nzdim, 1);
    }
    EXPECT_EQ(in.vars[1].file_name, "KRY2NC_0002");

    const std::vector<Field> pl = read_fields("KRY2NC_0001_pl");
    ASSERT_EQ(pl.size(), 34u);
    std::vector<double> col;
    for (std::size_t k = 0; k < ml_codes.size(); ++k) col.push_back(value_at(static_cast<int>(k), 3, 12));
    const Field& f = pl[17 + 11];  // step 12, 500 hPa
    EXPECT_EQ(f.label, grid_label("   T", 12, 500));
    // Point 3 has a surface pressure of 540 hPa, hence 54000 Pa, and the target is 500 hPa, hence
    // 50000 Pa.
    EXPECT_NEAR(f.values[3], reference("ET15", col, 54000.0, 50000.0), 1e-9);
}

// What the stage reports as written is what its file holds, field by field,
// so statistics gathered from it equal those of reading the file back.
TEST_F(ConvertEta2pl, ReportsEachWrittenFieldAsItReadsBack) {
    write_inputs();
    // Packed at density 2, so that the values read back differ from those
    // interpolated.
    std::vector<Field> t = model_level_fields("   T", {6, 12});
    for (Field& f : t) f.label[L_PACK] = 2;
    write_fields("KRY2NC_0001", t);
    std::vector<std::string> files;
    std::vector<std::size_t> keys;
    std::vector<Field> seen;
    std::vector<double> added;  // the seen fields' first values, as `add` gets them
    // Three callbacks work in turn: the first gets a file and name and returns a key, the second
    // turns each field into statistics, and the third receives these under the same key. The first
    // file gets 1 + 6 = 7, a number that can only match later if the key is really passed through.
    const WrittenStats written{[&](const std::string& file, int32_t name) {
                                   EXPECT_EQ(name, char_code("   T"));
                                   files.push_back(file);
                                   return files.size() + 6;
                               },
                               [&](Out&, std::size_t key, const Label& l, std::span<const double> g) {
                                   keys.push_back(key);
                                   seen.push_back({l, std::vector<double>(g.begin(), g.end())});
                                   // The field's first value serves as its minimum, which lets the
                                   // third callback show which field its statistics came from.
                                   return RecordStats{g[0], g[0], true, std::nullopt};
                               },
                               [&](std::size_t key, const RecordStats& s) {
                                   EXPECT_EQ(key, 7u);
                                   added.push_back(s.vmin);
                               }};
    const test::RunResult r = convert(levp17, {}, &written);
    EXPECT_EQ(r.ending, Ending::normal);
    EXPECT_EQ(files, std::vector<std::string>{"KRY2NC_0001_pl"});
    const std::vector<Field> pl = read_fields("KRY2NC_0001_pl");
    ASSERT_EQ(seen.size(), pl.size());
    ASSERT_EQ(added.size(), pl.size());
    EXPECT_EQ(pl.front().label[L_PACK], 2);
    for (std::size_t k = 0; k < pl.size(); ++k) {
        EXPECT_EQ(keys[k], 7u);
        EXPECT_EQ(seen[k].label, pl[k].label) << k;
        // Exact equality is intended: the reported values must already carry the loss from
        // packing, and arrive in file order.
        EXPECT_EQ(seen[k].values, pl[k].values) << k;
        EXPECT_EQ(added[k], pl[k].values[0]) << k;
    }
}

TEST_F(ConvertEta2pl, UsesAnLnspVariableWhenThereIsOne) {
    write_inputs();
    write_fields("KRY2NC_0004", surface_fields("LNSP", {6, 12}, logs(ps_hpa)));
    in.add("LNSP", "KRY2NC_0004", 2, 1);
    const test::RunResult r = convert({850});
    EXPECT_EQ(r.ending, Ending::normal);
    // Shows that the LNSP variable was used as it stands, with no logarithm file made from PS,
    // although PS is present as well.
    EXPECT_FALSE(std::filesystem::exists("ln_KRY2NC_0002"));
    EXPECT_EQ(lines_of(r.out).front(), "  Variables converted from model levels to pressure levels");
    const std::vector<Field> pl = read_fields("KRY2NC_0001_pl");
    ASSERT_EQ(pl.size(), 2u);
    std::vector<double> col;
    for (std::size_t k = 0; k < ml_codes.size(); ++k) col.push_back(value_at(static_cast<int>(k), 0, 6));
    EXPECT_NEAR(pl[0].values[0], reference("ET15", col, 101300.0, 85000.0), 1e-9);
}

TEST_F(ConvertEta2pl, ListsTwentyNamesAndEightStepsToALine) {
    write_fields("KRY2NC_0001", model_level_fields("   T", {6, 12}));
    write_fields("KRY2NC_0002", surface_fields("LNSP", {6, 12}, logs(ps_hpa)));
    for (int i = 0; i < 20; ++i) in.add("   T", "KRY2NC_0001", 1, 1);
    // The twenty-first name starts a second line. It uses time axis 2, so that the steps of both
    // axes have to be merged.
    in.add("  T2", "KRY2NC_0001", 1, 2);
    in.add("LNSP", "KRY2NC_0002", 2, 1);
    const test::RunResult r = convert({500}, [](RunContext& ctx) {
        // A second time axis: its new steps follow those of the first.
        Coord t;
        clear_coord(t);
        t.id = 2;
        // 12 and 6 are already known from the first axis and must not be listed again. That leaves
        // nine steps, 6 to 48 on the first line and 54 alone on the next.
        t.steps = std::vector<int64_t>{12, 18, 24, 30, 36, 42, 48, 6, 54};
        ctx.coords.t.push_back(t);
    });
    EXPECT_EQ(r.ending, Ending::normal);
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "    T";
    const std::vector<std::string> expected = {
        "  Variables converted from model levels to pressure levels",
        twenty,
        "   T2",
        "  at times",
        "         6        12        18        24        30        36        42        48",
        "        54",
    };
    EXPECT_EQ(lines_of(r.out), expected);
}

// Nothing may change when a requirement is missing: the run still ends normally, but adds no axis
// and leaves file names and axis ids as they were.
TEST_F(ConvertEta2pl, LeavesEverythingAloneWithoutWhatItNeeds) {
    struct Case {
        const char* what;
        std::vector<std::string> names;  // variables besides T: "PS" gets no GRID records
        int t_z_id;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> no_lnsp = {
        " kry2nc_driver: Interpolation to pressure levels requires ln(surface pressure) which is not present.",
        "    No interpolation will be done."};
    const std::vector<Case> cases = {
        {"no model levels", {"  ST"}, 2,
         {" convert_eta2pl: No model level fields were found", "    No interpolation to pressure levels done"}},
        {"no surface pressure", {"  ST"}, 1, no_lnsp},
        {"PS without GRID records", {"  PS"}, 1, no_lnsp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in.vars.clear();
        write_fields("KRY2NC_0001", model_level_fields("   T", {6}));
        // Zonal records under the name PS: a variable called PS exists, but it has no GRID fields
        // to take the logarithm of.
        write_fields("KRY2NC_0002", {{{kind_zonl, 6, char_code("  PS"), 1, 4, 1, 0, 1}, {1, 2, 3, 4}}});
        in.add("   T", "KRY2NC_0001", c.t_z_id, 1);
        for (const auto& n : c.names) in.add(n, "KRY2NC_0002", 2, 1);
        const std::vector<Variable> before = in.vars;
        const test::RunResult r = convert(levp17);
        EXPECT_EQ(r.ending, Ending::normal);
        EXPECT_EQ(lines_of(r.out), c.lines);
        EXPECT_EQ(tables.z.size(), 2u);
        ASSERT_EQ(in.vars.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(in.vars[i].file_name, before[i].file_name);
            EXPECT_EQ(in.vars[i].z_id, before[i].z_id);
        }
    }
}

// The limits -1100 and 1100 are themselves allowed, and one code outside them rejects the whole
// axis. An axis with only positive codes, or with none, does not count as model levels.
TEST(OnModelLevels, NeedsANegativeCodeAndAllCodesInRange) {
    struct Case {
        std::vector<int32_t> codes;
        bool model;
    };
    const std::vector<Case> cases = {
        {{-999, 100, 995}, true},  {{-1100, 1100}, true},  {{100, 500, 1000}, false},
        {{-1101, 500}, false},     {{-500, 1101}, false},  {{}, false},
    };
    for (const Case& c : cases) {
        CoordTables tables;
        Coord z;
        z.level_codes = c.codes;
        tables.z.push_back(z);
        Variable v;
        v.z_id = 1;
        EXPECT_EQ(on_model_levels(tables, v), c.model) << ::testing::PrintToString(c.codes);
        // Id 0 refers to no axis, so the answer is false even when the one axis in the table holds
        // model levels.
        v.z_id = 0;
        EXPECT_FALSE(on_model_levels(tables, v));
    }
}

// The first two cases end through a termination banner with status_abort, the third through a stop
// with status_error_stop and a single message. The coord case keeps a valid plid, so it gets as
// far as code -2.
TEST_F(ConvertEta2pl, MissingParametersEndTheRun) {
    struct Case {
        const char* what;
        std::function<void(RunContext&)> adjust;
        std::vector<int> levp;
        std::vector<std::string> lines;
        Ending ending;
        int status;
    };
    const std::vector<Case> cases = {
        {"no plid",
         [](RunContext& ctx) { ctx.params.plid = -1.0; },
         levp17,
         {" convert_eta2pl: plid requires a value.", " Specify plid on the command line (e.g. plid=50)",
          termination_banner("convert_eta2pl", -1)},
         Ending::terminated,
         status_abort},
        {"no coord",
         [](RunContext& ctx) {
             ctx.params.coord = "     ";
             ctx.params.icoord = -1;
         },
         levp17,
         {" convert_eta2pl: coord requires a value.", " Specify coord on command line (e.g. coord=ET15)",
          termination_banner("convert_eta2pl", -2)},
         Ending::terminated,
         status_abort},
        {"no target levels", {}, {}, {" convert_eta2pl: npl = 0 is out of range"}, Ending::stop, status_error_stop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture lives through all cases, and write_inputs only appends.
        in.vars.clear();
        write_inputs();
        const test::RunResult r = convert(c.levp, c.adjust);
        EXPECT_EQ(r.ending, c.ending);
        EXPECT_EQ(r.status, c.status);
        auto lines = lines_of(r.out);
        // The npl check comes after the listing of what would be converted.
        if (c.ending == Ending::stop) {
            ASSERT_FALSE(lines.empty());
            // Keeps just the last line, the message about npl.
            lines.erase(lines.begin(), lines.end() - 1);
        } else if (lines.size() > 3) {
            lines.pop_back();  // "0Closing data I/O units"
        }
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
}  // namespace kry
