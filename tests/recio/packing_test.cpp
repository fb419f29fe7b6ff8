/*
 * Checks that numeric fields survive being squeezed into big-endian records with fewer bits per
 * value, and that the shortcuts around that work change no bit. Many tests send values through
 * pack, which leaves in the array the values a reader will get, then through unpack, and compare
 * the two exactly. Others edit record bytes or call pack_values directly to pin the layout: a
 * 16-byte header holding minimum and maximum, then the integers. Tests of copied and block-packed
 * records skip inputs outside their rule and count the rest, so a test that skips nearly
 * everything fails. The fixture's ctx carries notices from one pack call to the next within a
 * test.
 */
#include "recio/packing.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "recio/byte_order.hpp"
#include "recio_test_util.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using test::Bytes;
using test::make_label;

// Packs `g` under `label` with a fresh set of notices; returns the buffer.
FieldBuffer pack(RunContext& ctx, const Label& label, std::vector<double>& g) {
    FieldBuffer buf;
    buf.label = label;
    // pack_field also rewrites g with the decoded values, which is why callers can compare g
    // itself with a later unpack. The notice state lives in ctx, so two calls with the same ctx
    // share it; DensityNoticesOncePerRun depends on that.
    pack_field(ctx.out, ctx.pack_notices, buf, max_packed, g);
    return buf;
}

std::vector<double> unpack(RunContext& ctx, const FieldBuffer& buf) {
    // The output length comes from the label alone, and record_size is dereferenced without a
    // check, so the label in buf must be one that record_size accepts.
    std::vector<double> g(static_cast<std::size_t>(record_size(buf.label)->nwds));
    unpack_field(ctx.out, g, buf);
    return g;
}

// GoogleTest builds a new fixture for each test, so text in os and the notice state start empty
// every time. The order of the members matters: out refers to os and ctx is built from out, and
// members are initialised in the order they are declared.
class RecioPacking : public ::testing::Test {
protected:
    std::ostringstream os;
    Out out{os};
    RunContext ctx{out};
};

TEST_F(RecioPacking, WorkedExampleDensity4) {
    std::vector<double> g = {0.0, 1.0, 0.5, 0.25, 1.0};
    FieldBuffer buf = pack(ctx, make_label("GRID", 0, "  ST", 1, 5, 1, 0, 4), g);
    const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0,                  // xmin
                            0x3F, 0xF0, 0, 0, 0, 0, 0, 0,            // xmax
                            0x00, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0x40, 0x00,
                            0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(buf.data, expected);
    const std::vector<double> decoded = {0.0, 1.0, 0.5000076295109483, 0.2500038147554742, 1.0};
    // The packer must leave the decoded values in the caller's array, not the input, so that a
    // program goes on with the same numbers a later reader will see.
    EXPECT_EQ(g, decoded);
    EXPECT_EQ(unpack(ctx, buf), decoded);
}

// Every density 2..32 on read: build the record with the quantiser at that
// density and check the decoded values are those the packer left, within
// half a quantisation step of the input.
TEST_F(RecioPacking, EveryDensityRoundTripsOnRead) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated from the
    // density and length in the trace.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-40.0, 310.0);
    // 37 is not a multiple of any per64, so the last word is partial; 4133
    // also spans several of the unpacker's blocks at every density.
    for (const int32_t n : {37, 4133})
    for (int npack = 2; npack <= 32; ++npack) {
        SCOPED_TRACE(::testing::Message() << "density " << npack << " values " << n);
        Label l = make_label("GRID", 0, "  ST", 1, n, 1, 0, npack);
        std::vector<double> in(n);
        for (auto& v : in) v = dist(rng);
        // Both planted values lie outside the random range of -40 to 310, so the extremes are
        // known exactly and can be compared with == below. Index 9 also requires every length in
        // the loop to be at least 10.
        in[3] = -40.5;
        in[9] = 311.0;
        std::vector<double> packed_values = in;
        FieldBuffer buf;
        buf.label = l;
        // The record is assembled by hand because pack_field would lower any density above 4 to 4.
        // Bytes 0 to 15 are kept for the two range ends, so the integers start at byte 16.
        buf.data.resize(record_size(l)->data_bytes());
        const int nbits = pack_nbits(npack);
        PackRange r = pack_values(packed_values, nbits, buf.data.data() + 16);
        store_be_double(buf.data.data(), r.xmin);
        store_be_double(buf.data.data() + 8, r.xmax);
        EXPECT_EQ(r.xmin, -40.5);
        EXPECT_EQ(r.xmax, 311.0);

        std::vector<double> out_values = unpack(ctx, buf);
        EXPECT_EQ(out_values, packed_values);
        // At density 2 the integers are 32 bits wide but the largest one stored is 2^31 - 1, hence
        // the limit of 31; shifting a 32-bit 1 by 32 would also be undefined. At density 4 the
        // step is 351.5 / 65535, about 0.00536.
        const double step = (r.xmax - r.xmin) / ((1u << std::min(nbits, 31)) - 1);
        // Rounding to the nearest integer can miss by half a step at most; the factor 1.0001
        // leaves room for floating-point error in the arithmetic itself.
        for (std::size_t i = 0; i < in.size(); ++i) EXPECT_LE(std::fabs(out_values[i] - in[i]), step / 2 * 1.0001);
        EXPECT_EQ(out_values[3], -40.5);
        EXPECT_EQ(out_values[9], 311.0);
    }
}

// Density 2 stores 32-bit integers, and a record written elsewhere may hold
// integers above the largest the packer writes: they decode as n*scale +
// xmin like the others.
TEST_F(RecioPacking, IntegersWithTheTopBitSetDecodeByTheSameRule) {
    // The values sit on both sides of 2^31. Read as signed numbers, those from 0x80000000 up would
    // come out below xmin; read as unsigned, 0xFFFFFFFE is twice 2^31 - 1 and decodes to about 2 *
    // 8 - 3 = 13, well above xmax.
    const std::vector<uint32_t> ints = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    const auto n = static_cast<int32_t>(ints.size());
    FieldBuffer buf;
    buf.label = make_label("GRID", 0, "  ST", 1, n, 1, 0, 2);
    buf.data.assign(record_size(buf.label)->data_bytes(), 0);
    const double xmin = -3.0, xmax = 5.0;
    store_be_double(buf.data.data(), xmin);
    store_be_double(buf.data.data() + 8, xmax);
    for (std::size_t i = 0; i < ints.size(); ++i) store_be32(buf.data.data() + 16 + 4 * i, ints[i]);
    const double scale = (xmax - xmin) / 2147483647.0;
    const std::vector<double> g = unpack(ctx, buf);
    for (std::size_t i = 0; i < ints.size(); ++i) {
        const double d = static_cast<double>(ints[i]) * scale + xmin;
        // Only a value within half a step of xmax becomes xmax. 0x7FFFFFFF does, while 0x80000000
        // lies one whole step above and must keep its own value, so decoding may not simply clamp
        // at the maximum.
        EXPECT_EQ(g[i], std::fabs(d - xmax) < scale / 2 ? xmax : d) << ints[i];
    }
}

// The scan takes the statistics of a record it copies from its data record
// alone: extremes and sum must have the bits of a fold over the unpacked
// values, zeros of either sign, skipped values and NaN included.
TEST_F(RecioPacking, SumsOfCopiedRecordsAreThoseOfTheirUnpackedValues) {
    std::mt19937 rng(13);
    const double skip = 1.0e38;
    struct Case {
        const char* what;
        double lo, hi;
        std::vector<double> specials;  // put at the front, then random values
    };
    const std::vector<Case> cases = {
        {"plain", -40.0, 310.0, {}},
        {"zeros of both signs", -1.0, 0.0, {-0.0, 0.0, -0.0}},
        {"skipped values", 0.0, 5.0, {skip, 1.0, skip}},
        {"the skipped value as the maximum", 0.0, 1.0e37, {skip}},
        {"tiny range", 1.0e5, 1.0e5 + 1.0, {}},
        {"NaN (unpacked only)", -1.0, 1.0, {std::nan(""), -2.0}},
    };
    // Counts the combinations that are really compared, since records refused by
    // rewrites_unchanged are passed over.
    int compared = 0;
    for (const Case& c : cases) {
        // Density 3 is left out because rewrites_unchanged refuses it, as
        // RecordsThatWouldChangeAreNotCopied shows, so it could never reach the comparison.
        for (int density : {0, 1, 2, 4}) {
            for (int nv : {1, 2, 3, 255, 256, 257, 4133}) {
                SCOPED_TRACE(::testing::Message() << c.what << " density " << density << " values " << nv);
                std::uniform_real_distribution<double> dist(c.lo, c.hi);
                std::vector<double> g(static_cast<std::size_t>(nv));
                for (double& v : g) v = dist(rng);
                // The shorter of the two lengths is copied, because a field of one value has no
                // room for three specials.
                std::copy_n(c.specials.begin(), std::min(c.specials.size(), g.size()), g.begin());
                const FieldBuffer buf = pack(ctx, make_label("GRID", 0, "  ST", 1, nv, 1, 0, density), g);
                const RecordSize rs = *record_size(buf.label);
                // sum_unchanged_values is tried only on records this check accepts; that is the
                // condition under which its answer is required to match the fold.
                if (!rewrites_unchanged(buf, rs)) continue;
                ++compared;
                double vmin = std::numeric_limits<double>::max(), vmax = std::numeric_limits<double>::lowest();
                double sum = 0.0;
                long long count = 0;
                for (double v : unpack(ctx, buf)) {
                    // The running extreme must stay the first argument. std::min and std::max
                    // return the first one when neither is smaller, so a NaN is ignored and, of
                    // two zeros with different signs, the one met first is kept. Swapping the
                    // arguments would change both outcomes.
                    vmin = std::min(vmin, v);
                    vmax = std::max(vmax, v);
                    // The skipped value still takes part in the extremes above and is left out of
                    // the sum and count only. A NaN differs from skip, so it is counted and turns
                    // the sum into NaN.
                    if (v != skip) {
                        sum += v;
                        ++count;
                    }
                }
                const ValueSums s = sum_unchanged_values(buf.data, rs, skip);
                // Comparing bit patterns tells -0.0 from 0.0, which == does not, and lets a NaN
                // sum equal an identical NaN.
                EXPECT_EQ(std::bit_cast<uint64_t>(s.vmin), std::bit_cast<uint64_t>(vmin));
                EXPECT_EQ(std::bit_cast<uint64_t>(s.vmax), std::bit_cast<uint64_t>(vmax));
                EXPECT_EQ(std::bit_cast<uint64_t>(s.sum), std::bit_cast<uint64_t>(sum));
                EXPECT_EQ(s.count, count);
            }
        }
    }
    // Of the 168 combinations more than 100 must be accepted; otherwise a check that refused
    // everything would let this test pass without comparing anything.
    EXPECT_GT(compared, 100);
}

// The packer works a block of values at a time in vector loops; every
// byte and every value it leaves must be those of packing value by value,
// as a record written by the plain rule would hold them: NaN, zeros of
// either sign as extremes, values beyond the range's ends and lengths
// that end inside a unit and inside a block included.
TEST_F(RecioPacking, BlockPackingGivesTheBitsOfPackingValueByValue) {
    // The reference packer: one value at a time, integers stored in p and decoded values written
    // back into x, as pack_values does. It has no branch for constant fields, so the caller
    // discards its result for those.
    auto pack_one_by_one = [](std::vector<double>& x, int nbits, Bytes& p) {
        // The search starts at plus and minus 1e38 rather than at infinity, so a field lying
        // wholly above 1e38 keeps 1e38 as its minimum.
        PackRange r{1.0e38, -1.0e38};
        for (double v : x) {
            // A NaN fails both comparisons and never becomes an extreme. The strict signs also
            // keep the first of two equal zeros, which decides the sign stored in the header.
            if (v < r.xmin) r.xmin = v;
            if (v > r.xmax) r.xmax = v;
        }
        const double biggest = static_cast<double>((uint32_t{1} << std::min(nbits, 31)) - 1);
        const double factor = biggest / (r.xmax - r.xmin), scale = (r.xmax - r.xmin) / biggest;
        const double tol = (r.xmax - r.xmin) / (2.0 * biggest);
        const std::size_t per32 = static_cast<std::size_t>(32 / nbits);
        std::fill(p.begin(), p.end(), 0);
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Adding 0.5 before the cast cuts off the fraction rounds to the nearest integer.
            double t = (x[i] - r.xmin) * factor + 0.5;
            // Written as a negated test so that NaN, which fails every comparison, becomes 0 as
            // well. With t < 0.0 a NaN would reach the integer cast, where the result is
            // undefined.
            if (!(t >= 0.0)) t = 0.0;
            if (t > biggest) t = biggest;
            const auto n = static_cast<uint32_t>(t);
            const std::size_t k = i / per32, at = i % per32;
            // The first value of a unit takes the highest used bits. With 6 bits there are 5
            // values per unit, so value 0 is shifted by 24 and value 4 by 0. The bits are combined
            // with what is already stored, so p has to be cleared first.
            store_be32(p.data() + 4 * k, load_be32(p.data() + 4 * k) | n << ((per32 - 1 - at) * nbits));
            const double d = static_cast<double>(n) * scale + r.xmin;
            x[i] = std::fabs(d - r.xmax) < tol ? r.xmax : d;
        }
        return r;
    };
    std::mt19937 rng(29);
    const double nan = std::nan("");
    struct Case {
        const char* what;
        double lo, hi;
        std::vector<double> specials;  // scattered over the field
    };
    const std::vector<Case> cases = {
        {"plain", -40.0, 310.0, {}},
        {"NaN", -1.0, 1.0, {nan, nan}},
        {"zero as minimum, -0 first", 0.0, 9.0, {-0.0, 0.0}},
        {"zero as minimum, +0 first", 0.0, 9.0, {0.0, -0.0}},
        {"zero as maximum", -9.0, 0.0, {0.0, -0.0, -0.0}},
        {"huge", -3.0e300, 3.0e300, {1.0e307, -1.0e307}},
        {"tiny range", 1.0e5, 1.0e5 + 1.0e-6, {}},
    };
    int compared = 0;
    for (const Case& c : cases)
        for (int nbits : {2, 3, 4, 5, 6, 8, 10, 16, 21, 31, 32})
            for (std::size_t nv : {1, 7, 8, 9, 255, 4133}) {
                SCOPED_TRACE(::testing::Message() << c.what << " bits " << nbits << " values " << nv);
                std::uniform_real_distribution<double> dist(c.lo, c.hi);
                std::vector<double> x(nv);
                for (double& v : x) v = dist(rng);
                // The step of 613 spreads the specials: in 4133 values they land at 5, 618 and
                // 1231. In short fields the index wraps, so their order can change; with 7 values
                // they land at 5, 2 and 6.
                for (std::size_t i = 0; i < c.specials.size() && i < nv; ++i) x[(i * 613 + 5) % nv] = c.specials[i];
                std::vector<double> y = x;
                const std::size_t per32 = static_cast<std::size_t>(32 / nbits);
                // The size is rounded up to whole 8-byte words: 7 values of 6 bits, 10 to a word,
                // need one word. The 0xAB filling makes sure that pack_values clears unused bits
                // itself.
                Bytes px(8 * ((nv + 2 * per32 - 1) / (2 * per32)), 0xAB), py(px.size());
                const PackRange rx = pack_values(x, nbits, px.data());
                const PackRange ry = pack_one_by_one(y, nbits, py);
                // Near-constant fields follow another rule and are tested in ConstantFields. The
                // fabs matters for a field of NaN only: its search stays at 1e38 and -1e38, a
                // negative range that must still be compared.
                if (std::fabs(ry.xmax - ry.xmin) <= constant_field_range) continue;
                ++compared;
                EXPECT_EQ(std::bit_cast<uint64_t>(rx.xmin), std::bit_cast<uint64_t>(ry.xmin));
                EXPECT_EQ(std::bit_cast<uint64_t>(rx.xmax), std::bit_cast<uint64_t>(ry.xmax));
                EXPECT_EQ(px, py);
                for (std::size_t i = 0; i < nv; ++i)
                    ASSERT_EQ(std::bit_cast<uint64_t>(x[i]), std::bit_cast<uint64_t>(y[i])) << i;
            }
    EXPECT_GT(compared, 300);
}

// The values run from 0 to 63, the exact range of 6 bits, so the scale is 1 and each stored
// integer equals its value. That lets the expected units be written down directly.
TEST_F(RecioPacking, BitLayoutFirstValueInHighestUsedBits) {
    // Density 10: 6-bit values, 5 per unit in bits 29..0; the top 2 bits unused.
    std::vector<double> x = {0, 1, 2, 3, 4, 63, 5};
    Bytes packed(8);
    pack_values(x, 6, packed.data());
    uint32_t u1 = (0u << 24) | (1u << 18) | (2u << 12) | (3u << 6) | 4u;
    uint32_t u2 = (63u << 24) | (5u << 18);
    EXPECT_EQ(load_be32(packed.data()), u1);
    EXPECT_EQ(load_be32(packed.data() + 4), u2);

    // Density 2: largest stored integer 2^31-1, the top bit of a unit stays clear.
    std::vector<double> y = {-1.0, 1.0};
    // The range -1 to 1 maps onto 0 and 2^31 - 1, although a 32-bit unit could hold twice as much.
    pack_values(y, 32, packed.data());
    EXPECT_EQ(load_be32(packed.data()), 0u);
    EXPECT_EQ(load_be32(packed.data() + 4), 2147483647u);

    // Density 3: one 21-bit value per unit, in its low bits.
    std::vector<double> z = {0.0, 1.0, 1.0};
    // Three units fill 12 bytes and the record is padded to 16. The buffer starts as 0xAB, so the
    // last unit reads zero only if the packer wrote it.
    Bytes p3(16, 0xAB);
    pack_values(z, 21, p3.data());
    EXPECT_EQ(load_be32(p3.data() + 4), (1u << 21) - 1);
    EXPECT_EQ(load_be32(p3.data() + 8), (1u << 21) - 1);
    EXPECT_EQ(load_be32(p3.data() + 12), 0u);  // padding cleared
}

// When the range is too small to divide by, both header ends get one common value and all integers
// are zero, so every value reads back as that one. The packer must also put it in the caller's
// array.
TEST_F(RecioPacking, ConstantFields) {
    struct Case {
        std::vector<double> values;
        double expect;
    };
    const Case cases[] = {
        {{273.15, 273.15, 273.15}, 273.15},
        {{-1.0e-39, 2.0e-39}, -1.0e-39},  // range below 1e-38: the value closer to zero
        {{-3.0e-39, -1.0e-39}, -1.0e-39},
        {{5.0e-39, 1.0e-39}, 1.0e-39},
    };
    for (const auto& c : cases) {
        std::vector<double> g = c.values;
        FieldBuffer buf = pack(ctx, make_label("GRID", 0, "  ST", 1, static_cast<int32_t>(g.size()), 1, 0, 2), g);
        EXPECT_EQ(load_be_double(buf.data.data()), c.expect);
        EXPECT_EQ(load_be_double(buf.data.data() + 8), c.expect);
        for (std::size_t i = 16; i < buf.data.size(); ++i) EXPECT_EQ(buf.data[i], 0);
        for (double v : g) EXPECT_EQ(v, c.expect);
        for (double v : unpack(ctx, buf)) EXPECT_EQ(v, c.expect);
    }
    // A reader equalises a near-constant header the same way.
    std::vector<double> two = {0.0, 1.0};
    FieldBuffer buf = pack(ctx, make_label("GRID", 0, "  ST", 1, 2, 1, 0, 2), two);
    // Only the header is changed here; the integers are still 0 and 2^31 - 1 from packing 0 and 1.
    // Both must decode to 1e-39, the end closer to zero, so a header this narrow overrides
    // whatever the integers say.
    store_be_double(buf.data.data(), -2.0e-39);
    store_be_double(buf.data.data() + 8, 1.0e-39);
    for (double v : unpack(ctx, buf)) EXPECT_EQ(v, 1.0e-39);
}

// No value is below the starting minimum of 1e38, so 1e38 itself is stored although the field does
// not contain it. The maximum is found as usual, because 3e38 is above its start of -1e38.
TEST_F(RecioPacking, RangeScanStartsAtPlusMinus1e38) {
    std::vector<double> g = {2.0e38, 3.0e38};
    FieldBuffer buf = pack(ctx, make_label("GRID", 0, "  ST", 1, 2, 1, 0, 2), g);
    EXPECT_EQ(load_be_double(buf.data.data()), 1.0e38);
    EXPECT_EQ(load_be_double(buf.data.data() + 8), 3.0e38);
}

TEST_F(RecioPacking, ValueWithinHalfAStepOfMaxReadsBackAsMax) {
    // This lies 0.4 of a step below the maximum: 65534.6 + 0.5 truncates to 65535, the largest
    // integer, so it cannot be told from 1.0 after packing.
    const double top = 1.0 - 0.4 / 65535;
    std::vector<double> g = {0.0, top, 1.0};
    FieldBuffer buf = pack(ctx, make_label("GRID", 0, "  ST", 1, 3, 1, 0, 4), g);
    EXPECT_EQ(g[1], 1.0);
    EXPECT_EQ(unpack(ctx, buf)[1], 1.0);
}

TEST_F(RecioPacking, SpectralFirstValueExactAndLeadingImaginaryPartsZeroed) {
    // Truncation code 2022: LR = 2, so values 2 and 4 are zeroed on read.
    const int32_t la = 4;
    std::vector<double> g(2 * la);
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = 0.1 + 0.37 * static_cast<double>(i * i);
    g[0] = 1234.5678901234;
    FieldBuffer buf = pack(ctx, make_label("SPEC", 0, "TEMP", 1, la, 1, 2022, 2), g);
    // The first value follows the two range ends as a full 8-byte number, so it keeps all its
    // digits whatever the density.
    EXPECT_EQ(load_be_double(buf.data.data() + 16), 1234.5678901234);
    std::vector<double> back = unpack(ctx, buf);
    EXPECT_EQ(back[0], 1234.5678901234);
    EXPECT_EQ(back[1], 0.0);
    EXPECT_EQ(back[3], 0.0);
    EXPECT_NE(back[5], 0.0);
    // Packing has already put decoded values into g, so exact equality is right for the values
    // that are not zeroed.
    for (std::size_t i : {2u, 4u, 5u, 6u, 7u}) EXPECT_EQ(back[i], g[i]) << i;

    // Codes above 99999 give LR from the leading digits: 123456 -> 12.
    std::vector<double> h(40, 3.0);
    // One differing value keeps the field from being constant. Every 3.0 is the minimum and
    // decodes exactly, so index 25, the imaginary part of the 13th coefficient, shows that zeroing
    // stops after 12.
    h[1] = 7.0;
    FieldBuffer wide = pack(ctx, make_label("SPEC", 0, "TEMP", 1, 20, 1, 123456, 2), h);
    back = unpack(ctx, wide);
    for (std::size_t j = 0; j < 12; ++j) EXPECT_EQ(back[2 * j + 1], 0.0);
    EXPECT_EQ(back[25], 3.0);

    // Unpacked spectral records are left alone.
    std::vector<double> u = {1.0, 2.0, 3.0, 4.0};
    FieldBuffer plain = pack(ctx, make_label("SPEC", 0, "TEMP", 1, 2, 1, 2022, 1), u);
    EXPECT_EQ(unpack(ctx, plain), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
}

TEST_F(RecioPacking, FourierRowsGetFirstImaginaryPartZeroed) {
    // ILG 2 complex coefficients by ILAT 3 rows: values 2, 6, 10 zeroed.
    std::vector<double> g(12);
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = 1.0 + static_cast<double>(i);
    FieldBuffer buf = pack(ctx, make_label("FOUR", 0, "   U", 1, 2, 3, 0, 2), g);
    std::vector<double> back = unpack(ctx, buf);
    // Each row holds 2 complex coefficients, that is 4 reals, so the first imaginary part of each
    // row is found at 1, 5 and 9 counting from zero.
    for (std::size_t i = 0; i < back.size(); ++i) {
        if (i == 1 || i == 5 || i == 9)
            EXPECT_EQ(back[i], 0.0) << i;
        else
            EXPECT_EQ(back[i], g[i]) << i;
    }
}

TEST_F(RecioPacking, TextIsNeverPackedAndKeepsItsBytes) {
    const std::string text = "delt=1800.0     plid=50.0";
    std::vector<double> g;
    // The 25 characters are spread over 4 values of 8 bytes, and the remaining 7 bytes are filled
    // with blanks, which stay in the text on the way back. Asking for density 2 must give a label
    // of density 1, since quantising would destroy the characters.
    values_of_text(text, 4, g);
    FieldBuffer buf = pack(ctx, make_label("CHAR", 0, "PARM", 0, 4, 1, 0, 2), g);
    EXPECT_EQ(buf.label[L_PACK], 1);
    EXPECT_EQ(record_text(buf), "delt=1800.0     plid=50.0       ");
    std::vector<double> back = unpack(ctx, buf);
    EXPECT_EQ(text_of_values(back), "delt=1800.0     plid=50.0       ");
}

TEST_F(RecioPacking, DensityNoticesOncePerRun) {
    std::vector<double> g = {1.0, 2.0};
    FieldBuffer a = pack(ctx, make_label("GRID", 0, "  ST", 1, 2, 1, 0, 8), g);
    EXPECT_EQ(a.label[L_PACK], 4);
    FieldBuffer b = pack(ctx, make_label("GRID", 0, "  ST", 1, 2, 1, 0, -16), g);
    EXPECT_EQ(b.label[L_PACK], 4);  // sign dropped when packed
    FieldBuffer c = pack(ctx, make_label("GRID", 0, "  ST", 1, 2, 1, 0, 3), g);
    EXPECT_EQ(c.label[L_PACK], 3);
    // The second request for density 3 and the second one above 4 must print nothing. The expected
    // text is compared whole, so a repeated notice would fail it.
    pack(ctx, make_label("GRID", 0, "  ST", 1, 2, 1, 0, -3), g);
    const std::string expected =
        " \n"
        " 0 RECPK2 - WARNING: A MAXIMUM PACKING DENSITY OF 4 IS ENFORCED ON ALL WRITTEN RECORDS.\n"
        " \n"
        " \n"
        " 0 RECPK2 - ADVISORY: A PACKING DENSITY OF 3 IS DETECTED. RECOMMEND THE USE OF A\n"
        "                      PACKING DENSITY OF 2 INSTEAD; (BETTER ACCURACY FOR THE SAME\n"
        "                      DATA STORAGE SPACE).\n"
        " \n";
    EXPECT_EQ(os.str(), expected);
}

TEST_F(RecioPacking, RecordLargerThanCapacityEndsTheRun) {
    auto r = test::run_with([](RunContext& c) {
        std::vector<double> g(100, 1.0);
        FieldBuffer buf;
        buf.label = make_label("GRID", 3, "  ST", 1, 10, 10, 0, 0);
        // An unpacked 10 by 10 field needs 100 values of two 32-bit words, 200 in all, so a
        // capacity of 199 is one word short. The label is printed before the line that ends the
        // run.
        pack_field(c.out, c.pack_notices, buf, 199, g);
    });
    auto lines = test::lines_of(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], " GRID         3    ST         1      10      10       0       0");
    EXPECT_NE(lines[1].find("  END  RECPK2 "), std::string::npos);
    EXPECT_EQ(r.ending, Ending::terminated);
    EXPECT_NE(r.status, 0);
}

TEST_F(RecioPacking, ShortDataOrValueArrayIsReportedNotOverrun) {
    auto r = test::run_with([](RunContext& c) {
        FieldBuffer buf;
        buf.label = make_label("GRID", 0, "  ST", 1, 10, 1, 0, 0);
        // The label promises 10 values but the data holds 72 bytes, enough for 9; the value array
        // has the full length, so the data alone is what comes up short.
        buf.data.resize(8 * 9);
        std::vector<double> g(10);
        unpack_field(c.out, g, buf);
    });
    EXPECT_NE(r.out.find("RECUP2"), std::string::npos);
    EXPECT_NE(r.status, 0);
}

TEST_F(RecioPacking, NonFiniteValuesDoNotBreakPacking) {
    std::vector<double> g = {1.0, std::nan(""), 2.0, INFINITY};
    FieldBuffer buf = pack(ctx, make_label("GRID", 0, "  ST", 1, 4, 1, 0, 2), g);
    // Only completion and the number of values are checked. With an infinite maximum the range is
    // infinite too, so no particular decoded values are expected.
    EXPECT_EQ(unpack(ctx, buf).size(), 4u);
}

// Unpacking straight to floats gives, value for value, the float of what
// the 64-bit unpacking gives, at every density and for every kind.
TEST_F(RecioPacking, FloatUnpackingIsTheFloatOfTheDoubleUnpacking) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> dist(-40.0, 310.0);
    for (const char* kind : {"GRID", "ZONL", "SPEC", "FOUR"}) {
        // The writer lowers densities above 4 to 4, so the last four entries produce records laid
        // out like the one for 4.
        for (int density : {0, 1, 2, 3, 4, 5, 8, 16, 32}) {
            SCOPED_TRACE(::testing::Message() << kind << " density " << density);
            const bool complex_kind = std::string_view(kind) == "SPEC" || std::string_view(kind) == "FOUR";
            const int ilg = 9, ilat = 4;
            std::vector<double> g(static_cast<std::size_t>(ilg * ilat * (complex_kind ? 2 : 1)));
            for (double& v : g) v = dist(rng);
            const FieldBuffer buf = pack(ctx, make_label(kind, 0, "  ST", 1, ilg, ilat, complex_kind ? 4002 : 0, density), g);
            const std::vector<double> expect = unpack(ctx, buf);
            // Room for three more values: they come out as zeros.
            std::vector<float> f(expect.size() + 3, 7.0f);
            unpack_field_float(ctx.out, f, buf);
            for (std::size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(f[i], static_cast<float>(expect[i])) << i;
            for (std::size_t i = expect.size(); i < f.size(); ++i) EXPECT_EQ(f[i], 0.0f);
            // Less room: the first values only.
            std::vector<float> part(5);
            unpack_field_float(ctx.out, part, buf);
            for (std::size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i], static_cast<float>(expect[i]));
            // The part that needs no output, as the writer's reading thread
            // uses it: the same floats, or nothing at all for the kinds and
            // sizes it leaves to the full path.
            std::vector<float> quiet(expect.size(), 7.0f);
            const bool plain = unpack_plain_field_float(buf.label, buf.data, quiet);
            // For the complex kinds the call must return false and leave every 7 in place, so a
            // caller can go on to unpack_field_float with an untouched array.
            EXPECT_EQ(plain, !complex_kind);
            for (std::size_t i = 0; i < quiet.size(); ++i)
                ASSERT_EQ(quiet[i], plain ? static_cast<float>(expect[i]) : 7.0f) << i;
            // Unlike unpack_field_float, which fills as much as fits, this one refuses an output
            // that is one value short, and likewise data that is one byte short.
            EXPECT_FALSE(unpack_plain_field_float(buf.label, buf.data, std::span(quiet).first(quiet.size() - 1)));
            EXPECT_FALSE(unpack_plain_field_float(buf.label, std::span(buf.data).first(buf.data.size() - 1), quiet));
        }
    }
}

// A record that rewrites_unchanged accepts must come out of unpack + repack
// byte for byte as it went in: the scan copies such records instead.
TEST_F(RecioPacking, RecordsAcceptedForCopyingRepackToTheSameBytes) {
    std::mt19937 rng(11);
    struct Range {
        double lo, hi;
    };
    int accepted = 0;
    for (int density : {0, 1, 2, 4}) {
        for (Range r : {Range{-40.0, 310.0}, Range{0.0, 1.0e-30}, Range{1.0e5, 1.0e5 + 1.0},
                        Range{-1.0e300, 1.0e300}, Range{1.0e12, 1.0e12 + 1.0e-3}}) {
            for (int nv : {1, 2, 7, 8, 1000}) {
                SCOPED_TRACE(::testing::Message() << "pack " << pack << " range " << r.lo << ".." << r.hi
                                                  << " nv " << nv);
                std::uniform_real_distribution<double> dist(r.lo, r.hi);
                std::vector<double> g(static_cast<std::size_t>(nv));
                for (double& v : g) v = dist(rng);
                FieldBuffer written = pack(ctx, make_label("GRID", 3, "  ST", 1, nv, 1, 0, density), g);
                const RecordSize rs = *record_size(written.label);
                if (!rewrites_unchanged(written, rs)) continue;
                ++accepted;
                std::vector<double> again = unpack(ctx, written);
                // The record's own label is used again, so any difference can come only from the
                // values. Decoding restores the exact minimum and maximum, and the integers must
                // then fall on the same numbers.
                FieldBuffer rewritten = pack(ctx, written.label, again);
                EXPECT_EQ(rewritten.label, written.label);
                EXPECT_EQ(rewritten.data, written.data);
            }
        }
    }
    // There are 100 combinations; more than 40 have to be accepted, so the byte comparison is
    // known to have run.
    EXPECT_GT(accepted, 40);
}

TEST_F(RecioPacking, RecordsThatWouldChangeAreNotCopied) {
    std::vector<double> g = {0.0, 1.0, 0.5, 0.25, 1.0};
    const FieldBuffer good = pack(ctx, make_label("GRID", 0, "  ST", 1, 5, 1, 0, 4), g);
    ASSERT_TRUE(rewrites_unchanged(good, *record_size(good.label)));
    struct Case {
        const char* what;
        std::function<void(FieldBuffer&)> change;
    };
    // Each change breaks one condition of a good record whose integers start at byte 16: 0000,
    // FFFF, 8000, 4000, FFFF, then 6 bytes of padding. Byte 17 spoils the only zero; bytes 19 and
    // 25 spoil both copies of the maximum, since one left alone would still reach it.
    const std::vector<Case> cases = {
        {"integers not reaching 0", [](FieldBuffer& b) { b.data[17] = 0x01; }},
        {"integers not reaching the largest", [](FieldBuffer& b) { b.data[19] = b.data[25] = 0xFE; }},
        {"padding not zero", [](FieldBuffer& b) { b.data[27] = 0x01; }},
        {"constant field", [](FieldBuffer& b) { std::copy_n(b.data.begin(), 8, b.data.begin() + 8); }},
        {"density 3", [](FieldBuffer& b) { b.label[L_PACK] = 3; }},
        {"negative density", [](FieldBuffer& b) { b.label[L_PACK] = -4; }},
        {"spectral", [](FieldBuffer& b) { b.label[L_KIND] = kind_spec; }},
        {"text", [](FieldBuffer& b) { b.label[L_KIND] = kind_char; }},
        {"short data", [](FieldBuffer& b) { b.data.resize(20); }},
        // Written by a packer without the writer's search bounds: repacking
        // stores 1e38 (or -1e38) as the range's end instead.
        {"all values above 1e38",
         [](FieldBuffer& b) {
             // With both ends above 1e38, a new search would keep its starting minimum of 1e38 and
             // store that in place of 2e38, so the bytes would differ.
             store_be_double(b.data.data(), 2.0e38);
             store_be_double(b.data.data() + 8, 3.0e38);
         }},
        {"all values below -1e38",
         [](FieldBuffer& b) {
             store_be_double(b.data.data(), -3.0e38);
             store_be_double(b.data.data() + 8, -2.0e38);
         }},
    };
    for (const Case& c : cases) {
        FieldBuffer b = good;
        c.change(b);
        // The size is taken from the good label in every case, so the refusal has to come from
        // looking at the changed label and data.
        EXPECT_FALSE(rewrites_unchanged(b, *record_size(good.label))) << c.what;
    }
}

}  // namespace
}  // namespace kry
