#include "transforms/level_interp.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kry {

void sigma_of_levels(std::span<double> sj, std::span<const double> a, std::span<const double> b,
            std::span<const double> psj, int nk, int ilg) {
    for (int i = 0; i < ilg; ++i)
        for (int k = 0; k < nk; ++k)
            sj[static_cast<std::size_t>(i) * nk + k] = a[k] / psj[i] + b[k];
}

namespace {

// Points go in blocks whose columns are gathered next to each other, so
// that the per-point work runs over contiguous memory instead of striding
// through all levels of the field.
constexpr std::size_t block = 256;

// Fields of at least this many points share the work with the side thread:
// below it, handing half over costs more than it saves.
constexpr std::size_t points_for_two_threads = 8 * block;

// Work space of one thread, allocated by the caller: the ranges allocate
// nothing, so nothing can throw while the side thread runs.
struct RangeWork {
    explicit RangeWork(std::size_t nk) : ps(block), s(nk * block), fsc(nk * block) {}
    std::vector<double> ps;
    std::vector<double> s;    // ln sigma: s[j*nk + k], level k of point j
    std::vector<double> fsc;  // the input columns, same layout
};

// Interpolates the points [begin, end) of the `n` columns in f. Each point
// reads and writes only its own column, so ranges can go to different
// threads and every value gets the bits it gets from one thread.
void interpolate_range(std::span<double> f, std::size_t n, std::size_t begin, std::size_t end,
                       std::span<const double> prlog, int npl, int nsl, std::span<const double> pslog, double rlup,
                       double rldn, std::span<const double> a, std::span<const double> b, RangeWork& w) {
    const std::size_t nk = static_cast<std::size_t>(nsl);
    std::vector<double>& ps = w.ps;
    std::vector<double>& s = w.s;
    std::vector<double>& fsc = w.fsc;
    for (std::size_t i0 = begin; i0 < end; i0 += block) {
        const std::size_t nb = std::min(block, end - i0);
        for (std::size_t j = 0; j < nb; ++j) ps[j] = 100.0 * std::exp(pslog[i0 + j]);
        sigma_of_levels(s, a, b, ps, nsl, static_cast<int>(nb));
        for (std::size_t m = 0; m < nb * nk; ++m) s[m] = std::log(s[m]);
        for (std::size_t k = 0; k < nk; ++k) {
            const double* row = &f[k * n + i0];
            for (std::size_t j = 0; j < nb; ++j) fsc[j * nk + k] = row[j];
        }
        for (std::size_t j = 0; j < nb; ++j) {
            const double* sj = &s[j * nk];
            const double* fj = &fsc[j * nk];
            const double pl = pslog[i0 + j];
            // Targets rise in pressure, so each search goes on from the level
            // the previous target found. The slope below level k - 1 is the
            // one between levels k - 1 and k, rlup above the top and rldn
            // below the lowest level.
            std::size_t k = 0;
            for (int t = 0; t < npl; ++t) {
                const double x = prlog[t] - pl;
                while (k < nk && sj[k] <= x) ++k;
                const std::size_t l = k > 0 ? k - 1 : 0;
                const double d = k == 0 ? rlup : k == nk ? rldn : (fj[k] - fj[k - 1]) / (sj[k] - sj[k - 1]);
                f[static_cast<std::size_t>(t) * n + i0 + j] = fj[l] + (x - sj[l]) * d;
            }
        }
    }
}

}  // namespace

void interpolate_columns(std::span<double> f, int la, std::span<const double> prlog, int npl, int nsl,
          std::span<const double> pslog, double rlup, double rldn, std::span<const double> a,
          std::span<const double> b, SideThread* side) {
    const std::size_t n = static_cast<std::size_t>(la);
    const std::size_t nk = static_cast<std::size_t>(nsl);
    RangeWork mine(nk);
    if (!side || n < points_for_two_threads) {
        interpolate_range(f, n, 0, n, prlog, npl, nsl, pslog, rlup, rldn, a, b, mine);
        return;
    }
    // The side thread takes the first half (in whole blocks), this one the
    // rest.
    RangeWork other(nk);
    const std::size_t half = (n / 2 + block - 1) / block * block;
    side->run([&] { interpolate_range(f, n, 0, half, prlog, npl, nsl, pslog, rlup, rldn, a, b, other); });
    interpolate_range(f, n, half, n, prlog, npl, nsl, pslog, rlup, rldn, a, b, mine);
    side->join();
}

}  // namespace kry
