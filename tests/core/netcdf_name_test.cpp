/*
 * Pins how arbitrary text becomes a netCDF name: outer blanks go, some punctuation turns into
 * letters, and the length is capped.
 */
#include "core/netcdf_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kry {
namespace {

// A full stop becomes d, an asterisk s, an apostrophe p and a double quote q; other odd bytes
// become underscores, one per byte. A first character that is not a letter or digit is replaced by
// x, not prefixed.
TEST(ValidNcname, CleansEveryCharacterClass) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"air temp", "air_temp"},
        {"a.b*c", "adbsc"},
        {"T-2m", "T-2m"},
        {"a%b", "a_b"},
        {"5day", "5day"},
        {"-abc", "xabc"},
        {"_x", "xx"},
        {"\"q5", "xq5"},
        {"a'b\"c", "apbqc"},
        {"a_b", "a_b"},
        {"  ST", "ST"},
        {"ST   ", "ST"},
        {"a b  c ", "a_b__c"},
        {"caf\xc3\xa9", "caf__"},
        {"\xc3\xa9t\xc3\xa9", "x_t__"},
        {".5", "x5"},
        {"", ""},
        {"    ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_netcdf_name(c.in), c.want) << "'" << c.in << "'";
}

// Leading blanks do not count towards the 256, so they must go before the cut.
TEST(ValidNcname, KeepsAtMost256Characters) {
    std::string long_in = "   " + std::string(300, 'a');
    EXPECT_EQ(clean_netcdf_name(long_in), std::string(256, 'a'));
    // A blank at the cut point is a trailing blank of the cut text and goes.
    std::string with_blank = std::string(255, 'b') + " c";
    EXPECT_EQ(clean_netcdf_name(with_blank), std::string(255, 'b'));
}

}  // namespace
}  // namespace kry
