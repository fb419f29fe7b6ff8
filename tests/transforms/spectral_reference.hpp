#pragma once
// Slow, independent evaluations of spherical-harmonic series for the
// transform tests: the Legendre functions come from the standard library's
// associated Legendre polynomials (no Condon-Shortley phase) with the
// normalisation applied in long double, not from the recurrences under test.
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "transforms/truncation.hpp"

namespace kry::test {

// Pbar(n, m)(mu), normalised so that its square integrates to 1 over
// [-1, 1], from the standard library (double precision).
inline double pbar(int n, int m, double mu) {
    const long double lnorm = std::lgamma(static_cast<long double>(n - m + 1)) -
                              std::lgamma(static_cast<long double>(n + m + 1));
    const long double norm = std::sqrt((2.0L * n + 1.0L) / 2.0L * std::exp(lnorm));
    return static_cast<double>(norm * static_cast<long double>(std::assoc_legendre(n, m, mu)));
}

// eps(n, m)^2 = (n^2 - m^2) / (4 n^2 - 1).
inline long double eps2(int n, int m) {
    const long double fn = n, fm = m;
    return (fn * fn - fm * fm) / (4.0L * fn * fn - 1.0L);
}

// Pbar(n, m)(mu) for n = m .. nmax in long double: the closed form of the
// sectoral function, then the three-term recurrence in n.
inline std::vector<long double> pbar_column(int m, int nmax, double mu) {
    const long double x = mu, c = 1.0L - x * x;
    long double sect = 0.5L;  // Pbar(m, m)^2
    for (int q = 1; q <= m; ++q) sect *= (2.0L * q + 1.0L) / (2.0L * q) * c;
    std::vector<long double> p{std::sqrt(sect)};
    for (int n = m + 1; n <= nmax; ++n) {
        const long double prev2 = n - 2 >= m ? p[n - 2 - m] * std::sqrt(eps2(n - 1, m)) : 0.0L;
        p.push_back((x * p[n - 1 - m] - prev2) / std::sqrt(eps2(n, m)));
    }
    return p;
}

// Legendre factor of every coefficient of a layout at one latitude: Pbar, or
// with `slope` (1 - mu^2) dPbar/dmu, from the classical identity
// (1 - x^2) dP(n)/dx = (n + m) P(n-1) - n x P(n) in normalised form.
inline std::vector<long double> coefficient_factors(const SpecLayout& lay, double mu,
                                                    bool slope = false) {
    std::vector<long double> t(static_cast<std::size_t>(lay.la));
    for (int m = 0; m < lay.tr.lm; ++m) {
        const int cnt = lay.count(m);
        const auto p = pbar_column(m, m + cnt, mu);
        for (int i = 0; i < cnt; ++i) {
            const int n = m + i;
            long double v = p[i];
            if (slope) {
                const long double fn = n, fm = m;
                const long double down =
                    i > 0 ? std::sqrt((2.0L * fn + 1.0L) * (fn * fn - fm * fm) / (2.0L * fn - 1.0L)) * p[i - 1]
                          : 0.0L;
                v = down - fn * static_cast<long double>(mu) * p[i];
            }
            t[lay.first[m] + i] = v;
        }
    }
    return t;
}

// Grid value of one field (la complex coefficients as 2*la words) at
// longitude 2 pi i / nlon, given each coefficient's Legendre factor at the
// latitude: the real part of the m = 0 terms plus twice the real part of the
// others times exp(i m lon). Angles are reduced exactly before the long
// double trigonometry.
inline double series_at(const SpecLayout& lay, const double* s, int i, int nlon,
                        const std::vector<long double>& factor) {
    long double sum = 0.0L;
    for (int m = 0; m < lay.tr.lm; ++m) {
        const long double ang = 2.0L * std::numbers::pi_v<long double> *
                                static_cast<long double>((static_cast<long long>(m) * i) % nlon) / nlon;
        const long double c = std::cos(ang), sn = std::sin(ang);
        long double part = 0.0L;
        for (int q = 0; q < lay.count(m); ++q) {
            const int k = lay.first[m] + q;
            part += (s[2 * k] * c - (m == 0 ? 0.0L : s[2 * k + 1] * sn)) * factor[k];
        }
        sum += m == 0 ? part : 2.0L * part;
    }
    return static_cast<double>(sum);
}

inline std::vector<double> random_fields(int words, int nlev, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(words) * static_cast<std::size_t>(nlev));
    for (double& x : v) x = u(gen);
    return v;
}

inline double max_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

}  // namespace kry::test
