/*
 * Sums spectral coefficients against Legendre values into one output row per zonal wavenumber, for
 * a single latitude or for mirrored pairs. Both entry points ask short_rows before they touch the
 * output, then bound the wavenumbers with formed_wavenumbers. A wavenumber's coefficients start at
 * lay.first and its Legendre values at lay.alp_first; only the offset within the wavenumber is
 * common to both.
 */
#include "transforms/legendre_synthesis.hpp"

#include <algorithm>

namespace kry {

namespace {

// Short output rows for a batch, which would lose wavenumbers of every level.
std::optional<SpectralError> short_rows(int ilh, const SpecLayout& lay, int nlev) {
    const int lm = lay.tr.lm;
    // With ilh = 20 and lm = 22, five levels give the error {5, 20, 22}, in the order end_run
    // prints; one level passes, and wavenumbers 0 to 19 are formed.
    if (ilh < lm && nlev > 1) return SpectralError{SpectralFault::legendre_rows_short, {nlev, ilh, lm}};
    return std::nullopt;
}

// Wavenumbers that fit the output rows.
int formed_wavenumbers(int ilh, const SpecLayout& lay) { return std::min(ilh, lay.tr.lm); }

}  // namespace

std::optional<SpectralError> legendre_sums(std::span<double> f, int ilh, std::span<const double> s,
                                  const SpecLayout& lay, std::span<const double> alp, int nlev) {
    if (auto e = short_rows(ilh, lay, nlev)) return e;
    const int mmax = formed_wavenumbers(ilh, lay);
    // Input and output rows have this same length, so x means the same part and level in both:
    // with nlev = 3, x = 4 is the imaginary part at level 1.
    const std::size_t row = 2 * static_cast<std::size_t>(nlev);  // a_m and b_m of all levels
    for (int m = 0; m < mmax; ++m) {
        double* fm = f.data() + m * row;
        // The terms are added up in place, so old contents must go first. When ilh exceeds lm, the
        // rows from lm on are neither cleared nor written.
        std::fill(fm, fm + row, 0.0);
        const int k0 = lay.first[m];
        const int j0 = lay.alp_first[m];
        for (int i = 0; i < lay.count(m); ++i) {
            const double p = alp[j0 + i];
            const double* sk = s.data() + (k0 + i) * row;
            for (std::size_t x = 0; x < row; ++x) fm[x] += sk[x] * p;
        }
    }
    return std::nullopt;
}

std::optional<SpectralError> legendre_sums_pairs(std::span<double* const> fnorth, std::span<double* const> fsouth,
                                        int ilh, std::span<const double> s, const SpecLayout& lay,
                                        std::span<const double* const> alp_north, int nlev) {
    if (auto e = short_rows(ilh, lay, nlev)) return e;
    const int mmax = formed_wavenumbers(ilh, lay);
    const std::size_t row = 2 * static_cast<std::size_t>(nlev);
    const std::size_t np = alp_north.size();
    for (int m = 0; m < mmax; ++m) {
        // Terms with n - m even are symmetric about the equator, the others
        // antisymmetric: sum them apart (the even sum in the northern row, the
        // odd one in the southern), then combine for each hemisphere.
        const std::size_t at = static_cast<std::size_t>(m) * row;
        for (std::size_t p = 0; p < np; ++p) {
            std::fill(fnorth[p] + at, fnorth[p] + at + row, 0.0);
            std::fill(fsouth[p] + at, fsouth[p] + at + row, 0.0);
        }
        const int k0 = lay.first[m];
        const int j0 = lay.alp_first[m];
        const int cnt = lay.count(m);
        for (int i = 0; i < cnt; i += 2) {
            const double* se = s.data() + (k0 + i) * row;
            const double* so = se + row;
            // With cnt = 5 the steps take terms 0 and 1, 2 and 3, then 4 alone; the row after that
            // one is not this wavenumber's and must not be read.
            const bool has_odd = i + 1 < cnt;
            for (std::size_t p = 0; p < np; ++p) {
                double* even = fnorth[p] + at;
                const double pe = alp_north[p][j0 + i];
                if (has_odd) {
                    double* odd = fsouth[p] + at;
                    const double po = alp_north[p][j0 + i + 1];
                    for (std::size_t x = 0; x < row; ++x) {
                        even[x] += se[x] * pe;
                        odd[x] += so[x] * po;
                    }
                } else {
                    for (std::size_t x = 0; x < row; ++x) even[x] += se[x] * pe;
                }
            }
        }
        for (std::size_t p = 0; p < np; ++p) {
            double* even = fnorth[p] + at;
            double* odd = fsouth[p] + at;
            for (std::size_t x = 0; x < row; ++x) {
                // Both sums are read before either is overwritten: even 5 and odd 2 give 7 in the
                // north and 3 in the south. The two rows of a pair must not overlap.
                const double e = even[x], o = odd[x];
                even[x] = e + o;
                odd[x] = e - o;
            }
        }
    }
    return std::nullopt;
}

}  // namespace kry
