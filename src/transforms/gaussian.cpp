/*
 * Finds the latitudes and weights of a Gaussian grid by Newton iteration on the Legendre
 * polynomial, for one hemisphere, and mirrors them onto the globe. The mirroring reads colatitudes
 * and overwrites them with latitudes in the same array, so it must run exactly once, after the
 * roots are found. The latitude axis in degrees is cut from those global rows.
 */
#include "transforms/gaussian.hpp"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace kry {

// The product c1 normalises a series whose leading coefficient is 1. Degree 2 gives cos(2 theta) +
// 1/3, which vanishes at coa = 0.57735, the root for a two-row grid.
double legendre_polynomial(double coa, int ir) {
    const double theta = std::acos(coa);
    const int n = ir;
    double c1 = std::sqrt(2.0);
    for (int m = 1; m <= n; ++m) {
        const double r = 1.0 / (2.0 * m);
        c1 *= std::sqrt(1.0 - r * r);
    }
    // Fourier cosine series of the polynomial; for even n the constant term
    // enters with half its coefficient.
    double c4 = 1.0;
    double s = 0.0;
    for (int j = 0; j <= n / 2; ++j) {
        const int k = n - 2 * j;
        s += (k == 0 ? 0.5 * c4 : c4) * std::cos(k * theta);
        c4 = c4 * ((2.0 * j + 1.0) * (n - j)) / ((j + 1.0) * (2.0 * n - 2.0 * j - 1.0));
    }
    return s * c1;
}

void gaussian_hemisphere(int nzero, std::span<double> f, std::span<double> wt, std::span<double> sia,
            std::span<double> rad, std::span<double> wocs) {
    if (nzero <= 0) return;
    const double pi = 3.1415926535898;  // the first guesses use this rounded value
    const double xlim = 1.0e-13;
    const int ir = 2 * nzero;
    const double fi = ir;
    const double fi1 = fi + 1.0;
    const double a = fi * fi1 / std::sqrt(4.0 * fi1 * fi1 - 1.0);
    const double b = fi1 * fi / std::sqrt(4.0 * fi * fi - 1.0);
    const double pih = pi / 2.0;
    const double dcolat = pih / nzero;
    // Equal steps of colatitude, taken at mid-step, lie close enough to the roots to start from:
    // nzero = 1 starts at sin 45 degrees = 0.7071 and moves to 0.57735.
    for (int i = 0; i < nzero; ++i) f[i] = std::sin(pih - (i + 0.5) * dcolat);

    for (int i = 0; i < nzero; ++i) {
        double x = f[i];
        // Newton steps converge in five or six iterations; the cap only
        // guards against a pathological oscillation at rounding level.
        for (int step = 0; step < 200; ++step) {
            const double g = legendre_polynomial(x, ir);
            const double gm = legendre_polynomial(x, ir - 1);
            const double gp = legendre_polynomial(x, ir + 1);
            // Derivative of the normalised polynomial from its two neighbours in degree: (x^2 - 1)
            // P' = a P(ir+1) - b P(ir-1). The factors a and b include the normalisation, so they
            // change if legendre_polynomial is rescaled.
            const double gt = (a * gp - b * gm) / (x * x - 1.0);
            const double delta = g / gt;
            x -= delta;
            if (std::fabs(delta) <= xlim) break;
        }
        f[i] = x;
    }
    for (int i = 0; i < nzero; ++i) {
        const double x = f[i];
        const double pm = legendre_polynomial(x, ir - 1);
        // For nzero = 1, x^2 = 1/3 and pm^2 = 1/2, so the weight is 2 * (2/3) * 1.5 / (4 * 0.5) =
        // 1.
        wt[i] = 2.0 * (1.0 - x * x) * (fi - 0.5) / (fi * fi * pm * pm);
        rad[i] = std::acos(x);
        sia[i] = std::sin(rad[i]);
        wocs[i] = wt[i] / (sia[i] * sia[i]);
    }
}

void mirror_hemisphere(int ilath, std::span<double> sr, std::span<double> wr, std::span<double> cr,
           std::span<double> radr, std::span<double> wosq) {
    const double pih = 1.570796325;  // ten significant digits, as the model has it
    const int lat = 2 * ilath;
    for (int j = 0; j < ilath; ++j) {
        const int k = lat - 1 - j;
        cr[k] = cr[j];
        wr[k] = wr[j];
        wosq[k] = wosq[j];
        // The northern copy must be made before the sign flips, since entry j is both source and
        // southern result.
        sr[k] = sr[j];
        sr[j] = -sr[j];
        // Colatitude 0.9553 becomes latitude 0.6155 in the north, then -0.6155 in the south.
        radr[k] = pih - radr[j];
        radr[j] = -radr[k];
    }
}

GaussianRows gaussian_rows(int ilath) {
    GaussianRows g;
    const std::size_t n = 2 * static_cast<std::size_t>(ilath > 0 ? ilath : 0);
    g.sin.assign(n, 0.0);
    g.weight.assign(n, 0.0);
    g.cos.assign(n, 0.0);
    g.rad.assign(n, 0.0);
    g.wosq.assign(n, 0.0);
    gaussian_hemisphere(ilath, g.sin, g.weight, g.cos, g.rad, g.wosq);
    mirror_hemisphere(ilath, g.sin, g.weight, g.cos, g.rad, g.wosq);
    return g;
}

std::vector<double> gaussian_lat_axis(int ny) {
    if (ny < 1) return {};
    const int ilat = ny % 2 == 0 ? ny : ny + 1;
    const GaussianRows g = gaussian_rows(ilat / 2);
    const double deg = 180.0 / std::numbers::pi;
    std::vector<double> lat(static_cast<std::size_t>(ny), 0.0);
    for (int k = 0; k < ny / 2; ++k) {
        lat[k] = g.rad[k] * deg;
        // The northern end counts back from ilat, not ny: for ny = 5, rows 0, 1, 4 and 5 of six
        // are used and the two next to the equator dropped.
        lat[ny - 1 - k] = g.rad[ilat - 1 - k] * deg;
    }
    if (ny % 2 == 1) lat[ny / 2] = 0.0;
    return lat;
}

}  // namespace kry
