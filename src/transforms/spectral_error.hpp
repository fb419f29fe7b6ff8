#pragma once
// Why a spectral kernel (FFT, truncation layout, Legendre and Fourier
// synthesis, synthesis plan) could not do its work. One type serves the
// whole family because its kernels call each other: a plan fails with the
// reasons of the truncation and the FFT, a synthesis with those of its
// Legendre and Fourier stages.
#include <array>

namespace kry {

enum class SpectralFault {
    // FFT set-up: the length `n` has a factor other than 2, 3 and 5, or is
    // below 2; the length `n` has more than nine factors.
    illegal_fft_length,      // numbers: n
    too_many_fft_factors,    // numbers: n
    // One FFT pass: more than 64 sequences, a factor without a pass, a radix-8
    // pass other than the last; a transform in the analysis direction.
    too_many_sequences,      // numbers: lot
    unsupported_factor,      // numbers: factor
    radix8_not_last,         // numbers: factor
    analysis_direction,      // numbers: isign
    // Truncation layout: lr below lm; a type other than rhomboidal or
    // triangular; no zonal wavenumber.
    lr_below_lm,             // numbers: lrlmt
    unknown_truncation_type, // numbers: ktr, lrlmt
    no_wavenumbers,          // numbers: lrlmt
    // Legendre stage: rows of ilh wavenumbers, fewer than lm, for a batch of
    // more than one level.
    legendre_rows_short,     // numbers: nlev, ilh, lm
    // Fourier stage: rows shorter than the wavenumbers for a batch of more
    // than one level; rows shorter than the grid.
    fourier_rows_short,      // numbers: nlev, rowlen, 2*(ir+1)
    rows_shorter_than_grid,  // numbers: rowlen, n + 2
    // Synthesis plan: a grid whose rows cannot hold every wavenumber, or
    // without rows.
    grid_cannot_hold,        // numbers: ilg, ilat, lrlmt
};

struct SpectralError {
    SpectralFault fault;
    // The numbers its message shows, in the order listed with the fault.
    std::array<int, 3> numbers{};
    bool operator==(const SpectralError&) const = default;
};

}  // namespace kry
