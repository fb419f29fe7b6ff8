/*
 * Turns integer level codes into level values, and eta levels into the A and B of the chosen
 * coordinate; the two jobs share no state.
 */
#include "transforms/level_codes.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "recio/four_char_code.hpp"

namespace kry {

double level_value(int32_t code) {
    if (code >= 0) return static_cast<double>(code);
    // Widened before the sign change, since the lowest int32_t has no positive counterpart. For
    // -1234, e = 1 and m = 234 give the text 234.E-03.
    const int64_t c = -static_cast<int64_t>(code);
    const int64_t e = c / 1000;
    const int64_t m = c % 1000;
    // The value is the decimal number the code spells, read back, so that
    // -1234 is exactly the double nearest 0.234.
    const std::string text = fmt::format("{}.E{:03d}", m, -e - 2);
    return std::strtod(text.c_str(), nullptr);
}

void level_value(std::span<double> vc, std::span<const int32_t> codes, int nlev) {
    for (int k = 0; k < nlev; ++k) vc[k] = level_value(codes[k]);
}

std::optional<LevelFault> hybrid_coefficients(std::span<double> a, std::span<double> b, int nk,
                                  std::span<const double> eta, int32_t icoord, double ptoit) {
    double power = 0.0;  // 0: sigma levels
    if (icoord == char_code(" SIG")) power = 0.0;
    else if (icoord == char_code("ET10")) power = 1.0;
    else if (icoord == char_code(" ETA")) power = 2.0;
    else if (icoord == char_code("ET15")) power = 1.5;
    else if (icoord == char_code("ET16")) power = 1.6;
    else return LevelFault::unknown_coordinate;

    const double eps = ptoit / coordab_p0;
    for (int k = 0; k < nk; ++k) {
        if (power == 0.0) {
            b[k] = eta[k];
            a[k] = 0.0;
            continue;
        }
        // x is 0 at the lid, where A becomes ptoit, and 1 at eta = 1, where A is 0. With eps =
        // 0.01, eta = 0.505 gives x = 0.5, so power 2 yields B = 0.25 and A = 0.255 * coordab_p0.
        // For powers 1.5 and 1.6 eta must not lie below eps, as pow of a negative x is NaN.
        const double x = (eta[k] - eps) / (1.0 - eps);
        b[k] = power == 1.0 ? x : power == 2.0 ? x * x : std::pow(x, power);
        a[k] = (eta[k] - b[k]) * coordab_p0;
    }
    return std::nullopt;
}

}  // namespace kry
