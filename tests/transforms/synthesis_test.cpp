// Spectral synthesis against independent evaluations of the series.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/termination.hpp"
#include "spectral_reference.hpp"
#include "test_support.hpp"
#include "transforms/fourier_synthesis.hpp"
#include "transforms/gaussian.hpp"
#include "transforms/legendre_functions.hpp"
#include "transforms/legendre_synthesis.hpp"
#include "transforms/synthesis_plan.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_with;

TEST(Alpst2, MatchesNormalisedAssociatedLegendreFunctions) {
    auto r = run_with([](RunContext& ctx) {
        for (int code : {64642, 32320}) {
            const SpecLayout lay = dimgt(ctx.out, code);
            const auto epsi = epscal(lay);
            std::vector<double> alp(static_cast<std::size_t>(lay.nalp));
            for (double mu : {-0.99, -0.3, 0.0, 0.42, 0.97}) {
                alpst2(alp, lay, mu, epsi);
                for (int m = 0; m < lay.tr.lm; ++m)
                    for (int k = lay.alp_first[m]; k < lay.alp_first[m + 1]; ++k) {
                        const int n = m + (k - lay.alp_first[m]);
                        ASSERT_NEAR(alp[k], test::pbar(n, m, mu), 1e-12) << n << " " << m << " " << mu;
                    }
            }
            alpst2(alp, lay, 0.3, epsi);
            EXPECT_DOUBLE_EQ(alp[0], std::sqrt(0.5));
            EXPECT_DOUBLE_EQ(alp[lay.alp_first[1]], std::sqrt(0.75 * (1 - 0.09)));
        }
    });
    EXPECT_EQ(r.out, "");
}

// Grid longitudes and latitudes of a plan.
double lon_of(const SynthesisPlan& p, int i) { return 2.0 * std::numbers::pi * i / p.ilg; }

// Compares every level of gg with the direct series; returns the largest
// error relative to the largest coefficient.
double worst_error(const SynthesisPlan& p, const std::vector<double>& sc, int nlev,
                   const std::vector<double>& gg) {
    const SpecLayout& lay = p.lay;
    const double scale = test::max_abs(sc);
    double worst = 0.0;
    for (int j = 0; j < p.ilat; ++j) {
        const auto f = test::coefficient_factors(lay, p.sinlat[j]);
        for (int l = 0; l < nlev; ++l)
            for (int i = 0; i < p.ilg1; ++i) {
                const double want = test::series_at(lay, sc.data() + 2 * lay.la * l, i, p.ilg, f);
                const double got = gg[(static_cast<std::size_t>(l) * p.ilat + j) * p.ilg1 + i];
                worst = std::max(worst, std::fabs(got - want) / scale);
            }
    }
    return worst;
}

TEST(Synthesize, RandomFieldsMatchTheDirectSeries) {
    struct Case {
        int lrlmt, ilg, ilat, nlev;
    } cases[] = {
        {4042, 8, 4, 3},     // T3
        {21212, 48, 21, 2},  // odd row count: the equator row on its own
        {32320, 64, 32, 2},  // rhomboidal
        {64642, 128, 64, 2}, // T63
        {16160, 40, 20, 1},  // radix 5 grid, single level
    };
    for (const auto& c : cases) {
        auto r = run_with([&](RunContext& ctx) {
            const SynthesisPlan p = make_synthesis_plan(ctx.out, c.lrlmt, c.ilg, c.ilat);
            const auto sc = test::random_fields(2 * p.lay.la, c.nlev, 11);
            const auto gg = synthesize(ctx.out, p, sc, c.nlev);
            EXPECT_LT(worst_error(p, sc, c.nlev, gg), 1e-12) << c.lrlmt;
            for (int l = 0; l < c.nlev; ++l)
                for (int j = 0; j < c.ilat; ++j) {
                    const double* row = gg.data() + (static_cast<std::size_t>(l) * c.ilat + j) * p.ilg1;
                    EXPECT_EQ(row[p.ilg], row[0]);  // cyclic last column
                }
        });
        EXPECT_EQ(r.out, "") << c.lrlmt;
    }
}

TEST(Synthesize, AnalyticFields) {
    auto r = run_with([](RunContext& ctx) {
        const SynthesisPlan p = make_synthesis_plan(ctx.out, 32322, 64, 32);
        std::vector<double> sc(2 * static_cast<std::size_t>(p.lay.la) * 2, 0.0);
        sc[0] = 3.5;                                      // level 1: (0,0) = 3.5
        sc[2 * p.lay.la + 2 * p.lay.first[1]] = 1.0;      // level 2: (1,1) = 1 + 0i
        const auto gg = synthesize(ctx.out, p, sc, 2);
        const std::size_t field = static_cast<std::size_t>(p.ilg1) * p.ilat;
        for (int j = 0; j < p.ilat; ++j)
            for (int i = 0; i < p.ilg1; ++i) {
                const std::size_t at = static_cast<std::size_t>(j) * p.ilg1 + i;
                EXPECT_NEAR(gg[at], 3.5 * std::sqrt(0.5), 1e-14);
                const double want = 2.0 * std::sqrt(0.75) * p.coslat[j] * std::cos(lon_of(p, i));
                EXPECT_NEAR(gg[field + at], want, 1e-14);
            }
    });
    EXPECT_EQ(r.out, "");
}

TEST(Synthesize, BatchesOfManyLevelsAndUntabledFunctions) {
    // 300 levels go through the FFT as 44 and 256; every level must come out
    // as it does alone, with or without the Legendre table.
    auto r = run_with([](RunContext& ctx) {
        const SynthesisPlan tabled = make_synthesis_plan(ctx.out, 8082, 16, 8);
        const SynthesisPlan untabled = make_synthesis_plan(ctx.out, 8082, 16, 8, 0);
        EXPECT_TRUE(tabled.alp_tabled());
        EXPECT_FALSE(untabled.alp_tabled());
        const int nlev = 300;
        const auto sc = test::random_fields(2 * tabled.lay.la, nlev, 5);
        const auto all = synthesize(ctx.out, tabled, sc, nlev);
        EXPECT_EQ(synthesize(ctx.out, untabled, sc, nlev), all);
        const std::size_t field = static_cast<std::size_t>(tabled.ilg1) * tabled.ilat;
        const std::size_t words = 2 * static_cast<std::size_t>(tabled.lay.la);
        for (int l : {0, 43, 44, 150, 299}) {
            const std::vector<double> one(sc.begin() + l * words, sc.begin() + (l + 1) * words);
            const auto g1 = synthesize(ctx.out, tabled, one, 1);
            for (std::size_t x = 0; x < field; ++x) ASSERT_NEAR(all[l * field + x], g1[x], 1e-14) << l;
        }
    });
    EXPECT_EQ(r.out, "");
}

TEST(Stagg, AgreesWithThePlannedSynthesis) {
    auto r = run_with([](RunContext& ctx) {
        const SynthesisPlan p = make_synthesis_plan(ctx.out, 21212, 48, 22);
        const auto sc = test::random_fields(2 * p.lay.la, 3, 9);
        std::vector<double> gg(static_cast<std::size_t>(p.ilg1) * p.ilat * 3);
        stagg(ctx.out, gg, p.ilg1, p.ilat, 3, p.sinlat, sc, p.lay, p.epsi, p.fft, p.rowlen());
        const auto planned = synthesize(ctx.out, p, sc, 3);
        for (std::size_t x = 0; x < gg.size(); ++x) ASSERT_NEAR(gg[x], planned[x], 1e-13);
    });
    EXPECT_EQ(r.out, "");
}

TEST(Stagg, ShortRowsWarnButStillGiveEveryWavenumber) {
    // 16 longitudes leave rows of 18 words for T10 (needs 22): a warning, and
    // the grid values still hold every wavenumber up to 8 (the FFT's limit).
    auto r = run_with([](RunContext& ctx) {
        const SpecLayout lay = dimgt(ctx.out, 11112);
        const auto epsi = epscal(lay);
        const FftTables fft = ftsetup(ctx.out, 16);
        const GaussianRows g = gaussian_rows(4);
        std::vector<double> sc(2 * static_cast<std::size_t>(lay.la) * 2, 0.0);
        sc[0] = 1.0;
        std::vector<double> gg(17 * 8 * 2);
        stagg(ctx.out, gg, 17, 8, 2, g.sin, sc, lay, epsi, fft, 18);
        EXPECT_NEAR(gg[0], std::sqrt(0.5), 1e-14);
    });
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], " *** STAGG-WARNING,COMPUTATION BY SINGLE LEVEL IS USED SINCE MAXL= 18 < 2*LM= 22 ***");
    EXPECT_EQ(l[2], "");
}

TEST(KernelErrors, ShortRowsForABatchEndTheRun) {
    auto staf_run = run_with([](RunContext& ctx) {
        const SpecLayout lay = dimgt(ctx.out, 8082);
        std::vector<double> f(2 * 4 * 2), s(2 * static_cast<std::size_t>(lay.la) * 2), alp(lay.nalp);
        staf(ctx.out, f, 4, s, lay, alp, 2);
    });
    auto l = lines_of(staf_run.out);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], " FOURIER TRANSFORM CODE REQUIRES ILEV=  2, BE 1 WHENEVER ILH=,  4 < LM=  8");
    EXPECT_EQ(l[1], xit_banner("STAF", -1));

    auto ffgfw_run = run_with([](RunContext& ctx) {
        const FftTables fft = ftsetup(ctx.out, 16);
        std::vector<double> fc(18 * 2), work;
        ffgfw(ctx.out, fc, 12, 7, 2, fft, work);
    });
    l = lines_of(ffgfw_run.out);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], " FOURIER TRANSFORM CODE REQUIRES ILEV=  2, BE 1 WHENEVER ILG=, 12 < 2*(IR+1)= 16");
    EXPECT_EQ(l[1], xit_banner("FFGFW", -1));

    auto short_run = run_with([](RunContext& ctx) {
        const FftTables fft = ftsetup(ctx.out, 16);
        std::vector<double> fc(18), work;
        ffgfw(ctx.out, fc, 16, 3, 1, fft, work);
    });
    EXPECT_EQ(lines_of(short_run.out).at(0), xit_banner("FFGFW", -2));
    EXPECT_EQ(short_run.status, status_abort);
}

TEST(SynthesisPlan, GridsTheTransformCannotServe) {
    auto fft_run = run_with([](RunContext& ctx) { make_synthesis_plan(ctx.out, 64642, 132, 64); });
    auto l = lines_of(fft_run.out);
    EXPECT_EQ(l.at(0), "1N = 132 - CONTAINS ILLEGAL FACTORS");
    EXPECT_EQ(l.at(1), xit_banner("FTSETUP", -1));
    auto narrow = run_with([](RunContext& ctx) { make_synthesis_plan(ctx.out, 64642, 96, 64); });
    EXPECT_EQ(lines_of(narrow.out).at(1), xit_banner("SYNTHESIS_PLAN", -1));
    EXPECT_EQ(narrow.status, status_abort);
}

TEST(SynthesisPlan, LargeTruncationsAreSizedFromTheTruncation) {
    auto r = run_with([](RunContext& ctx) {
        const SynthesisPlan big = make_synthesis_plan(ctx.out, 8008002, 1600, 800);
        EXPECT_EQ(big.lay.la, 800 * 801 / 2);
        EXPECT_EQ(big.ilg1, 1601);
        EXPECT_FALSE(big.alp_tabled());  // a gigabyte: recomputed per batch instead

        const SynthesisPlan p = make_synthesis_plan(ctx.out, 2562562, 512, 256);
        EXPECT_TRUE(p.alp_tabled());
        std::vector<double> sc(2 * static_cast<std::size_t>(p.lay.la), 0.0);
        sc[0] = 2.0;
        sc[2 * p.lay.first[1]] = 1.0;
        const auto gg = synthesize(ctx.out, p, sc, 1);
        for (int j : {0, 99, 255})
            for (int i : {0, 333, 512}) {
                const double want = 2.0 * std::sqrt(0.5) +
                                    2.0 * std::sqrt(0.75) * p.coslat[j] * std::cos(lon_of(p, i));
                EXPECT_NEAR(gg[static_cast<std::size_t>(j) * p.ilg1 + i], want, 1e-13);
            }
    });
    EXPECT_EQ(r.out, "");
}

TEST(SynthesisPlan, BatchLevels) {
    EXPECT_EQ(spec2gg_batch_levels(2080, 129, 64), 100);
    EXPECT_EQ(spec2gg_batch_levels(32896, 513, 256), 11);
    EXPECT_EQ(spec2gg_batch_levels(500500, 2001, 1000), 1);
}

}  // namespace
}  // namespace kry
