#include "timecal/date_like_labels.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kry {
namespace {

TEST(DateLikeLabels, OneLayoutOfValidDatesOrNone) {
    const struct {
        std::vector<int64_t> labels;
        std::string_view layout;
    } cases[] = {
        {{201201, 201202, 201212}, "YYYYMM"},
        {{100001}, "YYYYMM"},
        {{201213}, ""},  // no month 13
        {{201200}, ""},
        {{20120131, 20120201, 20121231}, "YYYYMMDD"},
        {{20120229}, ""},  // no leap days in the model's calendar
        {{20120431}, ""},
        {{20120100}, ""},
        {{2012010100, 2012010118, 2012123123}, "YYYYMMDDHH"},
        {{2012010124}, ""},  // hours 0 to 23
        {{2012023100}, ""},
        {{201201, 20120101}, ""},  // two layouts
        {{48, 96, 144}, ""},      // model steps
        {{99912}, ""},            // five digits
        {{2012011}, ""},          // seven digits
        {{10000000001}, ""},      // eleven digits
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.labels.empty() ? 0 : c.labels.front());
        EXPECT_EQ(date_layout_of_labels(c.labels), c.layout);
    }
}

}  // namespace
}  // namespace kry
