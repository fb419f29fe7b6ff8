#pragma once
// Legendre stage of the spectral synthesis: at one latitude, the sum over
// the coefficients of each zonal wavenumber against the Legendre functions,
// for all levels of a batch at once.
//
// Batch layout ("word-major"): word w of level l at x[w*nlev + l], so the
// inner loops run over levels. Spectral input has 2*la words (real and
// imaginary part of each coefficient in turn); Fourier output has 2*ilh
// words (a_m, b_m for m = 0..ilh-1).
#include <optional>
#include <span>

#include "transforms/spectral_error.hpp"
#include "transforms/truncation.hpp"

namespace kry {

// f(m, l) = sum over the coefficients k of wavenumber m of s(k, l) alp(j),
// j running through the wavenumber's Legendre entries. With ilh < lm and
// more than one level nothing is formed (legendre_rows_short); with one
// level only the wavenumbers below ilh are formed.
// Classic name: staf.
[[nodiscard]] std::optional<SpectralError> legendre_sums(std::span<double> f, int ilh, std::span<const double> s,
                                                const SpecLayout& lay, std::span<const double> alp,
                                                int nlev);

// The same at pairs of latitudes mirrored about the equator, from the
// Legendre functions of the northern rows: Pbar(n, m)(-mu) is
// (-1)^(n-m) Pbar(n, m)(mu), so one pass over the coefficients serves both
// rows of a pair, and every coefficient row read serves all pairs given.
// fnorth[p], fsouth[p] and alp_north[p] belong to pair p. Short rows are
// refused as by legendre_sums.
// Classic name: staf_pairs.
[[nodiscard]] std::optional<SpectralError> legendre_sums_pairs(std::span<double* const> fnorth,
                                                      std::span<double* const> fsouth, int ilh,
                                                      std::span<const double> s, const SpecLayout& lay,
                                                      std::span<const double* const> alp_north,
                                                      int nlev);

}  // namespace kry
