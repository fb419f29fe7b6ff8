/*
 * Checks how integer level codes turn into values and how eta levels turn into hybrid coefficients
 * a and b, where the pressure of a level is a + b * ps. The expected coefficients are worked out
 * again from the power that belongs to each coordinate.
 */
#include "transforms/level_codes.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "recio/four_char_code.hpp"

namespace kry {
namespace {

TEST(Lvdcode, CodesToValues) {
    // A code from 0 up is the value itself. For a negative code the last three digits are
    // multiplied by 10 to the power -(thousands + 2): -1234 gives 234 * 10^-3 = 0.234 and -500
    // gives 500 * 10^-2 = 5.
    struct Case {
        int32_t code;
        double value;
    } cases[] = {
        {500, 500.0},   {0, 0.0},       {1000, 1000.0}, {-1234, 0.234}, {-500, 5.0},
        {-2050, 0.005}, {-1000, 0.0},   {-999, 9.99},   {-3001, 1e-5},  {-12345, 345e-14},
    };
    std::vector<int32_t> codes;
    for (const auto& c : cases) {
        EXPECT_EQ(level_value(c.code), c.value) << c.code;  // the decimal value, exactly
        codes.push_back(c.code);
    }
    std::vector<double> vc(codes.size());
    level_value(vc, codes, static_cast<int>(codes.size()));
    for (std::size_t k = 0; k < codes.size(); ++k) EXPECT_EQ(vc[k], cases[k].value);
    EXPECT_EQ(level_value(INT32_MIN), 0.0);  // exponent far beyond the range
}

TEST(Coordab, HybridCoefficientsPerCoordinate) {
    const double p0 = 101320.0, ptoit = 50.0, eps = ptoit / p0;
    const std::vector<double> eta = {eps, 0.3, 0.85, 1.0};
    struct Case {
        const char* code;
        double power;  // 0: sigma
    } cases[] = {{" SIG", 0.0}, {"ET10", 1.0}, {" ETA", 2.0}, {"ET15", 1.5}, {"ET16", 1.6}};
    for (const auto& c : cases) {
        std::vector<double> a(4), b(4);
        ASSERT_EQ(hybrid_coefficients(a, b, 4, eta, char_code(c.code), ptoit), std::nullopt) << c.code;
        for (int k = 0; k < 4; ++k) {
            const double want_b = c.power == 0.0 ? eta[k] : std::pow((eta[k] - eps) / (1 - eps), c.power);
            // At ps = p0 the two parts add up to eta * p0 whatever the power, as b * p0 cancels.
            const double want_a = c.power == 0.0 ? 0.0 : (eta[k] - want_b) * p0;
            EXPECT_NEAR(b[k], want_b, 1e-15) << c.code << k;
            EXPECT_NEAR(a[k], want_a, 1e-9) << c.code << k;
        }
        if (c.power != 0.0) {
            // The lid has pressure ptoit and no surface part; eta 1 is the surface.
            EXPECT_NEAR(a[0], ptoit, 1e-9);
            EXPECT_NEAR(b[0], 0.0, 1e-15);
            EXPECT_NEAR(a[3], 0.0, 1e-9);
            EXPECT_NEAR(b[3], 1.0, 1e-15);
        }
    }
}

TEST(Coordab, UnknownCoordinateIsRefusedWithTheCoefficientsUntouched) {
    // Blanks count by position: SIG is known with the blank in front and refused with it behind.
    for (const char* code : {"ET20", "SIG ", "    "}) {
        std::vector<double> a = {7.0}, b = {8.0}, eta = {0.5};
        EXPECT_EQ(hybrid_coefficients(a, b, 1, eta, char_code(code), 50.0), LevelFault::unknown_coordinate) << code;
        EXPECT_EQ(a[0], 7.0);
        EXPECT_EQ(b[0], 8.0);
    }
}

}  // namespace
}  // namespace kry
