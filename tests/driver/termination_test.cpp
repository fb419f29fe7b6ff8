/*
 * Checks how a run ends: the layout of the closing banner, the status that goes with a code, and
 * the endings of the two help texts. Banners are compared as whole strings, while xit and usage
 * are called inside run_with, which hands back the captured output, the kind of ending and the
 * status.
 */
#include "driver/termination.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_args;
using test::run_with;

TEST(Xit, BannerLayout) {
    // The name and its fill together take 81 characters: 6 + 75 for KRY2NC, 80 + 1 for the
    // 80-character name. An empty name counts as one blank, and a name of 90 is printed whole
    // without fill. The code takes eight columns.
    std::string b = xit_banner("KRY2NC", -1);
    EXPECT_EQ(b, "0********  END  KRY2NC " + std::string(75, '*') + "      -1");
    EXPECT_EQ(xit_banner("", 0), "0--------  END    " + std::string(80, '-') + "       0");
    std::string name80(80, 'N');
    EXPECT_EQ(xit_banner(name80, 5), "0--------  END  " + name80 + " -       5");
    std::string name90(90, 'N');
    EXPECT_EQ(xit_banner(name90, 5), "0--------  END  " + name90 + "        5");
}

// Status and fill depend on the code separately: -100 still aborts, while -101 gives status 0 but
// keeps the stars of a negative code.
TEST(Xit, EndingByCode) {
    struct Case {
        int code;
        int status;
        char fill;
    } cases[] = {{-1, status_abort, '*'}, {-100, status_abort, '*'}, {0, 0, '-'},
                 {3, 0, '-'},            {-101, 0, '*'}};
    for (const auto& c : cases) {
        auto r = run_with([&](RunContext& ctx) { xit(ctx.out, "ABC", c.code); });
        EXPECT_EQ(r.ending, Ending::xit);
        EXPECT_EQ(r.status, c.status) << c.code;
        auto l = lines_of(r.out);
        ASSERT_EQ(l.size(), 2u);
        // Character 0 is the "0" that opens the banner, so the fill starts at index 1.
        EXPECT_EQ(l[0][1], c.fill);
        EXPECT_EQ(l[1], " 0Closing data I/O units");
    }
}

TEST(Usage, ExtendedHelpPrintsAll91Lines) {
    // The -bogus behind -h must not turn the help into an error ending.
    auto r = run_args({"-h", "-bogus"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.ending, Ending::stop);
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 91u);
    EXPECT_EQ(l[0], "   Usage: kry2nc [options] Krynd_file");
    EXPECT_EQ(l[25], "   -go         ...offset grid  (see also -gu) (default: no offset)");
    EXPECT_EQ(l[27], "   -golat      ...offset  latitude only (see also -gu) (default: no offset)");
    EXPECT_EQ(l[35], "   -chfp2a     ...add \"auxillary\" variables specific to");
    EXPECT_EQ(l[44], " ");
    EXPECT_EQ(l[90], " ");
    for (const auto& line : help_text()) EXPECT_LE(line.size(), 120u);
}

TEST(Usage, ShortHelpThenBanner) {
    for (int mode : {-1, -2, -3, -4}) {
        auto r = run_with([&](RunContext& ctx) { usage(ctx.out, mode); });
        auto l = lines_of(r.out);
        ASSERT_EQ(l.size(), 37u);
        EXPECT_EQ(l[34], "   -h          ...help (extended usage message)");
        EXPECT_EQ(l[35], xit_banner("KRY2NC", mode));
        EXPECT_EQ(l[36], " 0Closing data I/O units");
        EXPECT_EQ(r.status, status_abort);
    }
}

}  // namespace
}  // namespace kry
