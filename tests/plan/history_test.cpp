/*
 * Checks the layout of the creation text, for a given time and for a call without one.
 */
#include "plan/history.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace kry {
namespace {

TEST(History, FixedLayoutOfLocalTime) {
    std::tm t{};
    t.tm_year = 2013 - 1900;
    // tm_mon counts from 0, so 4 is May.
    t.tm_mon = 4;
    t.tm_mday = 7;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 59;
    EXPECT_EQ(history_text(t), "created: 2013-05-07 14:03:59 by kry2nc");
    std::regex form(R"(created: \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} by kry2nc)");
    EXPECT_TRUE(std::regex_match(history_text(), form)) << history_text();
}

}  // namespace
}  // namespace kry
