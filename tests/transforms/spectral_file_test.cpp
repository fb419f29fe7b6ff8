// File-level spectral-to-grid conversion: records in, grid records out.
#include "transforms/spectral_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/termination.hpp"
#include "spectral_files.hpp"
#include "spectral_reference.hpp"
#include "test_support.hpp"
#include "transforms/fourier_synthesis.hpp"
#include "transforms/gaussian.hpp"
#include "transforms/spectral_grid.hpp"
#include "transforms/synthesis_plan.hpp"
#include "transforms/truncation.hpp"

namespace kry {
namespace {

using test::Field;
using test::lines_of;
using test::run_with;
using test::spec_label;

class Spec2gg : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path ss = dir / "KRY2NC_0001";
    std::filesystem::path gg = dir / "KRY2NC_0001_gg";

    test::RunResult convert(int ilg, int ilat, int kuv = 0, int npkgg = 1, int batches_per_call = 0) {
        return run_with([&](RunContext& ctx) {
            RecordReader in(ss.string());
            RecordWriter out(gg.string());
            converted = convert_spectral_file(ctx, in, out, ilg, ilat, kuv, npkgg, batches_per_call);
        });
    }
    int converted = -1;
};

// Random fields of one truncation at `nstep` steps and `nlev` levels.
std::vector<Field> random_records(std::string_view name, const SpecLayout& lay, int nstep, int nlev,
                                  unsigned seed) {
    std::vector<Field> f;
    for (int s = 0; s < nstep; ++s)
        for (int l = 0; l < nlev; ++l) {
            auto v = test::random_fields(2 * lay.la, 1, seed + static_cast<unsigned>(s * nlev + l));
            f.push_back({spec_label(name, 48 * (s + 1), 100 * (l + 1), lay.la, lay.lrlmt), v});
        }
    return f;
}

// Sines of latitude of the grid rows, south to north: the Gaussian roots, for
// an odd count those of the next even grid with the equator in the middle.
std::vector<double> row_sines(int ilat) {
    const int even = ilat + ilat % 2;
    const GaussianRows g = gaussian_rows(even / 2);
    std::vector<double> s(static_cast<std::size_t>(ilat), 0.0);
    for (int k = 0; k < ilat / 2; ++k) {
        s[k] = g.sin[k];
        s[ilat - 1 - k] = g.sin[even - 1 - k];
    }
    return s;
}

// Largest difference between grid record `g` and the direct series of the
// spectral values `sc`, relative to the largest coefficient.
double series_error(const SpecLayout& lay, const std::vector<double>& sc, const Field& g) {
    const int ilg1 = g.label[L_ILG], ilat = g.label[L_ILAT];
    const std::vector<double> mu = row_sines(ilat);
    double worst = 0.0;
    for (int j = 0; j < ilat; ++j) {
        const auto f = test::coefficient_factors(lay, mu[j]);
        for (int i = 0; i < ilg1; ++i) {
            const double want = test::series_at(lay, sc.data(), i, ilg1 - 1, f);
            worst = std::max(worst, std::fabs(g.values[static_cast<std::size_t>(j) * ilg1 + i] - want));
        }
    }
    return worst / test::max_abs(sc);
}

TEST_F(Spec2gg, EveryLevelAndStepMatchesTheSeries) {
    // T15 on 31 x 15 points: an odd row count puts the equator in the middle.
    // A grid record between the spectral ones is passed over.
    const SpecLayout lay = spectral_layout(15152).value();
    std::vector<Field> in = random_records("   T", lay, 2, 3, 7);
    in.insert(in.begin() + 2, Field{Label{kind_grid, 48, char_code("  ST"), 1, 2, 2, 0, 1}, {1, 2, 3, 4}});
    test::write_fields(ss, in);
    in.erase(in.begin() + 2);

    auto r = convert(30, 15);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.ending, Ending::normal);
    EXPECT_EQ(converted, 6);
    const auto out = test::read_fields(gg);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
        const Label want{kind_grid, in[k].label[L_STEP], char_code("   T"), in[k].label[L_LEVEL], 31, 15, 0, 1};
        EXPECT_EQ(out[k].label, want) << k;
        EXPECT_LT(series_error(lay, in[k].values, out[k]), 1e-12) << k;
        for (int j = 0; j < 15; ++j) EXPECT_EQ(out[k].values[j * 31 + 30], out[k].values[j * 31]);
    }
}

TEST_F(Spec2gg, OldStyleLabelsAreRhomboidalBySize) {
    // Word 7 below 100: lr = ILG, lm = ILAT, rhomboidal; the record holds
    // lr * lm coefficients.
    const SpecLayout lay = spectral_layout(encode_truncation(8, 6, ktr_rhomboidal)).value();
    auto v = test::random_fields(2 * lay.la, 1, 3);
    test::write_fields(ss, {{Label{kind_spec, 6, char_code("LNSP"), 1, 8, 6, 0, 1}, v},
                            {Label{kind_spec, 12, char_code("LNSP"), 1, 8, 6, 5, 1}, v}});
    auto r = convert(16, 8);
    EXPECT_EQ(r.out, "");
    const auto out = test::read_fields(gg);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_LT(series_error(lay, v, out[0]), 1e-12);
    EXPECT_EQ(out[1].values, out[0].values);
}

TEST_F(Spec2gg, WindImagesBecomeWindsAndPackingIsApplied) {
    // Images of the (1,0) and (1,1) modes, times a / cos(lat).
    const SpecLayout lay = spectral_layout(10102).value();
    std::vector<double> v(2 * static_cast<std::size_t>(lay.la), 0.0);
    v[2 * 1] = 1.0;               // (n 1, m 0): Pbar = sqrt(1.5) sin(lat)
    v[2 * lay.first[1]] = 1.0;    // (n 1, m 1): 2 Pbar cos(lon), Pbar = sqrt(0.75) cos(lat)
    test::write_fields(ss, {{spec_label("   U", 0, 1, lay.la, 10102), v}});
    auto r = convert(20, 10, 1, 0);
    EXPECT_EQ(r.out, "");
    auto out = test::read_fields(gg);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].label[L_PACK], 1);
    const auto mu = row_sines(10);
    for (int j = 0; j < 10; ++j) {
        const double phi = std::asin(mu[j]);
        for (int i = 0; i < 21; ++i) {
            const double lon = 2.0 * std::numbers::pi * i / 20.0;
            const double want = earth_radius * (std::sqrt(1.5) * std::tan(phi) + 2.0 * std::sqrt(0.75) * std::cos(lon));
            EXPECT_NEAR(out[0].values[j * 21 + i], want, 1e-9 * earth_radius) << j << " " << i;
        }
    }

    // Density 2 output reads back as the packed values of the same field.
    auto p = convert(20, 10, 1, 2);
    EXPECT_EQ(p.out, "");
    auto packed = test::read_fields(gg);
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0].label[L_PACK], 2);
    for (std::size_t k = 0; k < packed[0].values.size(); ++k)
        EXPECT_NEAR(packed[0].values[k], out[0].values[k], 1e-3 * earth_radius);
}

TEST_F(Spec2gg, RecordsThatDifferFromTheFirstEndTheRunByBatchPosition) {
    // T15 on 31 x 15: batches of 100 levels. The bad record's position in
    // its batch gives the code; complete batches before it are written,
    // whatever the number of batches transformed per call. Every such end is
    // a failure, also when the code is below -100 (positions above 90).
    const SpecLayout lay = spectral_layout(15152).value();
    const SpecLayout other = spectral_layout(14142).value();
    struct Case {
        int bad;      // index of the differing record
        bool count;   // differs in coefficient count (else only in its code)
        int batches;  // batches per call
        int code;
        std::size_t written;
    } cases[] = {
        {1, true, 1, -12, 0},    {150, true, 1, -61, 100}, {150, false, 3, -61, 100},
        {250, true, 3, -61, 200}, {89, true, 1, -100, 0},  {90, true, 1, -101, 0},
        {191, false, 1, -102, 100}, {99, false, 2, -110, 0},
    };
    for (const Case& c : cases) {
        std::vector<Field> in;
        for (int k = 0; k < 260; ++k) {
            const bool bad = k == c.bad;
            const SpecLayout& l = bad && c.count ? other : lay;
            in.push_back({spec_label("   T", k, 1, l.la, bad && !c.count ? 15150 : lay.lrlmt),
                          std::vector<double>(2 * static_cast<std::size_t>(l.la), 0.5)});
        }
        test::write_fields(ss, in);
        auto r = convert(30, 15, 0, 1, c.batches);
        EXPECT_EQ(r.ending, Ending::terminated) << c.bad;
        EXPECT_EQ(r.status, status_abort) << c.bad;
        EXPECT_EQ(r.out, termination_banner("spec2gg", c.code) + "\n 0Closing data I/O units\n") << c.bad;
        EXPECT_EQ(test::read_fields(gg).size(), c.written) << c.bad;
    }
}

TEST_F(Spec2gg, BadFilesAndGridsEndTheRunWithTheirMessages) {
    struct Case {
        std::vector<Field> in;
        int ilg, ilat;
        std::vector<std::string> head;  // first lines of the output
    };
    const std::vector<double> t2(2 * 3, 1.0);  // T2: 3 coefficients
    const std::vector<Case> cases = {
        // No spectral record.
        {{{Label{kind_grid, 0, char_code("  ST"), 1, 2, 1, 0, 1}, {1.0, 2.0}}},
         4,
         2,
         {" spec2gg:      0 records converted", termination_banner("spec2gg", -2)}},
        // Truncation type 1.
        {{{spec_label("   T", 0, 1, 3, 2021), t2}},
         4,
         2,
         {" dimgt: truncation type 1 of code 2021 is not supported (0 rhomboidal, 2 triangular).",
          termination_banner("DIMGT", -2)}},
        // T3 needs rows of 6 words; 2 longitudes give 4.
        {{{spec_label("   T", 0, 1, 6, 3032), std::vector<double>(12, 1.0)}},
         2,
         1,
         {" synthesis_plan: grid of 2 longitudes by 1 latitudes cannot hold truncation 3032",
          termination_banner("SYNTHESIS_PLAN", -1)}},
        // 22 longitudes: a factor the FFT lacks.
        {{{spec_label("   T", 0, 1, 3, 2022), t2}}, 22, 11, {"1N =  22 - CONTAINS ILLEGAL FACTORS", termination_banner("FTSETUP", -1)}},
        // A grid no record can hold.
        {{{spec_label("   T", 0, 1, 3, 2022), t2}},
         4000,
         2000,
         {" spec2gg: a grid of 4001 by 2000 points exceeds the largest record of 2075040 values",
          termination_banner("spec2gg", -3)}},
        // An old-style label whose sizes no code can hold.
        {{{Label{kind_spec, 0, char_code("   T"), 1, 3, 1000, 7, 1}, std::vector<double>(6000, 0.0)}},
         4,
         2,
         {" spec2gg: old-style spectral label (truncation code below 100) with sizes 3 by 1000 that no "
          "truncation code can hold:",
          " SPEC         0     T         1       3    1000       7       1", termination_banner("spec2gg", -4)}},
    };
    for (const Case& c : cases) {
        test::write_fields(ss, c.in);
        auto r = convert(c.ilg, c.ilat);
        EXPECT_EQ(r.status, status_abort);
        const auto l = lines_of(r.out);
        ASSERT_GE(l.size(), c.head.size()) << r.out;
        for (std::size_t k = 0; k < c.head.size(); ++k) EXPECT_EQ(l[k], c.head[k]);
        // Only a length the FFT cannot factor tells the user of another grid.
        const bool illegal = c.head.front().starts_with("1N =");
        EXPECT_EQ(r.hint, illegal ? spectral_grid_hint(c.ilg) : "") << r.out;
    }
}

}  // namespace
}  // namespace kry
