// Spectral synthesis against independent evaluations of the series.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

#include "spectral_reference.hpp"
#include "transforms/fourier_synthesis.hpp"
#include "transforms/gaussian.hpp"
#include "transforms/legendre_functions.hpp"
#include "transforms/legendre_synthesis.hpp"
#include "transforms/synthesis_plan.hpp"

namespace kry {
namespace {

// The computed functions are compared with pbar, which uses the standard library instead of the
// epsi recurrence. A triangular and a rhomboidal layout differ in column lengths, and the
// latitudes cover both hemispheres and the equator.
TEST(Alpst2, MatchesNormalisedAssociatedLegendreFunctions) {
    for (int code : {64642, 32320}) {
        const SpecLayout lay = spectral_layout(code).value();
        const auto epsi = recurrence_eps(lay);
        std::vector<double> alp(static_cast<std::size_t>(lay.nalp));
        for (double mu : {-0.99, -0.3, 0.0, 0.42, 0.97}) {
            legendre_functions(alp, lay, mu, epsi);
            for (int m = 0; m < lay.tr.lm; ++m)
                for (int k = lay.alp_first[m]; k < lay.alp_first[m + 1]; ++k) {
                    // Column m starts at n = m and runs one degree past the coefficients of the
                    // layout: for 64642 column 0 holds n = 0 .. 64, so 65 values for 64
                    // coefficients.
                    const int n = m + (k - lay.alp_first[m]);
                    ASSERT_NEAR(alp[k], test::pbar(n, m, mu), 1e-12) << n << " " << m << " " << mu;
                }
        }
        legendre_functions(alp, lay, 0.3, epsi);
        EXPECT_DOUBLE_EQ(alp[0], std::sqrt(0.5));
        // Pbar(1, 1)^2 is 0.5 * 3/2 * (1 - mu^2), so mu = 0.3 gives 0.75 * 0.91 = 0.6825. It is
        // the first entry of column 1.
        EXPECT_DOUBLE_EQ(alp[lay.alp_first[1]], std::sqrt(0.75 * (1 - 0.09)));
    }
}

// Grid longitudes and latitudes of a plan.
double lon_of(const SynthesisPlan& p, int i) { return 2.0 * std::numbers::pi * i / p.ilg; }

// Compares every level of gg with the direct series; returns the largest
// error relative to the largest coefficient.
double worst_error(const SynthesisPlan& p, const std::vector<double>& sc, int nlev,
                   const std::vector<double>& gg) {
    const SpecLayout& lay = p.lay;
    // The scale divides each error, so sc needs at least one nonzero coefficient.
    const double scale = test::max_abs(sc);
    double worst = 0.0;
    for (int j = 0; j < p.ilat; ++j) {
        // The Legendre factors depend on the latitude alone, so they are formed once per row and
        // reused for its levels and longitudes.
        const auto f = test::coefficient_factors(lay, p.sinlat[j]);
        for (int l = 0; l < nlev; ++l)
            for (int i = 0; i < p.ilg1; ++i) {
                // Level l starts 2 * la words into sc, as a coefficient takes a real and an
                // imaginary word. The loop runs to ilg1, so the repeated last column is compared
                // too; there m * ilg reduces to angle 0.
                const double want = test::series_at(lay, sc.data() + 2 * lay.la * l, i, p.ilg, f);
                // gg runs over longitude fastest, then latitude, then level. On the 8 by 4 grid
                // with ilg1 = 9, level 1, row 2, longitude 3 lies at (1 * 4 + 2) * 9 + 3 = 57.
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
        const SynthesisPlan p = make_synthesis_plan(c.lrlmt, c.ilg, c.ilat).value();
        const auto sc = test::random_fields(2 * p.lay.la, c.nlev, 11);
        const auto gg = synthesize(p, sc, c.nlev).value();
        EXPECT_LT(worst_error(p, sc, c.nlev, gg), 1e-12) << c.lrlmt;
        for (int l = 0; l < c.nlev; ++l)
            for (int j = 0; j < c.ilat; ++j) {
                const double* row = gg.data() + (static_cast<std::size_t>(l) * c.ilat + j) * p.ilg1;
                EXPECT_EQ(row[p.ilg], row[0]);  // cyclic last column
            }
    }
}

TEST(Synthesize, AnalyticFields) {
    const SynthesisPlan p = make_synthesis_plan(32322, 64, 32).value();
    std::vector<double> sc(2 * static_cast<std::size_t>(p.lay.la) * 2, 0.0);
    sc[0] = 3.5;                                      // level 1: (0,0) = 3.5
    sc[2 * p.lay.la + 2 * p.lay.first[1]] = 1.0;      // level 2: (1,1) = 1 + 0i
    const auto gg = synthesize(p, sc, 2).value();
    const std::size_t field = static_cast<std::size_t>(p.ilg1) * p.ilat;
    for (int j = 0; j < p.ilat; ++j)
        for (int i = 0; i < p.ilg1; ++i) {
            const std::size_t at = static_cast<std::size_t>(j) * p.ilg1 + i;
            // Pbar(0, 0) is the constant sqrt(0.5), so 3.5 becomes about 2.475 at each point.
            EXPECT_NEAR(gg[at], 3.5 * std::sqrt(0.5), 1e-14);
            // A term with m > 0 counts twice, for itself and its conjugate at -m, which gives the
            // factor 2. sqrt(0.75) * cos(lat) is Pbar(1, 1).
            const double want = 2.0 * std::sqrt(0.75) * p.coslat[j] * std::cos(lon_of(p, i));
            EXPECT_NEAR(gg[field + at], want, 1e-14);
        }
}

TEST(Synthesize, BatchesOfManyLevelsAndUntabledFunctions) {
    // 300 levels go through the FFT as 44 and 256; every level must come out
    // as it does alone, with or without the Legendre table.
    const SynthesisPlan tabled = make_synthesis_plan(8082, 16, 8).value();
    // The last argument, 0, leaves no room for the Legendre table, so this plan computes the
    // functions during the synthesis.
    const SynthesisPlan untabled = make_synthesis_plan(8082, 16, 8, 0).value();
    EXPECT_TRUE(tabled.alp_tabled());
    EXPECT_FALSE(untabled.alp_tabled());
    const int nlev = 300;
    const auto sc = test::random_fields(2 * tabled.lay.la, nlev, 5);
    const auto all = synthesize(tabled, sc, nlev).value();
    // Exact equality: the table may change when the functions are computed, but not the result.
    EXPECT_EQ(synthesize(untabled, sc, nlev).value(), all);
    const std::size_t field = static_cast<std::size_t>(tabled.ilg1) * tabled.ilat;
    const std::size_t words = 2 * static_cast<std::size_t>(tabled.lay.la);
    // 43 and 44 are the last level of the first FFT batch and the first of the second; 0 and 299
    // are the two ends.
    for (int l : {0, 43, 44, 150, 299}) {
        const std::vector<double> one(sc.begin() + l * words, sc.begin() + (l + 1) * words);
        const auto g1 = synthesize(tabled, one, 1).value();
        for (std::size_t x = 0; x < field; ++x) ASSERT_NEAR(all[l * field + x], g1[x], 1e-14) << l;
    }
}

TEST(Stagg, AgreesWithThePlannedSynthesis) {
    const SynthesisPlan p = make_synthesis_plan(21212, 48, 22).value();
    const auto sc = test::random_fields(2 * p.lay.la, 3, 9);
    // The caller sizes the grid: ilg1 words by ilat rows by 3 levels. full_synthesis takes the
    // parts of the plan one by one.
    std::vector<double> gg(static_cast<std::size_t>(p.ilg1) * p.ilat * 3);
    const FullSynthesisResult r = full_synthesis(gg, p.ilg1, p.ilat, 3, p.sinlat, sc, p.lay, p.epsi, p.fft, p.rowlen());
    EXPECT_EQ(r.warning, std::nullopt);
    EXPECT_EQ(r.error, std::nullopt);
    const auto planned = synthesize(p, sc, 3).value();
    for (std::size_t x = 0; x < gg.size(); ++x) ASSERT_NEAR(gg[x], planned[x], 1e-13);
}

TEST(Stagg, ShortRowsWarnButStillGiveEveryWavenumber) {
    // 16 longitudes leave rows of 18 words for T10 (needs 22): a warning, and
    // the grid values still hold every wavenumber up to 8 (the FFT's limit).
    const SpecLayout lay = spectral_layout(11112).value();
    const auto epsi = recurrence_eps(lay);
    const FftTables fft = make_fft_tables(16).value();
    const GaussianRows g = gaussian_rows(4);
    std::vector<double> sc(2 * static_cast<std::size_t>(lay.la) * 2, 0.0);
    sc[0] = 1.0;
    std::vector<double> gg(17 * 8 * 2);
    const FullSynthesisResult r = full_synthesis(gg, 17, 8, 2, g.sin, sc, lay, epsi, fft, 18);
    // The pair is the row length given and the length wanted: 11 wavenumbers, m = 0 .. 10, at 2
    // words each make 22, while 18 words hold m = 0 .. 8.
    EXPECT_EQ(r.warning, (ShortRowsWarning{18, 22}));
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_NEAR(gg[0], std::sqrt(0.5), 1e-14);

    // A single level needs no warning; rows shorter than the grid are refused
    // after the warning is noted.
    EXPECT_EQ(full_synthesis(gg, 17, 8, 1, g.sin, sc, lay, epsi, fft, 18).warning, std::nullopt);
    const FullSynthesisResult shorter = full_synthesis(gg, 17, 8, 2, g.sin, sc, lay, epsi, fft, 16);
    EXPECT_EQ(shorter.warning, (ShortRowsWarning{16, 22}));
    // A 16-point real transform has 9 wavenumbers, 0 to 8, so a row needs 18 words. The warning is
    // set along with the error, so the two must be looked at separately.
    EXPECT_EQ(shorter.error, (SpectralError{SpectralFault::rows_shorter_than_grid, {16, 18}}));
}

TEST(KernelErrors, ShortRowsForABatchAreRefusedBeforeAnythingIsWritten) {
    const SpecLayout lay = spectral_layout(8082).value();
    const FftTables fft = make_fft_tables(16).value();
    // With ones throughout, a Legendre sum is simply the number of coefficients summed, which the
    // last check relies on.
    std::vector<double> s(2 * static_cast<std::size_t>(lay.la) * 2, 1.0), alp(lay.nalp, 1.0), work;
    struct Case {
        const char* what;
        std::function<std::optional<SpectralError>(std::span<double>)> run;
        SpectralError error;
    } cases[] = {
        {"staf: 4 wavenumbers of 8 for 2 levels",
         [&](std::span<double> f) { return legendre_sums(f, 4, s, lay, alp, 2); },
         {SpectralFault::legendre_rows_short, {2, 4, 8}}},
        {"staf_pairs: the same",
         [&](std::span<double> f) {
             // Both row arguments point to the same buffer, so a write through either would be
             // seen.
             double* rows[] = {f.data()};
             const double* a[] = {alp.data()};
             return legendre_sums_pairs(rows, rows, 4, s, lay, a, 2);
         },
         {SpectralFault::legendre_rows_short, {2, 4, 8}}},
        {"ffgfw: rows of 12 words for wavenumbers up to 7 and 2 levels",
         [&](std::span<double> f) { return fourier_to_grid(f, 12, 7, 2, fft, work); },
         {SpectralFault::fourier_rows_short, {2, 12, 16}}},
        {"ffgfw: rows of 16 words for 16 longitudes",
         [&](std::span<double> f) { return fourier_to_grid(f, 16, 3, 1, fft, work); },
         {SpectralFault::rows_shorter_than_grid, {16, 18}}},
    };
    for (const Case& c : cases) {
        // 7.0 marks untouched words. The errors for batches list the levels, what a row holds and
        // what it needs: 12 words against 2 * (7 + 1) = 16 for wavenumbers 0 to 7.
        std::vector<double> f(18 * 2, 7.0);
        EXPECT_EQ(c.run(f), c.error) << c.what;
        EXPECT_EQ(f, std::vector<double>(18 * 2, 7.0)) << c.what;
    }

    // One level may have short rows: the wavenumbers that fit are formed.
    std::vector<double> one(2 * 4, 7.0);
    // Eight words hold wavenumbers 0 to 3 of the 8, and with one level the rest are left out
    // without an error.
    EXPECT_EQ(legendre_sums(one, 4, s, lay, alp, 1), std::nullopt);
    // Wavenumber m of T8 has 8 - m coefficients, each 1 with a Legendre value of 1.
    EXPECT_EQ(one, (std::vector<double>{8, 8, 7, 7, 6, 6, 5, 5}));
}

TEST(SynthesisPlan, RefusesWhatTheTransformCannotServe) {
    struct Case {
        int lrlmt, ilg, ilat;
        SpectralError error;
    } cases[] = {
        {64642, 132, 64, {SpectralFault::illegal_fft_length, {132}}},
        {64642, 96, 64, {SpectralFault::grid_cannot_hold, {96, 64, 64642}}},
        {64642, 128, 0, {SpectralFault::grid_cannot_hold, {128, 0, 64642}}},
        {64641, 128, 64, {SpectralFault::unknown_truncation_type, {1, 64641}}},
        // The truncation first, then the grid, then the FFT length.
        {64641, 22, 0, {SpectralFault::unknown_truncation_type, {1, 64641}}},
        {64642, 22, 64, {SpectralFault::grid_cannot_hold, {22, 64, 64642}}},
    };
    for (const Case& c : cases) {
        const auto r = make_synthesis_plan(c.lrlmt, c.ilg, c.ilat);
        ASSERT_FALSE(r.ok()) << c.lrlmt << " " << c.ilg;
        EXPECT_EQ(r.error(), c.error) << c.lrlmt << " " << c.ilg;
    }
}

TEST(Synthesize, APlanAlteredByHandIsRefused) {
    // Rows too short for the wavenumbers of a batch reach the Legendre stage.
    SynthesisPlan p = make_synthesis_plan(8082, 16, 8).value();
    // Tables for 8 points give rows of 8 + 2 = 10 words, room for 5 wavenumbers, while the two
    // levels of 8082 need 8.
    p.fft = make_fft_tables(8).value();
    const auto sc = test::random_fields(2 * p.lay.la, 2, 3);
    const auto r = synthesize(p, sc, 2);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (SpectralError{SpectralFault::legendre_rows_short, {2, 5, 8}}));
}

TEST(SynthesisPlan, LargeTruncationsAreSizedFromTheTruncation) {
    const SynthesisPlan big = make_synthesis_plan(8008002, 1600, 800).value();
    EXPECT_EQ(big.lay.la, 800 * 801 / 2);
    EXPECT_EQ(big.ilg1, 1601);
    EXPECT_FALSE(big.alp_tabled());  // a gigabyte: recomputed per batch instead

    const SynthesisPlan p = make_synthesis_plan(2562562, 512, 256).value();
    EXPECT_TRUE(p.alp_tabled());
    std::vector<double> sc(2 * static_cast<std::size_t>(p.lay.la), 0.0);
    sc[0] = 2.0;
    sc[2 * p.lay.first[1]] = 1.0;
    const auto gg = synthesize(p, sc, 1).value();
    // The first and last rows and one between; longitude 512 is the repeated column, where lon_of
    // gives a full turn.
    for (int j : {0, 99, 255})
        for (int i : {0, 333, 512}) {
            const double want = 2.0 * std::sqrt(0.5) +
                                2.0 * std::sqrt(0.75) * p.coslat[j] * std::cos(lon_of(p, i));
            EXPECT_NEAR(gg[static_cast<std::size_t>(j) * p.ilg1 + i], want, 1e-13);
        }
}

// The arguments are the coefficient count and the grid size: 2080 = 64 * 65 / 2 with 129 by 64.
// The batch shrinks as the fields grow, down to a single level.
TEST(SynthesisPlan, BatchLevels) {
    EXPECT_EQ(spec2gg_batch_levels(2080, 129, 64), 100);
    EXPECT_EQ(spec2gg_batch_levels(32896, 513, 256), 11);
    EXPECT_EQ(spec2gg_batch_levels(500500, 2001, 1000), 1);
}

// Batches are added until a call covers eight levels, unless memory stops it first: at 3 levels
// per batch it takes 3 batches. 1921600 is 2 * 320400 + 1601 * 800, the spectral and grid words of
// one level, so eight levels take 15372800 words; in the last case a third batch would need
// 18000000 and is not taken.
TEST(SynthesisPlan, BatchesPerCallShareTheLegendreWorkWithinTheMemoryBound) {
    struct Case {
        int maxlev;
        long long words;
        int want;
    } cases[] = {
        {100, 1000, 1},       // a batch is enough
        {8, 250000, 1},
        {1, 1921600, 8},      // lr = 800: eight levels per call
        {3, 400000, 3},       // nine levels
        {4, 480800, 2},
        {1, 10000000, 1},     // a single level is all memory allows
        {2, 3000000, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(spec2gg_batches_per_call(c.maxlev, c.words), c.want) << c.maxlev;
}

}  // namespace
}  // namespace kry
