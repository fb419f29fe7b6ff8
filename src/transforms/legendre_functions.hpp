#pragma once
// Normalised associated Legendre functions at one latitude.
#include <span>

#include "transforms/truncation.hpp"

namespace kry {

// alp[k] = Pbar(n, m)(sinlat) for every entry k of the row-2 layout: the
// functions are normalised so that their square integrates to 1 over
// [-1, 1], without the alternating sign factor; Pbar(0,0) = sqrt(0.5).
// `alp` and `epsi` hold lay.nalp entries.
// Classic name: alpst2.
void legendre_functions(std::span<double> alp, const SpecLayout& lay, double sinlat,
            std::span<const double> epsi);

}  // namespace kry
