// The grid spectral fields are transformed onto: the default, quadratic and
// given-rows choices.
#include "transforms/spectral_grid.hpp"

#include <gtest/gtest.h>

#include "transforms/fft.hpp"
#include "transforms/truncation.hpp"

namespace kry {
namespace {

using Kind = SpectralGridChoice::Kind;

Truncation triangular(int t) { return {t + 1, t + 1, ktr_triangular}; }

TEST(SpectralGrid, FftLengthsAsTheTransformTakesThem) {
    for (int n : {2, 32, 64, 96, 128, 192, 256, 320, 90})
        EXPECT_TRUE(fft_length_supported(n)) << n;
    // The default grids of T21, T42, T85 and T106; a lone 7; nothing.
    for (int n : {44, 86, 172, 214, 42, 1, 0, -4})
        EXPECT_FALSE(fft_length_supported(n)) << n;
    // Nine factors are the most the passes take: 2^19 = 8 4^8, 2^21 = 8 4^9.
    EXPECT_TRUE(fft_length_supported(1 << 19));
    EXPECT_FALSE(fft_length_supported(1 << 21));
    EXPECT_FALSE(make_fft_tables(1 << 21).ok());
}

TEST(SpectralGrid, HighestDegreeOfEachTruncationType) {
    EXPECT_EQ(highest_degree(triangular(42)), 42);
    EXPECT_EQ(highest_degree({16, 16, ktr_rhomboidal}), 30);  // R15: n up to m + lr - 1
    EXPECT_EQ(highest_degree({1, 1, ktr_triangular}), 0);
}

TEST(SpectralGrid, QuadraticRowsOfCommonTruncations) {
    struct Case {
        int t, rows;
    } cases[] = {
        {21, 32}, {42, 64}, {85, 128}, {106, 160},
        {31, 48},  // (3*31+1)/2 = 47, rounded up to even: 96 longitudes
        {63, 96},  // 95 rounded up to even
        {10, 16},  // 15.5 rounded up
        {11, 18},  // 17, rounded up to even
        {0, 2},    // one row would do; rows come in pairs
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quadratic_rows(triangular(c.t)), c.rows) << "T" << c.t;
        const SpectralGrid g = spectral_grid(triangular(c.t), {Kind::quadratic, 0});
        EXPECT_EQ(g.ilat, c.rows);
        EXPECT_EQ(g.ilg, 2 * c.rows);
    }
    // Skipping lengths the FFT cannot factor: T67 asks for 101 rows, 102
    // (204 = 4 3 17) and 104 (208 = 16 13) fail, 106 (212 = 4 53) fails, 108 takes 216.
    EXPECT_EQ(quadratic_rows(triangular(67)), 108);
    // R15 holds degrees up to 30: 46 rows (92 = 4 23 fails), 48.
    EXPECT_EQ(quadratic_rows({16, 16, ktr_rhomboidal}), 48);
}

TEST(SpectralGrid, DefaultAndGivenRows) {
    EXPECT_EQ(spectral_grid(triangular(42), {}).ilat, 43);
    EXPECT_EQ(spectral_grid(triangular(42), {}).ilg, 86);
    const SpectralGrid g = spectral_grid(triangular(42), {Kind::rows, 48});
    EXPECT_EQ(g.ilat, 48);
    EXPECT_EQ(g.ilg, 96);
}

TEST(SpectralGrid, HintNamesTheOptionAndTheLength) {
    const std::string h = spectral_grid_hint(86);
    EXPECT_EQ(h.find('\n'), std::string::npos);
    EXPECT_NE(h.find("86 longitudes"), std::string::npos) << h;
    EXPECT_NE(h.find("-spec_grid=quadratic"), std::string::npos) << h;
    EXPECT_NE(h.find("-spec_grid=N"), std::string::npos) << h;
}

}  // namespace
}  // namespace kry
