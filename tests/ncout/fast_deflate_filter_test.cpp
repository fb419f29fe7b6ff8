#include "ncout/fast_deflate_filter.hpp"

#include "ncout/incompressible_prefix.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cmath>
#include <cstring>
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

// Leading planes of noise are stored as they are (found verbatim after
// the zlib header and one stored block's header) and not searched for
// matches; the stream is at most a percent longer than libdeflate's of the
// whole.
TEST(FastDeflate, StoresLeadingNoiseAndDeflatesTheRest) {
    const Bytes data = noisy_low_planes(8256);
    ASSERT_EQ(incompressible_prefix(data), 2 * 8256 * 1u);
    Bytes stream(compressBound(data.size()));
    uLongf len = stream.size();
    ASSERT_EQ(fast_compress2(stream.data(), &len, data.data(), data.size(), 1), Z_OK);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 2 * 8256, stream.begin() + 7));
    Bytes whole(compressBound(data.size()));
    uLongf whole_len = whole.size();
    ASSERT_EQ(compress2(whole.data(), &whole_len, data.data(), data.size(), 1), Z_OK);
    EXPECT_LE(len, whole_len + whole_len / 100);
}

TEST(FastDeflate, OnlyLeadingNoiseCountsAsIncompressible) {
    // A chunk of four planes, each noise ('n'), one repeated byte ('c') or
    // a slow ramp ('r').
    auto planes = [](const char* kinds, std::size_t n) {
        Bytes b;
        const Bytes random = noise(4 * n);
        for (std::size_t p = 0; p < 4; ++p)
            for (std::size_t i = 0; i < n; ++i)
                b.push_back(kinds[p] == 'n' ? random[p * n + i]
                                            : kinds[p] == 'c' ? 0x43 : static_cast<unsigned char>(i / 64));
        return b;
    };
    const std::size_t n = 8256;
    struct Case {
        const char* kinds;
        std::size_t plane, prefix;
    } cases[] = {
        {"nncc", n, 2 * n},  {"nnnn", n, 4 * n},  {"nrcc", n, n}, {"rcnn", n, 0},
        {"cnnn", n, 0},      {"nnnn", min_noise_part - 1, 0},     {"nnnn", min_noise_part, 4 * min_noise_part},
    };
    for (const Case& c : cases)
        EXPECT_EQ(incompressible_prefix(planes(c.kinds, c.plane)), c.prefix) << c.kinds << " of " << c.plane;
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
