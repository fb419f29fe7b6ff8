// The whole program on a realistic gridded file written by krygen: the
// netCDF file read back through the netCDF library, compared with the input
// as the record library reads it, and the files and lines a run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "core/text.hpp"
#include "e2e/e2e_support.hpp"
#include "recio/packing.hpp"
#include "transforms/level_codes.hpp"
#include "transforms/gaussian.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;
using e2e::Field;

// The input: 129 x 64 Gaussian grid, three model levels, two saved steps
// (48 and 96 with delt 1800 s: days 1 and 2), four gridded variables plus the
// zonal, time-series, data and text records krygen always writes.
class E2eConvert : public ::testing::Test {
public:
    // GoogleTest calls this once before the tests of a suite. The parameterized suite below
    // inherits it, so the input is generated anew there. The file must be written before its
    // fields are read; those fields are the expected values of the tests.
    static void SetUpTestSuite() {
        input_dir = std::make_unique<test::TempDir>();
        e2e::krygen({"-nlat", "64", "-trunc", "8", "-nlev", "3", "-nstep", "2", "-nvar", "4", "-nospec", "-o",
                     input().string()});
        fields = std::make_unique<std::vector<Field>>(test::read_krynd_fields(input().string()));
    }
    // Pointers handed out by records() point into this vector and end with it.
    static void TearDownTestSuite() {
        fields.reset();
        input_dir.reset();
    }
    static fs::path input() { return *input_dir / "in.kry"; }

    // Converts a copy of the input named in.kry in a fresh directory.
    e2e::Run convert(std::vector<std::string> options = {}) {
        // copy_file throws when the target exists, so a test can call convert once.
        fs::copy_file(input(), dir / "in.kry");
        // The input goes last, after the options, and as a bare name, because the run takes place
        // in its directory and its messages and attributes repeat the name as given.
        options.push_back("in.kry");
        return e2e::kry2nc(dir.path(), options);
    }

    // Picks the records of one kind and name in file order. Names are compared with their padding,
    // so a short name has to be passed right-justified to four characters, as "  ST".
    static std::vector<const Field*> records(const std::string& kind, const std::string& name) {
        std::vector<const Field*> v;
        for (const Field& f : *fields)
            if (f.kind() == kind && f.name() == name) v.push_back(&f);
        return v;
    }

    static std::unique_ptr<test::TempDir> input_dir;
    static std::unique_ptr<std::vector<Field>> fields;
    // Not static: each test gets its own fixture object and with it a fresh directory, so outputs
    // of different tests do not meet.
    test::TempDir dir;
};

std::unique_ptr<test::TempDir> E2eConvert::input_dir;
std::unique_ptr<std::vector<Field>> E2eConvert::fields;

// The 129 columns include the repeated one at 360 degrees.
constexpr int nx = 129, ny = 64;
// The position of a step in this list is its index along the time dimension.
const std::vector<int32_t> steps = {48, 96};

// Searches with a tolerance, since a level multiplied by 0.001 need not equal the stored double
// bit for bit. A value that is not found records a failure and gives axis.size(), which is no
// valid index.
std::size_t index_of(const std::vector<double>& axis, double v) {
    auto it = std::find_if(axis.begin(), axis.end(), [&](double a) { return std::abs(a - v) < 1e-9; });
    EXPECT_NE(it, axis.end()) << v;
    return static_cast<std::size_t>(it - axis.begin());
}

// 48 gives 0 and 96 gives 1; a step outside the list gives 2, one past the last time.
std::size_t step_index(int32_t step) {
    return static_cast<std::size_t>(std::find(steps.begin(), steps.end(), step) - steps.begin());
}

// Level codes of eta axes become decoded value x 0.001, raw axes keep the code.
std::size_t level_index(const std::vector<double>& zvals, int32_t code, bool eta) {
    // An eta level whose decoded value is 995 is looked up as 0.995; a raw level with code 1 is
    // looked up as 1.
    return index_of(zvals, eta ? level_value(code) * 0.001 : code);
}

// Every GRID record must read back at its time and level, as the 32-bit
// float of the value the record library returns for the input.
void expect_grid_values(const test::NcRead& nc, const std::vector<const Field*>& recs, const std::string& var,
                        const std::string& zvar, bool eta, bool reversed_lat) {
    // In a helper a fatal check returns from the helper, not from the calling test. It is needed
    // here because the grid size is taken from the first record.
    ASSERT_FALSE(recs.empty()) << var;
    const std::vector<float> data = nc.get<float>(var);
    const std::vector<double> z = nc.get<double>(zvar);
    // Taken from the label rather than from nx and ny, so that the small grid of the
    // many-variables test can use this function too. The records of one variable are expected to
    // share one size.
    const auto rec_nx = static_cast<std::size_t>(recs[0]->label[L_ILG]), rec_ny = static_cast<std::size_t>(recs[0]->label[L_ILAT]);
    // Must hold before the loop indexes data. For SHUM it is 2 * 3 * 129 * 64 = 49536 values.
    ASSERT_EQ(data.size(), steps.size() * z.size() * rec_nx * rec_ny) << var;
    int mismatches = 0;
    for (const Field* f : recs) {
        // Start of the horizontal slice in the file's order time, level, latitude, longitude. For
        // SHUM at step 96 and level index 2 it is (1 * 3 + 2) * 129 * 64 = 41280.
        const std::size_t plane = (step_index(f->label[L_STEP]) * z.size() + level_index(z, f->label[L_LEVEL], eta)) *
                                  rec_nx * rec_ny;
        for (std::size_t j = 0; j < rec_ny; ++j) {
            // With reversed latitudes, record row 0 is found in the last row of the file, row 63
            // of 64.
            const std::size_t row = reversed_lat ? rec_ny - 1 - j : j;
            for (std::size_t i = 0; i < rec_nx; ++i)
                if (data[plane + row * rec_nx + i] != static_cast<float>(f->values[j * rec_nx + i])) ++mismatches;
        }
    }
    // Values must agree exactly after rounding to float. They are counted instead of being checked
    // one by one, so a misplaced field gives one message and not thousands.
    EXPECT_EQ(mismatches, 0) << var;
}

// The start values are the wrong way round on purpose: the first value read replaces both. Without
// any records lo stays above hi.
struct MinMax {
    double lo = 1e300, hi = -1e300;
};

MinMax extremes(const std::vector<const Field*>& recs) {
    MinMax m;
    for (const Field* f : recs)
        for (double v : f->values) {
            m.lo = std::min(m.lo, v);
            m.hi = std::max(m.hi, v);
        }
    return m;
}

// The text lines of every CHAR record of the input, trailing blanks removed.
std::map<std::string, std::vector<std::string>> text_records(const std::vector<Field>& fields) {
    std::map<std::string, std::vector<std::string>> t;
    for (const Field& f : fields) {
        if (f.kind() != "CHAR") continue;
        // Text is stored as numbers that carry eight characters each, so L_ILG counts words of
        // eight characters and a line has 8 * L_ILG of them. L_ILAT is the number of lines.
        const std::string all = text_of_values(f.values);
        const std::size_t len = 8 * static_cast<std::size_t>(f.label[L_ILG]);
        // Lines of several records with the same name are joined in file order under the trimmed
        // name, which is also the name of the netCDF variable.
        for (int l = 0; l < f.label[L_ILAT]; ++l)
            t[std::string(trim(f.name()))].push_back(
                std::string(trim_right(all.substr(static_cast<std::size_t>(l) * len, len))));
    }
    return t;
}

TEST_F(E2eConvert, DefaultRunWritesEveryRecordWithItsCoordinates) {
    const e2e::Run run = convert();
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.has_line(" nc_write: Created netcdf file in.kry.nc")) << run.out;
    EXPECT_TRUE(run.has_line(" nc_write: Created file in.kry.txt")) << run.out;
    EXPECT_FALSE(run.contains("Skipping variable")) << run.out;
    for (int n = 1; n <= 7; ++n) EXPECT_TRUE(fs::exists(dir / fmt::format("KRY2NC_{:04d}", n))) << n;

    test::NcRead nc((dir / "in.kry.nc").string());
    EXPECT_EQ(nc.format(), NC_FORMAT_CLASSIC);
    // The order counts as well: the vector holds the dimensions as they were defined, with the
    // level axes numbered one after another.
    EXPECT_EQ(nc.dim_names(), (std::vector<std::string>{"lon", "lat", "Z01", "Z02", "Z03", "Z04", "time",
                                                         "lines", "line_len", "ndata"}));
    EXPECT_EQ(nc.unlimited(), "time");
    EXPECT_EQ(nc.dim_len("time"), 2u);

    // Longitudes: 360/128 apart, the last repeating the first; Gaussian latitudes.
    const std::vector<double> lon = nc.get<double>("lon"), lat = nc.get<double>("lat");
    ASSERT_EQ(lon.size(), 129u);
    // The last longitude is 128 * 2.8125 = 360, the repeat of 0.
    for (std::size_t i = 0; i < lon.size(); ++i) EXPECT_DOUBLE_EQ(lon[i], 2.8125 * static_cast<double>(i));
    // The whole axis is compared with the program's own function; the two numbers below check that
    // function against known latitudes and show that rows run from south to north.
    EXPECT_EQ(lat, gaussian_lat_axis(64));
    EXPECT_NEAR(lat.front(), -87.8638, 1e-4);
    EXPECT_NEAR(lat.back(), 87.8638, 1e-4);
    EXPECT_EQ(nc.att_text("lon", "units"), "degrees_east");
    EXPECT_EQ(nc.att_text("lat", "units"), "degrees_north");

    // Single level (code 1, raw), the model levels, and the DATA record's level 0.
    EXPECT_EQ(nc.get<double>("Z01"), std::vector<double>{1.0});
    EXPECT_EQ(nc.att_text("Z01", "long_name"), "Z01");
    const std::vector<double> eta = nc.get<double>("Z02");
    ASSERT_EQ(eta.size(), 3u);
    EXPECT_DOUBLE_EQ(eta[0], 0.995);
    EXPECT_DOUBLE_EQ(eta[1], 0.5);
    EXPECT_DOUBLE_EQ(eta[2], 0.002);
    EXPECT_EQ(nc.att_text("Z02", "long_name"), "Model Level");
    EXPECT_EQ(nc.att_text("Z02", "use_AB"), "p(i,j,k,n) = A_Z02(k) + B_Z02(k)*ps(i,j,n)");
    // Hybrid coefficients of coord ET15 with plid 50 Pa from the PARM record.
    const std::vector<float> a = nc.get<float>("A_Z02"), b = nc.get<float>("B_Z02");
    // The lid pressure as a fraction of the reference pressure 101320 Pa, about 0.00049.
    const double eps = 50.0 / 101320.0;
    for (std::size_t k = 0; k < 3; ++k) {
        // For eta = 0.5 this gives B of about 0.3533, and A = (0.5 - 0.3533) * 101320, about 14865
        // Pa. The tolerance for A below is 101.32 Pa, a thousandth of the reference pressure.
        const double bb = std::pow((eta[k] - eps) / (1 - eps), 1.5);
        EXPECT_FLOAT_EQ(b[k], static_cast<float>(bb)) << k;
        EXPECT_NEAR(a[k], (eta[k] - bb) * 101320.0, 1e-3 * 101320.0) << k;
    }
    // 48 steps of 1800 s are 86400 s, one day.
    EXPECT_EQ(nc.get<double>("time"), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(nc.att_text("time", "units"), "days since 1-1-1 0:0:0");
    EXPECT_EQ(nc.att_text("time", "long_name"), "time");

    // Data variables: dimensions and every value.
    for (const char* v : {"ST", "PCP", "PMSL"}) {
        EXPECT_EQ(nc.var_dims(v), (std::vector<std::string>{"time", "Z01", "lat", "lon"})) << v;
        EXPECT_EQ(nc.var_type(v), NC_FLOAT);
        // The netCDF variable has the trimmed name, while the records carry it padded to four
        // characters, hence the rjust.
        expect_grid_values(nc, records("GRID", rjust(v, 4)), v, "Z01", false, false);
    }
    EXPECT_EQ(nc.var_dims("SHUM"), (std::vector<std::string>{"time", "Z02", "lat", "lon"}));
    expect_grid_values(nc, records("GRID", "SHUM"), "SHUM", "Z02", true, false);
    EXPECT_EQ(nc.att_text("ST", "units"), "K");

    // Zonal means are latitude-level cross-sections on an indexed level axis.
    EXPECT_EQ(nc.var_dims("ZTEM"), (std::vector<std::string>{"time", "Z03", "lat"}));
    EXPECT_EQ(nc.att_text("ZTEM", "label"), "ZONAL MEAN TEMPERATURE");
    EXPECT_EQ(nc.att_text("Z03", "long_name"), "Level Index");
    const std::vector<float> ztem = nc.get<float>("ZTEM");
    for (const Field* f : records("ZONL", "ZTEM")) {
        // In a zonal record L_ILAT counts the levels, and each level is a row of ny latitudes.
        const std::size_t rows = static_cast<std::size_t>(f->label[L_ILAT]);
        // A record has the same level and latitude order as the variable, so one running index
        // covers it. Step 96 starts at 1 * 3 * 64 = 192.
        const std::size_t at = step_index(f->label[L_STEP]) * rows * ny;
        for (std::size_t j = 0; j < rows * ny; ++j) ASSERT_EQ(ztem[at + j], static_cast<float>(f->values[j])) << j;
    }

    // The time series shares "time" (same length) and the single level;
    // with time as the record dimension it comes first.
    EXPECT_EQ(nc.var_dims("GMST"), (std::vector<std::string>{"time", "Z01"}));
    const auto gmst = records("TIME", "GMST");
    // One record holds the whole series, with a value for each of the two steps.
    ASSERT_EQ(gmst.size(), 1u);
    const std::vector<float> series = nc.get<float>("GMST");
    ASSERT_EQ(series.size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) EXPECT_EQ(series[t], static_cast<float>(gmst[0]->values[t]));

    // The DATA record keeps its 64-bit values.
    const auto etal = records("DATA", "ETAL");
    ASSERT_EQ(etal.size(), 1u);
    EXPECT_EQ(nc.var_dims("DATA"), std::vector<std::string>{"ndata"});
    EXPECT_EQ(nc.get<double>("DATA"), etal[0]->values);
    EXPECT_EQ(nc.att_text("DATA", "long_name"), "DATA");

    // Text records: "lines" rows of "line_len" characters, NUL last.
    const auto texts = text_records(*fields);
    // Both text dimensions are shared by the text variables, so they are sized by the record with
    // the most lines and by the longest trimmed line, plus one character for the NUL.
    std::size_t longest = 0, most = 0;
    for (const auto& [name, lines] : texts) {
        most = std::max(most, lines.size());
        for (const auto& l : lines) longest = std::max(longest, l.size());
    }
    EXPECT_EQ(nc.dim_len("lines"), most);
    EXPECT_EQ(nc.dim_len("line_len"), longest + 1);
    for (const auto& [name, lines] : texts) {
        EXPECT_EQ(nc.att_text(name, "long_name"), name);
        const std::vector<std::string> rows = e2e::get_rows(nc, name);
        ASSERT_EQ(rows.size(), most) << name;
        for (std::size_t r = 0; r < most; ++r) {
            // Starts as all NUL. A line that exists is padded with blanks up to the longest length
            // and keeps its final NUL: with a longest line of 4, "ab" becomes "ab", two blanks and
            // NUL. Rows beyond the end of a shorter text stay NUL throughout.
            std::string want(longest + 1, '\0');
            if (r < lines.size()) want.replace(0, longest, pad(lines[r], longest));
            EXPECT_EQ(rows[r], want) << name << " row " << r;
        }
    }

    // Global attributes.
    EXPECT_EQ(nc.att_text("", "title"), "Converted from Krynd format");
    EXPECT_EQ(nc.att_text("", "Krynd_file"), "in.kry");
    // The time of the run changes, so the form of the line is matched instead of its text.
    EXPECT_TRUE(std::regex_match(nc.att_text("", "history"),
                                 std::regex(R"(created: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d by kry2nc)")))
        << nc.att_text("", "history");
    EXPECT_EQ(nc.att_text("", "Krynd_data_licence").size(), 976u);
}

// One report line per converted variable, on standard output and in the
// information file, with the extremes of the input and the mean between.
TEST_F(E2eConvert, StatisticsLinesAttributesAndTheInformationFile) {
    const e2e::Run run = convert();
    ASSERT_EQ(run.status, 0) << run.out;
    test::NcRead nc((dir / "in.kry.nc").string());

    // The sizes are those printed in the report, not those of the netCDF dimensions: a zonal mean
    // shows 0 longitudes, and the time series shows its length of 2 in the first column.
    struct Expect {
        std::string kind, name;
        int nx, ny, nz, nt;
        std::string label;
    };
    // The order matters: entry i is compared with report line i and with scratch file i + 1.
    const std::vector<Expect> want = {
        {"GRID", "ST", 129, 64, 1, 2, ""},
        {"GRID", "PCP", 129, 64, 1, 2, ""},
        {"GRID", "PMSL", 129, 64, 1, 2, ""},
        {"GRID", "SHUM", 129, 64, 3, 2, ""},
        {"ZONL", "ZTEM", 0, 64, 3, 2, "ZONAL MEAN TEMPERATURE"},
        {"TIME", "GMST", 2, 1, 1, 2, "GLOBAL MEAN SCREEN TEMPERATURE"},
    };
    std::vector<std::string> report;
    for (const auto& l : run.lines)
        if (l.find(" min,avg,max: ") != std::string::npos) report.push_back(l);
    // Fatal, since the loop below uses the same index for both lists.
    ASSERT_EQ(report.size(), want.size()) << run.out;

    for (std::size_t i = 0; i < want.size(); ++i) {
        const Expect& w = want[i];
        const std::string head =
            fmt::format(" {:>4} {:>4}{:5}{:5}{:5}{:10} min,avg,max: ", w.kind, w.name, w.nx, w.ny, w.nz, w.nt);
        ASSERT_EQ(report[i].substr(0, head.size()), head) << report[i];
        // Three 12-column numbers, then the netCDF name, the scratch file and
        // the label, each after a blank (also when the label is blank).
        const std::string tail = fmt::format(" {} KRY2NC_{:04d} {}", w.name, i + 1, w.label);
        // The 36 skipped characters are the three numbers of 12 columns. With an empty label the
        // line must still end in the blank that precedes it.
        EXPECT_EQ(report[i].substr(head.size() + 36), tail) << report[i];

        // The expected extremes come from the input records, so a value lost or altered on the way
        // through the scratch files shows up here.
        const MinMax m = extremes(records(w.kind, rjust(w.name, 4)));
        const std::vector<float> att = nc.att_float(w.name, "min_avg_max");
        ASSERT_EQ(att.size(), 3u) << w.name;
        EXPECT_EQ(att[0], static_cast<float>(m.lo)) << w.name;
        EXPECT_EQ(att[2], static_cast<float>(m.hi)) << w.name;
        // Strict comparisons, which fit because none of these fields is constant.
        EXPECT_GT(att[1], att[0]) << w.name;
        EXPECT_LT(att[1], att[2]) << w.name;
        for (int k = 0; k < 3; ++k) {
            // Number k takes columns 12k to 12k + 11 behind the head; the average, k = 1, is cut
            // out at 12 to 23.
            const double printed = std::stod(report[i].substr(head.size() + 12 * static_cast<std::size_t>(k), 12));
            // The printed numbers are rounded, so they are compared within 0.05 percent of their
            // size. The tiny constant keeps the bound above zero for a printed 0.
            EXPECT_NEAR(printed, att[static_cast<std::size_t>(k)], 5e-4 * std::abs(printed) + 1e-30)
                << report[i];
        }
    }
    // The time series is averaged plainly.
    const auto gmst = records("TIME", "GMST");
    EXPECT_FLOAT_EQ(nc.att_float("GMST", "min_avg_max")[1],
                    static_cast<float>((gmst[0]->values[0] + gmst[0]->values[1]) / 2));

    // The information file holds the same lines.
    const std::vector<std::string> txt = test::lines_of(e2e::read_file(dir / "in.kry.txt"));
    // Compares the whole file, so an extra line in it fails as well as a missing one.
    EXPECT_EQ(txt, report);
}

// Options that change the layout, each against the default run's file.
struct OptionCase {
    // Becomes part of the test name, so it has to be unique among the cases and, apart from
    // blanks, made of letters, digits and underscores.
    const char* what;
    std::vector<std::string> options;
    // Gets the finished run, the opened output file and the directory of the run.
    std::function<void(const e2e::Run&, const test::NcRead&, const fs::path&)> check;
};

class E2eOptions : public E2eConvert, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(E2eOptions, ChangeTheOutputAsDocumented) {
    const OptionCase& c = GetParam();
    const e2e::Run run = convert(c.options);
    ASSERT_EQ(run.status, 0) << run.out;
    // The name is fixed here and not read from the option, so a case that uses -o has to pass
    // result.nc.
    const std::string nc_name = std::find(c.options.begin(), c.options.end(), "-o") != c.options.end()
                                    ? "result.nc"
                                    : "in.kry.nc";
    test::NcRead nc((dir / nc_name).string());
    c.check(run, nc, dir.path());
}

INSTANTIATE_TEST_SUITE_P(
    E2e, E2eOptions,
    ::testing::Values(
        OptionCase{"nounlimdim",
                   {"-nounlimdim"},
                   [](const e2e::Run&, const test::NcRead& nc, const fs::path&) {
                       // The time dimension keeps its length and its place in the variables; it
                       // just is not the record dimension any more.
                       EXPECT_EQ(nc.unlimited(), "");
                       EXPECT_EQ(nc.dim_len("time"), 2u);
                       EXPECT_EQ(nc.get<double>("time"), (std::vector<double>{1.0, 2.0}));
                       EXPECT_EQ(nc.var_dims("ST"), (std::vector<std::string>{"time", "Z01", "lat", "lon"}));
                   }},
        OptionCase{"reverse_lat",
                   {"-reverse_lat"},
                   [](const e2e::Run&, const test::NcRead& nc, const fs::path&) {
                       std::vector<double> lat = gaussian_lat_axis(64);
                       std::reverse(lat.begin(), lat.end());
                       EXPECT_EQ(nc.get<double>("lat"), lat);
                       // Uses the variable with three levels, so that a reversal reaching into the
                       // level order would be noticed too.
                       expect_grid_values(nc, E2eConvert::records("GRID", "SHUM"), "SHUM", "Z02", true, true);
                   }},
        OptionCase{"nocd",
                   {"-nocd"},
                   [](const e2e::Run& run, const test::NcRead& nc, const fs::path&) {
                       // The dimensions used by the text and data variables must go together with
                       // the variables.
                       for (const char* d : {"lines", "line_len", "ndata"}) EXPECT_FALSE(nc.has_dim(d)) << d;
                       for (const char* v : {"PARM", "INFO", "DATA"}) EXPECT_FALSE(nc.has_var(v)) << v;
                       EXPECT_TRUE(run.has_line(" nc_write: Skipping variable:  DATA ETAL")) << run.out;
                       EXPECT_TRUE(nc.has_var("ST"));
                   }},
        OptionCase{"lfs",
                   {"-lfs"},
                   [](const e2e::Run&, const test::NcRead& nc, const fs::path&) {
                       EXPECT_EQ(nc.format(), NC_FORMAT_64BIT_OFFSET);
                   }},
        OptionCase{"notxt",
                   {"-notxt", "-o", "result.nc"},
                   [](const e2e::Run& run, const test::NcRead&, const fs::path& d) {
                       EXPECT_TRUE(fs::exists(d / "DO_NOT_COPY.txt"));
                       EXPECT_FALSE(fs::exists(d / "result.txt"));
                       EXPECT_FALSE(run.contains("Created file ")) << run.out;
                       // The report is still written, under the other name, with a line for each
                       // of the six variables of the statistics test.
                       EXPECT_EQ(test::lines_of(e2e::read_file(d / "DO_NOT_COPY.txt")).size(), 6u);
                   }},
        OptionCase{"output name",
                   {"-o", "result.nc"},
                   [](const e2e::Run& run, const test::NcRead&, const fs::path& d) {
                       EXPECT_TRUE(run.has_line(" nc_write: Created file result.txt")) << run.out;
                       EXPECT_TRUE(fs::exists(d / "result.txt"));
                   }},
        OptionCase{"raw_time",
                   {"-raw_time"},
                   [](const e2e::Run&, const test::NcRead& nc, const fs::path&) {
                       // The step numbers as they stand in the labels, without conversion by delt.
                       EXPECT_EQ(nc.get<double>("time"), (std::vector<double>{48.0, 96.0}));
                       EXPECT_EQ(nc.att_text("time", "units"), "<none>");
                   }},
        OptionCase{"time units and offset",
                   {"-tunits=days since 2000-01-01", "time_offset=43200"},
                   [](const e2e::Run&, const test::NcRead& nc, const fs::path&) {
                       // The offset is in seconds: 43200 s is half a day, added to days 1 and 2.
                       EXPECT_EQ(nc.get<double>("time"), (std::vector<double>{1.5, 2.5}));
                       EXPECT_EQ(nc.att_text("time", "units"), "days since 2000-01-01");
                   }},
        OptionCase{"variable selection",
                   {"-v", "ST SHUM XXXX"},
                   [](const e2e::Run& run, const test::NcRead& nc, const fs::path&) {
                       EXPECT_TRUE(nc.has_var("ST"));
                       EXPECT_TRUE(nc.has_var("SHUM"));
                       for (const char* v : {"PCP", "ZTEM", "GMST", "DATA"}) EXPECT_FALSE(nc.has_var(v)) << v;
                       // A requested name that the input lacks is reported, but the run goes on
                       // and ends with status 0.
                       EXPECT_TRUE(run.has_line(" Requested variable XXXX is missing from file in.kry")) << run.out;
                   }},
        OptionCase{"super label selection",
                   {"-s", "ZONAL MEAN TEMPERATURE"},
                   [](const e2e::Run&, const test::NcRead& nc, const fs::path&) {
                       // Records before the first super label are always kept.
                       EXPECT_TRUE(nc.has_var("ST"));
                       EXPECT_TRUE(nc.has_var("ZTEM"));
                       EXPECT_FALSE(nc.has_var("GMST"));
                   }}),
    [](const ::testing::TestParamInfo<OptionCase>& param_info) {
        std::string n = param_info.param.what;
        // GoogleTest does not accept blanks in the name of a parameterized test.
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

// Beyond 800 variables the scratch files are reopened for every record.
TEST(E2eManyVariables, AllReachTheOutput) {
    test::TempDir dir;
    e2e::krygen({"-nlat", "4", "-nlev", "2", "-nstep", "2", "-nvar", "805", "-nospec", "-o", (dir / "in.kry").string()});
    const e2e::Run run = e2e::kry2nc(dir.path(), {"in.kry"});
    ASSERT_EQ(run.status, 0) << run.out;
    // The 805 gridded variables and three further ones make 808 scratch files, as 4 and 3 make the
    // 7 of the default run.
    EXPECT_TRUE(fs::exists(dir / "KRY2NC_0808"));
    const std::vector<Field> fields = test::read_krynd_fields((dir / "in.kry").string());
    test::NcRead nc((dir / "in.kry.nc").string());
    // G800 and G801 lie on the two sides of the limit; G008 and G805 are far from it at either
    // end.
    for (const char* v : {"G008", "G800", "G801", "G805"}) {
        std::vector<const Field*> recs;
        for (const Field& f : fields)
            if (f.name() == v) recs.push_back(&f);
        // One record for each of the two saved steps.
        EXPECT_EQ(recs.size(), 2u) << v;
        expect_grid_values(nc, recs, v, "Z01", false, false);
    }
}

// Programs of other authors read the file.
TEST_F(E2eConvert, OtherReadersAcceptTheFile) {
    ASSERT_EQ(convert({"-o", "r.nc"}).status, 0);
    // With -h ncdump prints the header without the data, which shows the declarations as another
    // program sees them.
    const e2e::Run dump = e2e::run_in(dir.path(), "ncdump -h r.nc");
    ASSERT_EQ(dump.status, 0) << dump.out;
    EXPECT_TRUE(dump.contains("time = UNLIMITED ; // (2 currently)")) << dump.out;
    EXPECT_TRUE(dump.contains("float SHUM(time, Z02, lat, lon) ;")) << dump.out;

    // cdo is optional on the test machine, and its part is passed over where it is not installed.
    if (e2e::have_program("cdo")) {
        const e2e::Run cdo = e2e::run_in(dir.path(), "cdo -s sinfon r.nc");
        EXPECT_EQ(cdo.status, 0) << cdo.out;
        for (const char* v : {"ST", "PCP", "PMSL", "SHUM"}) EXPECT_TRUE(cdo.contains(v)) << cdo.out;
        EXPECT_TRUE(cdo.contains("gaussian")) << cdo.out;
    }

    // A Python reader decodes the same values. The module comes with Debian's
    // interpreter; the test is skipped where no interpreter has it.
    for (const char* py : {"/usr/bin/python3", "python3"}) {
        const e2e::Run r = e2e::run_in(
            dir.path(), std::string(py) +
                            " -c 'import netCDF4 as n; d=n.Dataset(\"r.nc\"); v=d[\"SHUM\"];"
                            " print(v.shape, d[\"time\"][:].tolist(), float(v[1,2,63,128]))'");
        // Goes on to the next interpreter when this one or its module is missing. Another failure,
        // such as a file that cannot be read, fails the test.
        if (r.status != 0 && (r.contains("No module named") || r.contains("not found"))) continue;
        ASSERT_EQ(r.status, 0) << r.out;
        const test::NcRead nc((dir / "r.nc").string());
        // The element that Python reads as [1,2,63,128], the last one of the variable: 5 * 8256 +
        // 63 * 129 + 128 = 49535 of 49536 values.
        const float last = nc.get<float>("SHUM")[(1 * 3 + 2) * nx * ny + 63 * nx + 128];
        // Widened to double because Python's float is a double and prints its digits; formatted as
        // a float, the same value could come out shorter.
        EXPECT_EQ(r.out, fmt::format("(2, 3, 64, 129) [1.0, 2.0] {}\n", static_cast<double>(last)));
        break;
    }
}

}  // namespace
}  // namespace kry
