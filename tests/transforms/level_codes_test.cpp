#include "transforms/level_codes.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/termination.hpp"
#include "recio/four_char_code.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_with;

TEST(Lvdcode, CodesToValues) {
    struct Case {
        int32_t code;
        double value;
    } cases[] = {
        {500, 500.0},   {0, 0.0},       {1000, 1000.0}, {-1234, 0.234}, {-500, 5.0},
        {-2050, 0.005}, {-1000, 0.0},   {-999, 9.99},   {-3001, 1e-5},  {-12345, 345e-14},
    };
    std::vector<int32_t> codes;
    for (const auto& c : cases) {
        EXPECT_EQ(lvdcode(c.code), c.value) << c.code;  // the decimal value, exactly
        codes.push_back(c.code);
    }
    std::vector<double> vc(codes.size());
    lvdcode(vc, codes, static_cast<int>(codes.size()));
    for (std::size_t k = 0; k < codes.size(); ++k) EXPECT_EQ(vc[k], cases[k].value);
    EXPECT_EQ(lvdcode(INT32_MIN), 0.0);  // exponent far beyond the range
}

TEST(Coordab, HybridCoefficientsPerCoordinate) {
    const double p0 = 101320.0, ptoit = 50.0, eps = ptoit / p0;
    const std::vector<double> eta = {eps, 0.3, 0.85, 1.0};
    struct Case {
        const char* code;
        double power;  // 0: sigma
    } cases[] = {{" SIG", 0.0}, {"ET10", 1.0}, {" ETA", 2.0}, {"ET15", 1.5}, {"ET16", 1.6}};
    for (const auto& c : cases) {
        std::vector<double> a(4), b(4);
        auto r = run_with([&](RunContext& ctx) { coordab(ctx.out, a, b, 4, eta, nc4to8(c.code), ptoit); });
        EXPECT_EQ(r.out, "");
        for (int k = 0; k < 4; ++k) {
            const double want_b = c.power == 0.0 ? eta[k] : std::pow((eta[k] - eps) / (1 - eps), c.power);
            const double want_a = c.power == 0.0 ? 0.0 : (eta[k] - want_b) * p0;
            EXPECT_NEAR(b[k], want_b, 1e-15) << c.code << k;
            EXPECT_NEAR(a[k], want_a, 1e-9) << c.code << k;
        }
        if (c.power != 0.0) {
            // The lid has pressure ptoit and no surface part; eta 1 is the surface.
            EXPECT_NEAR(a[0], ptoit, 1e-9);
            EXPECT_NEAR(b[0], 0.0, 1e-15);
            EXPECT_NEAR(a[3], 0.0, 1e-9);
            EXPECT_NEAR(b[3], 1.0, 1e-15);
        }
    }
}

TEST(Coordab, UnknownCoordinateEndsTheRun) {
    for (const char* code : {"ET20", "SIG ", "    "}) {
        std::vector<double> a(1), b(1), eta = {0.5};
        auto r = run_with([&](RunContext& ctx) { coordab(ctx.out, a, b, 1, eta, nc4to8(code), 50.0); });
        auto l = lines_of(r.out);
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[0], xit_banner("COORDAB", -1));
        EXPECT_EQ(r.status, status_abort);
    }
}

}  // namespace
}  // namespace kry
