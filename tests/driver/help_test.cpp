/*
 * Pins the text and exit status of the two help outputs by comparing single lines at known
 * positions. The extended help is reached through a whole command line, the short one by calling
 * usage with a negative mode. The extended text is a block of 91 lines followed by option
 * sections, and each section's start is the previous start plus a line-count constant, so a line
 * added to a section needs its constant changed too.
 */
#include "driver/help.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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
    // A wrong total ends the test here, since the fixed indexes below could otherwise read past
    // the end.
    ASSERT_EQ(l.size(), 91u + help_lines_options);
    EXPECT_EQ(l[0], "   Usage: kry2nc [options] Krynd_file");
    EXPECT_EQ(l[25], "   -go         ...offset grid  (see also -gu) (default: no offset)");
    EXPECT_EQ(l[27], "   -golat      ...offset  latitude only (see also -gu) (default: no offset)");
    EXPECT_EQ(l[35], "   -chfp2a     ...add \"auxillary\" variables specific to");
    EXPECT_EQ(l[44], " ");
    EXPECT_EQ(l[90], " ");
    for (const auto& line : help_text()) EXPECT_LE(line.size(), 120u);
    // The NetCDF-4 options follow the 91 lines.
    EXPECT_EQ(l[91], " NetCDF-4 output:");
    for (const char* option : {"-nc4", "-zip=N", "-keepbits=N"}) {
        // Counting starts after the first 91 lines and runs to the last one, so a repeat in a
        // later section fails too. The blank after the option keeps a longer name with the same
        // beginning from matching.
        const auto n = std::count_if(l.begin() + 91, l.end(), [&](const std::string& line) {
            return line.starts_with(std::string("   ") + option + " ");
        });
        EXPECT_EQ(n, 1) << option;
    }
    // The CF options follow them.
    const std::size_t cf = 91u + help_lines_storage;
    EXPECT_EQ(l[cf], " CF output:");
    EXPECT_EQ(l[cf + 1], "   -CF         ...write a file that follows the CF conventions (1.11)");
    // The spectral grid option follows them, in both its forms.
    const std::size_t spectral = cf + help_lines_cf;
    EXPECT_EQ(l[spectral], " Spectral fields:");
    for (const char* option : {"-spec_grid=quadratic", "-spec_grid=N"}) {
        const auto n = std::count_if(l.begin() + static_cast<std::ptrdiff_t>(spectral), l.end(),
                                     [&](const std::string& line) {
                                         return line.starts_with(std::string("   ") + option + " ...");
                                     });
        EXPECT_EQ(n, 1) << option;
    }
    // The threads follow, in both forms.
    const std::size_t threads = spectral + help_lines_spectral;
    EXPECT_EQ(l[threads], " Threads:");
    EXPECT_TRUE(l[threads + 1].starts_with("   -threads=N  ...use up to N threads (1 to 1024)")) << l[threads + 1];
    // Line threads + 2 lies between the two forms and is not checked.
    EXPECT_EQ(l[threads + 3], "   -threads=1  ...run on the main thread alone");
    // The options of a run last.
    const std::size_t run = threads + help_lines_threads;
    EXPECT_EQ(l[run], " Run:");
    for (const char* option : {"-noprogress", "-noscratch", "-space_needed"}) {
        const auto n = std::count_if(l.begin() + static_cast<std::ptrdiff_t>(run), l.end(), [&](const std::string& line) {
            return line.starts_with(std::string("   ") + option + " ");
        });
        EXPECT_EQ(n, 1) << option;
    }
    for (const auto& line : help_text_options()) EXPECT_LE(line.size(), 120u);
}

TEST(Usage, ShortHelpThenBanner) {
    for (int mode : {-1, -2, -3, -4}) {
        auto r = run_with([&](RunContext& ctx) { usage(ctx.out, mode); });
        auto l = lines_of(r.out);
        // Index 34 is the last help line; the banner and the closing message follow, which makes
        // 37. Of the lines checked, only the banner depends on mode.
        ASSERT_EQ(l.size(), 37u);
        EXPECT_EQ(l[34], "   -h          ...help (extended usage message)");
        EXPECT_EQ(l[35], termination_banner("KRY2NC", mode));
        EXPECT_EQ(l[36], " 0Closing data I/O units");
        EXPECT_EQ(r.status, status_abort);
    }
}

}  // namespace
}  // namespace kry
