#include "transforms/winds.hpp"

namespace kry {

int wind_truncation_code(const SpecLayout& lay) { return encode_truncation(lay.tr.lr + 1, lay.tr.lm, lay.tr.ktr); }

void wind_coefficients(std::span<std::complex<double>> u, std::span<std::complex<double>> v,
            std::span<const std::complex<double>> q, std::span<const std::complex<double>> d,
            std::span<const double> epsi, const SpecLayout& lay) {
    using C = std::complex<double>;
    const C i1(0.0, 1.0);
    for (int m = 0; m < lay.tr.lm; ++m) {
        const int k0 = lay.first[m];      // coefficient of n = m
        const int cnt = lay.count(m);     // input n = m .. m+cnt-1
        const int j0 = lay.alp_first[m];  // wind entry of n = m; cnt+1 entries
        // Input coefficient of n = m + i, zero outside the truncation.
        auto zeta = [&](int i) { return i >= 0 && i < cnt ? q[k0 + i] : C(0.0); };
        auto div = [&](int i) { return i >= 0 && i < cnt ? d[k0 + i] : C(0.0); };
        auto eps = [&](int i) { return i < cnt + 1 ? epsi[j0 + i] : 0.0; };
        for (int i = 0; i <= cnt; ++i) {
            const int n = m + i;
            if (n == 0) {
                u[j0] = eps(1) * zeta(1);
                v[j0] = -eps(1) * div(1);
                continue;
            }
            const double fn = n;
            const double a = eps(i + 1) / (fn + 1.0);  // eps(n+1, m)/(n+1)
            const double b = eps(i) / fn;              // eps(n, m)/n
            const C c = i1 * (m / (fn * (fn + 1.0)));
            u[j0 + i] = a * zeta(i + 1) - b * zeta(i - 1) - c * div(i);
            v[j0 + i] = b * div(i - 1) - a * div(i + 1) - c * zeta(i);
        }
    }
}

}  // namespace kry
