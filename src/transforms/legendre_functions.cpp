#include "transforms/legendre_functions.hpp"

#include <cmath>

namespace kry {

void alpst2(std::span<double> alp, const SpecLayout& lay, double sinlat,
            std::span<const double> epsi) {
    const double mu = sinlat;
    // c = 1 - mu^2; near the poles it is formed as (1 - mu)(1 + mu), which
    // keeps its full precision there.
    const double mu2 = mu * mu;
    const double c = mu2 < 0.5 ? 1.0 - mu2 : (1.0 - mu) * (1.0 + mu);
    double prod = 1.0;
    for (int m = 0; m < lay.tr.lm; ++m) {
        if (m > 0) prod = prod * (2.0 * m + 1.0) / (2.0 * m) * c;
        const int kl = lay.alp_first[m];
        const int kr = lay.alp_first[m + 1] - 1;
        alp[kl] = std::sqrt(0.5 * prod);
        if (kl < kr) alp[kl + 1] = std::sqrt(2.0 * m + 3.0) * mu * alp[kl];
        for (int k = kl + 2; k <= kr; ++k)
            alp[k] = (alp[k - 1] * mu - alp[k - 2] * epsi[k - 1]) / epsi[k];
    }
}

}  // namespace kry
