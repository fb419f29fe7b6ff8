// Inputs that are valid but unusual: field names that meet the names of the
// coordinates or are blank, and fields that hold no values. Each must convert
// in every output format, with the same result in each.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "e2e/e2e_support.hpp"
#include "e2e/nc_compare.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

constexpr int nlon = 8, nlat = 4;

// Two steps of a map of `name` holding `value` everywhere, or of a field of
// another kind and size.
void add_field(test::KryndBuilder& b, const std::string& name, double value, const std::string& kind = "GRID",
               int ilg = nlon, int ilat = nlat) {
    for (int step = 1; step <= 2; ++step)
        b.field(kind, step, name, 1, ilg, ilat, 1, [&](std::size_t) { return value; });
}

std::vector<std::string> with_formats(std::vector<std::string> format, std::initializer_list<const char*> rest) {
    format.insert(format.end(), rest.begin(), rest.end());
    return format;
}

std::string format_name(const std::vector<std::string>& format) {
    std::string name;
    for (const std::string& o : format)
        for (char c : o) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name.empty() ? "classic" : name;
}

// A field of the input: a map unless said otherwise, under the super label
// given before it (none when empty).
struct InputField {
    std::string name;
    double value;
    std::string label = "";
};

class UnusualInput : public ::testing::TestWithParam<std::vector<std::string>> {
protected:
    // Writes the fields into in.kry of the test's directory and converts it
    // into out.nc in the format under test, with `options`.
    e2e::Run convert(const std::vector<InputField>& fields, std::initializer_list<const char*> options = {}) {
        {
            test::KryndBuilder b((dir / "in.kry").string());
            for (const InputField& f : fields) {
                if (!f.label.empty()) b.label(f.label);
                add_field(b, f.name, f.value);
            }
        }
        std::vector<std::string> args = with_formats(GetParam(), options);
        args.insert(args.end(), {"-raw_levs", "-o", "out.nc", "in.kry"});
        return e2e::kry2nc(dir.path(), args);
    }
    test::TempDir dir;
};

// -------------------------------------------------------- clashing names

// A field named like a coordinate variable ("time", " lon", " lat") cannot
// be defined under that name, nor a blank one under none: each takes a
// suffix, or the record kind and its position, as text records and fields
// that share a name do. The names that need no change keep theirs.
TEST_P(UnusualInput, FieldsNamedLikeCoordinatesOrBlankConvertUnderFreeNames) {
    const e2e::Run r =
        convert({{"  ST", 280.0}, {"time", 1.0}, {" lon", 2.0}, {" lat", 3.0}, {"    ", 4.0}, {"lon1", 5.0}});
    ASSERT_EQ(r.status, 0) << r.out;

    struct Renamed {
        const char* input;
        const char* written;
        double value;
        int number;  // of the scratch file
    };
    const Renamed names[] = {{"  ST", "ST", 280.0, 1},   {"time", "time01", 1.0, 2}, {" lon", "lon01", 2.0, 3},
                             {" lat", "lat01", 3.0, 4},  {"    ", "GRID05", 4.0, 5}, {"lon1", "lon1", 5.0, 6}};
    const std::string txt = e2e::read_file(dir / "out.txt");
    test::NcRead nc((dir / "out.nc").string());
    // "-CF" leaves out the repeated longitude.
    const std::size_t values = nc.get<float>("ST").size();
    for (const std::string coord : {"lon", "lat", "time"}) EXPECT_EQ(nc.var_dims(coord), std::vector<std::string>{coord});
    for (const Renamed& n : names) {
        SCOPED_TRACE(n.written);
        ASSERT_TRUE(nc.has_var(n.written));
        EXPECT_EQ(nc.var_dims(n.written), nc.var_dims("ST"));
        EXPECT_EQ(nc.get<float>(n.written), std::vector<float>(values, static_cast<float>(n.value)));
        // The information text file pairs the input name with the written one.
        EXPECT_NE(txt.find(fmt::format(" GRID {}    {}    {}", n.input, nlon, nlat)), std::string::npos) << txt;
        EXPECT_NE(txt.find(fmt::format(" {} KRY2NC_{:04}", n.written, n.number)), std::string::npos) << txt;
    }
}

// Text and DATA records become variables after the fields: a text record
// named like the time axis, and the DATA record after a field named DATA,
// take suffixes in their turn.
TEST_P(UnusualInput, TextAndDataRecordsNamedLikeOthersTakeSuffixes) {
    if (std::find(GetParam().begin(), GetParam().end(), "-CF") != GetParam().end())
        GTEST_SKIP() << "CF output holds text and DATA records as global attributes";
    {
        test::KryndBuilder b((dir / "in.kry").string());
        add_field(b, "  ST", 280.0);
        add_field(b, "DATA", 1.0);
        b.text("CHAR", "time", {"a text record"});
        b.field("DATA", 1, "  XX", 1, 3, 1, 1, [](std::size_t i) { return 10.0 + static_cast<double>(i); });
    }
    std::vector<std::string> args = GetParam();
    args.insert(args.end(), {"-raw_levs", "-o", "out.nc", "in.kry"});
    const e2e::Run r = e2e::kry2nc(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.out;
    test::NcRead nc((dir / "out.nc").string());
    EXPECT_EQ(nc.var_dims("time01"), (std::vector<std::string>{"lines", "line_len"}));
    EXPECT_EQ(e2e::get_rows(nc, "time01").front().substr(0, 13), "a text record");
    EXPECT_EQ(nc.get<float>("DATA"), std::vector<float>(nc.get<float>("ST").size(), 1.0f));
    EXPECT_EQ(nc.get<double>("DATA01"), (std::vector<double>{10.0, 11.0, 12.0}));
}

// Names that already convert keep them: a field named like a dimension that
// is no coordinate variable ("nv" of the CF bounds), and blank fields under
// two super labels, which are numbered as one group.
TEST_P(UnusualInput, NamesThatConvertAsTheyAreStayUnchanged) {
    const e2e::Run r = convert({{"  nv", 1.0}, {"    ", 2.0, "FIRST"}, {"    ", 3.0, "SECOND"}});
    ASSERT_EQ(r.status, 0) << r.out;
    test::NcRead nc((dir / "out.nc").string());
    const std::size_t values = nc.get<float>("nv").size();
    EXPECT_EQ(nc.get<float>("nv"), std::vector<float>(values, 1.0f));
    EXPECT_EQ(nc.get<float>("01"), std::vector<float>(values, 2.0f));
    EXPECT_EQ(nc.get<float>("02"), std::vector<float>(values, 3.0f));
}

// The members of an ensemble share one variable; when their common name is
// taken, they move together to the free one.
TEST_P(UnusualInput, EnsembleNamedLikeTheTimeAxisMovesAsOneVariable) {
    const e2e::Run r = convert({{"  ST", 280.0}, {"time", 1.0, "MEMBER 1"}, {"time", 2.0, "MEMBER 2"}}, {"ensemble=2"});
    ASSERT_EQ(r.status, 0) << r.out;
    test::NcRead nc((dir / "out.nc").string());
    ASSERT_TRUE(nc.has_var("time01"));
    EXPECT_FALSE(nc.has_var("time02"));
    std::vector<std::string> dims = nc.var_dims("ST");
    dims.insert(dims.begin() + 1, "ensemble");
    EXPECT_EQ(nc.var_dims("time01"), dims);
    const std::size_t map = nc.get<float>("ST").size() / 2;
    std::vector<float> expected;
    for (int step = 0; step < 2; ++step)
        for (float member : {1.0f, 2.0f}) expected.insert(expected.end(), map, member);
    EXPECT_EQ(nc.get<float>("time01"), expected);
}

// ------------------------------------------------------------ empty fields

// Fields that hold no values (ILG or ILAT 0) are left out, each with one
// line, and the rest of the file converts as if they were not there: the
// same netCDF file and the same information text file in every format.
TEST_P(UnusualInput, FieldsWithoutValuesAreSkippedAndTheRestConvertsAsWithoutThem) {
    fs::create_directory(dir / "with");
    fs::create_directory(dir / "without");
    {
        test::KryndBuilder with((dir / "with" / "in.kry").string());
        test::KryndBuilder without((dir / "without" / "in.kry").string());
        for (test::KryndBuilder* b : {&with, &without}) add_field(*b, "  ST", 280.0);
        add_field(with, " XYZ", 1.0, "GRID", 0, nlat);
        add_field(with, " ZON", 1.0, "ZONL", nlat, 0);
        add_field(with, " SER", 1.0, "TIME", 0, 1);
        add_field(with, " MAP", 1.0, "GRID", nlon, 0);
        add_field(without, " PCP", 3.0);
        add_field(with, " PCP", 3.0);
    }
    const e2e::Run r = e2e::kry2nc(dir / "with", with_formats(GetParam(), {"-raw_levs", "-o", "out.nc", "in.kry"}));
    const e2e::Run plain =
        e2e::kry2nc(dir / "without", with_formats(GetParam(), {"-raw_levs", "-o", "out.nc", "in.kry"}));
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(plain.status, 0) << plain.out;
    for (const char* line : {" get_vinfo: Skipping variable without values:  GRID  XYZ (ILG 0, ILAT 4)",
                             " get_vinfo: Skipping variable without values:  ZONL  ZON (ILG 4, ILAT 0)",
                             " get_vinfo: Skipping variable without values:  TIME  SER (ILG 0, ILAT 1)",
                             " get_vinfo: Skipping variable without values:  GRID  MAP (ILG 8, ILAT 0)"})
        EXPECT_TRUE(r.has_line(line)) << line << "\n" << r.out;
    e2e::expect_same_contents(e2e::read_nc_contents((dir / "without" / "out.nc").string()),
                              e2e::read_nc_contents((dir / "with" / "out.nc").string()));
    // The skipped fields keep their scratch files: PCP is the sixth.
    std::string txt = e2e::read_file(dir / "without" / "out.txt");
    const auto second = txt.find("KRY2NC_0002");
    ASSERT_NE(second, std::string::npos) << txt;
    txt.replace(second, 11, "KRY2NC_0006");
    EXPECT_EQ(e2e::read_file(dir / "with" / "out.txt"), txt);
}

// A series or a zonal cross-section whose first record holds no values but
// whose later ones do keeps its axes and converts: its first step is left
// unwritten.
TEST_P(UnusualInput, SeriesAndZonalFieldsWithValuesAfterAnEmptyFirstRecordConvert) {
    {
        test::KryndBuilder b((dir / "in.kry").string());
        add_field(b, "  ST", 280.0);
        b.field("TIME", 1, " SER", 1, 0, 1, 1, [](std::size_t) { return 0.0; });
        b.field("TIME", 2, " SER", 1, 1, 1, 1, [](std::size_t) { return 5.0; });
        b.field("ZONL", 1, " ZON", 1, nlat, 0, 1, [](std::size_t) { return 0.0; });
        b.field("ZONL", 2, " ZON", 1, nlat, 1, 1, [](std::size_t) { return 6.0; });
    }
    std::vector<std::string> args = GetParam();
    args.insert(args.end(), {"-raw_levs", "-o", "out.nc", "in.kry"});
    const e2e::Run r = e2e::kry2nc(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(r.contains("Skipping")) << r.out;
    test::NcRead nc((dir / "out.nc").string());
    EXPECT_EQ(nc.get<float>("SER").back(), 5.0f);
    EXPECT_EQ(nc.get<float>("ZON").back(), 6.0f);
}

// A file of nothing but a field without values has nothing to convert.
TEST_P(UnusualInput, FileOfOneFieldWithoutValuesEndsAsAnEmptyFile) {
    {
        test::KryndBuilder b((dir / "in.kry").string());
        add_field(b, " XYZ", 1.0, "GRID", 0, nlat);
    }
    const e2e::Run r = e2e::kry2nc(dir.path(), with_formats(GetParam(), {"-raw_levs", "-o", "out.nc", "in.kry"}));
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* line : {" get_vinfo: Skipping variable without values:  GRID  XYZ (ILG 0, ILAT 4)",
                             " get_vinfo: No variables found in in.kry", " in.kry contains no convertable records"})
        EXPECT_TRUE(r.has_line(line)) << line << "\n" << r.out;
    EXPECT_FALSE(fs::exists(dir / "out.nc"));
}

INSTANTIATE_TEST_SUITE_P(Formats, UnusualInput,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-nc4"},
                                           std::vector<std::string>{"-zip=1"},
                                           std::vector<std::string>{"-keepbits=10"}, std::vector<std::string>{"-CF"},
                                           std::vector<std::string>{"-CF", "-zip=1"}),
                         [](const auto& param_info) { return format_name(param_info.param); });

}  // namespace
}  // namespace kry
