#pragma once
// Spectral-to-grid synthesis for one truncation and grid, set up once and
// applied to any number of batches of levels.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/work_pool.hpp"
#include "transforms/fft.hpp"
#include "transforms/kernel_result.hpp"
#include "transforms/spectral_error.hpp"
#include "transforms/truncation.hpp"

namespace kry {

// Memory allowed for the Legendre functions of all latitudes; above it they
// are recomputed for every batch.
inline constexpr std::size_t default_alp_budget = std::size_t{256} << 20;

struct SynthesisPlan {
    SpecLayout lay;
    std::vector<double> epsi;
    int ilg = 0;   // distinct longitudes
    int ilg1 = 0;  // columns written: ilg + 1, the first repeated
    int ilat = 0;  // rows, south to north
    std::vector<double> sinlat, coslat;  // per row
    FftTables fft;
    // Rows j < ilat/2 (south) pair with rows ilat-1-j (north); an odd count
    // has the equator in the middle. Legendre functions of each northern row
    // (and the equator), nalp entries per row, when within the budget.
    std::vector<double> alp;
    bool alp_tabled() const { return !alp.empty(); }
    int rowlen() const { return fft.n + 2; }  // Fourier words per level
};

// Sets up the synthesis of code `lrlmt` onto ilg+1 by ilat points. The rows
// are those of gaussian_lat_axis(ilat): for an odd count, the outer rows of
// the next even Gaussian grid with the equator between them. Refused, in
// this order: a bad truncation (spectral_layout's reasons), a grid whose rows cannot
// hold every wavenumber (ilg + 2 < 2*lm) or with no rows (grid_cannot_hold),
// a length the FFT cannot factor (make_fft_tables's reasons).
Result<SynthesisPlan, SpectralError> make_synthesis_plan(int lrlmt, int ilg, int ilat,
                                                         std::size_t alp_budget = default_alp_budget);

// Latitude pairs whose Legendre sums share one pass over the coefficients.
inline constexpr int synthesis_pair_block = 4;

// Scratch space reused between calls: the batch's coefficients, and the
// rows of each block of latitudes worked on at once.
struct SynthesisRows {
    std::vector<double> rows, alp, fft;
};
struct SynthesisWork {
    std::vector<double> coefficients;
    std::vector<SynthesisRows> lanes;
};

// Synthesises `nlev` fields. `sc` holds them one after the other, 2*la words
// each (real and imaginary part of each coefficient, wavenumber by
// wavenumber); `gg` receives gg(ilg1, ilat, nlev), x fastest, rows south to
// north, last column repeating the first. A plan made by make_synthesis_plan
// gives no error; one altered by hand is refused with the reasons of the
// Legendre and Fourier stages (gg then partly made; the error is that of
// the first latitudes that fail). The blocks of latitudes are shared out
// over `pool` when given; every value has the same bits however they are.
[[nodiscard]] std::optional<SpectralError> synthesize(const SynthesisPlan& plan, std::span<const double> sc,
                                                      int nlev, std::span<double> gg, SynthesisWork& work,
                                                      WorkPool* pool = nullptr);
Result<std::vector<double>, SpectralError> synthesize(const SynthesisPlan& plan, std::span<const double> sc,
                                                      int nlev);

// Turns synthesised wind images (u cos(lat) / a) of `nlev` levels into winds,
// the levels shared out over `pool` when given.
void scale_wind_images(const SynthesisPlan& plan, std::span<double> gg, int nlev, WorkPool* pool = nullptr);

// Levels per batch of the conversion's work area of 2304400 words: spectral
// input (2*la) and grid output (ilg1*ilat) per level, at most 100, at least 1.
int spec2gg_batch_levels(int la, int ilg1, int ilat);

// Batches of `maxlev` levels per synthesis call: one when a batch holds
// enough levels to share the Legendre work, else as many as make up that
// many levels within the memory allowed for a call (spectral input and grid
// output, `words_per_level` each level).
int spec2gg_batches_per_call(int maxlev, long long words_per_level);

}  // namespace kry
