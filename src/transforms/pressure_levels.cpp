/*
 * Turns level codes into the inputs of a vertical interpolation. Both functions let level_value
 * decode the codes; one then takes logarithms, while the other scales to eta and has
 * hybrid_coefficients fill A and B. A refusal goes back to the caller as a LevelFault.
 */
#include "transforms/pressure_levels.hpp"

#include <algorithm>
#include <cmath>

#include "recio/four_char_code.hpp"
#include "transforms/level_codes.hpp"

namespace kry {

Result<std::vector<double>, LevelFault> target_log_pressures(std::span<const int32_t> levp) {
    if (levp.size() > static_cast<std::size_t>(eta2pl_max_levels)) return LevelFault::too_many_targets;
    const int npl = static_cast<int>(levp.size());
    std::vector<double> prlog(levp.size());
    level_value(prlog, levp, npl);
    // Testing for "not greater" refuses equal neighbours and also a NaN beside another value: 500,
    // 850, 850 fails at n = 2.
    for (int n = 1; n < npl; ++n)
        if (!(prlog[n] > prlog[n - 1])) return LevelFault::targets_not_increasing;
    for (double& p : prlog) p = std::log(p);
    return prlog;
}

Result<HybridCoefficients, LevelFault> model_level_coefficients(std::span<const int32_t> lev, int32_t coord,
                                                                double plid) {
    constexpr int32_t coord_sig = char_code(" SIG");
    if (coord == -1 || coord == char_code("    ")) coord = coord_sig;
    // Depends on coord being normalised above, so that blank and -1 get the sigma floor.
    plid = std::max(plid, coord == coord_sig ? 0.0 : 1.0e-10);
    const int nsl = static_cast<int>(lev.size());
    std::vector<double> eta(lev.size());
    HybridCoefficients h{std::vector<double>(lev.size()), std::vector<double>(lev.size())};
    level_value(eta, lev, nsl);
    for (double& e : eta) e *= 0.001;
    if (auto fault = hybrid_coefficients(h.a, h.b, nsl, eta, coord, plid)) return *fault;
    return h;
}

}  // namespace kry
