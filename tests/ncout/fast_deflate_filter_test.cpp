#include "ncout/fast_deflate_filter.hpp"

#include "ncout/noise_test.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace kry {
namespace {

using Bytes = std::vector<unsigned char>;

// Smooth floats, as a model field holds, byte-shuffled as HDF5's shuffle
// filter hands them to deflate.
Bytes shuffled_field(std::size_t n) {
    std::vector<float> f(n);
    for (std::size_t i = 0; i < n; ++i) f[i] = 280.0f + 10.0f * std::sin(static_cast<float>(i) * 0.01f);
    Bytes raw(n * 4), out(n * 4);
    std::memcpy(raw.data(), f.data(), raw.size());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t b = 0; b < 4; ++b) out[b * n + i] = raw[i * 4 + b];
    return out;
}

Bytes noise(std::size_t n) {
    std::mt19937 gen(7);
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(gen());
    return b;
}

// A shuffled field whose two low byte planes are noise, as the low
// mantissa bytes of model values are.
Bytes noisy_low_planes(std::size_t n) {
    Bytes b = shuffled_field(n);
    const Bytes low = noise(2 * n);
    std::copy(low.begin(), low.end(), b.begin());
    return b;
}

// A model-like field (large waves, a little noise) rounded to `keepbits`
// mantissa bits, as -keepbits writes them, shuffled: with few bits kept
// the low planes are mostly zeros, with all of them noise.
Bytes rounded_field(std::size_t n, int keepbits) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> small(-0.02f, 0.02f);
    const std::uint32_t keep = ~std::uint32_t{0} << (23 - keepbits);
    Bytes b(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = static_cast<float>(i % 128) * 0.05f, y = static_cast<float>(i / 128) * 0.05f;
        const float v = 270.0f + 15.0f * std::sin(x) * std::cos(y) + small(gen);
        std::uint32_t u = 0;
        std::memcpy(&u, &v, 4);
        u = (u + (~keep & (keep >> 1))) & keep;
        for (std::size_t p = 0; p < 4; ++p) b[p * n + i] = static_cast<unsigned char>(u >> (8 * p));
    }
    return b;
}

// zlib's own decoder, as every reader of the files uses.
Bytes inflated(const Bytes& stream, std::size_t n) {
    Bytes out(n + 1);
    uLongf len = out.size();
    EXPECT_EQ(uncompress(out.data(), &len, stream.data(), stream.size()), Z_OK);
    out.resize(len);
    return out;
}

TEST(FastDeflate, ZlibDecodesWhatItWritesAtEveryLevel) {
    struct Case {
        const char* what;
        Bytes data;
        int level;
    } cases[] = {
        {"field, level 1", shuffled_field(8256), 1},
        {"field, zlib's default level", shuffled_field(8256), Z_DEFAULT_COMPRESSION},
        {"field, level 9", shuffled_field(8256), 9},
        {"incompressible bytes", noise(100000), 1},
        {"incompressible bytes, a length not a multiple of 4", noise(100003), 1},
        {"noisy low planes, level 1", noisy_low_planes(8256), 1},
        {"noisy low planes, level 9", noisy_low_planes(8256), 9},
        {"noisy low planes over several stored blocks", noisy_low_planes(100000), 1},
        {"rounded field, level 1", rounded_field(8256, 10), 1},
        {"rounded field, level 6", rounded_field(8256, 7), 6},
        {"planes larger than a block (4 MiB chunk)", rounded_field(1 << 20, 12), 1},
        {"noise after smooth planes", [] {
             Bytes b = shuffled_field(8256);
             const Bytes r = noise(8256);
             std::copy(r.begin(), r.end(), b.begin() + 2 * 8256);
             return b;
         }(), 1},
        {"incompressible bytes in zlib's bound, not libdeflate's", noise(12299), 1},
        {"incompressible bytes in zlib's bound, not libdeflate's, level 9", noise(16383), 9},
        {"nothing", Bytes{}, 1},
        {"level 0 stores", shuffled_field(100), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The room HDF5's deflate filter gives a chunk.
        Bytes stream(compressBound(c.data.size()));
        uLongf len = stream.size();
        ASSERT_EQ(fast_compress2(stream.data(), &len, c.data.data(), c.data.size(), c.level), Z_OK);
        stream.resize(len);
        EXPECT_EQ(inflated(stream, c.data.size()), c.data);
    }
}

Bytes zlib_stream(const Bytes& data, int (*compress)(Bytef*, uLongf*, const Bytef*, uLong, int), int level) {
    Bytes s(compressBound(data.size()));
    uLongf len = s.size();
    EXPECT_EQ(compress(s.data(), &len, data.data(), data.size(), level), Z_OK);
    s.resize(len);
    return s;
}

// Planes of noise are stored as they are (the first found verbatim after
// the zlib header and one stored block's header), not searched for matches.
TEST(FastDeflate, StoresPlanesOfNoise) {
    const Bytes data = noisy_low_planes(8256);
    const Bytes stream = zlib_stream(data, fast_compress2, 1);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8256, stream.begin() + 7));
    EXPECT_TRUE(std::equal(data.begin() + 8256, data.begin() + 2 * 8256, stream.begin() + 7 + 8256 + 5));
    EXPECT_EQ(inflated(stream, data.size()), data);
}

// Deflated plane by plane, shuffled floats come out smaller than libdeflate
// makes them whole, rounded ones most; zlib's level 1 is no better.
TEST(FastDeflate, PlaneByPlaneIsSmallerThanWhole) {
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> whole(
        libdeflate_alloc_compressor(1), libdeflate_free_compressor);
    for (int keepbits : {23, 16, 10}) {
        const Bytes data = rounded_field(8256, keepbits);
        const Bytes planewise = zlib_stream(data, fast_compress2, 1);
        EXPECT_EQ(inflated(planewise, data.size()), data);
        Bytes one(compressBound(data.size()));
        one.resize(libdeflate_zlib_compress(whole.get(), data.data(), data.size(), one.data(), one.size()));
        // zlib's own deflate (its compress2() is this program's).
        const Bytes zlib1 = [&] {
            z_stream z{};
            EXPECT_EQ(deflateInit(&z, 1), Z_OK);
            Bytes out(deflateBound(&z, data.size()));
            z.next_in = const_cast<Bytef*>(data.data());
            z.avail_in = static_cast<uInt>(data.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
            out.resize(z.total_out);
            deflateEnd(&z);
            return out;
        }();
        EXPECT_LT(planewise.size(), one.size()) << keepbits;
        EXPECT_LE(planewise.size(), zlib1.size()) << keepbits;
    }
}

TEST(FastDeflate, NoiseIsJudgedByTheHistogram) {
    const std::size_t n = 8256;
    Bytes ramp(n);
    for (std::size_t i = 0; i < n; ++i) ramp[i] = static_cast<unsigned char>(i / 64);
    struct Case {
        const char* what;
        Bytes bytes;
        bool noise;
    } cases[] = {
        {"noise", noise(n), true},
        {"one byte value", Bytes(n, 0x43), false},
        {"a slow ramp", ramp, false},
        {"noise too short to judge", noise(min_noise_part - 1), false},
        {"noise just long enough", noise(min_noise_part), true},
    };
    for (const Case& c : cases) EXPECT_EQ(looks_like_noise(c.bytes), c.noise) << c.what;
    EXPECT_GT(byte_entropy(noise(n)), noise_bits_per_byte);
    EXPECT_EQ(byte_entropy(Bytes(n, 42)), 0.0);
}

TEST(FastDeflate, RefusesAsZlibDoes) {
    const Bytes data = noise(1000);
    Bytes small(100);
    uLongf len = small.size();
    EXPECT_EQ(fast_compress2(small.data(), &len, data.data(), data.size(), 1), Z_BUF_ERROR);
    EXPECT_EQ(len, small.size());
    Bytes room(compressBound(data.size()));
    for (int level : {-2, 10}) {
        len = room.size();
        EXPECT_EQ(fast_compress2(room.data(), &len, data.data(), data.size(), level), Z_STREAM_ERROR) << level;
    }
}

// HDF5's deflate filter calls compress2(): the program's own, which hands
// the work to libdeflate once asked to.
TEST(FastDeflate, Compress2IsLibdeflateOnceTurnedOn) {
    const Bytes data = shuffled_field(8256);
    auto stream = [&](auto compress) {
        Bytes s(compressBound(data.size()));
        uLongf len = s.size();
        EXPECT_EQ(compress(s.data(), &len, data.data(), data.size(), 1), Z_OK);
        s.resize(len);
        return s;
    };
    use_fast_deflate();
    const Bytes fast = stream(fast_compress2);
    EXPECT_EQ(stream(compress2), fast);
    EXPECT_EQ(inflated(fast, data.size()), data);
}

}  // namespace
}  // namespace kry
