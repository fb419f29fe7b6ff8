#pragma once
// Spectral truncations: the code held in word 7 of a spectral label, the
// coefficient layout it implies and the Legendre recursion coefficients.
#include <cstddef>
#include <vector>

#include "transforms/kernel_result.hpp"
#include "transforms/spectral_error.hpp"

namespace kry {

inline constexpr int ktr_rhomboidal = 0;
inline constexpr int ktr_triangular = 2;

// lr: meridional indices per zonal wavenumber; lm: wavenumbers 0..lm-1;
// ktr: truncation type.
struct Truncation {
    int lr = 0, lm = 0, ktr = 0;
};

// Encodes a truncation: lr*1000 + lm*10 + ktr while both are below 100, else
// lr*10000 + lm*10 + ktr.
// Classic name: fxlrlmt.
int encode_truncation(int lr, int lm, int ktr);
// The inverse of encode_truncation.
// Classic name: decode_lrlmt.
Truncation decode_truncation(int lrlmt);
// The code of a spectral label: codes below 100 are old-style labels whose
// truncation is rhomboidal with lr = ibuf(5), lm = ibuf(6).
// Classic name: label_lrlmt.
int label_truncation_code(int ibuf7, int ibuf5, int ibuf6);

// True when encode_truncation(lr, lm, ktr) fits in 32 bits and decodes back to the
// same lr, lm and ktr.
bool encodable_truncation(int lr, int lm, int ktr);

// Coefficient layout of a truncation (0-based starts). Wavenumber m owns
// coefficients first[m] .. first[m+1]-1 (row 1, `la` in all) and Legendre /
// recursion entries alp_first[m] .. alp_first[m+1]-1 (row 2, one more per
// wavenumber: n runs one beyond the last coefficient).
struct SpecLayout {
    Truncation tr;
    int lrlmt = 0;
    std::vector<int> first;      // lm + 1 entries
    std::vector<int> alp_first;  // lm + 1 entries
    int la = 0;                  // complex coefficients of one field
    int nalp = 0;                // entries of the row-2 layout
    int count(int m) const { return first[m + 1] - first[m]; }
};

// Decodes `lrlmt` and builds the layout. Refused, in this order: lr < lm
// (lr_below_lm), a truncation type other than 0 or 2
// (unknown_truncation_type), no wavenumber at all (no_wavenumbers).
// Classic name: dimgt.
Result<SpecLayout, SpectralError> spectral_layout(int lrlmt);

// epsi(n, m) = sqrt((n^2 - m^2) / (4 n^2 - 1)) in the row-2 layout; zero for
// the first entry of every wavenumber.
// Classic name: epscal.
std::vector<double> recurrence_eps(const SpecLayout& lay);

}  // namespace kry
