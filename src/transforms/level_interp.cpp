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

// Fields of at least this many points are shared out over the pool: below
// it, handing parts over costs more than it saves.
constexpr std::size_t points_for_two_threads = 8 * block;
// Ranges per thread: a thread held up elsewhere holds up no more than its
// share of the points.
constexpr std::size_t ranges_per_thread = 4;

// Work space of one range, allocated by the caller: the ranges allocate
// nothing while they run.
struct RangeWork {
    RangeWork(std::vector<double>& area, std::size_t nk) {
        if (area.size() < block * (2 * nk + 1)) area.resize(block * (2 * nk + 1));
        ps = area.data();
        s = ps + block;
        fsc = s + nk * block;
    }
    double* ps;
    double* s;    // ln sigma: s[j*nk + k], level k of point j
    double* fsc;  // the input columns, same layout
};

// Interpolates the points [begin, end) of the `n` columns in f. Each point
// reads and writes only its own column, so ranges can go to different
// threads and every value gets the bits it gets from one thread.
void interpolate_range(std::span<double> f, std::size_t n, std::size_t begin, std::size_t end,
                       std::span<const double> prlog, int npl, int nsl, std::span<const double> pslog, double rlup,
                       double rldn, std::span<const double> a, std::span<const double> b, RangeWork& w) {
    const std::size_t nk = static_cast<std::size_t>(nsl);
    double* ps = w.ps;
    double* s = w.s;
    double* fsc = w.fsc;
    for (std::size_t i0 = begin; i0 < end; i0 += block) {
        const std::size_t nb = std::min(block, end - i0);
        for (std::size_t j = 0; j < nb; ++j) ps[j] = 100.0 * std::exp(pslog[i0 + j]);
        sigma_of_levels(std::span<double>(s, nk * nb), a, b, std::span<const double>(ps, nb), nsl, static_cast<int>(nb));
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
          std::span<const double> b, WorkPool* pool, ColumnWork* work) {
    const std::size_t n = static_cast<std::size_t>(la);
    const std::size_t nk = static_cast<std::size_t>(nsl);
    ColumnWork own;
    ColumnWork& w = work ? *work : own;
    const std::size_t blocks = (n + block - 1) / block;
    const std::size_t ranges = !pool || !pool->has_workers() || n < points_for_two_threads
                                   ? 1
                                   : std::min(blocks, ranges_per_thread * static_cast<std::size_t>(pool->threads()));
    if (w.ranges.size() < ranges) w.ranges.resize(ranges);
    std::vector<RangeWork> areas;
    areas.reserve(ranges);
    for (std::size_t r = 0; r < ranges; ++r) areas.emplace_back(w.ranges[r], nk);
    if (ranges == 1) {
        interpolate_range(f, n, 0, n, prlog, npl, nsl, pslog, rlup, rldn, a, b, areas.front());
        return;
    }
    // Whole blocks to each range, the first ranges one more where they do
    // not come out even.
    const std::size_t per = blocks / ranges, extra = blocks % ranges;
    pool->for_each(ranges, [&](std::size_t r) {
        const std::size_t first = r * per + std::min(r, extra);
        const std::size_t count = per + (r < extra ? 1 : 0);
        interpolate_range(f, n, first * block, std::min(n, (first + count) * block), prlog, npl, nsl, pslog, rlup,
                          rldn, a, b, areas[r]);
    });
}

}  // namespace kry
