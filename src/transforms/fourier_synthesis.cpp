/*
 * Turns spectral coefficients into grid fields one latitude row at a time. The coefficients are
 * first reordered so that the levels of a word lie side by side; each row is then summed with its
 * Legendre functions into Fourier words, transformed in place and copied to the output. One row
 * buffer serves all latitudes, so a row has to be stored before the next is summed. The cosine
 * scaling of winds is a separate step on finished rows.
 */
#include "transforms/fourier_synthesis.hpp"

#include <algorithm>

#include "transforms/legendre_functions.hpp"
#include "transforms/legendre_synthesis.hpp"

namespace kry {

std::optional<SpectralError> fourier_to_grid(std::span<double> fc, int rowlen, int ir, int nlev, const FftTables& fft,
                                   std::vector<double>& work) {
    const int lon = fft.n;
    if (rowlen < 2 * (ir + 1) && nlev > 1)
        return SpectralError{SpectralFault::fourier_rows_short, {nlev, rowlen, 2 * (ir + 1)}};
    if (rowlen < lon + 2) return SpectralError{SpectralFault::rows_shorter_than_grid, {rowlen, lon + 2}};
    const std::size_t ld = static_cast<std::size_t>(nlev);
    const std::size_t from = static_cast<std::size_t>(2 * ir + 2);
    // The transform reads words up to fft.n, so leftovers past wavenumber ir would enter as short
    // waves. With ir = 2 and 8 longitudes, words 6 to 9 (wavenumbers 3 and 4) are cleared.
    if (from < static_cast<std::size_t>(lon + 2))
        std::fill(fc.begin() + from * ld, fc.begin() + (lon + 2) * ld, 0.0);
    std::size_t l0 = 0;
    for (int cnt : split_groups(nlev, 256)) {
        // Word 0 of level l sits at fc[l], so a group starts l0 words in, with stride nlev between
        // words and 1 between levels.
        if (auto e = real_fft_synthesis(fc.subspan(l0), work, fft, static_cast<std::ptrdiff_t>(ld), 1, cnt, +1)) return e;
        l0 += static_cast<std::size_t>(cnt);
    }
    return std::nullopt;
}

void to_word_major(std::span<const double> fields, int words, int nlev, std::span<double> batch) {
    const std::size_t w = static_cast<std::size_t>(words), nl = static_cast<std::size_t>(nlev);
    for (std::size_t l = 0; l < nl; ++l) {
        const double* src = fields.data() + l * w;
        for (std::size_t k = 0; k < w; ++k) batch[k * nl + l] = src[k];
    }
}

void store_grid_row(std::span<const double> rows, int nlev, std::span<double> gg, int ilg1,
                    int ilat, int j) {
    const std::size_t nl = static_cast<std::size_t>(nlev), n1 = static_cast<std::size_t>(ilg1);
    for (std::size_t l = 0; l < nl; ++l) {
        double* dst = gg.data() + (l * static_cast<std::size_t>(ilat) + static_cast<std::size_t>(j)) * n1;
        for (std::size_t i = 0; i + 1 < n1; ++i) dst[i] = rows[i * nl + l];
        // The loop takes ilg1 - 1 values whatever the transform length, so this closes the circle
        // only when ilg1 is fft.n + 1.
        dst[n1 - 1] = dst[0];
    }
}

FullSynthesisResult full_synthesis(std::span<double> gg, int ilg1, int ilat, int ilev, std::span<const double> sl,
                  std::span<const double> sc, const SpecLayout& lay, std::span<const double> epsi,
                  const FftTables& fft, int maxl) {
    const int lm = lay.tr.lm;
    FullSynthesisResult result;
    if (ilev > 1 && maxl < 2 * lm) result.warning = ShortRowsWarning{maxl, 2 * lm};
    if (maxl < fft.n + 2) {
        result.error = SpectralError{SpectralFault::rows_shorter_than_grid, {maxl, fft.n + 2}};
        return result;
    }
    // Rows long enough for every wavenumber, so all levels go together.
    const int ilh = std::max(maxl / 2, lm);
    const std::size_t nl = static_cast<std::size_t>(ilev);
    std::vector<double> s(2 * static_cast<std::size_t>(lay.la) * nl);
    to_word_major(sc, 2 * lay.la, ilev, s);
    std::vector<double> alp(static_cast<std::size_t>(lay.nalp));
    std::vector<double> tranche(2 * static_cast<std::size_t>(ilh) * nl);
    std::vector<double> work;
    for (int j = 0; j < ilat; ++j) {
        // The functions depend on the latitude but not on the level, so one set serves the whole
        // batch.
        legendre_functions(alp, lay, sl[j], epsi);
        result.error = legendre_sums(tranche, ilh, s, lay, alp, ilev);
        if (!result.error) result.error = fourier_to_grid(tranche, 2 * ilh, lm - 1, ilev, fft, work);
        // Rows stored so far stay in gg, and a warning set above is returned along with the error.
        if (result.error) return result;
        store_grid_row(tranche, ilev, gg, ilg1, ilat, j);
    }
    return result;
}

void scale_rows_by_cos_lat(std::span<double> w, int nlon, int nlat, std::span<const double> cl, int kind) {
    if (kind != 1 && kind != -1) return;
    for (int j = 0; j < nlat; ++j) {
        // cl[j] must belong to row j and, for kind -1, be nonzero, which holds for Gaussian rows
        // because none lies on a pole.
        const double f = kind == 1 ? cl[j] / earth_radius : earth_radius / cl[j];
        double* row = w.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(nlon);
        for (int i = 0; i < nlon; ++i) row[i] *= f;
    }
}

}  // namespace kry
