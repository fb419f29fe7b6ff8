/*
 * Checks how a run ends by a termination code: the banner text is built first on its own, then
 * whole runs are ended inside run_with, which hands back the ending, status, hint and printed text
 * for comparison. The sign of the code alone decides both the status and the banner's fill
 * character.
 */
#include "core/termination.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "test_support.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_args;
using test::run_with;

TEST(Xit, BannerLayout) {
    std::string b = termination_banner("KRY2NC", -1);
    // Name, blank and fill take 82 columns together (6 + 1 + 75 here), then the code right-aligned
    // in 8.
    EXPECT_EQ(b, "0********  END  KRY2NC " + std::string(75, '*') + "      -1");
    // An empty name still takes one column, so two blanks and 80 dashes make up the 82.
    EXPECT_EQ(termination_banner("", 0), "0--------  END    " + std::string(80, '-') + "       0");
    std::string name80(80, 'N');
    EXPECT_EQ(termination_banner(name80, 5), "0--------  END  " + name80 + " -       5");
    std::string name90(90, 'N');
    // Past 81 characters no fill is left and the line grows; the name is not cut.
    EXPECT_EQ(termination_banner(name90, 5), "0--------  END  " + name90 + "        5");
}

TEST(Xit, EndingByCode) {
    // Every negative code is a failure and aborts, however far below -100
    // (convert_spectral_file's batch positions reach -110); zero and positive codes are
    // requests to end normally.
    struct Case {
        int code;
        int status;
        char fill;
    } cases[] = {{-1, status_abort, '*'},   {-100, status_abort, '*'}, {-101, status_abort, '*'},
                 {-110, status_abort, '*'}, {INT_MIN, status_abort, '*'}, {0, status_ok, '-'},
                 {3, status_ok, '-'},       {INT_MAX, status_ok, '-'}};
    for (const auto& c : cases) {
        auto r = run_with([&](RunContext& ctx) { terminate_run(ctx.out, "ABC", c.code); });
        EXPECT_EQ(r.ending, Ending::terminated);
        EXPECT_EQ(r.status, c.status) << c.code;
        auto l = lines_of(r.out);
        // Must stop the test here, as the lines are indexed next.
        ASSERT_EQ(l.size(), 2u);
        // Column 0 holds the "0", so the fill starts at index 1.
        EXPECT_EQ(l[0][1], c.fill);
        EXPECT_EQ(l[1], " 0Closing data I/O units");
    }
}

TEST(Xit, AHintTravelsWithTheEndingAndIsNotPrinted) {
    const auto plain = run_with([](RunContext& ctx) { terminate_run(ctx.out, "ABC", -1); });
    const auto hinted = run_with([](RunContext& ctx) { terminate_run(ctx.out, "ABC", -1, "use -x"); });
    EXPECT_EQ(plain.hint, "");
    EXPECT_EQ(hinted.hint, "use -x");
    EXPECT_EQ(hinted.out, plain.out);
    EXPECT_EQ(hinted.status, plain.status);
}

}  // namespace
}  // namespace kry
