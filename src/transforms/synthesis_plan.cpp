#include "transforms/synthesis_plan.hpp"

#include <algorithm>
#include <cmath>

#include "driver/termination.hpp"
#include "transforms/fourier_synthesis.hpp"
#include "transforms/gaussian.hpp"
#include "transforms/legendre_functions.hpp"
#include "transforms/legendre_synthesis.hpp"

namespace kry {

namespace {

std::size_t northern_rows(const SynthesisPlan& p) { return static_cast<std::size_t>((p.ilat + 1) / 2); }

// Row index (south to north) of northern entry r: r = 0 is the northernmost
// row; the equator of an odd grid comes last.
int north_row(const SynthesisPlan& p, std::size_t r) { return p.ilat - 1 - static_cast<int>(r); }

// Legendre functions at one row. Values below the normal range (far up the
// sectoral columns near the poles) are dropped: they cannot show in any sum
// and would only slow the arithmetic down.
void legendre_row(const SynthesisPlan& p, double mu, std::span<double> alp) {
    alpst2(alp, p.lay, mu, p.epsi);
    for (double& v : alp)
        if (std::fpclassify(v) == FP_SUBNORMAL) v = 0.0;
}

}  // namespace

SynthesisPlan make_synthesis_plan(Out& out, int lrlmt, int ilg, int ilat, std::size_t alp_budget) {
    SynthesisPlan p;
    p.lay = dimgt(out, lrlmt);
    if (ilat < 1 || ilg < 1 || ilg + 2 < 2 * p.lay.tr.lm) {
        out.say("synthesis_plan: grid of ", ilg, " longitudes by ", ilat,
                " latitudes cannot hold truncation ", lrlmt);
        xit(out, "SYNTHESIS_PLAN", -1);
    }
    p.epsi = epscal(p.lay);
    p.ilg = ilg;
    p.ilg1 = ilg + 1;
    p.ilat = ilat;
    p.fft = ftsetup(out, ilg);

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
    if (rows * nalp <= alp_budget / sizeof(double)) {
        p.alp.assign(rows * nalp, 0.0);
        for (std::size_t r = 0; r < rows; ++r)
            legendre_row(p, p.sinlat[north_row(p, r)], std::span<double>(p.alp).subspan(r * nalp, nalp));
    }
    return p;
}

void synthesize(Out& out, const SynthesisPlan& plan, std::span<const double> sc, int nlev,
                std::span<double> gg, SynthesisWork& work) {
    if (nlev < 1) return;
    const SpecLayout& lay = plan.lay;
    const std::size_t nl = static_cast<std::size_t>(nlev);
    const std::size_t nalp = static_cast<std::size_t>(lay.nalp);
    const int rowlen = plan.rowlen();
    const int ilh = rowlen / 2;
    work.spec.resize(2 * static_cast<std::size_t>(lay.la) * nl);
    work.north.resize(static_cast<std::size_t>(rowlen) * nl);
    work.south.resize(static_cast<std::size_t>(rowlen) * nl);
    if (!plan.alp_tabled()) work.alp.resize(nalp);
    to_word_major(sc, 2 * lay.la, nlev, work.spec);

    for (std::size_t r = 0; r < northern_rows(plan); ++r) {
        const int jn = north_row(plan, r);
        std::span<const double> alp;
        if (plan.alp_tabled()) {
            alp = std::span<const double>(plan.alp).subspan(r * nalp, nalp);
        } else {
            legendre_row(plan, plan.sinlat[jn], work.alp);
            alp = work.alp;
        }
        const int js = plan.ilat - 1 - jn;
        if (js != jn) {
            staf_pair(out, work.north, work.south, ilh, work.spec, lay, alp, nlev);
            ffgfw(out, work.south, rowlen, lay.tr.lm - 1, nlev, plan.fft, work.fft);
            store_grid_row(work.south, nlev, gg, plan.ilg1, plan.ilat, js);
        } else {
            staf(out, work.north, ilh, work.spec, lay, alp, nlev);
        }
        ffgfw(out, work.north, rowlen, lay.tr.lm - 1, nlev, plan.fft, work.fft);
        store_grid_row(work.north, nlev, gg, plan.ilg1, plan.ilat, jn);
    }
}

std::vector<double> synthesize(Out& out, const SynthesisPlan& plan, std::span<const double> sc,
                               int nlev) {
    std::vector<double> gg(static_cast<std::size_t>(plan.ilg1) * static_cast<std::size_t>(plan.ilat) *
                           static_cast<std::size_t>(std::max(nlev, 0)));
    SynthesisWork work;
    synthesize(out, plan, sc, nlev, gg, work);
    return gg;
}

void scale_wind_images(const SynthesisPlan& plan, std::span<double> gg, int nlev) {
    const std::size_t field = static_cast<std::size_t>(plan.ilg1) * static_cast<std::size_t>(plan.ilat);
    for (int l = 0; l < nlev; ++l)
        lwbw2(gg.subspan(static_cast<std::size_t>(l) * field, field), plan.ilg1, plan.ilat, plan.coslat, -1);
}

int spec2gg_batch_levels(int la, int ilg1, int ilat) {
    const long long per_level = 2LL * la + static_cast<long long>(ilg1) * ilat;
    const long long fit = per_level > 0 ? 2304400LL / per_level : 100;
    return static_cast<int>(std::clamp(fit, 1LL, 100LL));
}

}  // namespace kry
