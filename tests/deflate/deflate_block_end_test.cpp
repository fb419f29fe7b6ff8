/*
 * Compresses generated bytes with libdeflate, asks final_block_padding how the last byte ends, and
 * checks the answer by rewriting the stream so that a second one can follow. zlib then inflates
 * the joined bytes, so a decoder independent of the compressor judges the result. The first test
 * sweeps levels, data kinds and lengths; the second pins the answers for stored, many-block and
 * damaged streams.
 */
#include "deflate/deflate_block_end.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace kry {
namespace {

using Bytes = std::vector<unsigned char>;
using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;
Compressor compressor(int level) { return {libdeflate_alloc_compressor(level), libdeflate_free_compressor}; }

// Byte planes of many kinds: slow waves with noise of a few bits, runs,
// noise, one repeated value.
Bytes plane(int kind, std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double wave = 60.0 * std::sin(static_cast<double>(i) * 0.003 * (1 + seed % 5));
        switch (kind % 4) {
            // The wave spans 40 to 160 and the noise is added on top: kind 0 adds none (1u << 0 is
            // 1), kind 4 adds 0 to 15, so at most 175 and no wrap in a byte.
            case 0: b[i] = static_cast<unsigned char>(100 + wave + static_cast<double>(gen() % (1u << (kind % 7)))); break;
            case 1: b[i] = static_cast<unsigned char>(i / (1 + seed % 300)); break;
            case 2: b[i] = static_cast<unsigned char>(gen()); break;
            default: b[i] = static_cast<unsigned char>(seed); break;
        }
    }
    return b;
}

Bytes raw_deflate(libdeflate_compressor* c, const Bytes& in) {
    // The extra eighth and 64 bytes leave room for data that does not shrink. libdeflate returns 0
    // when the output does not fit, which would leave an empty stream here.
    Bytes out(in.size() + in.size() / 8 + 64);
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
    return out;
}

// The stream of `first` continued and then `second`: what the writer of
// chunk streams builds, decoded by zlib.
Bytes joined_and_inflated(Bytes first, FinalBlockPadding pad, const Bytes& second, std::size_t n) {
    // Bit 0 of a deflate stream marks its first block as final. Clearing it makes the decoder read
    // on, which is enough only when that block is also the last one.
    first[0] &= 0xFE;
    // A deflate block header takes three bits, so the bytes to append depend on whether it fits in
    // the padding of the last byte.
    if (pad == FinalBlockPadding::three_bits_or_more)
        first.insert(first.end(), empty_block_after_long_padding.begin(), empty_block_after_long_padding.end());
    else
        first.insert(first.end(), empty_block_after_short_padding.begin(), empty_block_after_short_padding.end());
    first.insert(first.end(), second.begin(), second.end());
    z_stream z{};
    // Negative window bits tell zlib to expect raw deflate, without header or checksum.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    Bytes out(n + 16);
    z.next_in = first.data();
    z.avail_in = static_cast<uInt>(first.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // Only the final bit of `second` can end the stream now, and no input may be left after it.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Every stream whose end is found continues into the next part, at every
// level, whichever padding its last byte has; the end is found for nearly
// all of them.
TEST(DeflateBlockEnd, ContinuedStreamsDecodeWithZlib) {
    int found = 0, tried = 0, long_pads = 0;
    for (int level : {1, 6, 9}) {
        const Compressor c = compressor(level);
        for (unsigned seed = 0; seed < 60; ++seed) {
            for (int kind : {0, 1, 4, 5, 6}) {
                SCOPED_TRACE(testing::Message() << "level " << level << ", kind " << kind << ", seed " << seed);
                const Bytes a = plane(kind, 2000 + 211 * seed, seed), b = plane(kind + 1, 3000, seed + 1);
                const Bytes sa = raw_deflate(c.get(), a), sb = raw_deflate(c.get(), b);
                const FinalBlockPadding pad = final_block_padding(sa);
                ++tried;
                // Unknown is an allowed answer; the count after the loops limits how often it may
                // come.
                if (pad == FinalBlockPadding::unknown) continue;
                ++found;
                long_pads += pad == FinalBlockPadding::three_bits_or_more;
                Bytes both = a;
                both.insert(both.end(), b.begin(), b.end());
                ASSERT_EQ(joined_and_inflated(sa, pad, sb, both.size()), both);
            }
        }
    }
    // 3 levels, 60 seeds and 5 kinds make 900 tries, so more than 810 ends must be found. The next
    // two checks make sure both paddings occurred.
    EXPECT_GT(found, tried * 9 / 10);
    EXPECT_GT(long_pads, 0);
    EXPECT_LT(long_pads, found);
}

TEST(DeflateBlockEnd, StoredAndUnclearStreamsAreToldApart) {
    const Compressor c = compressor(1);
    const Bytes noise = plane(2, 3000, 9);
    // One stored block costs five bytes beyond its data: the header padded to a byte, then two
    // 16-bit length fields.
    Bytes stored(noise.size() + 5);
    stored.resize(
        libdeflate_deflate_compress(compressor(0).get(), noise.data(), noise.size(), stored.data(), stored.size()));
    EXPECT_EQ(final_block_padding(stored), FinalBlockPadding::under_three_bits);
    EXPECT_EQ(joined_and_inflated(stored, FinalBlockPadding::under_three_bits, raw_deflate(c.get(), plane(0, 100, 1)),
                                  3100),
              [&] {
                  Bytes both = noise;
                  const Bytes b = plane(0, 100, 1);
                  both.insert(both.end(), b.begin(), b.end());
                  return both;
              }());

    // Several blocks: the first is not the final one.
    Bytes big;
    for (unsigned s = 0; s < 40; ++s) {
        const Bytes p = plane(static_cast<int>(s % 3), 20000, s);
        big.insert(big.end(), p.begin(), p.end());
    }
    const Bytes multi = raw_deflate(c.get(), big);
    // Guards the case itself: the mixed data must really have made the compressor start with a
    // block that is not final.
    ASSERT_EQ(multi[0] & 1, 0);
    EXPECT_EQ(final_block_padding(multi), FinalBlockPadding::unknown);

    const Bytes good = raw_deflate(c.get(), plane(0, 5000, 3));
    // 0x07 is binary 111: the final bit and block type 3, which deflate reserves. The shortened
    // stored block still declares 3000 bytes but holds 2999.
    struct Case {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"nothing", {}},
        {"a header cut short", Bytes(good.begin(), good.begin() + 3)},
        {"a stored block of the wrong length", Bytes(stored.begin(), stored.end() - 1)},
        {"reserved block type", {0x07, 0x00}},
    };
    for (const Case& k : cases) EXPECT_EQ(final_block_padding(k.stream), FinalBlockPadding::unknown) << k.what;
}

}  // namespace
}  // namespace kry
