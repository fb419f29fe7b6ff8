#include "transforms/level_interp.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

namespace kry {

void nivcal(std::span<double> sj, std::span<const double> a, std::span<const double> b,
            std::span<const double> psj, int nk, int ilg) {
    for (int i = 0; i < ilg; ++i)
        for (int k = 0; k < nk; ++k)
            sj[static_cast<std::size_t>(i) * nk + k] = a[k] / psj[i] + b[k];
}

void eapl(std::span<double> f, int la, std::span<const double> prlog, int npl, int nsl,
          std::span<const double> pslog, double rlup, double rldn, std::span<const double> a,
          std::span<const double> b) {
    const std::size_t n = static_cast<std::size_t>(la);
    std::vector<double> s(static_cast<std::size_t>(nsl));        // ln sigma per model level
    std::vector<double> fsc(static_cast<std::size_t>(nsl));      // the point's input column
    std::vector<double> d(static_cast<std::size_t>(nsl) + 1);    // slope below each level
    for (std::size_t i = 0; i < n; ++i) {
        const double ps = 100.0 * std::exp(pslog[i]);
        nivcal(s, a, b, std::span<const double>(&ps, 1), nsl, 1);
        for (int k = 0; k < nsl; ++k) {
            s[k] = std::log(s[k]);
            fsc[k] = f[k * n + i];
        }
        d[0] = rlup;
        for (int k = 0; k + 1 < nsl; ++k) d[k + 1] = (fsc[k + 1] - fsc[k]) / (s[k + 1] - s[k]);
        d[nsl] = rldn;
        // Targets rise in pressure, so each search goes on from the level
        // the previous target found.
        int k = 0;
        for (int t = 0; t < npl; ++t) {
            const double x = prlog[t] - pslog[i];
            while (k < nsl && s[k] <= x) ++k;
            const int l = k > 0 ? k - 1 : 0;
            f[t * n + i] = fsc[l] + (x - s[l]) * d[k];
        }
    }
}

}  // namespace kry
