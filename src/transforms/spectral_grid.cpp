#include "transforms/spectral_grid.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "transforms/fft.hpp"

namespace kry {

namespace {

// Above this no row count doubles into an int, and no grid fits a record.
constexpr int rows_max = 1 << 29;

}  // namespace

int highest_degree(const Truncation& t) { return t.ktr == ktr_rhomboidal ? t.lr + t.lm - 2 : t.lr - 1; }

bool fft_length_supported(int n) {
    const std::vector<int> f = fft_factors(n);
    return !f.empty() && f.size() <= 9;
}

int quadratic_rows(const Truncation& t) {
    const int degree = std::max(highest_degree(t), 0);
    // nlat >= (3T+1)/2, rounded up, and never fewer than the T+1 that hold
    // the truncation.
    int nlat = std::max((3 * degree + 2) / 2, degree + 1);
    nlat += nlat % 2;
    while (nlat < rows_max && !fft_length_supported(2 * nlat)) nlat += 2;
    return nlat;
}

SpectralGrid spectral_grid(const Truncation& t, const SpectralGridChoice& choice) {
    int rows = t.lr;
    switch (choice.kind) {
        case SpectralGridChoice::Kind::truncation_rows: break;
        case SpectralGridChoice::Kind::quadratic: rows = quadratic_rows(t); break;
        case SpectralGridChoice::Kind::rows: rows = choice.rows; break;
    }
    return {2 * rows, rows};
}

std::string spectral_grid_hint(int nlon) {
    return fmt::format(
        "kry2nc: hint: the default spectral grid (lr rows, 2*lr = {} longitudes) cannot be transformed; "
        "-spec_grid=quadratic converts onto the usual transform grid of the truncation, -spec_grid=N onto N rows "
        "and 2*N longitudes",
        nlon);
}

}  // namespace kry
