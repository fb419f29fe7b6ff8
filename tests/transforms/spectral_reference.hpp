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

// Pbar(n, m)(mu), normalised so that its square integrates to 1 over [-1, 1].
inline double pbar(int n, int m, double mu) {
    const long double lnorm = std::lgamma(static_cast<long double>(n - m + 1)) -
                              std::lgamma(static_cast<long double>(n + m + 1));
    const long double norm = std::sqrt((2.0L * n + 1.0L) / 2.0L * std::exp(lnorm));
    return static_cast<double>(norm * static_cast<long double>(std::assoc_legendre(n, m, mu)));
}

// (1 - mu^2) dPbar(n, m)/dmu, from (1-x^2) dP/dx = (n+m) P(n-1) - n x P(n).
inline double pbar_slope(int n, int m, double mu) {
    const long double lnorm = std::lgamma(static_cast<long double>(n - m + 1)) -
                              std::lgamma(static_cast<long double>(n + m + 1));
    const long double norm = std::sqrt((2.0L * n + 1.0L) / 2.0L * std::exp(lnorm));
    const long double pn = std::assoc_legendre(n, m, mu);
    const long double pn1 = n - 1 >= m ? std::assoc_legendre(n - 1, m, mu) : 0.0;
    return static_cast<double>(norm * ((n + m) * pn1 - n * static_cast<long double>(mu) * pn));
}

// Legendre factor of every coefficient at one latitude, from f(n, m, mu).
template <class F>
std::vector<long double> coefficient_factors(const SpecLayout& lay, double mu, F&& f) {
    std::vector<long double> t(static_cast<std::size_t>(lay.la));
    for (int m = 0; m < lay.tr.lm; ++m)
        for (int i = 0; i < lay.count(m); ++i) t[lay.first[m] + i] = f(m + i, m, mu);
    return t;
}

// Grid value of one field (la complex coefficients as 2*la words) at
// longitude lon, given each coefficient's Legendre factor at the latitude:
// the real part of the m = 0 terms plus twice the real part of the others
// times exp(i m lon).
inline double series_at(const SpecLayout& lay, const double* s, double lon,
                        const std::vector<long double>& factor) {
    long double sum = 0.0L;
    for (int m = 0; m < lay.tr.lm; ++m) {
        const long double c = std::cos(static_cast<long double>(m) * lon);
        const long double sn = std::sin(static_cast<long double>(m) * lon);
        long double part = 0.0L;
        for (int i = 0; i < lay.count(m); ++i) {
            const int k = lay.first[m] + i;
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
