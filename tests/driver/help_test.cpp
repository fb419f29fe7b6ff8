#include "driver/help.hpp"

#include <gtest/gtest.h>

#include "core/termination.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_args;
using test::run_with;

TEST(Usage, ExtendedHelpPrintsAllLines) {
    auto r = run_args({"-h", "-bogus"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.ending, Ending::stop);
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), static_cast<std::size_t>(help_lines_total));
    EXPECT_EQ(l[0], "   Usage: kry2nc [options] Krynd_file");
    EXPECT_EQ(l[25], "   -go         ...offset grid  (see also -gu) (default: no offset)");
    EXPECT_EQ(l[27], "   -golat      ...offset  latitude only (see also -gu) (default: no offset)");
    EXPECT_EQ(l[35], "   -chfp2a     ...add \"auxillary\" variables specific to");
    EXPECT_EQ(l[44], " ");
    // The options that came later follow the classic options.
    EXPECT_EQ(l[45], " CF output:");
    EXPECT_EQ(l[46], "   -CF         ...write a file that follows the CF conventions (1.11)");
    EXPECT_EQ(l[49], " ");
    EXPECT_EQ(l[50], " meta_data_file description:");
    EXPECT_EQ(l[95], " ");
    for (const auto& line : help_text()) EXPECT_LE(line.size(), 120u);
}

TEST(Usage, ShortHelpThenBanner) {
    for (int mode : {-1, -2, -3, -4}) {
        auto r = run_with([&](RunContext& ctx) { usage(ctx.out, mode); });
        auto l = lines_of(r.out);
        ASSERT_EQ(l.size(), 37u);
        EXPECT_EQ(l[34], "   -h          ...help (extended usage message)");
        EXPECT_EQ(l[35], termination_banner("KRY2NC", mode));
        EXPECT_EQ(l[36], " 0Closing data I/O units");
        EXPECT_EQ(r.status, status_abort);
    }
}

}  // namespace
}  // namespace kry
