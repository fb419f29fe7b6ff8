/*
 * Checks that chunks compressed before HDF5 asks for them are handed over only when they match the
 * request exactly. Each test turns on the fast deflate, passes a block of floats with its place in
 * the variable to deflate_ahead, then plays HDF5's part: it rebuilds the shuffled bytes of a chunk
 * and asks for their stream. Prepared streams wait in state shared between calls, so tests drop
 * what may be left before the next block is prepared.
 */
#include "ncout/deflate_ahead.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "ncout/fast_deflate_filter.hpp"

namespace kry {
namespace {

using Bytes = std::vector<unsigned char>;
using Sizes = std::vector<std::size_t>;

std::vector<float> field(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = 250.0f + 30.0f * std::sin(static_cast<float>(i) * 0.07f) + 0.01f * static_cast<float>(i % 7);
    return v;
}

// What HDF5 hands compress2() for a chunk of these values: rounded by the
// library, then byte-shuffled.
Bytes hdf5_input(const float* v, std::size_t n, const std::optional<BitRound>& round) {
    // The bytes are laid out in four planes, lowest byte first: byte k of value i goes to k * n +
    // i. The layout has to match to the last byte, since a stream is given only for identical
    // input.
    Bytes b(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const auto u = std::bit_cast<std::uint32_t>(round ? (*round)(v[i]) : v[i]);
        for (std::size_t k = 0; k < 4; ++k) b[k * n + i] = static_cast<unsigned char>(u >> (8 * k));
    }
    return b;
}

// The stream made on the spot, which one prepared ahead must equal byte for byte.
Bytes deflated(const Bytes& in, int level) {
    Bytes out(compressBound(in.size()));
    uLongf len = out.size();
    EXPECT_EQ(fast_compress2(out.data(), &len, in.data(), in.size(), level), Z_OK);
    out.resize(len);
    return out;
}

// The stream taken for `in`, or nothing.
std::optional<Bytes> taken(const Bytes& in, int level) {
    Bytes out(compressBound(in.size()));
    unsigned long len = out.size();
    if (!take_deflated_ahead(in.data(), in.size(), level, out.data(), &len)) return std::nullopt;
    out.resize(len);
    return out;
}

TEST(DeflateAhead, GivesTheChunksAWriteFillsWhole) {
    use_fast_deflate();
    struct Case {
        const char* what;
        Sizes chunks, start, count;
        std::optional<BitRound> round;
        std::size_t given;  // chunks taken from the start of the block on
    } cases[] = {
        {"levels of one step", {1, 1, 4, 8}, {2, 0, 0, 0}, {1, 3, 4, 8}, std::nullopt, 3},
        {"rounded to 7 bits", {1, 1, 4, 8}, {0, 1, 0, 0}, {1, 2, 4, 8}, BitRound(7), 2},
        {"a map cut along latitude", {1, 2, 8}, {0, 0, 0}, {1, 4, 8}, std::nullopt, 2},
        {"the last part of a cut map: not full", {1, 3, 8}, {0, 0, 0}, {1, 4, 8}, std::nullopt, 1},
        {"rows off the chunk boundary", {2, 8}, {1, 0}, {2, 8}, std::nullopt, 0},
        {"part of the columns", {1, 4, 8}, {0, 0, 0}, {2, 4, 4}, std::nullopt, 0},
        {"chunks of one value", {1, 1}, {0, 0}, {2, 2}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AheadPlan plan{true, c.chunks, 1, c.round};
        // n counts the floats written and run those of one chunk: for chunks {1, 1, 4, 8} and
        // count {1, 3, 4, 8} they are 96 and 32, so three chunks can be asked for.
        std::size_t n = 1, run = 1;
        for (std::size_t i = 0; i < c.count.size(); ++i) n *= c.count[i];
        bool cut = false;
        for (std::size_t ch : c.chunks) {
            cut |= ch != 1;
            if (cut) run *= ch;
        }
        const std::vector<float> v = field(n);
        deflate_ahead(plan, c.start.data(), c.count.data(), v.data());
        std::size_t given = 0;
        // A part shorter than a chunk is not asked for: with chunks {1, 3, 8} and four rows, n is
        // 32 and run 24, so the loop ends after one chunk.
        for (std::size_t at = 0; at + run <= n; at += run) {
            const Bytes in = hdf5_input(v.data() + at, run, c.round);
            const auto stream = taken(in, 1);
            if (!stream) break;
            EXPECT_EQ(*stream, deflated(in, 1));
            ++given;
        }
        EXPECT_EQ(given, c.given);
        // Streams left waiting must not answer the requests of the next case.
        drop_deflated_ahead();
    }
}

TEST(DeflateAhead, OnlyIdenticalBytesAtTheSameLevelTakeAStreamOnce) {
    use_fast_deflate();
    const std::vector<float> v = field(64 * 32);
    const Sizes chunks{1, 64, 32}, start{0, 0, 0}, count{1, 64, 32};
    deflate_ahead(AheadPlan{true, chunks, 1, std::nullopt}, start.data(), count.data(), v.data());
    const Bytes in = hdf5_input(v.data(), v.size(), std::nullopt);
    Bytes changed = in;
    // One flipped bit in 8192 bytes is enough to be refused.
    changed[1000] ^= 1;
    EXPECT_FALSE(taken(changed, 1));
    EXPECT_FALSE(taken(in, 2));
    // The two refusals above left the stream waiting; this request takes it, so the same one finds
    // nothing afterwards.
    EXPECT_EQ(taken(in, 1), deflated(in, 1));
    EXPECT_FALSE(taken(in, 1));
    // Given again, and dropped before HDF5 asks.
    deflate_ahead(AheadPlan{true, chunks, 1, std::nullopt}, start.data(), count.data(), v.data());
    drop_deflated_ahead();
    EXPECT_FALSE(taken(in, 1));
}

TEST(DeflateAhead, NoMoreChunksWaitThanTheMemoryBoundAllows) {
    use_fast_deflate();
    const std::size_t per_chunk = 256 * 1024;  // floats: 1 MiB chunks
    const std::size_t fit = max_waiting_bytes / waiting_bytes(per_chunk * 4);
    // With room for no chunk at all, the count below would match at zero and prove nothing.
    ASSERT_GE(fit, 1u);
    // Three chunks more than fit, so that the bound is really reached.
    const std::vector<float> v = field((fit + 3) * per_chunk);
    const Sizes chunks{1, 512, 512}, start{0, 0, 0}, count{fit + 3, 512, 512};
    deflate_ahead(AheadPlan{true, chunks, 1, std::nullopt}, start.data(), count.data(), v.data());
    std::size_t given = 0;
    // Every chunk is asked for, also after a miss, so the sum is the number that waited, whichever
    // chunks they were.
    for (std::size_t k = 0; k < fit + 3; ++k)
        given += taken(hdf5_input(v.data() + k * per_chunk, per_chunk, std::nullopt), 1).has_value();
    EXPECT_EQ(given, fit);
    drop_deflated_ahead();
}

}  // namespace
}  // namespace kry
