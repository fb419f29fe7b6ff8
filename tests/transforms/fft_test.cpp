/*
 * Checks the fast Fourier transform from its tables to its single passes. make_fft_tables splits a
 * length into factors and computes the cosines and sines that real_fft_synthesis then uses, pass
 * by pass, on many sequences at once. The results are compared with direct_synthesis, which adds
 * up the defining sum term by term. Unusable lengths, tables and directions must come back as
 * error values.
 */
#include "transforms/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace kry {
namespace {

TEST(Ftsetup, FactorListsInPassOrder) {
    struct Case {
        int n;
        // The factors multiply to n and rise from pass to pass. An 8 appears at most once and only
        // at the end: 64 is 2 * 4 * 8, not 8 * 8, and 36, which 8 does not divide, becomes 6 * 6.
        std::vector<int> ifax;
    } cases[] = {
        {96, {2, 6, 8}},  {64, {2, 4, 8}}, {128, {4, 4, 8}}, {192, {4, 6, 8}},
        {288, {6, 6, 8}}, {8, {8}},        {15, {3, 5}},     {2, {2}},
        {36, {6, 6}},     {250, {2, 5, 5, 5}},
    };
    for (const auto& c : cases) {
        const auto r = make_fft_tables(c.n);
        ASSERT_TRUE(r.ok()) << c.n;
        const FftTables& t = r.value();
        EXPECT_EQ(t.ifax, c.ifax) << c.n;
        ASSERT_EQ(t.trigs.size(), static_cast<std::size_t>(c.n));
        // Cosine and sine of one angle lie side by side, so the table of n values serves the
        // angles of the first half circle. For n = 8 and k = 1, entries 2 and 3 belong to 45
        // degrees.
        for (int k = 0; k < c.n / 2; ++k) {
            EXPECT_NEAR(t.trigs[2 * k], std::cos(2 * std::numbers::pi * k / c.n), 1e-15);
            EXPECT_NEAR(t.trigs[2 * k + 1], std::sin(2 * std::numbers::pi * k / c.n), 1e-15);
        }
    }
}

TEST(Ftsetup, RefusesLengthsWithoutPasses) {
    struct Case {
        int n;
        SpectralFault fault;
    } cases[] = {
        {44, SpectralFault::illegal_fft_length},   // factor 11
        {1, SpectralFault::illegal_fft_length},
        {0, SpectralFault::illegal_fft_length},
        {14000, SpectralFault::illegal_fft_length},  // factor 7
        {1 << 21, SpectralFault::too_many_fft_factors},  // 8 and nine 4s: ten factors
    };
    for (const auto& c : cases) {
        const auto r = make_fft_tables(c.n);
        ASSERT_FALSE(r.ok()) << c.n;
        // The error also carries the refused length.
        EXPECT_EQ(r.error(), (SpectralError{c.fault, {c.n}})) << c.n;
    }
}

TEST(SplitGroups, FirstChunkTakesTheRemainder) {
    // 300 = 44 + 256: the short chunk comes first and the others are full. An exact multiple has
    // no short chunk, and a total below the limit forms a single one.
    EXPECT_EQ(split_groups(300, 256), (std::vector<int>{44, 256}));
    EXPECT_EQ(split_groups(256, 256), (std::vector<int>{256}));
    EXPECT_EQ(split_groups(44, 64), (std::vector<int>{44}));
    EXPECT_EQ(split_groups(256, 64), (std::vector<int>{64, 64, 64, 64}));
    EXPECT_EQ(split_groups(130, 64), (std::vector<int>{2, 64, 64}));
    EXPECT_TRUE(split_groups(0, 64).empty());
}

// x(j) = a0 + 2 sum (am cos - bm sin)(2 pi j m / n) + a(n/2) cos(pi j).
std::vector<double> direct_synthesis(const double* c, std::ptrdiff_t inc, int n) {
    std::vector<long double> cs(static_cast<std::size_t>(n)), sn(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const long double ang = 2.0L * std::numbers::pi_v<long double> * k / n;
        cs[k] = std::cos(ang);
        sn[k] = std::sin(ang);
    }
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        long double s = c[0];
        for (int m = 1; 2 * m < n; ++m) {
            // Cosine and sine repeat after n table steps, so the product is reduced to an index:
            // for n = 8, j = 3 and m = 3, 9 becomes 1.
            const int k = static_cast<int>((static_cast<long>(j) * m) % n);
            s += 2.0L * (c[2 * m * inc] * cs[k] - c[(2 * m + 1) * inc] * sn[k]);
        }
        // For even n the coefficient m = n/2 counts once, not twice, and its sign alternates from
        // point to point. The loop above stops before it; odd lengths have no such term.
        if (n % 2 == 0) s += c[n * inc] * (j % 2 == 0 ? 1.0L : -1.0L);
        x[j] = static_cast<double>(s);
    }
    return x;
}

// Every radix in first, middle and last passes, odd and even lengths,
// sequences side by side or interleaved, and more than one block of 64.
TEST(Vfft, InverseRealTransformMatchesDirectSum) {
    const int lengths[] = {2,  3,  4,  5,  6,  8,  10, 12, 15,  16,  18,  20,  24,  27,
                           30, 32, 36, 40, 45, 48, 50, 60, 64,  72,  75,  90,  96,  100,
                           120, 128, 144, 160, 180, 192, 200, 216, 240, 256, 360, 384, 400};
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : lengths) {
        for (bool interleaved : {false, true}) {
            for (int lot : {1, 3, n <= 100 ? 70 : 2}) {
                // Each sequence needs n + 2 places: for n = 8, the five coefficients m = 0 to 4
                // take 10 doubles.
                const std::ptrdiff_t len = n + 2;
                // inc is the distance between neighbours in one sequence, jump that between the
                // starts of two sequences. With lot = 3 interleaved, element j of sequence s lies
                // at s + 3 * j.
                const std::ptrdiff_t inc = interleaved ? lot : 1;
                const std::ptrdiff_t jump = interleaved ? 1 : len;
                std::vector<double> a(static_cast<std::size_t>(len * lot));
                // The imaginary parts of m = 0 and, for even n, m = n/2 are filled with random
                // numbers too. The direct sum ignores them, so the transform has to do the same.
                for (double& v : a) v = u(gen);
                // The transform overwrites its input, so the coefficients are saved for the direct
                // sum.
                const std::vector<double> orig = a;
                std::vector<double> work;
                ASSERT_EQ(real_fft_synthesis(a, work, make_fft_tables(n).value(), inc, jump, lot, +1), std::nullopt);
                for (int s = 0; s < lot; ++s) {
                    const auto want = direct_synthesis(orig.data() + s * jump, inc, n);
                    for (int j = 0; j < n; ++j)
                        ASSERT_NEAR(a[s * jump + j * inc], want[j], 1e-12 * n)
                            << "n=" << n << " lot=" << lot << " seq " << s << " j " << j;
                    // The n results leave the last two places of each sequence over, and these
                    // must be set to zero.
                    EXPECT_EQ(a[s * jump + n * inc], 0.0);
                    EXPECT_EQ(a[s * jump + (n + 1) * inc], 0.0);
                }
            }
        }
    }
}

TEST(Vfft, RefusesTablesWithoutPassesAndTheAnalysisDirection) {
    struct Case {
        std::vector<int> ifax;
        int n;
        int isign;
        SpectralError error;
        bool touched;  // the data went through the halving before the refusal
    } cases[] = {
        {{7}, 7, 1, {SpectralFault::unsupported_factor, {7}}, true},
        {{8, 2}, 16, 1, {SpectralFault::radix8_not_last, {8}}, true},
        {{4, 4}, 16, -1, {SpectralFault::analysis_direction, {-1}}, false},
    };
    for (const auto& c : cases) {
        // The tables are filled in by hand, because make_fft_tables refuses a factor 7 and puts an
        // 8 only last.
        FftTables t;
        t.n = c.n;
        t.ifax = c.ifax;
        t.trigs.assign(static_cast<std::size_t>(c.n), 0.0);
        std::vector<double> a(static_cast<std::size_t>(c.n + 2), 1.0), work;
        EXPECT_EQ(real_fft_synthesis(a, work, t, 1, c.n + 2, 1, c.isign), c.error) << c.n;
        // All data start at 1.0, so 0.5 in the second place shows that the halving took place. A
        // wrong direction is refused before that, while a bad factor leaves the data changed.
        EXPECT_EQ(a[1] == 0.5, c.touched) << c.n;
    }
}

TEST(Rpassf, RefusesMoreThan64Sequences) {
    std::vector<double> trigs(4, 0.0), a(6 * 65), c(6 * 65);
    // The two calls differ only in the number of sequences, 65 against 1, so the result 1 comes
    // from exceeding the limit; 0 means success.
    EXPECT_EQ(fft_pass(a.data(), c.data(), trigs, 1, 1, 6, 6, 65, 4, 4, 1), 1);
    EXPECT_EQ(fft_pass(a.data(), c.data(), trigs, 1, 1, 6, 6, 1, 4, 4, 1), 0);
}

}  // namespace
}  // namespace kry
