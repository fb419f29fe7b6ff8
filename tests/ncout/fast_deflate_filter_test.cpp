#include "ncout/fast_deflate_filter.hpp"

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
