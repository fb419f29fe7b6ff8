#pragma once
// Spectral wind images from vorticity and divergence.
#include <complex>
#include <span>

#include "transforms/truncation.hpp"

namespace kry {

// The wind truncation of a vorticity/divergence truncation: one more
// meridional index, same lm and type. Its fields have lay.nalp coefficients.
// Classic name: wind_lrlmt.
int wind_truncation_code(const SpecLayout& lay);

// U and V, the coefficients of u cos(lat)/a and v cos(lat)/a, from
// vorticity q and divergence d (lay.la coefficients each). u and v receive
// lay.nalp coefficients in the row-2 layout (n up to one beyond the input).
// Classic name: qdawg2.
void wind_coefficients(std::span<std::complex<double>> u, std::span<std::complex<double>> v,
            std::span<const std::complex<double>> q, std::span<const std::complex<double>> d,
            std::span<const double> epsi, const SpecLayout& lay);

}  // namespace kry
