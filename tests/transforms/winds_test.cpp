/*
 * Checks the step from vorticity and divergence coefficients to wind coefficients, and the scaling
 * of the resulting grid images by earth radius and cos(lat). winds_of runs wind_coefficients on a
 * layout and keeps the result with the wind truncation, which has one more degree per wavenumber.
 * The tests then compare coefficients with closed forms, or synthesise U and V as two levels and
 * compare grid values. The synthesised fields are images and become wind speeds once
 * scale_wind_images has been applied.
 */
#include "transforms/winds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "spectral_reference.hpp"
#include "transforms/fourier_synthesis.hpp"
#include "transforms/synthesis_plan.hpp"

namespace kry {
namespace {

using C = std::complex<double>;

struct WindCase {
    SpecLayout lay, wlay;
    std::vector<double> epsi;
    std::vector<C> u, v;
};

WindCase winds_of(int lrlmt, const std::vector<C>& q, const std::vector<C>& d) {
    WindCase w;
    w.lay = spectral_layout(lrlmt).value();
    w.wlay = spectral_layout(wind_truncation_code(w.lay)).value();
    w.epsi = recurrence_eps(w.lay);
    // wind_coefficients has nalp entries to fill; one it missed would still be 99 and fail the
    // comparisons.
    w.u.assign(static_cast<std::size_t>(w.lay.nalp), C(99.0));
    w.v.assign(static_cast<std::size_t>(w.lay.nalp), C(99.0));
    wind_coefficients(w.u, w.v, q, d, w.epsi, w.lay);
    return w;
}

TEST(Qdawg2, WindTruncationHasTheRowTwoLength) {
    const SpecLayout lay = spectral_layout(64642).value();
    EXPECT_EQ(wind_truncation_code(lay), 65642);
    EXPECT_EQ(spectral_layout(wind_truncation_code(lay)).value().la, lay.nalp);
    EXPECT_EQ(lay.nalp, 2144);
    const SpecLayout rh = spectral_layout(99990).value();
    // lr goes from 99 to 100, so the code takes its longer form: 100 * 10000 + 99 * 10 + 0.
    EXPECT_EQ(wind_truncation_code(rh), 1000990);
    EXPECT_EQ(spectral_layout(wind_truncation_code(rh)).value().la, rh.nalp);
}

TEST(Qdawg2, SolidBodyRotationGivesUEqualOmegaACosLat) {
    const double omega = 7.292e-5;
    const SpecLayout lay = spectral_layout(32322).value();
    std::vector<C> q(static_cast<std::size_t>(lay.la)), d(q.size());
    q[1] = 2.0 * omega / std::sqrt(1.5);  // zeta = 2 omega mu, mu = Pbar(1,0)/sqrt(1.5)
    const WindCase w = winds_of(32322, q, d);
    const double e10 = std::sqrt(1.0 / 3.0), e20 = std::sqrt(4.0 / 15.0);
    for (int k = 0; k < w.wlay.la; ++k) {
        // For m = 0 the index k equals n. psi is -q[1] / 2 * Pbar(1,0), so U = omega * (1 - mu^2),
        // which has just the degrees 0 and 2, with coefficients of about 0.943 omega and -0.422
        // omega.
        const C want = k == 0 ? e10 * q[1] : k == 2 ? -e20 / 2.0 * q[1] : C(0.0);
        EXPECT_EQ(w.u[k], want) << k;
        EXPECT_EQ(w.v[k], C(0.0)) << k;
    }
    // On the grid, the images scaled by a / cos(lat) are the wind itself.
    const SynthesisPlan p = make_synthesis_plan(wind_truncation_code(lay), 64, 32).value();
    std::vector<double> sc(2 * w.u.size() * 2);
    for (std::size_t k = 0; k < w.u.size(); ++k) {
        sc[2 * k] = w.u[k].real();
        sc[2 * k + 1] = w.u[k].imag();
        // v follows u as a second level, 2 * w.u.size() words further on.
        sc[2 * w.u.size() + 2 * k] = w.v[k].real();
        sc[2 * w.u.size() + 2 * k + 1] = w.v[k].imag();
    }
    auto gg = synthesize(p, sc, 2).value();
    scale_wind_images(p, gg, 2);
    const double speed = omega * earth_radius;
    const std::size_t field = static_cast<std::size_t>(p.ilg1) * p.ilat;
    for (int j = 0; j < p.ilat; ++j)
        for (int i = 0; i < p.ilg1; ++i) {
            const std::size_t at = static_cast<std::size_t>(j) * p.ilg1 + i;
            // The image is omega * cos(lat)^2; times a / cos(lat) it is omega * a * cos(lat). The
            // tolerance is relative to the top speed.
            EXPECT_NEAR(gg[at], speed * p.coslat[j], 1e-12 * speed);
            EXPECT_NEAR(gg[field + at], 0.0, 1e-12 * speed);
        }
}

// U = i m chi - (1 - mu^2) dpsi/dmu and V = i m psi + (1 - mu^2) dchi/dmu with
// psi = -zeta / (n (n+1)) and chi = -D / (n (n+1)), evaluated point by point
// from the classical derivative identity, against the synthesised images.
TEST(Qdawg2, WindImagesMatchStreamFunctionAndVelocityPotential) {
    for (int code : {8082, 6060}) {
        const SpecLayout lay = spectral_layout(code).value();
        // Four random words per coefficient: two for vorticity, two for divergence.
        const auto raw = test::random_fields(4 * lay.la, 1, 21);
        std::vector<C> q(static_cast<std::size_t>(lay.la)), d(q.size());
        for (std::size_t k = 1; k < q.size(); ++k) {  // no global mean
            q[k] = {raw[4 * k], raw[4 * k + 1]};
            d[k] = {raw[4 * k + 2], raw[4 * k + 3]};
        }
        const WindCase w = winds_of(code, q, d);
        const SynthesisPlan p = make_synthesis_plan(wind_truncation_code(lay), 32, 12).value();
        std::vector<double> sc(4 * w.u.size());
        for (std::size_t k = 0; k < w.u.size(); ++k) {
            sc[2 * k] = w.u[k].real();
            sc[2 * k + 1] = w.u[k].imag();
            sc[2 * w.u.size() + 2 * k] = w.v[k].real();
            sc[2 * w.u.size() + 2 * k + 1] = w.v[k].imag();
        }
        const auto gg = synthesize(p, sc, 2).value();
        // Potentials: psi and chi as fields, and i m times them.
        std::vector<double> psi(2 * q.size()), chi(psi.size()), mpsi(psi.size()), mchi(psi.size());
        for (int m = 0; m < lay.tr.lm; ++m)
            for (int i = 0; i < lay.count(m); ++i) {
                const std::size_t k = static_cast<std::size_t>(lay.first[m] + i);
                const int n = m + i;
                // This inverts the Laplacian on the unit sphere, so n = 2 gives -1/6. n = 0 has no
                // inverse and is set to 0, which also avoids a division by zero.
                const double f = n == 0 ? 0.0 : -1.0 / (n * (n + 1.0));
                const C ps = f * q[k], ch = f * d[k];
                // Multiplying by i m is the derivative in longitude.
                const C ips = C(0.0, m) * ps, ich = C(0.0, m) * ch;
                psi[2 * k] = ps.real(), psi[2 * k + 1] = ps.imag();
                chi[2 * k] = ch.real(), chi[2 * k + 1] = ch.imag();
                mpsi[2 * k] = ips.real(), mpsi[2 * k + 1] = ips.imag();
                mchi[2 * k] = ich.real(), mchi[2 * k + 1] = ich.imag();
            }
        const std::size_t field = static_cast<std::size_t>(p.ilg1) * p.ilat;
        for (int j = 0; j < p.ilat; ++j) {
            const auto pb = test::coefficient_factors(lay, p.sinlat[j]);
            // The slope factors already contain (1 - mu^2), so the sums below are images like gg,
            // without the a / cos(lat) scaling.
            const auto sl = test::coefficient_factors(lay, p.sinlat[j], true);
            for (int i = 0; i < p.ilg; ++i) {
                // The reference sums over lay, not the wind truncation: the slope of degree n has
                // a part of degree n + 1, and the extra degree of the wind layout lets the images
                // hold it.
                const double u = test::series_at(lay, mchi.data(), i, p.ilg, pb) -
                                 test::series_at(lay, psi.data(), i, p.ilg, sl);
                const double v = test::series_at(lay, mpsi.data(), i, p.ilg, pb) +
                                 test::series_at(lay, chi.data(), i, p.ilg, sl);
                const std::size_t at = static_cast<std::size_t>(j) * p.ilg1 + i;
                EXPECT_NEAR(gg[at], u, 1e-13) << code << " " << j << " " << i;
                EXPECT_NEAR(gg[field + at], v, 1e-13) << code << " " << j << " " << i;
            }
        }
    }
}

TEST(Lwbw2, ScalesRowsByCosineAndRadius) {
    // Two rows of three words: w[2] ends row 0 and w[3] starts row 1.
    std::vector<double> w = {1, 2, 3, 4, 5, 6};
    const std::vector<double> cl = {0.5, 0.25};
    scale_rows_by_cos_lat(w, 3, 2, cl, -1);
    EXPECT_DOUBLE_EQ(w[2], 3 * earth_radius / 0.5);
    EXPECT_DOUBLE_EQ(w[3], 4 * earth_radius / 0.25);
    // 1 undoes -1 by multiplying with cos(lat) / a, so 3 * a / 0.5 returns to 3; 0 leaves the rows
    // as they are.
    scale_rows_by_cos_lat(w, 3, 2, cl, 1);
    EXPECT_DOUBLE_EQ(w[2], 3.0);
    EXPECT_DOUBLE_EQ(w[5], 6.0);
    scale_rows_by_cos_lat(w, 3, 2, cl, 0);
    EXPECT_DOUBLE_EQ(w[5], 6.0);
}

}  // namespace
}  // namespace kry
