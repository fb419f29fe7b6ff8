// NetCDF-4 output end to end: what `ncdump -hs` shows of the storage, the
// bit rounding against the classic file together with other options, the
// statistics of the rounded values, and the refusals before any input is
// read.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <regex>

#include "deflate/chunk_deflater.hpp"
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

// Every chunk of the deflated datasets in `path`: the number of them, and
// of them those whose stream is the deflate engine's own (decoded and
// deflated again by it, the same bytes; zlib's differ).
struct EngineChunks {
    std::size_t chunks = 0, engines = 0;
};
EngineChunks engine_chunks(const std::string& path) {
    EngineChunks r;
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    EXPECT_GE(file, 0) << path;
    auto visit = [](hid_t group, const char* name, const H5O_info_t* info, void* data) -> herr_t {
        if (info->type != H5O_TYPE_DATASET) return 0;
        auto& out = *static_cast<EngineChunks*>(data);
        const hid_t d = H5Dopen2(group, name, H5P_DEFAULT), dcpl = H5Dget_create_plist(d), space = H5Dget_space(d),
                    type = H5Dget_type(d);
        unsigned flags = 0, level = 0;
        std::size_t nvalues = 1;
        if (H5Pget_layout(dcpl) == H5D_CHUNKED &&
            H5Pget_filter_by_id2(dcpl, H5Z_FILTER_DEFLATE, &flags, &nvalues, &level, 0, nullptr, nullptr) >= 0) {
            std::vector<hsize_t> chunk(static_cast<std::size_t>(H5Sget_simple_extent_ndims(space)));
            H5Pget_chunk(dcpl, static_cast<int>(chunk.size()), chunk.data());
            std::size_t bytes = H5Tget_size(type);
            for (hsize_t c : chunk) bytes *= c;
            hsize_t n = 0;
            H5Dget_num_chunks(d, space, &n);
            ChunkDeflater deflater;
            for (hsize_t k = 0; k < n; ++k) {
                std::vector<hsize_t> origin(chunk.size());
                unsigned mask = 0;
                haddr_t addr = 0;
                hsize_t size = 0;
                H5Dget_chunk_info(d, space, k, origin.data(), &mask, &addr, &size);
                std::vector<unsigned char> stream(size), planes(bytes), again(ChunkDeflater::room(bytes));
                std::uint32_t skipped = 0;
                H5Dread_chunk(d, H5P_DEFAULT, origin.data(), &skipped, stream.data());
                again.resize(deflater.inflate(stream, planes)
                                 ? deflater.deflate(static_cast<int>(level), planes, again) : 0);
                ++out.chunks;
                out.engines += again == stream;
            }
        }
        H5Tclose(type);
        H5Sclose(space);
        H5Pclose(dcpl);
        H5Dclose(d);
        return 0;
    };
    H5Ovisit(file, H5_INDEX_NAME, H5_ITER_INC, visit, &r);
    H5Fclose(file);
    return r;
}

// A real conversion, run in this process to see what the output's deflate
// engine counted: every chunk of every compressed variable in the file is
// one the engine deflated, and its worker thread had some of them ready
// before they were asked for.
TEST_F(E2eStorage, TheDeflateEngineDeflatesEveryChunkAndItsWorkerHasSomeReady) {
    const fs::path larger = dir / "larger.kry";
    e2e::krygen({"-nlat", "64", "-nospec", "-nlev", "10", "-nstep", "20", "-nvar", "4", "-smooth", "-o",
                 larger.string()});
    for (const char* option : {"-zip=1", "-keepbits=10"}) {
        SCOPED_TRACE(option);
        DeflateCounts counts;
        const test::RunResult r = test::run_with([&](RunContext& ctx) {
            const test::ChangeDir cd(dir.path());
            run_conversion(ctx, {option, "-o", "zip", larger.string()});
            counts = ctx.deflated;
        });
        ASSERT_EQ(r.status, 0) << r.out;
        const EngineChunks stored = engine_chunks((dir / "zip.nc").string());
        EXPECT_GT(stored.chunks, 250u);  // more than the engine lets wait at a time
        EXPECT_EQ(stored.engines, stored.chunks);
        EXPECT_EQ(counts.chunks, stored.chunks);
        EXPECT_EQ(counts.ready + counts.waited + counts.own, counts.chunks);
        EXPECT_GT(counts.ready, 0u);
        std::cout << option << ": the engine deflated " << counts.chunks << " chunks: " << counts.ready
                  << " ready when asked for, " << counts.waited << " waited for, " << counts.own
                  << " deflated by the writing thread\n";
    }
}

// Loaded into another program, a library defining a zlib function would
// change that program's zlib: neither the converter nor the libraries it
// is built from define one.
TEST(E2eBinary, DefinesNoZlibFunction) {
    const std::regex zlib_function(R"(\s[TtWwDdBb]\s(compress2?|compressBound|uncompress2?|deflate\w*|inflate\w*|adler32\w*|crc32\w*)(@.*)?$)");
    std::vector<std::string> objects{KRY2NC_EXE};
    const fs::path build = fs::path(KRY2NC_MODULE_DEPS_FILE).parent_path();
    for (const auto& e : fs::directory_iterator(build))
        if (e.path().filename().string().starts_with("libkry2nc_") && e.path().extension() == ".a")
            objects.push_back(e.path().string());
    EXPECT_GE(objects.size(), 10u);
    for (const std::string& o : objects) {
        const e2e::Run nm = e2e::run_in(build, (o == KRY2NC_EXE ? "nm -D --defined-only " : "nm --defined-only ") + o);
        ASSERT_EQ(nm.status, 0) << nm.out;
        for (const std::string& line : nm.lines) EXPECT_FALSE(std::regex_search(line, zlib_function)) << o << ": " << line;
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
