// The chunk writer of compressed NetCDF-4 variables against HDF5 itself:
// every case writes the same values into two variables of one file, one
// through the writer, one through the netCDF library and HDF5's own
// filters, and their chunks must decode to the same bytes (the values
// rounded, shuffled and filled where nothing was written exactly as HDF5
// does it), while the writer's chunks are the deflate engine's streams.
#include "ncout/compressed_chunks.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <zlib.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace kry {
namespace {

using Sizes = std::vector<std::size_t>;
using Bytes = std::vector<unsigned char>;

// The hyperslab of one write, with one start and one count per dimension, in the order the netCDF
// vara calls take them.
struct Block {
    Sizes start, count;
};

// One row of the table below, filled by position, so the order of the fields matters. With
// keepbits 0 the values are not rounded, and an empty fill leaves netCDF's default fill value in
// force unless no_fill turns filling off.
struct VarCase {
    const char* name;
    nc_type type;
    Sizes lens;  // 0: unlimited
    Sizes chunk;
    std::vector<Block> writes;
    int keepbits = 0;
    std::optional<float> fill;  // a _FillValue of its own
    bool no_fill = false;
    int level = 1;
};

const float big = std::numeric_limits<float>::infinity();

// The rows differ in how writes meet chunks. In cut_map, 5 rows in chunks of 2 give three chunks a
// step, the last one half outside the variable. zonal_levels fills one chunk by three writes,
// level_missing leaves level 1 unwritten, and series writes 3 of the 4 steps its chunk spans. In
// crossing, the first block covers rows and columns 1 to 4 and so touches all four chunks, while
// the later blocks run along the borders and overlap at the corners.
const VarCase cases[] = {
    {"maps", NC_FLOAT, {0, 3, 5, 7}, {1, 1, 5, 7}, {{{0, 0, 0, 0}, {1, 3, 5, 7}}, {{1, 0, 0, 0}, {1, 3, 5, 7}}}, 0, {}, false, 1},
    {"cut_map", NC_FLOAT, {0, 5, 7}, {1, 2, 7}, {{{0, 0, 0}, {1, 5, 7}}, {{1, 0, 0}, {1, 5, 7}}}, 0, {}, false, 6},
    {"zonal_levels", NC_FLOAT, {0, 3, 5}, {1, 3, 5},
     {{{0, 0, 0}, {1, 1, 5}}, {{0, 1, 0}, {1, 1, 5}}, {{0, 2, 0}, {1, 1, 5}}, {{1, 0, 0}, {1, 1, 5}},
      {{1, 1, 0}, {1, 1, 5}}, {{1, 2, 0}, {1, 1, 5}}}, 0, {}, false, 1},
    {"level_missing", NC_FLOAT, {0, 3, 5}, {1, 3, 5}, {{{0, 0, 0}, {1, 1, 5}}, {{0, 2, 0}, {1, 1, 5}}}, 0, -999.0f, false, 1},
    {"rounded", NC_FLOAT, {0, 4, 6}, {1, 4, 6}, {{{0, 0, 0}, {1, 4, 6}}, {{1, 0, 0}, {1, 2, 6}}}, 7, 1e20f, false, 1},
    {"no_fill", NC_FLOAT, {4, 6}, {4, 6}, {{{0, 0}, {3, 6}}}, 0, {}, true, 1},
    {"series", NC_FLOAT, {0, 2}, {4, 2}, {{{0, 0}, {1, 2}}, {{1, 0}, {1, 2}}, {{2, 0}, {1, 2}}}, 0, {}, false, 1},
    {"doubles", NC_DOUBLE, {10}, {10}, {{{0}, {10}}}, 0, {}, false, 9},
    {"crossing", NC_FLOAT, {6, 6}, {4, 4},
     {{{1, 1}, {4, 4}}, {{0, 0}, {1, 6}}, {{5, 0}, {1, 6}}, {{0, 0}, {6, 1}}, {{0, 5}, {6, 1}}}, 10, {}, false, 1},
};

// The value at flat position `i` of write `w`: smooth, with now and then
// the fill value, a NaN or an infinity among them.
double value(std::size_t i, std::size_t w, const VarCase& c) {
    // The fill value is tested first, so it wins where both tests hold. With keepbits, position 3
    // is a NaN and position 14 minus infinity: both leave 3 on division by 11, and only 14 is
    // even.
    if (c.fill && i % 5 == 2) return *c.fill;
    if (c.keepbits && i % 11 == 3) return i % 2 ? std::nan("") : -big;
    // The write number shifts the phase of the sine, so overlapping writes carry different values
    // and the order in which they land shows in the result.
    return 273.15 + 20.0 * std::sin(0.3 * static_cast<double>(i) + static_cast<double>(w)) + 1e-3 * static_cast<double>(i);
}

// Gives 1 for an empty list and 0 as soon as one length is 0.
std::size_t product(const Sizes& v) {
    std::size_t n = 1;
    for (std::size_t x : v) n *= x;
    return n;
}

// The netCDF ids of a case's two variables, -1 until they are defined.
struct Defined {
    int engine = -1, library = -1;
};

// Needs the file in define mode. Both variables share their dimensions, whose names carry the
// case's name because all cases live in one file. Failures are reported with EXPECT, since ASSERT
// cannot be used in a function that returns a value.
Defined define(int id, const VarCase& c, CompressedChunks& chunks) {
    std::vector<int> dims;
    for (std::size_t d = 0; d < c.lens.size(); ++d) {
        int dim = -1;
        EXPECT_EQ(nc_def_dim(id, (std::string(c.name) + "_d" + std::to_string(d)).c_str(),
                             c.lens[d] ? c.lens[d] : NC_UNLIMITED, &dim),
                  NC_NOERR);
        dims.push_back(dim);
    }
    Defined v;
    // Both variables get their settings from the same calls, so a difference between their chunks
    // comes from the writing alone. The HDF5 half of the test opens the datasets by these names,
    // so the prefixes must match there.
    for (int* var : {&v.engine, &v.library}) {
        const std::string name = (var == &v.engine ? "e_" : "h_") + std::string(c.name);
        EXPECT_EQ(nc_def_var(id, name.c_str(), c.type, static_cast<int>(dims.size()), dims.data(), var), NC_NOERR);
        EXPECT_EQ(nc_def_var_chunking(id, *var, NC_CHUNKED, c.chunk.data()), NC_NOERR);
        // The first 1 turns the shuffle filter on, the second deflate.
        EXPECT_EQ(nc_def_var_deflate(id, *var, 1, 1, c.level), NC_NOERR);
        if (c.fill) {
            EXPECT_EQ(nc_def_var_fill(id, *var, 0, &*c.fill), NC_NOERR);
        }
        if (c.no_fill) {
            EXPECT_EQ(nc_def_var_fill(id, *var, 1, nullptr), NC_NOERR);
        }
        if (c.keepbits) {
            EXPECT_EQ(nc_def_var_quantize(id, *var, NC_QUANTIZE_BITROUND, c.keepbits), NC_NOERR);
        }
    }
    // Only the engine's variable is added, and by its id alone: the test hands the writer none of
    // the case's settings.
    chunks.add(v.engine);
    return v;
}

// Returns nothing so that ASSERT can be used; a failed one leaves this function but not the test
// that called it.
void write_both(int id, const VarCase& c, const Defined& v, CompressedChunks& chunks) {
    for (std::size_t w = 0; w < c.writes.size(); ++w) {
        const Block& b = c.writes[w];
        const std::size_t n = product(b.count);
        if (c.type == NC_DOUBLE) {
            std::vector<double> x(n);
            for (std::size_t i = 0; i < n; ++i) x[i] = value(i, w, c);
            ASSERT_EQ(chunks.write(v.engine, b.start.data(), b.count.data(), x.data(), "w"), NC_NOERR);
            ASSERT_EQ(nc_put_vara_double(id, v.library, b.start.data(), b.count.data(), x.data()), NC_NOERR);
        } else {
            std::vector<float> x(n);
            // Narrowed once into a buffer that serves both writes, so both variables are given the
            // same bits.
            for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(value(i, w, c));
            ASSERT_EQ(chunks.write(v.engine, b.start.data(), b.count.data(), x.data(), "w"), NC_NOERR);
            ASSERT_EQ(nc_put_vara_float(id, v.library, b.start.data(), b.count.data(), x.data()), NC_NOERR);
        }
    }
}

// A chunk as it lies in the file: the position of its first value, counted in values along each
// dimension, and its bytes after the filters have run.
struct StoredChunk {
    std::vector<hsize_t> origin;
    Bytes stream;
};

// Collects a dataset's chunks without decoding them. H5Dread_chunk copies the stored bytes past
// the filters, so the buffer needs the stored size, which H5Dget_chunk_info gives together with
// the origin.
std::vector<StoredChunk> stored(hid_t file, const std::string& name) {
    std::vector<StoredChunk> out;
    const hid_t d = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
    const hid_t space = H5Dget_space(d);
    const int nd = H5Sget_simple_extent_ndims(space);
    hsize_t n = 0;
    EXPECT_GE(H5Dget_num_chunks(d, space, &n), 0);
    for (hsize_t k = 0; k < n; ++k) {
        StoredChunk c;
        c.origin.resize(static_cast<std::size_t>(nd));
        unsigned mask = 0;
        haddr_t addr = 0;
        hsize_t size = 0;
        EXPECT_GE(H5Dget_chunk_info(d, space, k, c.origin.data(), &mask, &addr, &size), 0);
        c.stream.resize(size);
        std::uint32_t filters = 0;
        EXPECT_GE(H5Dread_chunk(d, H5P_DEFAULT, c.origin.data(), &filters, c.stream.data()), 0);
        // A set bit would mean that a filter was skipped for this chunk.
        EXPECT_EQ(filters, 0u);
        out.push_back(std::move(c));
    }
    H5Sclose(space);
    H5Dclose(d);
    return out;
}

// On entry len is the capacity, on return the decoded length. With room for exactly n bytes, a
// longer stream fails with Z_BUF_ERROR and a shorter one fails the length check. The bytes come
// back still shuffled, so comparing them checks the shuffling too.
Bytes zlib_decoded(const Bytes& stream, std::size_t n) {
    Bytes out(n);
    uLongf len = n;
    EXPECT_EQ(uncompress(out.data(), &len, stream.data(), stream.size()), Z_OK);
    EXPECT_EQ(len, n);
    return out;
}

// The bounds the writer works within: its defaults, and bounds so small
// that every chunk waits alone and every chunk being filled is written out
// at once, to be read back at its next write.
struct Bounds {
    const char* what;
    std::size_t waiting, filling;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Bounds& b, std::ostream* os) { *os << b.what; }
class CompressedChunksTest : public ::testing::TestWithParam<Bounds> {};

// The values are compared first as netCDF reads them, then, with the file closed, as the chunks
// HDF5 has stored. The second pass sees what reading hides, such as the padding of chunks that
// reach past the edge and the compressed streams.
TEST_P(CompressedChunksTest, ChunksHoldWhatHdf5WouldHaveDeflated) {
    test::TempDir dir;
    const std::string path = (dir / "c.nc").string();
    int id = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id), NC_NOERR);
    // The writer is made and given its variables while the file is still being defined, and
    // attaches only after nc_enddef. Writes follow, then finish for each variable and finish_all
    // at the end.
    CompressedChunks chunks(id, path, GetParam().waiting, GetParam().filling);
    std::vector<Defined> vars;
    for (const VarCase& c : cases) vars.push_back(define(id, c, chunks));
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    chunks.attach();
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        write_both(id, cases[k], vars[k], chunks);
        ASSERT_EQ(chunks.finish(vars[k].engine, "f"), NC_NOERR);
    }
    ASSERT_EQ(chunks.finish_all("c"), NC_NOERR);
    const DeflateCounts counts = chunks.counts();
    // Each deflated chunk is counted under exactly one of the three headings.
    EXPECT_EQ(counts.ready + counts.waited + counts.own, counts.chunks);

    // The library reads the same values from both.
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        int nd = 0;
        ASSERT_EQ(nc_inq_varndims(id, vars[k].engine, &nd), NC_NOERR);
        std::vector<int> dims(static_cast<std::size_t>(nd));
        nc_inq_vardimid(id, vars[k].engine, dims.data());
        Sizes lens;
        // The address of the new element is used at once, before the next emplace_back can move
        // the vector's storage.
        for (int d : dims) nc_inq_dimlen(id, d, &lens.emplace_back());
        std::vector<double> e(product(lens)), h(product(lens));
        const Sizes zero(lens.size(), 0);
        ASSERT_EQ(nc_get_vara_double(id, vars[k].engine, zero.data(), lens.data(), e.data()), NC_NOERR);
        ASSERT_EQ(nc_get_vara_double(id, vars[k].library, zero.data(), lens.data(), h.data()), NC_NOERR);
        // A NaN never equals itself, so a pair of them is passed over; a NaN on one side only
        // still fails the comparison.
        for (std::size_t i = 0; i < e.size(); ++i)
            if (!(std::isnan(e[i]) && std::isnan(h[i]))) {
                ASSERT_EQ(e[i], h[i]) << i;
            }
    }
    ASSERT_EQ(nc_close(id), NC_NOERR);

    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    std::size_t total = 0;
    ChunkDeflater deflater;
    for (const VarCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<StoredChunk> e = stored(file, std::string("e_") + c.name),
                                       h = stored(file, std::string("h_") + c.name);
        ASSERT_EQ(e.size(), h.size());
        // Without this, two empty lists would pass with nothing compared.
        ASSERT_FALSE(e.empty());
        total += e.size();
        // Chunks are stored at full size even where they reach past the variable: the last chunk
        // of a cut_map step holds one row of data but decodes to 2 * 7 * 4 = 56 bytes.
        const std::size_t bytes = product(c.chunk) * (c.type == NC_DOUBLE ? 8 : 4);
        for (std::size_t k = 0; k < e.size(); ++k) {
            ASSERT_EQ(e[k].origin, h[k].origin);
            const Bytes decoded = zlib_decoded(e[k].stream, bytes);
            EXPECT_EQ(decoded, zlib_decoded(h[k].stream, bytes)) << "chunk " << k;
            // Deflated by the engine, not by zlib.
            Bytes again(ChunkDeflater::room(bytes));
            // The buffer starts with the room the engine asks for and is cut to the length it
            // returns. Deflating the decoded bytes again at the same level must give the stored
            // stream.
            again.resize(deflater.deflate(c.level, decoded, again));
            EXPECT_EQ(e[k].stream, again) << "chunk " << k;
        }
    }
    H5Fclose(file);
    // Not an equality: under the tiny bounds a chunk filled by several writes goes to the file
    // more than once, and each time may be counted.
    EXPECT_GE(counts.chunks, total);
}

// The name of the bounds becomes the end of the test's name, so it may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Bounds, CompressedChunksTest,
                         ::testing::Values(Bounds{"defaults", default_max_waiting_bytes, max_filling_bytes},
                                           Bounds{"tiny", 1, 1}),
                         [](const auto& param) { return std::string(param.param.what); });

// A file with one variable of each kind the writer refuses, each checked
// when the writer attaches.
TEST(CompressedChunks, RefusesDatasetsItDoesNotWriteWhenItAttaches) {
    struct Case {
        const char* what;
        nc_type type;
        bool deflate, fletcher;
        int quantize;
    } refused[] = {
        {"not deflated", NC_FLOAT, false, false, NC_NOQUANTIZE},
        {"a checksum filter", NC_FLOAT, true, true, NC_NOQUANTIZE},
        {"integers", NC_INT, true, false, NC_NOQUANTIZE},
        {"another quantisation", NC_FLOAT, true, false, NC_QUANTIZE_GRANULARBR},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string path = (dir / "r.nc").string();
        int id = -1, dim = -1, var = -1;
        ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id), NC_NOERR);
        ASSERT_EQ(nc_def_dim(id, "x", 8, &dim), NC_NOERR);
        ASSERT_EQ(nc_def_var(id, "v", c.type, 1, &dim, &var), NC_NOERR);
        const std::size_t chunk = 4;
        ASSERT_EQ(nc_def_var_chunking(id, var, NC_CHUNKED, &chunk), NC_NOERR);
        // NC_NOERR is 0, so the three statuses or-ed together are 0 only if every call succeeded.
        // A setting the case does not ask for counts as a success.
        const int deflated = c.deflate ? nc_def_var_deflate(id, var, 1, 1, 1) : NC_NOERR;
        const int checked = c.fletcher ? nc_def_var_fletcher32(id, var, NC_FLETCHER32) : NC_NOERR;
        const int quantized = c.quantize != NC_NOQUANTIZE ? nc_def_var_quantize(id, var, c.quantize, 3) : NC_NOERR;
        ASSERT_EQ(deflated | checked | quantized, NC_NOERR);
        {
            // add() takes the variable without complaint; the refusal comes from attach(), once
            // the definitions are complete. The inner block ends the writer before the file is
            // closed.
            CompressedChunks chunks(id, path);
            chunks.add(var);
            ASSERT_EQ(nc_enddef(id), NC_NOERR);
            EXPECT_THROW(chunks.attach(), std::runtime_error);
        }
        nc_close(id);
    }
}

// A file with one float variable `name` of dimensions t (unlimited) and
// `dim` of `len` values, in chunks of one t, deflated, its writer attached.
struct OneVariable {
    // Declared before path, which is built from it, and so destroyed after the other members: the
    // directory outlasts the open file.
    test::TempDir dir;
    const std::string path = (dir / "one.nc").string();
    int id = -1, var = -1;
    std::optional<CompressedChunks> chunks;

    OneVariable(const char* name, const char* dim, std::size_t len) {
        int dims[2] = {-1, -1};
        const Sizes chunk{1, len};
        EXPECT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id) | nc_def_dim(id, "t", NC_UNLIMITED, &dims[0]) |
                      nc_def_dim(id, dim, len, &dims[1]) | nc_def_var(id, name, NC_FLOAT, 2, dims, &var) |
                      nc_def_var_chunking(id, var, NC_CHUNKED, chunk.data()) | nc_def_var_deflate(id, var, 1, 1, 1),
                  NC_NOERR);
        chunks.emplace(id, path);
        chunks->add(var);
        EXPECT_EQ(nc_enddef(id), NC_NOERR);
        chunks->attach();
    }
    // The writer works on the open file's id, so it has to go before nc_close.
    ~OneVariable() {
        chunks.reset();
        nc_close(id);
    }
};

// A variable named like a dimension that is not its own has a dataset of
// another name.
TEST(CompressedChunks, FindsTheDatasetOfAVariableNamedLikeAnotherDimension) {
    // The variable has the dimensions t and v, so it shares the name of its second one without
    // being a coordinate variable.
    OneVariable f("v", "v", 6);
    const Sizes start{0, 0}, count{2, 6};
    std::vector<float> v(12), back(12);
    // Multiples of 0.5 are exact in a float, so the values read back can be compared for equality.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.5f * static_cast<float>(i);
    ASSERT_EQ(f.chunks->write(f.var, start.data(), count.data(), v.data(), "w"), NC_NOERR);
    ASSERT_EQ(f.chunks->finish_all("c"), NC_NOERR);
    ASSERT_EQ(nc_get_vara_float(f.id, f.var, start.data(), count.data(), back.data()), NC_NOERR);
    EXPECT_EQ(back, v);
    // Two steps in chunks of one step, each filled by the single write.
    EXPECT_EQ(f.chunks->counts().chunks, 2u);
}

// Blocks outside the fixed dimensions get the library's statuses; a chunk
// that reached the file past the writer is found when it finishes.
TEST(CompressedChunks, RefusesBlocksOutsideAndFindsChunksWrittenPastIt) {
    OneVariable f("v", "x", 8);
    const std::vector<float> v(16, 1.5f);
    // The dimension x has 8 values. A start of 9 is refused even with a count of 0, while a start
    // of 8 is accepted with that count; 4 + 5 = 9 runs over the edge. t is unlimited, so the third
    // block simply adds steps 0 and 1.
    struct Case {
        Sizes start, count;
        int status;
    } blocks[] = {
        {{0, 9}, {1, 0}, NC_EINVALCOORDS},
        {{0, 4}, {1, 5}, NC_EEDGE},
        {{0, 0}, {2, 8}, NC_NOERR},
        {{5, 8}, {1, 0}, NC_NOERR},  // nothing
    };
    for (const Case& c : blocks)
        EXPECT_EQ(f.chunks->write(f.var, c.start.data(), c.count.data(), v.data(), "w"), c.status);
    // Step 2 goes in through the library alone, so the file then holds a chunk the writer did not
    // put there.
    const Sizes start{2, 0}, count{1, 8};
    ASSERT_EQ(nc_put_vara_float(f.id, f.var, start.data(), count.data(), v.data()), NC_NOERR);
    EXPECT_THROW(f.chunks->finish_all("c"), std::runtime_error);
}

}  // namespace
}  // namespace kry
