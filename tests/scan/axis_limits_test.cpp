// Horizontal axes that no real field can have are never built: a field
// without values may carry any size on its other axis, and is left out
// before any axis is made from it; Gaussian latitudes cost time with the
// square of their count, and are refused beyond their capacity.
#include <gtest/gtest.h>

#include "krynd_builder.hpp"
#include "recio/record_io.hpp"
#include "scan/scan_input.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

struct AxisCase {
    const char* what;
    int ilg, ilat;
    bool uniform_lat;
    const char* message;  // empty: the scan completes without a line
    bool refused = true;  // false: the scan completes after the line
};

void PrintTo(const AxisCase& c, std::ostream* os) { *os << c.what; }

class AxisLimits : public ::testing::TestWithParam<AxisCase> {};

TEST_P(AxisLimits, RefusesImpossibleSizesOnly) {
    const AxisCase& c = GetParam();
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    {
        test::KryndBuilder b("in.kry");
        b.grid(0, "  ST", 1).grid(0, " PCP", 1, c.ilg, c.ilat, 0.5);
    }
    auto r = test::run_with([&](RunContext& ctx) {
        ctx.params.plid = 50;  // model levels need a top
        ctx.params.coord = " ET15";
        ctx.params.icoord = char_code("ET15");
        ctx.opt.grid.uniform_lat = c.uniform_lat;
        RecordReader in("in.kry");
        scan_input(ctx, in);
    });
    if (*c.message == '\0' || !c.refused) {
        EXPECT_EQ(r.ending, Ending::normal) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.ending, Ending::stop);
        EXPECT_EQ(r.status, status_error_stop);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , AxisLimits,
    ::testing::Values(
        AxisCase{"EmptyFieldWithHugeLatitudeCount", 0, 262147, false,
                 " get_vinfo: Skipping variable without values:  GRID  PCP (ILG 0, ILAT 262147)", false},
        AxisCase{"EmptyFieldLongerThanAnyField", 0, 2075041, true,
                 " get_vinfo: Skipping variable without values:  GRID  PCP (ILG 0, ILAT 2075041)", false},
        AxisCase{"EmptyFieldWithHugeLongitudeCount", 2147483647, 0, false,
                 " get_vinfo: Skipping variable without values:  GRID  PCP (ILG 2147483647, ILAT 0)", false},
        AxisCase{"GaussianAtCapacity", 1, 4097, false, ""},
        AxisCase{"GaussianBeyondCapacity", 1, 4098, false,
                 "   At most 4097 are supported; -gu gives equally spaced latitudes"},
        AxisCase{"UniformBeyondGaussianCapacity", 1, 4098, true, ""}),
    [](const ::testing::TestParamInfo<AxisCase>& param_info) { return std::string(param_info.param.what); });

}  // namespace
}  // namespace kry
