#pragma once
// Fourier stage of the spectral synthesis, the full synthesis of a batch of
// levels onto a Gaussian grid, and the wind-image scaling.
#include <optional>
#include <span>
#include <vector>

#include "transforms/fft.hpp"
#include "transforms/spectral_error.hpp"
#include "transforms/truncation.hpp"

namespace kry {

// Fourier synthesis in place of `nlev` rows of `rowlen` words, held
// word-major (word w of level l at fc[w*nlev + l]): wavenumbers above `ir`
// are cleared, then every row becomes fft.n grid values followed by zeros.
// Levels go through real_fft_synthesis in groups of at most 256 (the first takes
// nlev mod 256). Refused before anything is touched: a row shorter than
// 2*(ir+1) for a batch (fourier_rows_short), one shorter than fft.n + 2
// (rows_shorter_than_grid); real_fft_synthesis's own refusals are passed on.
// Classic name: ffgfw.
[[nodiscard]] std::optional<SpectralError> fourier_to_grid(std::span<double> fc, int rowlen, int ir, int nlev,
                                                 const FftTables& fft, std::vector<double>& work);

// Full synthesis of `ilev` fields onto gg(ilg1, ilat, ilev) (x fastest, rows
// in the order of the sines `sl`, last column repeating the first). `sc`
// holds the fields one after the other, 2*la words each (real and imaginary
// part of each coefficient). `maxl` is the Fourier row length the caller
// provides for; a row too short for all wavenumbers of a batch is reported
// as a warning (the result is unaffected: the rows are made long enough),
// one shorter than fft.n + 2 is refused as rows_shorter_than_grid.
struct ShortRowsWarning {
    int maxl = 0;    // the row length provided for
    int two_lm = 0;  // the row length every wavenumber needs
    bool operator==(const ShortRowsWarning&) const = default;
};
struct FullSynthesisResult {
    std::optional<ShortRowsWarning> warning;
    std::optional<SpectralError> error;  // set: gg is not (fully) made
};
// Classic name: stagg.
[[nodiscard]] FullSynthesisResult full_synthesis(std::span<double> gg, int ilg1, int ilat, int ilev,
                                std::span<const double> sl, std::span<const double> sc,
                                const SpecLayout& lay, std::span<const double> epsi,
                                const FftTables& fft, int maxl);

// Earth radius used for winds, in metres.
inline constexpr double earth_radius = 6371000.0;

// w(nlon, nlat) in place: kind 1 multiplies row j by cl(j)/a, kind -1 by
// a/cl(j) (wind images to winds); any other kind leaves w unchanged.
// Classic name: lwbw2.
void scale_rows_by_cos_lat(std::span<double> w, int nlon, int nlat, std::span<const double> cl, int kind);

// Word-major batch from fields stored one after the other (`words` each).
void to_word_major(std::span<const double> fields, int words, int nlev, std::span<double> batch);

// Copies the first ilg1-1 grid values of every level from word-major rows to
// row j of gg(ilg1, ilat, nlev) and repeats the first value at the end.
void store_grid_row(std::span<const double> rows, int nlev, std::span<double> gg, int ilg1,
                    int ilat, int j);

}  // namespace kry
