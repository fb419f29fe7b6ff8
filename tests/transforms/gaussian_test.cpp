/*
 * Checks the Gaussian rows stage by stage: the normalised Legendre polynomial against a separate
 * recurrence, the roots and weights of one hemisphere, their mirroring onto the globe, and the
 * latitude axis in degrees. The hemisphere arrays run from the pole towards the equator, while the
 * global rows and the axis run from south to north.
 */
#include "transforms/gaussian.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace kry {
namespace {

// Classical Legendre polynomial by Bonnet's recurrence, in long double.
long double legendre(int n, long double x) {
    // p0 and p1 start as degrees 0 and 1, so for n = 1 the loop does not run and x comes back. For
    // n = 2 and x = 0.5 the one step gives (3 * 0.5 * 0.5 - 1) / 2 = -0.125.
    long double p0 = 1.0L, p1 = x;
    if (n == 0) return p0;
    for (int k = 2; k <= n; ++k) {
        const long double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
    }
    return p1;
}

TEST(Ordleg, IsTheNormalisedClassicalPolynomial) {
    for (int n : {1, 2, 3, 4, 7, 10, 33, 64, 129}) {
        for (double x : {-0.93, -0.4, 0.0, 0.17, 0.5, 0.999}) {
            const long double want = std::sqrt((2.0L * n + 1.0L) / 2.0L) * legendre(n, x);
            EXPECT_NEAR(legendre_polynomial(x, n), static_cast<double>(want), 1e-12) << n << " " << x;
        }
    }
}

// Sizes the five arrays before the constructor body runs, since gaussian_hemisphere writes into
// storage the caller provides.
struct Hemisphere {
    std::vector<double> f, wt, sia, rad, wocs;
    explicit Hemisphere(int nzero)
        : f(nzero), wt(nzero), sia(nzero), rad(nzero), wocs(nzero) {
        gaussian_hemisphere(nzero, f, wt, sia, rad, wocs);
    }
};

TEST(Gaussg, SmallRowCounts) {
    Hemisphere one(1);
    EXPECT_NEAR(one.f[0], 0.5773502692, 1e-10);
    EXPECT_NEAR(one.wt[0], 1.0, 1e-14);
    Hemisphere two(2);
    EXPECT_NEAR(two.f[0], 0.8611363116, 1e-10);
    EXPECT_NEAR(two.f[1], 0.3399810436, 1e-10);
    EXPECT_NEAR(two.wt[0], 0.3478548451, 1e-10);
    EXPECT_NEAR(two.wt[1], 0.6521451549, 1e-10);
    EXPECT_NEAR(two.sia[0], std::sqrt(1.0 - two.f[0] * two.f[0]), 1e-15);
    EXPECT_NEAR(two.rad[1], std::acos(two.f[1]), 1e-15);
    EXPECT_NEAR(two.wocs[0], two.wt[0] / (two.sia[0] * two.sia[0]), 1e-15);
    // Nothing to do for no rows.
    gaussian_hemisphere(0, {}, {}, {}, {}, {});
    mirror_hemisphere(0, {}, {}, {}, {}, {});
}

TEST(Gaussg, RootsOfTheDegreeAndWeightsSumToOne) {
    for (int nzero : {1, 2, 3, 5, 8, 16, 21, 32, 48, 64, 96, 128, 160, 256, 512, 1024}) {
        Hemisphere h(nzero);
        // The weights cover half of [-1, 1], so they sum to 1 and not 2.
        const double sum = std::accumulate(h.wt.begin(), h.wt.end(), 0.0);
        EXPECT_NEAR(sum, 1.0, 1e-12) << nzero;
        for (int i = 0; i < nzero; ++i) {
            // A root: the polynomial changes sign across it.
            const double below = legendre_polynomial(h.f[i] - 1e-12, 2 * nzero);
            const double above = legendre_polynomial(h.f[i] + 1e-12, 2 * nzero);
            ASSERT_LT(below * above, 0.0) << nzero << " " << i;
            if (i > 0) {
                ASSERT_LT(h.f[i], h.f[i - 1]);  // ordered from the pole
            }
        }
        EXPECT_GT(h.f[nzero - 1], 0.0);
    }
}

TEST(Trigl, MirrorsOntoTheGlobeSouthToNorth) {
    const int ilath = 6;
    const GaussianRows g = gaussian_rows(ilath);
    Hemisphere h(ilath);
    // The exact comparisons of rad need this same constant; the true pi/2 differs from it by about
    // 2e-9.
    const double pih = 1.570796325;  // the model's rounded pi/2
    for (int j = 0; j < ilath; ++j) {
        // Row 0 of the hemisphere is the northernmost and lands at the end: with ilath = 6, j = 0
        // goes to k = 11 and j = 5 to k = 6.
        const int k = 2 * ilath - 1 - j;
        EXPECT_EQ(g.sin[k], h.f[j]);
        EXPECT_EQ(g.sin[j], -g.sin[k]);
        EXPECT_EQ(g.rad[k], pih - h.rad[j]);
        EXPECT_EQ(g.rad[j], -g.rad[k]);
        EXPECT_EQ(g.cos[j], g.cos[k]);
        EXPECT_EQ(g.weight[j], g.weight[k]);
        EXPECT_EQ(g.wosq[j], g.wosq[k]);
    }
}

TEST(GaussianLatAxis, EvenAndOddRowCounts) {
    const auto l64 = gaussian_lat_axis(64);
    ASSERT_EQ(l64.size(), 64u);
    EXPECT_NEAR(l64[0], -87.8638, 5e-5);
    EXPECT_NEAR(l64[63], 87.8638, 5e-5);
    const auto l3 = gaussian_lat_axis(3);
    ASSERT_EQ(l3.size(), 3u);
    // 59.4444 is the arcsine in degrees of 0.8611363116, the outer root for two rows per
    // hemisphere; the middle row is exactly 0.
    EXPECT_NEAR(l3[0], -59.4444, 5e-5);
    EXPECT_EQ(l3[1], 0.0);
    EXPECT_NEAR(l3[2], 59.4444, 5e-5);
    const auto l2 = gaussian_lat_axis(2);
    EXPECT_NEAR(l2[0], -35.2644, 5e-5);
    EXPECT_EQ(gaussian_lat_axis(1), std::vector<double>{0.0});
    EXPECT_TRUE(gaussian_lat_axis(0).empty());
    for (int ny : {5, 21, 63, 64}) {
        const auto lat = gaussian_lat_axis(ny);
        for (int k = 0; k < ny; ++k) {
            // For odd ny the middle row is compared with its own negative, which only 0 satisfies.
            EXPECT_EQ(lat[k], -lat[ny - 1 - k]) << ny;
            if (k > 0) {
                EXPECT_LT(lat[k - 1], lat[k]);
            }
        }
    }
}

}  // namespace
}  // namespace kry
