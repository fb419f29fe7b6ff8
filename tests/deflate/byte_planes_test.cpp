#include "deflate/byte_planes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kry {
namespace {

using Bytes = std::vector<unsigned char>;

// HDF5's shuffle filter, byte by byte: plane b holds byte b of every value,
// the bytes after the last whole value follow unchanged, and one value or
// 1-byte values stay as they are.
Bytes planes_by_definition(const Bytes& in, std::size_t value_bytes) {
    const std::size_t n = in.size() / value_bytes;
    if (value_bytes <= 1 || n <= 1) return in;
    Bytes out(in.size());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t b = 0; b < value_bytes; ++b) out[b * n + i] = in[i * value_bytes + b];
    for (std::size_t i = n * value_bytes; i < in.size(); ++i) out[i] = in[i];
    return out;
}

TEST(BytePlanes, ShuffleAsHdf5AndBack) {
    struct Case {
        std::size_t values, value_bytes, extra;
    } cases[] = {
        {1000, 4, 0}, {1001, 4, 0}, {7, 4, 3}, {1, 4, 0}, {1, 4, 2}, {333, 8, 0}, {5, 8, 5}, {17, 2, 1}, {50, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.values << " values of " << c.value_bytes << " bytes, " << c.extra
                                        << " more bytes");
        Bytes in(c.values * c.value_bytes + c.extra);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i * 37 + i / 251);
        Bytes planes(in.size()), back(in.size());
        shuffle_bytes(in, c.value_bytes, planes);
        EXPECT_EQ(planes, planes_by_definition(in, c.value_bytes));
        unshuffle_bytes(planes, c.value_bytes, back);
        EXPECT_EQ(back, in);
    }
}

}  // namespace
}  // namespace kry
