#include "transforms/legendre_functions.hpp"

#include <algorithm>
#include <cmath>

namespace kry {

void legendre_functions(std::span<double> alp, const SpecLayout& lay, double sinlat,
            std::span<const double> epsi) {
    const double mu = sinlat;
    // c = 1 - mu^2; near the poles it is formed as (1 - mu)(1 + mu), which
    // keeps its full precision there.
    const double mu2 = mu * mu;
    const double c = mu2 < 0.5 ? 1.0 - mu2 : (1.0 - mu) * (1.0 + mu);
    const int lm = lay.tr.lm;
    double prod = 1.0;
    // The recurrences of different wavenumbers are independent; they run
    // four abreast so that their divisions overlap. Each value is formed
    // exactly as in a column-by-column sweep.
    constexpr int lanes = 4;
    for (int m0 = 0; m0 < lm; m0 += lanes) {
        const int nq = std::min(lanes, lm - m0);
        int kl[lanes] = {}, len[lanes] = {};
        int common = 0;
        for (int q = 0; q < nq; ++q) {
            const int m = m0 + q;
            if (m > 0) prod = prod * (2.0 * m + 1.0) / (2.0 * m) * c;
            kl[q] = lay.alp_first[m];
            len[q] = lay.alp_first[m + 1] - kl[q];
            alp[kl[q]] = std::sqrt(0.5 * prod);
            if (len[q] > 1) alp[kl[q] + 1] = std::sqrt(2.0 * m + 3.0) * mu * alp[kl[q]];
            common = q == 0 ? len[q] : std::min(common, len[q]);
        }
        for (int t = 2; t < common; ++t)
            for (int q = 0; q < nq; ++q) {
                const int k = kl[q] + t;
                alp[k] = (alp[k - 1] * mu - alp[k - 2] * epsi[k - 1]) / epsi[k];
            }
        for (int q = 0; q < nq; ++q)
            for (int t = std::max(common, 2); t < len[q]; ++t) {
                const int k = kl[q] + t;
                alp[k] = (alp[k - 1] * mu - alp[k - 2] * epsi[k - 1]) / epsi[k];
            }
    }
}

}  // namespace kry
