#include "transforms/truncation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/termination.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_with;

TEST(Lrlmt, EncodeAndDecode) {
    struct Case {
        int lr, lm, ktr, code;
    } cases[] = {
        {64, 64, 2, 64642},   {21, 21, 0, 21210},     {65, 64, 2, 65642},
        {99, 99, 2, 99992},   {100, 100, 2, 1001002}, {128, 128, 2, 1281282},
        {800, 800, 2, 8008002}, {120, 60, 0, 1200600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fxlrlmt(c.lr, c.lm, c.ktr), c.code);
        const Truncation t = decode_lrlmt(c.code);
        EXPECT_EQ(t.lr, c.lr) << c.code;
        EXPECT_EQ(t.lm, c.lm) << c.code;
        EXPECT_EQ(t.ktr, c.ktr) << c.code;
    }
    // Old-style labels carry lr and lm in words 5 and 6.
    EXPECT_EQ(label_lrlmt(42, 16, 16), 16160);
    EXPECT_EQ(label_lrlmt(64642, 2080, 1), 64642);
}

TEST(Dimgt, LayoutOfTriangularAndRhomboidalTruncations) {
    auto r = run_with([](RunContext& ctx) {
        const SpecLayout t = dimgt(ctx.out, 64642);
        EXPECT_EQ(t.la, 2080);
        EXPECT_EQ(t.nalp, 2144);
        EXPECT_EQ(t.count(0), 64);
        EXPECT_EQ(t.count(63), 1);
        EXPECT_EQ(t.first[1], 64);
        EXPECT_EQ(t.alp_first[1], 65);
        EXPECT_EQ(t.alp_first[2], 65 + 64);
        const SpecLayout w = dimgt(ctx.out, 65642);  // the winds of T63
        EXPECT_EQ(w.la, 2144);
        const SpecLayout rh = dimgt(ctx.out, 21210);
        EXPECT_EQ(rh.la, 21 * 21);
        EXPECT_EQ(rh.nalp, 22 * 21);
        EXPECT_EQ(rh.count(20), 21);
    });
    EXPECT_EQ(r.out, "");
}

TEST(Dimgt, RefusesUnusableTruncations) {
    struct Case {
        int code;
        int xit_code;
        bool message;
    } cases[] = {
        {32642, -1, false},  // lr < lm
        {64641, -2, true},   // no such truncation type
        {64003, -2, true},
        {2000, -2, true},    // no wavenumbers
    };
    for (const auto& c : cases) {
        auto r = run_with([&](RunContext& ctx) { dimgt(ctx.out, c.code); });
        auto l = lines_of(r.out);
        ASSERT_EQ(l.size(), c.message ? 3u : 2u) << c.code;
        EXPECT_EQ(l[l.size() - 2], xit_banner("DIMGT", c.xit_code));
        EXPECT_EQ(r.status, status_abort);
        if (c.message) {
            EXPECT_EQ(l[0].rfind(" dimgt: truncation", 0), 0u) << l[0];
        }
    }
}

TEST(Epscal, RecursionCoefficients) {
    auto r = run_with([](RunContext& ctx) {
        for (int code : {8082, 8080}) {
            const SpecLayout lay = dimgt(ctx.out, code);
            const auto epsi = epscal(lay);
            ASSERT_EQ(epsi.size(), static_cast<std::size_t>(lay.nalp));
            for (int m = 0; m < lay.tr.lm; ++m) {
                EXPECT_EQ(epsi[lay.alp_first[m]], 0.0);
                for (int k = lay.alp_first[m] + 1; k < lay.alp_first[m + 1]; ++k) {
                    const double n = m + (k - lay.alp_first[m]);
                    EXPECT_DOUBLE_EQ(epsi[k], std::sqrt((n * n - m * m) / (4 * n * n - 1)));
                }
            }
        }
    });
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace kry
