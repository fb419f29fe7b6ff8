/*
 * Turns the integer code of a spectral truncation into the offset tables that coefficient loops
 * walk, and back. The layout builder decodes the code, checks it, then sums row lengths into start
 * offsets. The recursion coefficients are filled along those same offsets, so they need a finished
 * layout.
 */
#include "transforms/truncation.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace kry {

int encode_truncation(int lr, int lm, int ktr) {
    if (lr < 100 && lm < 100) return lr * 1000 + lm * 10 + ktr;
    return lr * 10000 + lm * 10 + ktr;
}

Truncation decode_truncation(int lrlmt) {
    Truncation t;
    // 99999 is the largest short code (99, 99, type 9), so anything above it uses the wide step
    // for lr. 1200992 gives lr 120 and lm 120099 - 120000 = 99.
    if (lrlmt > 99999) {
        t.lr = lrlmt / 10000;
        t.lm = lrlmt / 10 - t.lr * 1000;
    } else {
        t.lr = lrlmt / 1000;
        t.lm = lrlmt / 10 - t.lr * 100;
    }
    t.ktr = lrlmt % 10;
    return t;
}

int label_truncation_code(int ibuf7, int ibuf5, int ibuf6) {
    return ibuf7 < 100 ? encode_truncation(ibuf5, ibuf6, ktr_rhomboidal) : ibuf7;
}

bool encodable_truncation(int lr, int lm, int ktr) {
    if (lr < 0 || lm < 0 || ktr < 0 || ktr > 9) return false;
    // Computed in 64 bits because lr * 10000 can overflow an int before the range test.
    const long long wide = lr < 100 && lm < 100 ? lr * 1000LL + lm * 10LL + ktr
                                                : lr * 10000LL + lm * 10LL + ktr;
    if (wide > std::numeric_limits<int32_t>::max()) return false;
    // Decoding again catches ambiguous codes: lr 5, lm 120, type 2 gives 51202, which reads back
    // as 51 and 20.
    const Truncation t = decode_truncation(static_cast<int>(wide));
    return t.lr == lr && t.lm == lm && t.ktr == ktr;
}

Result<SpecLayout, SpectralError> spectral_layout(int lrlmt) {
    SpecLayout lay;
    lay.lrlmt = lrlmt;
    lay.tr = decode_truncation(lrlmt);
    const Truncation& t = lay.tr;
    if (t.lr < t.lm) return SpectralError{SpectralFault::lr_below_lm, {lrlmt}};
    if (t.ktr != ktr_rhomboidal && t.ktr != ktr_triangular)
        return SpectralError{SpectralFault::unknown_truncation_type, {t.ktr, lrlmt}};
    if (t.lm < 1) return SpectralError{SpectralFault::no_wavenumbers, {lrlmt}};
    // lr and lm come from a 32-bit code, so lm < 1000 whenever lr is large and
    // the counts below stay well inside 32 bits.
    lay.first.assign(static_cast<std::size_t>(t.lm) + 1, 0);
    lay.alp_first.assign(static_cast<std::size_t>(t.lm) + 1, 0);
    for (int m = 0; m < t.lm; ++m) {
        // The lr >= lm check keeps each row at least one long. Triangular lr = lm = 3 has rows of
        // 3, 2 and 1, so first is 0, 3, 5, 6 and alp_first is 0, 4, 7, 9.
        const int n1 = t.ktr == ktr_triangular ? t.lr - m : t.lr;
        lay.first[m + 1] = lay.first[m] + n1;
        lay.alp_first[m + 1] = lay.alp_first[m] + n1 + 1;
    }
    lay.la = lay.first[t.lm];
    lay.nalp = lay.alp_first[t.lm];
    return lay;
}

std::vector<double> recurrence_eps(const SpecLayout& lay) {
    std::vector<double> epsi(static_cast<std::size_t>(lay.nalp), 0.0);
    for (int m = 0; m < lay.tr.lm; ++m) {
        const int k0 = lay.alp_first[m];
        const double fm = m;
        for (int k = (m == 0 ? k0 + 1 : k0); k < lay.alp_first[m + 1]; ++k) {
            const double fn = m + (k - k0);
            epsi[k] = std::sqrt((fn * fn - fm * fm) / (4.0 * fn * fn - 1.0));
        }
    }
    if (!epsi.empty()) epsi[0] = 0.0;
    return epsi;
}

}  // namespace kry
