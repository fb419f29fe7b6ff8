/*
 * Checks the decisions behind NetCDF-4 output: how a variable is cut into chunks, how large its
 * chunk cache is, how values are rounded and which file format the options lead to. The sizes are
 * compared with tables worked out by hand, the rounding with what the netCDF library itself
 * stores. Support for a format is probed into a StorageSupport, which require_storage_support
 * weighs against the options to accept or stop a run; the tests also fill that struct by hand to
 * play a library that lacks something.
 */
#include "ncout/nc4_storage.hpp"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

#include "test_support.hpp"

namespace kry {
namespace {

using Sizes = std::vector<std::size_t>;

TEST(ChunkSizes, OneChunkPerFieldCutAlongLatitudeWhenLarge) {
    // whole marks the dimensions a field spans; the others get a chunk length of 1. The limit is
    // in bytes, so value_bytes matters: a row of 2 << 20 floats takes 8 MiB and is halved to 1 <<
    // 20 values.
    struct Case {
        const char* what;
        Sizes lens;
        std::vector<bool> whole;
        std::size_t value_bytes;
        Sizes chunks;
    } cases[] = {
        {"map of one level and step", {4, 30, 64, 129}, {false, false, true, true}, 4, {1, 1, 64, 129}},
        {"zonal cross-section", {4, 30, 64}, {false, true, true}, 4, {1, 30, 64}},
        {"time series along the last axis", {3, 200}, {false, true}, 4, {1, 200}},
        {"one DATA record", {10}, {true}, 8, {10}},
        // 2048 x 1024 floats: 8 MiB, cut into two halves of 512 rows.
        {"large map", {2, 1024, 2048}, {false, true, true}, 4, {1, 512, 2048}},
        // Just above 4 MiB: two equal parts rather than 4 MiB and one row.
        {"map just above the limit", {1025, 1024}, {true, true}, 4, {513, 1024}},
        // A single row above the limit: latitude to one row, then longitude cut.
        {"huge rows", {2, 2 << 20}, {true, true}, 4, {1, 1 << 20}},
        {"fixed dimension of length 0", {0, 64}, {false, true}, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sizes chunks = chunk_sizes(c.lens, c.whole, c.value_bytes);
        EXPECT_EQ(chunks, c.chunks);
        // An empty result means that there is nothing to chunk, so there is no size to check.
        if (chunks.empty()) continue;
        std::size_t bytes = c.value_bytes;
        for (std::size_t n : chunks) bytes *= n;
        EXPECT_LE(bytes, max_chunk_bytes);
    }
}

// The slots are the chunks along each dimension multiplied together, leaving out the first one
// when it is time. 100 levels of maps cut in two need 200 slots; at 4 MiB each that would be 800
// MiB, so the bytes are capped while the slots stay at 200.
TEST(ChunkCache, HoldsTheChunksOfOneTimeStepInASlotEach) {
    struct Case {
        const char* what;
        Sizes lens, chunks;
        bool time_first;
        StepCache cache;
    };
    const Case cases[] = {
        {"30 levels of 64 x 129 floats: 30 chunks of 33024 bytes", {4, 30, 64, 129}, {1, 1, 64, 129}, true,
         {30u * 64 * 129 * 4, 30}},
        {"without time every chunk belongs to the one step", {30, 64}, {1, 64}, false, {30u * 64 * 4, 30}},
        {"a map cut in two along latitude: both halves", {2, 1024, 2048}, {1, 512, 2048}, true,
         {2u * 512 * 2048 * 4, 2}},
        {"many levels of large maps: the bytes capped (they fill their chunks whole)", {2, 100, 1024, 2048},
         {1, 1, 512, 2048}, true, {max_cache_bytes, 200}},
        {"one map a step", {5, 1, 64, 129}, {1, 1, 64, 129}, true, {64u * 129 * 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StepCache cache = step_cache(c.lens, c.chunks, c.time_first, 4);
        EXPECT_EQ(cache.bytes, c.cache.bytes);
        EXPECT_EQ(cache.slots, c.cache.slots);
    }
}

// A NetCDF-4 file kept in memory with one BitRound float variable.
struct RoundedFile {
    int id = -1, var = -1;
    // Uses EXPECT because ASSERT cannot be used in a constructor. NC_DISKLESS without a request to
    // persist leaves no file behind at nc_close.
    RoundedFile(std::size_t n, int keepbits) {
        int dim = -1;
        EXPECT_EQ(nc_create("rounded.nc", NC_NETCDF4 | NC_DISKLESS, &id), NC_NOERR);
        EXPECT_EQ(nc_def_dim(id, "x", n, &dim), NC_NOERR);
        EXPECT_EQ(nc_def_var(id, "v", NC_FLOAT, 1, &dim, &var), NC_NOERR);
        EXPECT_EQ(nc_def_var_quantize(id, var, NC_QUANTIZE_BITROUND, keepbits), NC_NOERR);
        EXPECT_EQ(nc_enddef(id), NC_NOERR);
    }
    ~RoundedFile() { nc_close(id); }
};

// The library's rounding is the reference: the values go through a quantised variable and come
// back rounded. The list starts with the awkward ones, such as both zeros, 1.9999999, which
// carries into the next power of two, and the largest float, which can round up to infinity.
TEST(BitRound, MatchesTheLibraryBitForBit) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> mantissa(-2.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::vector<float> v = {0.0f, -0.0f, 1.0f, 1.5f, 1.9999999f, -3.99999f, 1e38f, 3.4028235e38f,
                            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                            NC_FILL_FLOAT};
    while (v.size() < 4000) v.push_back(std::ldexp(mantissa(gen), exponent(gen)));
    for (int keepbits : {1, 2, 7, 10, 16, 22, 23}) {
        SCOPED_TRACE(keepbits);
        RoundedFile f(v.size(), keepbits);
        ASSERT_EQ(nc_put_var_float(f.id, f.var, v.data()), NC_NOERR);
        std::vector<float> back(v.size());
        ASSERT_EQ(nc_get_var_float(f.id, f.var, back.data()), NC_NOERR);
        const BitRound round(keepbits);
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Compared as bits, so that 0.0 and -0.0 count as different.
            ASSERT_EQ(std::bit_cast<uint32_t>(round(v[i])), std::bit_cast<uint32_t>(back[i])) << v[i];
            // The error bound below does not fit zeros, subnormals, infinities, the fill value or
            // results near the top of the range; these are held to the bit comparison only.
            if (!std::isnormal(v[i]) || v[i] == NC_FILL_FLOAT || std::fabs(back[i]) > 3e38f) continue;
            // Within half a unit of the last kept bit (subnormal values
            // have fewer bits to keep).
            int e = 0;
            // frexp gives a fraction from 0.5 up to 1, so the leading bit is worth 2^(e-1) and the
            // last kept one 2^(e-1-keepbits). For 1.5 with one bit kept, e is 1 and the bound is
            // 2^-2 = 0.25, half the spacing of 0.5.
            std::frexp(v[i], &e);
            EXPECT_LE(std::fabs(double(back[i]) - double(v[i])), std::ldexp(1.0, e - 1 - keepbits - 1)) << v[i];
        }
        // A float has 23 stored mantissa bits, so keeping them all changes nothing.
        if (keepbits == 23) {
            EXPECT_EQ(back, v);
        }
    }
}

TEST(BitRound, LeavesTheFillValueAlone) {
    const BitRound round(4, 1.25f);
    EXPECT_EQ(round(1.25f), 1.25f);
    // With 4 bits kept, values between 1 and 2 lie 1/16 apart: 1.2 * 16 = 19.2 rounds to 19, and
    // 19 / 16 = 1.1875.
    EXPECT_EQ(round(1.2f), 1.1875f);
}

TEST(StorageSupport, TheLibraryInUseWritesNetcdf4AndRoundsBits) {
    test::TempDir dir;
    // The probe runs inside an empty directory, so a file it left under a relative name would be
    // found by the last check.
    test::ChangeDir in(dir.path());
    StorageSupport s = probe_storage_support();
    EXPECT_TRUE(s.netcdf4) << s.problem;
    EXPECT_TRUE(s.deflate) << s.problem;
    EXPECT_TRUE(s.quantize) << s.problem;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the probe wrote a file";
}

// Only what the options ask for is required: plain -nc4 passes without deflate, and default
// options pass with no support at all. The flags of support stand in the order netcdf4, deflate,
// quantize.
TEST(StorageSupport, MissingSupportStopsTheRunBeforeAnythingIsRead) {
    struct Case {
        StorageOptions storage;
        StorageSupport support;
        const char* what;  // the capability named in the refusal; empty: accepted
    } cases[] = {
        {{.nc4 = true}, {false, false, false, "No such thing"}, "NetCDF-4 files (-nc4)"},
        {{.zip = 3}, {true, false, false, "No such thing"}, "compressed variables (-zip)"},
        {{.keepbits = 8}, {true, true, false, "No such thing"}, "BitRound quantisation (-keepbits)"},
        {{.nc4 = true}, {true, false, false, ""}, ""},
        {{.zip = 3}, {true, true, false, ""}, ""},
        {{}, {}, ""},
    };
    for (const Case& c : cases) {
        auto r = test::run_with([&](RunContext& ctx) {
            ctx.opt.output.storage = c.storage;
            require_storage_support(ctx.out, ctx.opt.output.storage, ctx.opt.output.add_lfs, c.support);
        });
        if (*c.what) {
            EXPECT_EQ(r.out, std::string(" kry2nc_driver: ***ERROR the netCDF library ") + nc_inq_libvers() +
                                 " cannot write " + c.what + ": No such thing\n");
            EXPECT_EQ(r.status, 1);
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.status, 0);
        }
    }
}

// keepbits alone selects NetCDF-4, which then overrides add_lfs. The whole output is compared, so
// a second message would fail the test. By itself add_lfs turns classic into offset64.
TEST(StorageSupport, NetCdf4WinsOverLargeFileSupportInOneLine) {
    auto r = test::run_with([](RunContext& ctx) {
        ctx.opt.output.add_lfs = true;
        ctx.opt.output.storage.keepbits = 12;
        EXPECT_EQ(output_format(ctx.opt.output.storage, ctx.opt.output.add_lfs), FileFormat::netcdf4);
        require_storage_support(ctx.out, ctx.opt.output.storage, ctx.opt.output.add_lfs);
    });
    EXPECT_EQ(r.out, " kry2nc_driver: -lfs is ignored: the NetCDF-4 output has no 2 GiB limits\n");
    RunOptions opt;
    EXPECT_EQ(output_format(opt.output.storage, opt.output.add_lfs), FileFormat::classic);
    opt.output.add_lfs = true;
    EXPECT_EQ(output_format(opt.output.storage, opt.output.add_lfs), FileFormat::offset64);
}

// An explicit zip level is kept, as with 9 beside keepbits 10; keepbits alone brings level 1, and
// nc4 alone leaves the data uncompressed at level 0.
TEST(StorageOptions, ZipAndKeepbitsImplyNetcdf4AndKeepbitsLevelOne) {
    struct Case {
        StorageOptions s;
        bool netcdf4;
        int level;
    } cases[] = {
        {{}, false, 0},
        {{.nc4 = true}, true, 0},
        {{.zip = 5}, true, 5},
        {{.keepbits = 10}, true, 1},
        {{.zip = 9, .keepbits = 10}, true, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.s.netcdf4(), c.netcdf4);
        EXPECT_EQ(c.s.deflate_level(), c.level);
    }
}

}  // namespace
}  // namespace kry
