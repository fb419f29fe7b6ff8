#include "transforms/level_interp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kry {
namespace {

TEST(Nivcal, SigmaOfEveryLevelAtEveryPoint) {
    const std::vector<double> a = {1000.0, 500.0, 0.0}, b = {0.1, 0.5, 1.0}, ps = {100000.0, 50000.0};
    std::vector<double> sj(6);
    sigma_of_levels(sj, a, b, ps, 3, 2);
    EXPECT_DOUBLE_EQ(sj[0], 0.11);
    EXPECT_DOUBLE_EQ(sj[1], 0.505);
    EXPECT_DOUBLE_EQ(sj[2], 1.0);
    EXPECT_DOUBLE_EQ(sj[3], 0.12);
    EXPECT_DOUBLE_EQ(sj[4], 0.51);
}

// Hybrid levels from top to bottom, and columns of values per point.
struct Column {
    std::vector<double> a = {2000.0, 3000.0, 2500.0, 1200.0, 0.0};
    std::vector<double> b = {0.0, 0.15, 0.45, 0.8, 0.995};
    int nsl = 5;
    double level_pressure(int k, double ps) const { return a[k] + b[k] * ps; }  // Pa
};

// Independent interpolation: the bracketing pair by a full scan of the
// model pressures, linear in ln p, constant beyond the ends.
double reference(const Column& c, const std::vector<double>& f, double ps, double target) {
    std::vector<double> lp(c.nsl);
    for (int k = 0; k < c.nsl; ++k) lp[k] = std::log(c.level_pressure(k, ps));
    const double x = std::log(target);
    if (x <= lp[0]) return f[0];
    if (x >= lp[c.nsl - 1]) return f[c.nsl - 1];
    for (int k = 0; k + 1 < c.nsl; ++k)
        if (x >= lp[k] && x <= lp[k + 1])
            return f[k] + (f[k + 1] - f[k]) * (x - lp[k]) / (lp[k + 1] - lp[k]);
    return NAN;
}

TEST(Eapl, LinearInLogPressureBetweenModelLevels) {
    const Column c;
    const std::vector<double> ps_hpa = {1013.0, 700.0, 540.0};  // sea level, plateau, mountain
    const int la = 3, npl = 9;
    const std::vector<double> targets_hpa = {5, 10, 50, 100, 250, 500, 850, 925, 1000};
    std::vector<double> prlog(npl), pslog(la);
    for (int n = 0; n < npl; ++n) prlog[n] = std::log(targets_hpa[n]);
    for (int i = 0; i < la; ++i) pslog[i] = std::log(ps_hpa[i]);
    std::vector<double> f(static_cast<std::size_t>(la) * npl);
    std::vector<std::vector<double>> cols(la, std::vector<double>(c.nsl));
    for (int i = 0; i < la; ++i)
        for (int k = 0; k < c.nsl; ++k) f[k * la + i] = cols[i][k] = 200.0 + 17.0 * k + 3.0 * i * k * k;
    interpolate_columns(f, la, prlog, npl, c.nsl, pslog, 0.0, 0.0, c.a, c.b);
    for (int i = 0; i < la; ++i) {
        const double ps = 100.0 * std::exp(pslog[i]);
        for (int n = 0; n < npl; ++n)
            EXPECT_NEAR(f[n * la + i], reference(c, cols[i], ps, 100.0 * targets_hpa[n]), 1e-9)
                << i << " " << targets_hpa[n];
        EXPECT_DOUBLE_EQ(f[i], cols[i][0]);                // above the top: top value
        // 1000 hPa is below the lowest level on the plateau and the mountain.
        if (i > 0) {
            EXPECT_DOUBLE_EQ(f[(npl - 1) * la + i], cols[i][c.nsl - 1]);
        }
    }
}

TEST(Eapl, EveryPointOfALargeFieldGetsItsOwnColumn) {
    // More points than one block of the kernel, with a partial last block.
    const Column c;
    const int la = 600, npl = 4;
    const std::vector<double> targets_hpa = {30, 300, 700, 1000};
    std::vector<double> prlog(npl), pslog(la), f(static_cast<std::size_t>(la) * c.nsl);
    for (int n = 0; n < npl; ++n) prlog[n] = std::log(targets_hpa[n]);
    auto value = [](int k, int i) { return 100.0 + 10.0 * k + 0.01 * i * (k + 1); };
    for (int i = 0; i < la; ++i) {
        pslog[i] = std::log(600.0 + 0.7 * i);
        for (int k = 0; k < c.nsl; ++k) f[static_cast<std::size_t>(k) * la + i] = value(k, i);
    }
    interpolate_columns(f, la, prlog, npl, c.nsl, pslog, 0.0, 0.0, c.a, c.b);
    for (int i = 0; i < la; ++i) {
        std::vector<double> col(c.nsl);
        for (int k = 0; k < c.nsl; ++k) col[k] = value(k, i);
        const double ps = 100.0 * std::exp(pslog[i]);
        for (int n = 0; n < npl; ++n)
            ASSERT_NEAR(f[static_cast<std::size_t>(n) * la + i], reference(c, col, ps, 100.0 * targets_hpa[n]), 1e-9)
                << i << " " << targets_hpa[n];
    }
}

TEST(Eapl, TargetAtAModelLevelGivesThatLevelsValue) {
    const Column c;
    const double ps_hpa = 980.0;
    std::vector<double> prlog, pslog = {std::log(ps_hpa)};
    for (int k = 0; k < c.nsl; ++k) prlog.push_back(std::log(c.level_pressure(k, 100.0 * ps_hpa) / 100.0));
    std::vector<double> col = {1.0, 4.0, -2.0, 8.0, 3.0}, f = col;
    interpolate_columns(f, 1, prlog, c.nsl, c.nsl, pslog, 0.0, 0.0, c.a, c.b);
    for (int k = 0; k < c.nsl; ++k) EXPECT_NEAR(f[k], col[k], 1e-12) << k;
}

TEST(Eapl, SearchGoesOnFromThePreviousTargetsLevel) {
    // Targets out of order: the second search starts from the level the
    // first found (near the ground) instead of restarting at the top, so the
    // high target is extrapolated along the lowest layer's slope.
    const Column c;
    const double ps_hpa = 1000.0;
    std::vector<double> col = {10.0, 20.0, 30.0, 40.0, 50.0}, f = col;
    std::vector<double> prlog = {std::log(900.0), std::log(100.0)}, pslog = {std::log(ps_hpa)};
    interpolate_columns(f, 1, prlog, 2, c.nsl, pslog, 0.0, 0.0, c.a, c.b);
    std::vector<double> s(c.nsl);
    for (int k = 0; k < c.nsl; ++k) s[k] = std::log(c.level_pressure(k, 100.0 * ps_hpa) / (100.0 * ps_hpa));
    const double x = std::log(100.0 / ps_hpa);
    const double slope = (col[4] - col[3]) / (s[4] - s[3]);
    EXPECT_NEAR(f[1], col[3] + (x - s[3]) * slope, 1e-9);
    EXPECT_GT(std::fabs(f[1] - col[0]), 1.0);  // not the top value a restarted search gives
}

TEST(Eapl, SlopesAboveAndBelowTheColumn) {
    const Column c;
    std::vector<double> f = {1.0, 2.0, 3.0, 4.0, 5.0};
    std::vector<double> prlog = {std::log(1.0), std::log(2000.0)}, pslog = {std::log(1000.0)};
    interpolate_columns(f, 1, prlog, 2, c.nsl, pslog, 2.0, -3.0, c.a, c.b);
    const double s0 = std::log(c.level_pressure(0, 1.0e5) / 1.0e5);
    const double s4 = std::log(c.level_pressure(4, 1.0e5) / 1.0e5);
    EXPECT_NEAR(f[0], 1.0 + (std::log(1.0 / 1000.0) - s0) * 2.0, 1e-12);
    EXPECT_NEAR(f[1], 5.0 + (std::log(2.0) - s4) * -3.0, 1e-12);
}

// Points are interpolated in blocks of gathered columns; every point must
// come out with the bits it has when interpolated alone, whatever the point
// count (whole blocks of 256, a partial last block; from 2048 points the
// workers of a pool, when given, take ranges of the field).
TEST(Eapl, LargeFieldsGiveEachPointTheBitsOfItsOwnColumn) {
    const Column c;
    WorkPool pool;
    pool.start(3);
    ColumnWork work;
    const std::vector<double> targets_hpa = {10, 50, 100, 250, 500, 850, 925, 1000};
    const int npl = static_cast<int>(targets_hpa.size());
    std::vector<double> prlog(targets_hpa.size());
    for (std::size_t n = 0; n < prlog.size(); ++n) prlog[n] = std::log(targets_hpa[n]);
    for (int la : {1, 2047, 2048, 2049, 8 * 256 + 37, 5000}) {
        SCOPED_TRACE(la);
        const auto n = static_cast<std::size_t>(la);
        const std::size_t levels = static_cast<std::size_t>(std::max(npl, c.nsl));
        std::vector<double> pslog(n), f(n * levels);
        for (std::size_t i = 0; i < n; ++i) {
            pslog[i] = std::log(520.0 + 0.1 * static_cast<double>(i % 5000));
            for (int k = 0; k < c.nsl; ++k)
                f[static_cast<std::size_t>(k) * n + i] = 200.0 + 17.0 * k + std::sin(0.01 * static_cast<double>(i) * k);
        }
        std::vector<double> alone(n * static_cast<std::size_t>(npl));
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<double> col(levels);
            for (int k = 0; k < c.nsl; ++k) col[static_cast<std::size_t>(k)] = f[static_cast<std::size_t>(k) * n + i];
            interpolate_columns(col, 1, prlog, npl, c.nsl, std::span<const double>(&pslog[i], 1), 0.0, 0.0, c.a, c.b);
            for (int t = 0; t < npl; ++t) alone[static_cast<std::size_t>(t) * n + i] = col[static_cast<std::size_t>(t)];
        }
        std::vector<double> f_side = f;
        interpolate_columns(f, la, prlog, npl, c.nsl, pslog, 0.0, 0.0, c.a, c.b);
        for (std::size_t m = 0; m < alone.size(); ++m) ASSERT_EQ(f[m], alone[m]) << m;
        // The same with the pool, its work space reused from size to size.
        interpolate_columns(f_side, la, prlog, npl, c.nsl, pslog, 0.0, 0.0, c.a, c.b, &pool, &work);
        for (std::size_t m = 0; m < alone.size(); ++m) ASSERT_EQ(f_side[m], alone[m]) << m;
    }
}

}  // namespace
}  // namespace kry
