// The set-up numbers of the interpolation to pressure levels.
#include "transforms/pressure_levels.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "recio/four_char_code.hpp"
#include "transforms/level_codes.hpp"

namespace kry {
namespace {

// Checks how integer level codes become the numbers interpolation needs: logarithms of the target
// pressures, and the a and b coefficients of the model levels. Both functions return a result that
// holds either values or a LevelFault, so each test checks ok() before reading one side. Expected
// doubles are compared exactly, so they are built with the same arithmetic as the results.
TEST(TargetLogPressures, LogarithmsOfRisingPressures) {
    const std::vector<int32_t> levp = {-1500, 10, 500, 1000};  // 0.5, 10, 500, 1000 hPa
    const auto r = target_log_pressures(levp);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), (std::vector<double>{std::log(0.5), std::log(10.0), std::log(500.0), std::log(1000.0)}));
    EXPECT_EQ(target_log_pressures(std::vector<int32_t>{}).value(), std::vector<double>{});
}

TEST(TargetLogPressures, RefusesTooManyAndNotRisingTargets) {
    // The codes run 1 to 101, strictly rising, so only their count can be at fault.
    std::vector<int32_t> many(101);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<int32_t>(i + 1);
    struct Case {
        std::vector<int32_t> levp;
        LevelFault fault;
    } cases[] = {
        {many, LevelFault::too_many_targets},
        {{1000, 500}, LevelFault::targets_not_increasing},
        {{500, 500}, LevelFault::targets_not_increasing},
        {{-1500, -1500}, LevelFault::targets_not_increasing},
        {{1, 5, 4}, LevelFault::targets_not_increasing},
    };
    for (const Case& c : cases) {
        const auto r = target_log_pressures(c.levp);
        ASSERT_FALSE(r.ok()) << c.levp.size();
        EXPECT_EQ(r.error(), c.fault) << c.levp.size();
    }
    many.pop_back();
    EXPECT_TRUE(target_log_pressures(many).ok());  // a hundred is allowed
}

TEST(ModelLevelCoefficients, AsCoordabGivesThemForEtaInThousandths) {
    const std::vector<int32_t> lev = {-1500, 300, 850, 1000};  // codes of eta 0.0005 .. 1
    // Multiplying by 0.001 rather than dividing by 1000 matters, since the two can round
    // differently and a and b are compared bit for bit.
    const std::vector<double> eta = {level_value(-1500) * 0.001, 300 * 0.001, 850 * 0.001, 1000 * 0.001};
    for (const char* code : {" SIG", "ET10", " ETA", "ET15", "ET16"}) {
        std::vector<double> a(4), b(4);
        // An empty optional means success here; a and b then hold the reference for this
        // coordinate.
        ASSERT_EQ(hybrid_coefficients(a, b, 4, eta, char_code(code), 50.0), std::nullopt);
        const auto r = model_level_coefficients(lev, char_code(code), 50.0);
        ASSERT_TRUE(r.ok()) << code;
        EXPECT_EQ(r.value().a, a) << code;
        EXPECT_EQ(r.value().b, b) << code;
    }
}

TEST(ModelLevelCoefficients, BlankCoordinateIsSigmaAndTheLidIsKeptPositive) {
    const std::vector<int32_t> lev = {500, 1000};
    // Both -1 and four spaces count as blank. Sigma gives a = 0 and b = eta, so code 500 yields b
    // = 0.5, and the negative lid leaves no trace.
    for (int32_t blank : {-1, char_code("    ")}) {
        const auto r = model_level_coefficients(lev, blank, -5.0);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value().a, (std::vector<double>{0.0, 0.0}));
        EXPECT_EQ(r.value().b, (std::vector<double>{0.5, 1.0}));
    }
    // A hybrid coordinate with a lid at or below zero takes it as 1e-10 Pa.
    std::vector<double> a(2), b(2);
    ASSERT_EQ(hybrid_coefficients(a, b, 2, std::vector<double>{0.5, 1.0}, char_code("ET15"), 1.0e-10), std::nullopt);
    const auto r = model_level_coefficients(lev, char_code("ET15"), 0.0);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().a, a);
    EXPECT_EQ(r.value().b, b);

    const auto unknown = model_level_coefficients(lev, char_code("ET20"), 50.0);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), LevelFault::unknown_coordinate);
}

}  // namespace
}  // namespace kry
