#include "transforms/synthesis_plan.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "transforms/fourier_synthesis.hpp"
#include "transforms/gaussian.hpp"
#include "transforms/legendre_functions.hpp"
#include "transforms/legendre_synthesis.hpp"

namespace kry {

namespace {

// Levels that share one pass of Legendre functions well enough; below this a
// call takes several batches.
constexpr int shared_call_levels = 8;
// Spectral input and grid output of one call, in 64-bit words (128 MB).
constexpr long long call_words_max = 16LL << 20;

// Rounds up so that the equator of an odd grid is counted: 4 rows give 2, 5 rows give 3.
std::size_t northern_rows(const SynthesisPlan& p) { return static_cast<std::size_t>((p.ilat + 1) / 2); }

// Row index (south to north) of northern entry r: r = 0 is the northernmost
// row; the equator of an odd grid comes last.
int north_row(const SynthesisPlan& p, std::size_t r) { return p.ilat - 1 - static_cast<int>(r); }

// Legendre functions at one row. Values below the normal range (far up the
// sectoral columns near the poles) are dropped: they cannot show in any sum
// and would only slow the arithmetic down.
void legendre_row(const SynthesisPlan& p, double mu, std::span<double> alp) {
    legendre_functions(alp, p.lay, mu, p.epsi);
    const double tiny = std::numeric_limits<double>::min();
    for (double& v : alp) v = std::fabs(v) < tiny ? 0.0 : v;
}

}  // namespace

Result<SynthesisPlan, SpectralError> make_synthesis_plan(int lrlmt, int ilg, int ilat, std::size_t alp_budget) {
    SynthesisPlan p;
    auto lay = spectral_layout(lrlmt);
    if (!lay) return lay.error();
    p.lay = std::move(lay).value();
    // Each wavenumber takes two words of a row: ilg = 96 gives 98 words, so lm = 49 still fits and
    // lm = 50 is refused.
    if (ilat < 1 || ilg < 1 || ilg + 2 < 2 * p.lay.tr.lm)
        return SpectralError{SpectralFault::grid_cannot_hold, {ilg, ilat, lrlmt}};
    p.epsi = recurrence_eps(p.lay);
    p.ilg = ilg;
    p.ilg1 = ilg + 1;
    p.ilat = ilat;
    auto fft = make_fft_tables(ilg);
    if (!fft) return fft.error();
    p.fft = std::move(fft).value();

    // For ilat = 5 the six-row grid is made: rows 0 and 1 take its rows 0 and 1, rows 4 and 3 take
    // its rows 5 and 4, and its two rows nearest the equator go unused. Row 2 keeps the preset
    // sine 0 and cosine 1, the equator.
    const int even = ilat % 2 == 0 ? ilat : ilat + 1;
    const GaussianRows g = gaussian_rows(even / 2);
    p.sinlat.assign(static_cast<std::size_t>(ilat), 0.0);
    p.coslat.assign(static_cast<std::size_t>(ilat), 1.0);
    for (int k = 0; k < ilat / 2; ++k) {
        p.sinlat[k] = g.sin[k];
        p.coslat[k] = g.cos[k];
        p.sinlat[ilat - 1 - k] = g.sin[even - 1 - k];
        p.coslat[ilat - 1 - k] = g.cos[even - 1 - k];
    }

    const std::size_t rows = northern_rows(p);
    const std::size_t nalp = static_cast<std::size_t>(p.lay.nalp);
    // Above the budget p.alp stays empty, and that emptiness is what alp_tabled() reports to
    // synthesize.
    if (rows * nalp <= alp_budget / sizeof(double)) {
        p.alp.assign(rows * nalp, 0.0);
        for (std::size_t r = 0; r < rows; ++r)
            legendre_row(p, p.sinlat[north_row(p, r)], std::span<double>(p.alp).subspan(r * nalp, nalp));
    }
    return p;
}

std::optional<SpectralError> synthesize(const SynthesisPlan& plan, std::span<const double> sc, int nlev,
                                        std::span<double> gg, SynthesisWork& work, WorkPool* pool) {
    if (nlev < 1) return std::nullopt;
    const SpecLayout& lay = plan.lay;
    const std::size_t nl = static_cast<std::size_t>(nlev);
    const std::size_t nalp = static_cast<std::size_t>(lay.nalp);
    const int rowlen = plan.rowlen();
    const int ilh = rowlen / 2;
    const std::size_t rows_words = static_cast<std::size_t>(rowlen) * nl;
    const std::size_t words = 2 * static_cast<std::size_t>(lay.la);
    work.coefficients.resize(words * nl);
    // The batch turned word-major, in ranges of words side by side.
    const bool shared = pool && pool->has_workers();
    // A pair's sums do not depend on the pairs that share its pass over the
    // coefficients: with workers, blocks are made smaller where that gives
    // each thread two of them or more.
    const std::size_t npairs = static_cast<std::size_t>(plan.ilat / 2);
    std::size_t block = synthesis_pair_block;
    if (shared)
        while (block > 1 && (npairs + block - 1) / block < 2 * static_cast<std::size_t>(pool->threads())) block /= 2;
    const std::size_t word_ranges = shared ? static_cast<std::size_t>(pool->threads()) : 1;
    auto transpose = [&](std::size_t r) {
        const std::size_t w0 = words * r / word_ranges, w1 = words * (r + 1) / word_ranges;
        for (std::size_t l = 0; l < nl; ++l) {
            const double* src = sc.data() + l * words;
            for (std::size_t k = w0; k < w1; ++k) work.coefficients[k * nl + l] = src[k];
        }
    };
    if (shared)
        pool->for_each(word_ranges, transpose);
    else
        to_word_major(sc, 2 * lay.la, nlev, work.coefficients);

    // Northern rows r (0 = northernmost) pair with the southern row mirrored
    // about the equator, in blocks of pairs; an odd grid ends with the
    // equator on its own, as one more block. Each block writes rows of gg
    // of its own, so blocks may go in any order and side by side, each lane
    // with rows of its own.
    const std::size_t pair_blocks = (npairs + block - 1) / block;
    const std::size_t blocks = pair_blocks + (plan.ilat % 2 == 1 ? 1 : 0);
    const std::size_t lanes = shared ? std::min(blocks, static_cast<std::size_t>(pool->threads())) : 1;
    if (work.lanes.size() < lanes) work.lanes.resize(lanes);
    for (std::size_t k = 0; k < lanes; ++k) {
        work.lanes[k].rows.resize(2 * block * rows_words);
        if (!plan.alp_tabled()) work.lanes[k].alp.resize(block * nalp);
    }
    std::vector<std::optional<SpectralError>> errors(blocks);

    auto run_block = [&](std::size_t bk, SynthesisRows& lane) {
        std::vector<double*> north(block), south(block);
        std::vector<const double*> alp(block);
        for (std::size_t b = 0; b < block; ++b) {
            north[b] = lane.rows.data() + (2 * b) * rows_words;
            south[b] = lane.rows.data() + (2 * b + 1) * rows_words;
        }
        auto alp_of = [&](std::size_t r, std::size_t b) -> const double* {
            if (plan.alp_tabled()) return plan.alp.data() + r * nalp;
            std::span<double> dst = std::span<double>(lane.alp).subspan(b * nalp, nalp);
            legendre_row(plan, plan.sinlat[north_row(plan, r)], dst);
            return dst.data();
        };
        auto finish_row = [&](double* rows, int j) -> std::optional<SpectralError> {
            std::span<double> f(rows, rows_words);
            if (auto e = fourier_to_grid(f, rowlen, lay.tr.lm - 1, nlev, plan.fft, lane.fft)) return e;
            store_grid_row(f, nlev, gg, plan.ilg1, plan.ilat, j);
            return std::nullopt;
        };
        if (bk == pair_blocks) {  // the equator
            const double* a = alp_of(npairs, 0);
            if (auto e = legendre_sums(std::span<double>(north[0], rows_words), ilh, work.coefficients, lay,
                                       std::span<const double>(a, nalp), nlev))
                return e;
            return finish_row(north[0], plan.ilat / 2);
        }
        const std::size_t r0 = bk * block;
        const std::size_t cnt = std::min(block, npairs - r0);
        for (std::size_t b = 0; b < cnt; ++b) alp[b] = alp_of(r0 + b, b);
        if (auto e = legendre_sums_pairs(std::span<double* const>(north.data(), cnt),
                                         std::span<double* const>(south.data(), cnt), ilh, work.coefficients, lay,
                                         std::span<const double* const>(alp.data(), cnt), nlev))
            return e;
        for (std::size_t b = 0; b < cnt; ++b) {
            const int jn = north_row(plan, r0 + b);
            if (auto e = finish_row(north[b], jn)) return e;
            if (auto e = finish_row(south[b], plan.ilat - 1 - jn)) return e;
        }
        return std::optional<SpectralError>{};
    };
    if (!shared) {
        for (std::size_t bk = 0; bk < blocks; ++bk)
            if (auto e = run_block(bk, work.lanes.front())) return e;
        return std::nullopt;
    }
    // Each lane takes the next block left until none is.
    std::atomic<std::size_t> next{0};
    pool->for_each(lanes, [&](std::size_t k) {
        for (std::size_t bk; (bk = next.fetch_add(1)) < blocks;) errors[bk] = run_block(bk, work.lanes[k]);
    });
    for (const auto& e : errors)
        if (e) return e;
    return std::nullopt;
}

Result<std::vector<double>, SpectralError> synthesize(const SynthesisPlan& plan, std::span<const double> sc,
                                                      int nlev) {
    // A negative nlev yields an empty result, since synthesize returns at once for fewer than one
    // level.
    std::vector<double> gg(static_cast<std::size_t>(plan.ilg1) * static_cast<std::size_t>(plan.ilat) *
                           static_cast<std::size_t>(std::max(nlev, 0)));
    SynthesisWork work;
    if (auto e = synthesize(plan, sc, nlev, gg, work)) return *e;
    return gg;
}

void scale_wind_images(const SynthesisPlan& plan, std::span<double> gg, int nlev, WorkPool* pool) {
    const std::size_t field = static_cast<std::size_t>(plan.ilg1) * static_cast<std::size_t>(plan.ilat);
    auto scale = [&](std::size_t l) {
        scale_rows_by_cos_lat(gg.subspan(l * field, field), plan.ilg1, plan.ilat, plan.coslat, -1);
    };
    WorkPool caller_alone;
    (pool ? *pool : caller_alone).for_each(static_cast<std::size_t>(std::max(nlev, 0)), scale);
}

int spec2gg_batch_levels(int la, int ilg1, int ilat) {
    const long long per_level = 2LL * la + static_cast<long long>(ilg1) * ilat;
    // With la = 100000 and 1001 by 500 points a level takes 700500 words, so 2304400 / 700500
    // gives 3 levels. A level larger than the whole area still gets a batch of one.
    const long long fit = per_level > 0 ? 2304400LL / per_level : 100;
    return static_cast<int>(std::clamp(fit, 1LL, 100LL));
}

int spec2gg_batches_per_call(int maxlev, long long words_per_level) {
    if (maxlev >= shared_call_levels || maxlev < 1 || words_per_level < 1) return 1;
    // Rounded up to reach the shared level count: maxlev = 3 gives (8 + 2) / 3 = 3 batches, 9
    // levels. At 700500 words per level the memory bound is 16777216 / 2101500 = 7, so 3 stands; a
    // bound of 0 is raised to 1.
    const long long want = (shared_call_levels + maxlev - 1) / maxlev;
    const long long fit = call_words_max / (words_per_level * maxlev);
    return static_cast<int>(std::clamp(fit, 1LL, want));
}

}  // namespace kry
