#pragma once
// Level codes of record labels and the hybrid coefficients of model levels.
#include <cstdint>
#include <optional>
#include <span>

#include "transforms/level_fault.hpp"

namespace kry {

// One level code as a value: a code >= 0 stands for itself; -(1000 e + m)
// stands for m * 10^(-e-2), read back from the decimal text "m.E-0x".
// Classic name: lvdcode.
double level_value(int32_t code);
// vc[k] = level_value(codes[k]) for k < nlev.
void level_value(std::span<double> vc, std::span<const int32_t> codes, int nlev);

// Reference surface pressure of the hybrid coefficients, in Pa.
inline constexpr double coordab_p0 = 101320.0;

// Hybrid coefficients A (Pa) and B of nk levels eta for the vertical
// coordinate `icoord` (four-character code " SIG", "ET10", " ETA", "ET15" or
// "ET16"), with ptoit the lid pressure in Pa; the pressure of a level is
// A + B * surface pressure. Any other code is refused as unknown_coordinate,
// with a and b untouched.
// Classic name: coordab.
[[nodiscard]] std::optional<LevelFault> hybrid_coefficients(std::span<double> a, std::span<double> b, int nk,
                                                std::span<const double> eta, int32_t icoord,
                                                double ptoit);

}  // namespace kry
