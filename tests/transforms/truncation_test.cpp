/*
 * Checks the integer codes that name a truncation, the coefficient layouts built from them and the
 * recurrence coefficients on those layouts. A code packs lr, lm and the type ktr into decimal
 * digits; spectral_layout turns it into the start and length of each wavenumber's column or
 * refuses it, and recurrence_eps fills an array laid out by the longer Legendre columns. The
 * expected values are written out or computed from closed forms.
 */
#include "transforms/truncation.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kry {
namespace {

TEST(Lrlmt, EncodeAndDecode) {
    struct Case {
        int lr, lm, ktr, code;
    } cases[] = {
        {64, 64, 2, 64642},   {21, 21, 0, 21210},     {65, 64, 2, 65642},
        {99, 99, 2, 99992},   {100, 100, 2, 1001002}, {128, 128, 2, 1281282},
        {800, 800, 2, 8008002}, {120, 60, 0, 1200600},
    };
    for (const auto& c : cases) {
        // With sizes below 100 the code is lr * 1000 + lm * 10 + ktr, so 64, 64, 2 gives 64642.
        // Once lr reaches 100 it is multiplied by 10000 instead: 120, 60, 0 gives 1200600.
        EXPECT_EQ(encode_truncation(c.lr, c.lm, c.ktr), c.code);
        const Truncation t = decode_truncation(c.code);
        EXPECT_EQ(t.lr, c.lr) << c.code;
        EXPECT_EQ(t.lm, c.lm) << c.code;
        EXPECT_EQ(t.ktr, c.ktr) << c.code;
    }
    // Old-style labels carry lr and lm in words 5 and 6.
    EXPECT_EQ(label_truncation_code(42, 16, 16), 16160);
    EXPECT_EQ(label_truncation_code(64642, 2080, 1), 64642);
}

TEST(Dimgt, LayoutOfTriangularAndRhomboidalTruncations) {
    const SpecLayout t = spectral_layout(64642).value();
    EXPECT_EQ(t.la, 2080);
    EXPECT_EQ(t.nalp, 2144);
    EXPECT_EQ(t.count(0), 64);
    EXPECT_EQ(t.count(63), 1);
    EXPECT_EQ(t.first[1], 64);
    EXPECT_EQ(t.alp_first[1], 65);
    EXPECT_EQ(t.alp_first[2], 65 + 64);
    const SpecLayout w = spectral_layout(65642).value();  // the winds of T63
    // The 64 columns now hold 65 down to 2 coefficients, which sum to 2144, the nalp of 64642.
    EXPECT_EQ(w.la, 2144);
    const SpecLayout rh = spectral_layout(21210).value();
    EXPECT_EQ(rh.la, 21 * 21);
    EXPECT_EQ(rh.nalp, 22 * 21);
    EXPECT_EQ(rh.count(20), 21);
}

TEST(Dimgt, RefusesUnusableTruncations) {
    struct Case {
        int code;
        SpectralError error;
    } cases[] = {
        {32642, {SpectralFault::lr_below_lm, {32642}}},
        {32641, {SpectralFault::lr_below_lm, {32641}}},  // lr < lm comes before the type
        {64641, {SpectralFault::unknown_truncation_type, {1, 64641}}},
        {64003, {SpectralFault::unknown_truncation_type, {3, 64003}}},
        {2000, {SpectralFault::no_wavenumbers, {2000}}},
        {2001, {SpectralFault::unknown_truncation_type, {1, 2001}}},  // the type before the count
    };
    for (const auto& c : cases) {
        const auto r = spectral_layout(c.code);
        ASSERT_FALSE(r.ok()) << c.code;
        EXPECT_EQ(r.error(), c.error) << c.code;
    }
}

TEST(Epscal, RecursionCoefficients) {
    for (int code : {8082, 8080}) {
        const SpecLayout lay = spectral_layout(code).value();
        const auto epsi = recurrence_eps(lay);
        ASSERT_EQ(epsi.size(), static_cast<std::size_t>(lay.nalp));
        for (int m = 0; m < lay.tr.lm; ++m) {
            // A column starts at n = m, where n^2 - m^2 is 0.
            EXPECT_EQ(epsi[lay.alp_first[m]], 0.0);
            for (int k = lay.alp_first[m] + 1; k < lay.alp_first[m + 1]; ++k) {
                const double n = m + (k - lay.alp_first[m]);
                EXPECT_DOUBLE_EQ(epsi[k], std::sqrt((n * n - m * m) / (4 * n * n - 1)));
            }
        }
    }
}

TEST(EncodableTruncation, CodesThatHoldTheirSizes) {
    EXPECT_TRUE(encodable_truncation(64, 64, 2));
    EXPECT_TRUE(encodable_truncation(800, 800, 2));
    // 214748 * 10000 + 364 * 10 = 2147483640 still fits in a signed 32-bit integer; lm = 365 gives
    // 2147483650.
    EXPECT_TRUE(encodable_truncation(214748, 364, 0));
    EXPECT_FALSE(encodable_truncation(214748, 365, 0));  // above 2^31 - 1
    EXPECT_FALSE(encodable_truncation(5, 150, 0));       // decodes as lr 51, lm 50
    // lm = 1000 spills into the digits of lr: 1000000 + 10000 = 1010000 would read as lr 101, lm
    // 0.
    EXPECT_FALSE(encodable_truncation(100, 1000, 0));
    EXPECT_FALSE(encodable_truncation(-1, 1, 0));
}

}  // namespace
}  // namespace kry
