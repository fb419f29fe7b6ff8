// NetCDF-4 output end to end: what `ncdump -hs` shows of the storage, the
// bit rounding against the classic file together with other options, the
// statistics of the rounded values, and the refusals before any input is
// read.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "e2e/e2e_support.hpp"
#include "e2e/nc_compare.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

// A spectral input with every kind krygen writes: maps, zonal fields, time
// series, DATA and text records.
class E2eStorage : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        input_dir = std::make_unique<test::TempDir>();
        e2e::krygen({"-nlat", "32", "-trunc", "12", "-nlev", "4", "-nstep", "3", "-nvar", "3", "-smooth", "-o",
                     input().string()});
    }
    static void TearDownTestSuite() { input_dir.reset(); }
    static fs::path input() { return *input_dir / "in.kry"; }

    // Converts the input with `options` into `out`.nc in this test's directory.
    e2e::Run convert(const std::string& out, std::vector<std::string> options) {
        options.insert(options.end(), {"-o", out, input().string()});
        return e2e::kry2nc(dir.path(), options);
    }
    e2e::NcContents contents(const std::string& out) { return e2e::read_nc_contents((dir / (out + ".nc")).string()); }

    static std::unique_ptr<test::TempDir> input_dir;
    test::TempDir dir;
};

std::unique_ptr<test::TempDir> E2eStorage::input_dir;

// The attribute lines of each variable in `ncdump -hs` output, by variable.
std::map<std::string, std::string> storage_by_variable(const std::string& cdl) {
    std::map<std::string, std::string> vars;
    static const std::regex var_line(R"(^\t\w+ (\w+)\(.*\) ;$)");
    static const std::regex att_line(R"(^\t\t(\w+):.*$)");
    std::string current;
    for (const std::string& line : test::lines_of(cdl)) {
        std::smatch m;
        if (std::regex_match(line, m, var_line)) {
            current = m[1];
            vars[current];
        } else if (!current.empty() && std::regex_match(line, m, att_line) && m[1] == current) {
            vars[current] += line + "\n";
        }
    }
    return vars;
}

TEST_F(E2eStorage, ZipCompressesEveryDataVariableInChunksOfOneField) {
    ASSERT_EQ(convert("classic", {}).status, 0);
    const e2e::Run r = convert("zip", {"-zip=4"});
    ASSERT_EQ(r.status, 0) << r.out;
    const e2e::NcContents classic = contents("classic");
    e2e::expect_same_contents(classic, contents("zip"));

    const e2e::Run dump = e2e::run_in(dir.path(), "ncdump -hs zip.nc");
    ASSERT_EQ(dump.status, 0) << dump.out;
    EXPECT_TRUE(dump.contains(":_Format = \"netCDF-4\" ;")) << dump.out;
    const auto storage = storage_by_variable(dump.out);
    int data_vars = 0;
    for (const e2e::NcVarValue& v : classic.vars) {
        SCOPED_TRACE(v.name);
        ASSERT_TRUE(storage.contains(v.name));
        const std::string& s = storage.at(v.name);
        const bool data = v.att("min_avg_max") != nullptr || v.name.starts_with("DATA");
        const bool compressed = s.find(v.name + ":_DeflateLevel = 4 ;") != std::string::npos &&
                                s.find(v.name + ":_Shuffle = \"true\" ;") != std::string::npos;
        EXPECT_EQ(compressed, data) << s;
        EXPECT_EQ(s.find("_Quantize"), std::string::npos) << s;
        data_vars += data;
        // A map: one chunk per level and time step.
        if (v.dims.size() == 4 && data) {
            const auto& dims = classic.dims;
            auto len = [&](const std::string& d) {
                return std::find_if(dims.begin(), dims.end(), [&](const auto& p) { return p.first == d; })->second;
            };
            EXPECT_NE(s.find(v.name + ":_ChunkSizes = 1, 1, " + std::to_string(len(v.dims[2])) + ", " +
                             std::to_string(len(v.dims[3])) + " ;"),
                      std::string::npos)
                << s;
        }
    }
    EXPECT_GE(data_vars, 6);
}

// The compressed file is written by libdeflate, not zlib: readers that
// decode it with their own zlib (HDF5's tools, Python's netCDF4 and xarray)
// see the classic file's values. The maps of the larger grid are big
// enough for their noisy low bytes to be stored rather than deflated.
TEST_F(E2eStorage, OtherReadersDecodeTheCompressedValues) {
    const fs::path larger = dir / "larger.kry";
    e2e::krygen({"-nlat", "64", "-nospec", "-nlev", "3", "-nstep", "2", "-nvar", "2", "-smooth", "-o",
                 larger.string()});
    for (const fs::path& in : {input(), larger}) {
        SCOPED_TRACE(in.filename().string());
        ASSERT_EQ(e2e::kry2nc(dir.path(), {"-o", "classic", in.string()}).status, 0);
        const e2e::Run r = e2e::kry2nc(dir.path(), {"-zip=1", "-o", "zip", in.string()});
        ASSERT_EQ(r.status, 0) << r.out;
        const e2e::Run h5 = e2e::run_in(dir.path(), "h5dump -p -d ST zip.nc");  // data included
        ASSERT_EQ(h5.status, 0) << h5.out.substr(0, 2000);
        EXPECT_TRUE(h5.contains("COMPRESSION DEFLATE { LEVEL 1 }")) << h5.out.substr(0, 2000);
        EXPECT_TRUE(h5.contains("PREPROCESSING SHUFFLE")) << h5.out.substr(0, 2000);
        const e2e::Run py = e2e::run_in(
            dir.path(), "/usr/bin/python3 -c 'import numpy as np, xarray as xr\n"
                        "c = xr.open_dataset(\"classic.nc\", decode_times=False)\n"
                        "z = xr.open_dataset(\"zip.nc\", decode_times=False)\n"
                        "names = [n for n in c.data_vars if c[n].dtype.kind == \"f\"]\n"
                        "assert sorted(names) == sorted(n for n in z.data_vars if z[n].dtype.kind == \"f\")\n"
                        "for n in names: np.testing.assert_array_equal(c[n].values, z[n].values, err_msg=n)\n"
                        "print(len(names))'");
        ASSERT_EQ(py.status, 0) << py.out;
        EXPECT_GE(std::stoi(py.out), 5) << py.out;
    }
}

TEST_F(E2eStorage, KeepbitsRoundsWithinTheBoundTogetherWithOtherOptions) {
    struct Case {
        std::vector<std::string> options;
        int keepbits;
    } cases[] = {
        {{}, 23},
        {{}, 7},
        {{"-CF"}, 12},
        {{"-pl"}, 3},
        {{"-pl", "-reverse_lat", "-lfs"}, 23},
        {{"-nouv", "-raw_time"}, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options) + " -keepbits=" + std::to_string(c.keepbits));
        const std::string classic = "c" + std::to_string(n), rounded = "r" + std::to_string(n);
        ++n;
        ASSERT_EQ(convert(classic, c.options).status, 0);
        std::vector<std::string> options = c.options;
        options.push_back("-keepbits=" + std::to_string(c.keepbits));
        const e2e::Run r = convert(rounded, options);
        ASSERT_EQ(r.status, 0) << r.out;
        e2e::expect_same_contents(contents(classic), contents(rounded), c.keepbits);
    }
}

TEST_F(E2eStorage, StatisticsDescribeTheRoundedValues) {
    const e2e::Run r = convert("r", {"-keepbits=5"});
    ASSERT_EQ(r.status, 0) << r.out;
    int checked = 0;
    for (const e2e::NcVarValue& v : contents("r").vars) {
        const e2e::NcAttValue* stats = v.att("min_avg_max");
        if (!stats || v.numbers.empty()) continue;
        SCOPED_TRACE(v.name);
        ASSERT_EQ(stats->numbers.size(), 3u);
        EXPECT_EQ(stats->numbers[0], *std::min_element(v.numbers.begin(), v.numbers.end()));
        EXPECT_EQ(stats->numbers[2], *std::max_element(v.numbers.begin(), v.numbers.end()));
        ++checked;
    }
    EXPECT_GE(checked, 6);
    // The information text file says the same as the attributes.
    const std::string txt = e2e::read_file(dir / "r.txt");
    EXPECT_NE(txt.find("min,avg,max:"), std::string::npos);
}

TEST_F(E2eStorage, BadValuesAndLfsAreSaidInOneLineBeforeTheInputIsRead) {
    struct Case {
        std::string option, line;
        int status;
    } cases[] = {
        {"-zip=10", " kry2nc_driver: Invalid value for -zip: 10 (allowed 1 to 9)", 1},
        {"-zip=", " kry2nc_driver: Invalid value for -zip:  (allowed 1 to 9)", 1},
        {"-keepbits=x", " kry2nc_driver: Invalid value for -keepbits: x (allowed 1 to 23)", 1},
        {"-keepbits=0", " kry2nc_driver: Invalid value for -keepbits: 0 (allowed 1 to 23)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The input does not exist: the value is refused before it is looked for.
        const e2e::Run r = e2e::kry2nc(dir.path(), {"-lfs", c.option, "missing.kry"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.lines, std::vector<std::string>{c.line});
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
    const e2e::Run lfs = convert("lfs", {"-lfs", "-nc4"});
    ASSERT_EQ(lfs.status, 0) << lfs.out;
    EXPECT_EQ(std::count(lfs.lines.begin(), lfs.lines.end(),
                         " kry2nc_driver: -lfs is ignored: the NetCDF-4 output has no 2 GiB limits"),
              1);
    EXPECT_TRUE(e2e::run_in(dir.path(), "ncdump -k lfs.nc").contains("netCDF-4"));
}

}  // namespace
}  // namespace kry
