#include "deflate/chunk_deflater.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "deflate/noise_planes.hpp"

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

// The stream a deflater makes of `data` in the room HDF5's deflate filter
// gives a chunk.
Bytes deflated(ChunkDeflater& d, const Bytes& data, int level) {
    Bytes stream(ChunkDeflater::room(data.size()));
    stream.resize(d.deflate(level, data, stream));
    EXPECT_FALSE(stream.empty());
    return stream;
}

TEST(ChunkDeflater, ZlibDecodesWhatItWritesAtEveryLevel) {
    ChunkDeflater d;
    struct Case {
        const char* what;
        Bytes data;
        int level;
    } cases[] = {
        {"field, level 1", shuffled_field(8256), 1},
        {"field, level 6", shuffled_field(8256), 6},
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
        const Bytes stream = deflated(d, c.data, c.level);
        EXPECT_EQ(inflated(stream, c.data.size()), c.data);
        // And back through the deflater's own decoder.
        Bytes back(c.data.size());
        EXPECT_TRUE(d.inflate(stream, back));
        EXPECT_EQ(back, c.data);
    }
}

// Planes of noise are stored as they are (the first found verbatim after
// the zlib header and one stored block's header), not searched for matches.
TEST(ChunkDeflater, StoresPlanesOfNoise) {
    ChunkDeflater d;
    const Bytes data = noisy_low_planes(8256);
    const Bytes stream = deflated(d, data, 1);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8256, stream.begin() + 7));
    EXPECT_TRUE(std::equal(data.begin() + 8256, data.begin() + 2 * 8256, stream.begin() + 7 + 8256 + 5));
    EXPECT_EQ(inflated(stream, data.size()), data);
}

// Deflated plane by plane, shuffled floats come out smaller than libdeflate
// makes them whole, rounded ones most; zlib's level 1 is no better.
TEST(ChunkDeflater, PlaneByPlaneIsSmallerThanWhole) {
    ChunkDeflater d;
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> whole(
        libdeflate_alloc_compressor(1), libdeflate_free_compressor);
    for (int keepbits : {23, 16, 10}) {
        const Bytes data = rounded_field(8256, keepbits);
        const Bytes planewise = deflated(d, data, 1);
        EXPECT_EQ(inflated(planewise, data.size()), data);
        Bytes one(compressBound(data.size()));
        one.resize(libdeflate_zlib_compress(whole.get(), data.data(), data.size(), one.data(), one.size()));
        // zlib's own deflate, as HDF5's filter would have it.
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

TEST(ChunkDeflater, NoiseIsJudgedByTheHistogram) {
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

// Too little room gives no stream; a level zlib does not know is a fault of
// the caller; a stream that is not one, or of another length, is refused.
TEST(ChunkDeflater, RefusesWhatItCannotDo) {
    ChunkDeflater d;
    const Bytes data = noise(1000);
    Bytes small(100);
    EXPECT_EQ(d.deflate(1, data, small), 0u);
    Bytes room(ChunkDeflater::room(data.size()));
    for (int level : {-1, 10}) EXPECT_THROW(d.deflate(level, data, room), std::invalid_argument) << level;
    Bytes stream = deflated(d, shuffled_field(4096), 1);
    Bytes back(4 * 4096);
    Bytes shorter(4 * 4096 - 1);
    EXPECT_FALSE(d.inflate(stream, shorter));
    stream[stream.size() / 2] ^= 0x55;
    EXPECT_FALSE(d.inflate(stream, back));
}

}  // namespace
}  // namespace kry
