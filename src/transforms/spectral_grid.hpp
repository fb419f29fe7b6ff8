#pragma once
// The grid a spectral field is transformed onto. By default a field of
// truncation lr gets lr Gaussian rows and 2*lr longitudes, which the FFT
// cannot transform for many common truncations (T42: 86 longitudes); on
// request it gets the quadratic grid of its truncation or a given number of
// rows instead, always with twice as many longitudes as rows.
#include <string>

#include "model/run_options.hpp"
#include "transforms/truncation.hpp"

namespace kry {

struct SpectralGrid {
    int ilg = 0;   // distinct longitudes
    int ilat = 0;  // Gaussian rows
};

// The highest degree n of the truncation's coefficients: lr - 1 for a
// triangular one (T of "T42"), lr + lm - 2 for a rhomboidal one. A grid
// needs at least one row more to hold the truncation.
int highest_degree(const Truncation& t);

// Whether the FFT transforms n points: n factors into the radices 2, 3, 4,
// 5, 6 and 8, with at most nine factors.
bool fft_length_supported(int n);

// Rows of the quadratic grid: the fewest even rows nlat >= (3T+1)/2 (T the
// highest degree) whose 2*nlat longitudes the FFT transforms. T21: 32,
// T42: 64, T85: 128, T106: 160.
int quadratic_rows(const Truncation& t);

// The grid of a field of truncation `t` under `choice` (rows for
// SpectralGridChoice::Kind::rows are taken as given, unchecked).
SpectralGrid spectral_grid(const Truncation& t, const SpectralGridChoice& choice);

// The line a user is shown on standard error after a conversion ended
// because the FFT cannot transform the `nlon` longitudes of the grid.
std::string spectral_grid_hint(int nlon);

}  // namespace kry
