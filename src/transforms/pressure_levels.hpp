#pragma once
// The numbers the interpolation from model levels to pressure levels is set
// up with: the logarithms of the target pressures and the hybrid
// coefficients of the model levels.
#include <cstdint>
#include <span>
#include <vector>

#include "transforms/kernel_result.hpp"
#include "transforms/level_fault.hpp"

namespace kry {

// The most target levels and model levels one set may have.
inline constexpr int eta2pl_max_levels = 100;

// ln of the pressures (hPa) of the target level codes `levp`. Refused: more
// than eta2pl_max_levels codes (too_many_targets), pressures that do not
// rise strictly (targets_not_increasing).
Result<std::vector<double>, LevelFault> target_log_pressures(std::span<const int32_t> levp);

// Hybrid coefficients A (Pa) and B of the model levels whose codes `lev` are
// thousandths of eta, for the vertical coordinate `coord` (blank or -1:
// sigma levels) and the lid pressure `plid` in Pa, taken as at least 0 for
// sigma levels and 1e-10 for the others. A coordinate without coefficients
// is refused as hybrid_coefficients refuses it.
struct HybridCoefficients {
    std::vector<double> a, b;
};
Result<HybridCoefficients, LevelFault> model_level_coefficients(std::span<const int32_t> lev, int32_t coord,
                                                                double plid);

}  // namespace kry
