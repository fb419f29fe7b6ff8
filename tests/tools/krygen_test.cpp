// krygen end to end: write files with the tool, read them back through the
// record library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "krynd_builder.hpp"
#include "recio/record_io.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

// Reads in binary mode so that files compare byte for byte. A file that cannot be opened gives an
// empty string, which is why the tests check the tool's exit status first.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream is(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(is), {});
}

// Standard error is merged into the output, so warnings and usage errors can be searched for in
// the same string as normal text.
test::Shell krygen(const std::string& args) { return test::shell(std::string(KRYGEN_EXE) + " " + args + " 2>&1"); }

using Field = test::KryndField;

std::vector<Field> read_all(const std::string& path) { return test::read_krynd_fields(path); }

// The framework builds a new fixture for each test, so each one writes into its own temporary
// directory and may reuse names such as "a.kry".
class Krygen : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

TEST_F(Krygen, WritesTheDescribedFile) {
    const std::string f = path("a.kry");
    auto sh = krygen("-nlat 8 -trunc 6 -nlev 4 -nstep 3 -nvar 5 -o " + f);
    ASSERT_EQ(sh.status, 0) << sh.out;
    const std::vector<Field> fields = read_all(f);
    // The first two records are indexed below, so a shorter file has to stop the test here.
    ASSERT_GE(fields.size(), 2u);

    // The parameter record first, as 128-character lines.
    const Field& parm = fields[0];
    EXPECT_EQ(kind_text(parm.label), "CHAR");
    EXPECT_EQ(name_text(parm.label), "PARM");
    EXPECT_EQ(parm.label[L_ILG], 16);
    const std::string text = text_of_values(parm.values);
    for (const char* line : {"delt=1800.0", "plid=50.0", "coord=' ET15'", "lay=2"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The lines follow each other without a separator, so the second one begins at offset 128.
    EXPECT_EQ(text.substr(128, 9), "plid=50.0");
    EXPECT_EQ(kind_text(fields[1].label), "CHAR");

    // Keys join kind and name with the name's padding kept, as in "SPEC/   T"; a trimmed name
    // would count as a different key.
    std::map<std::string, int> count;
    std::set<int32_t> steps, levels;
    std::vector<std::string> labels;
    for (const Field& fld : fields) {
        const Label& l = fld.label;
        const std::string kind = kind_text(l), name = name_text(l);
        ++count[kind + "/" + name];
        if (kind == "LABL") labels.push_back(std::string(text_of_values(fld.values)));
        if (kind == "GRID") {
            steps.insert(l[L_STEP]);
            // A row has 2 * 8 + 1 = 17 points for 8 latitudes, the extra one closing the circle.
            EXPECT_EQ(l[L_ILG], 17);
            EXPECT_EQ(l[L_ILAT], 8);
            EXPECT_EQ(l[L_PACK], 2);
            // Row j starts at 17 * j and ends at 17 * j + 16; for j = 1 values 17 and 33 are
            // compared.
            for (int j = 0; j < 8; ++j)  // cyclic rows: the first longitude repeated
                EXPECT_EQ(fld.values[static_cast<std::size_t>(17 * j)], fld.values[static_cast<std::size_t>(17 * j + 16)]);
        }
        if (kind == "SPEC") {
            EXPECT_EQ(l[L_ILG], 21);  // 6*7/2 complex coefficients
            EXPECT_EQ(l[L_ILAT], 1);
            EXPECT_EQ(l[L_KHEM], 6062);
            // Levels are gathered from one name only, and the set drops the repeats from the three
            // steps, so its size is the number of levels.
            if (name == "VORT") levels.insert(l[L_LEVEL]);
        }
        if (name == "  ST") {
            auto [lo, hi] = std::minmax_element(fld.values.begin(), fld.values.end());
            EXPECT_GT(*lo, 200.0);
            EXPECT_LT(*hi, 330.0);
        }
    }
    EXPECT_EQ(steps, (std::set<int32_t>{48, 96, 144}));
    EXPECT_EQ(levels.size(), 4u);
    EXPECT_LT(*levels.begin(), 0);  // the top level has a negative code
    // Fields on levels have 4 levels * 3 steps = 12 records; those with a single level, such as
    // LNSP, have 3.
    EXPECT_EQ(count["SPEC/   T"], 12);
    EXPECT_EQ(count["SPEC/ DIV"], 12);
    EXPECT_EQ(count["SPEC/LNSP"], 3);
    EXPECT_EQ(count["GRID/SHUM"], 12);
    EXPECT_EQ(count["GRID/ CLD"], 12);
    EXPECT_EQ(count["GRID/  ST"], 3);
    EXPECT_EQ(count["ZONL/ZTEM"], 3);  // one latitude-level cross-section per step
    EXPECT_EQ(count["TIME/GMST"], 1);
    EXPECT_EQ(count["DATA/ETAL"], 1);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].substr(0, 23), "ZONAL MEAN TEMPERATURE ");
    EXPECT_EQ(labels[0].size(), 80u);
}

TEST_F(Krygen, DeterministicAndSeeded) {
    ASSERT_EQ(krygen("-nlat 6 -trunc 4 -nstep 2 -o " + path("a.kry")).status, 0);
    ASSERT_EQ(krygen("-nlat 6 -trunc 4 -nstep 2 -o " + path("b.kry")).status, 0);
    // Only the seed differs from the two commands before, so a difference in the bytes must come
    // from it. The equality of the first two files also rules out anything in them that changes
    // from run to run.
    ASSERT_EQ(krygen("-nlat 6 -trunc 4 -nstep 2 -seed 9 -o " + path("c.kry")).status, 0);
    EXPECT_EQ(slurp(path("a.kry")), slurp(path("b.kry")));
    EXPECT_NE(slurp(path("a.kry")), slurp(path("c.kry")));
}

// Smooth fields: the same records, but far less noise: the second
// differences along each row (which a smooth wave hardly has and noise
// makes large) shrink against the field's range.
TEST_F(Krygen, SmoothFieldsVaryLittleFromPointToPoint) {
    ASSERT_EQ(krygen("-nlat 32 -nlev 2 -nstep 2 -nospec -pack 1 -o " + path("d.kry")).status, 0);
    // The command differs from the one before only in -smooth, so the records of both files pair
    // up by index.
    ASSERT_EQ(krygen("-nlat 32 -nlev 2 -nstep 2 -nospec -pack 1 -smooth -o " + path("s.kry")).status, 0);
    const std::vector<Field> d = read_all(path("d.kry")), s = read_all(path("s.kry"));
    ASSERT_EQ(d.size(), s.size());
    // Gives the mean absolute second difference divided by the field's range, so fields of
    // different units can be compared. The first two points of each row are skipped, or a
    // difference would span two rows: with 17 points per row, i = 17 and 18 are left out and 19 is
    // the next one used. A constant field would give 0/0, and the comparison below would then
    // fail.
    auto roughness = [](const Field& f) {
        const auto nx = static_cast<std::size_t>(f.label[L_ILG]);
        const auto [lo, hi] = std::minmax_element(f.values.begin(), f.values.end());
        double sum = 0.0;
        for (std::size_t i = 2; i < f.values.size(); ++i)
            if (i % nx >= 2) sum += std::abs(f.values[i] - 2 * f.values[i - 1] + f.values[i - 2]);
        return sum / static_cast<double>(f.values.size()) / (*hi - *lo);
    };
    int grids = 0;
    for (std::size_t k = 0; k < d.size(); ++k) {
        // Smoothing may change the values but not the labels; equal labels also mean equal sizes.
        ASSERT_EQ(d[k].label, s[k].label);
        if (d[k].kind() != "GRID") continue;
        EXPECT_LT(roughness(s[k]), 0.5 * roughness(d[k])) << s[k].name();
        ++grids;
    }
    // Without this the test would pass even if no GRID record had been compared.
    EXPECT_GT(grids, 0);
}

// The bundled sample is what the documented default command writes.
TEST_F(Krygen, BundledSampleMatchesTheDefaults) {
    const std::filesystem::path sample = std::filesystem::path(KRY2NC_SOURCE_DIR) / "data" / "sample.kry";
    ASSERT_TRUE(std::filesystem::exists(sample));
    ASSERT_EQ(krygen("-o " + path("s.kry")).status, 0);
    // The comparison covers each byte, so a change to the defaults or to the generated numbers
    // needs the sample to be written anew with this command.
    EXPECT_EQ(slurp(path("s.kry")), slurp(sample));
    EXPECT_LT(std::filesystem::file_size(sample), 400000u);
}

TEST_F(Krygen, DensityAboveFourIsWrittenAsFour) {
    auto sh = krygen("-nlat 4 -trunc 3 -nlev 1 -nstep 1 -nvar 1 -pack 8 -o " + path("p.kry"));
    // A density of 8 is accepted with a warning and does not change the exit status.
    ASSERT_EQ(sh.status, 0);
    EXPECT_NE(sh.out.find("0 RECPK2 - WARNING: A MAXIMUM PACKING DENSITY OF 4"), std::string::npos);
    for (const Field& f : read_all(path("p.kry"))) {
        const std::string kind = kind_text(f.label);
        // The requested density reaches only the three field kinds; records of other kinds keep 1.
        EXPECT_EQ(f.label[L_PACK], (kind == "GRID" || kind == "SPEC" || kind == "ZONL") ? 4 : 1) << kind;
    }
}

TEST_F(Krygen, OptionsAndHelp) {
    auto help = krygen("-h");
    EXPECT_EQ(help.status, 0);
    for (const char* opt : {"-o FILE", "-nlat", "-trunc", "-nlev", "-nstep", "-pack", "-nvar", "-seed"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    // The rows are a value below the range, one above it, text in place of a number, an unknown
    // option, and an option without its value.
    for (const char* bad : {"-nlat 0", "-pack 33", "-nlev x", "-bogus 1", "-o"}) {
        auto sh = krygen(std::string(bad));
        EXPECT_EQ(sh.status, 2) << bad;
        EXPECT_NE(sh.out.find("krygen:"), std::string::npos) << bad;
    }
    // The command line itself is valid here, but the file cannot be created because its directory
    // does not exist. That gives status 1, distinct from 2 for a wrong command line.
    EXPECT_EQ(krygen("-o " + path("no/such/dir.kry")).status, 1);
}

}  // namespace
}  // namespace kry
