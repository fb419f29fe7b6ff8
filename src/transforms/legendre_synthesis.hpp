#pragma once
// Legendre stage of the spectral synthesis: at one latitude, the sum over
// the coefficients of each zonal wavenumber against the Legendre functions,
// for all levels of a batch at once.
//
// Batch layout ("word-major"): word w of level l at x[w*nlev + l], so the
// inner loops run over levels. Spectral input has 2*la words (real and
// imaginary part of each coefficient in turn); Fourier output has 2*ilh
// words (a_m, b_m for m = 0..ilh-1).
#include <span>

#include "driver/output.hpp"
#include "transforms/truncation.hpp"

namespace kry {

// f(m, l) = sum over the coefficients k of wavenumber m of s(k, l) alp(j),
// j running through the wavenumber's Legendre entries. With ilh < lm and
// more than one level the run ends with xit("STAF", -1); with one level only
// the wavenumbers below ilh are formed.
void staf(Out& out, std::span<double> f, int ilh, std::span<const double> s,
          const SpecLayout& lay, std::span<const double> alp, int nlev);

// The same at a pair of latitudes mirrored about the equator, from the
// Legendre functions of the northern one: Pbar(n, m)(-mu) is
// (-1)^(n-m) Pbar(n, m)(mu), so one pass over the coefficients serves both.
void staf_pair(Out& out, std::span<double> fnorth, std::span<double> fsouth, int ilh,
               std::span<const double> s, const SpecLayout& lay, std::span<const double> alp_north,
               int nlev);

}  // namespace kry
