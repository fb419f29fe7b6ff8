/*
 * Pins the exact text, blanks included, of three Fortran-style real formats, each called with a
 * value, a field width and a digit count.
 */
#include "core/fixed_width.hpp"

#include <gtest/gtest.h>

namespace kry {
namespace {

TEST(FixedWidth, GeneralRealLayout) {
    struct Case {
        double v;
        const char* want;
    } cases[] = {
        {0.0, "   0.000    "},      {1.0, "   1.000    "},     {-1.5, "  -1.500    "},
        {0.12345, "  0.1235    "},  {12.345, "   12.35    "},  {1000.0, "   1000.    "},
        {9999.4, "   9999.    "},   {9999.6, "  0.1000E+05"},  {12346.0, "  0.1235E+05"},
        {0.05, "  0.5000E-01"},     {-0.001, " -0.1000E-02"},  {1e100, "  0.1000+101"},
        {101325.0, "  0.1013E+06"}, {0.099996, "  0.1000    "},
    };
    for (const auto& c : cases) EXPECT_EQ(format_g(c.v, 12, 4), c.want) << c.v;
}

// One digit stands before the point. A three-digit exponent drops its letter, and a field too
// narrow for the number fills with asterisks.
TEST(FixedWidth, ExponentLayout) {
    EXPECT_EQ(format_es(1.5, 12, 3), "   1.500E+00");
    EXPECT_EQ(format_es(-1234.6, 12, 3, 'D'), "  -1.235D+03");
    EXPECT_EQ(format_es(0.0, 12, 3, 'D'), "   0.000D+00");
    EXPECT_EQ(format_es(2.5e-7, 12, 3), "   2.500E-07");
    EXPECT_EQ(format_es(1e38, 12, 3), "   1.000E+38");
    EXPECT_EQ(format_es(-1e-300, 12, 3), "  -1.000-300");
    EXPECT_EQ(format_es(1.0, 5, 3), "*****");
}

// The mantissa starts with 0., so rounding 0.99996 up must raise the exponent to +01.
TEST(FixedWidth, FortranExponentLayout) {
    EXPECT_EQ(format_e(360.0, 12, 4), "  0.3600E+03");
    EXPECT_EQ(format_e(0.0, 12, 4), "  0.0000E+00");
    EXPECT_EQ(format_e(-87.8638, 12, 4), " -0.8786E+02");
    EXPECT_EQ(format_e(0.99996, 12, 4), "  0.1000E+01");
    EXPECT_EQ(format_e(1.5e-120, 12, 4), "  0.1500-119");
    EXPECT_EQ(format_e(1.0, 6, 4), "******");
}

}  // namespace
}  // namespace kry
