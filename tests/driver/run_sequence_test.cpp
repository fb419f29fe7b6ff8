/*
 * Checks how a run settles its request: the wind flags, the opening of the input, the report of
 * the selection and the limits on requested variables. The wind flags are tested directly on
 * RunOptions, while the fixture's tests run command lines in a temporary directory and compare
 * printed lines. Both meet in the limit test, where derive_wind_flags lengthens the list before
 * check_request_limits counts it.
 */
#include "driver/run_sequence.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "core/text.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

// Pads each name on the left to four characters, the form the tests put in vlist: U gets three
// blanks, VORT none.
std::vector<std::string> names(std::initializer_list<const char*> ns) {
    std::vector<std::string> v;
    for (auto n : ns) v.push_back(rjust(n, 4));
    return v;
}

TEST(WindFlags, DerivedFromVariableList) {
    // The expected keep flags are true where the list itself names VORT or DIV. With U and VORT
    // listed, keep_vort is set and only P, C and DIV are appended, so the returned count is 3.
    struct Case {
        std::vector<std::string> vlist;
        bool keep_vort, keep_div, add_uv;
        std::vector<std::string> appended;
    } cases[] = {
        {names({"U"}), false, false, true, names({"P", "VORT", "C", "DIV"})},
        {names({"ST"}), false, false, false, {}},
        {names({"VORT"}), true, false, false, {}},
        {names({"U", "VORT"}), true, false, true, names({"P", "C", "DIV"})},
        {names({"V", "P", "VORT", "C", "DIV"}), true, true, true, {}},
    };
    for (const auto& c : cases) {
        RunOptions opt;
        opt.selection.vlist = c.vlist;
        int n = derive_wind_flags(opt);
        EXPECT_EQ(opt.transforms.keep_vort, c.keep_vort);
        EXPECT_EQ(opt.transforms.keep_div, c.keep_div);
        EXPECT_EQ(opt.transforms.add_uv, c.add_uv);
        ASSERT_EQ(n, static_cast<int>(c.appended.size()));
        // Appended names go at the end in a fixed order, so the last n entries are compared.
        EXPECT_EQ(std::vector<std::string>(opt.selection.vlist.end() - n, opt.selection.vlist.end()), c.appended);
    }
    RunOptions empty;
    // An empty list stays empty, yet add_uv is still set.
    EXPECT_EQ(derive_wind_flags(empty), 0);
    EXPECT_TRUE(empty.transforms.add_uv);
}

class RunSequence : public ::testing::Test {
protected:
    test::TempDir dir;
    // Must stay declared after dir, which its initializer uses.
    std::string input = (dir / "in.kry").string();
    void SetUp() override { std::ofstream(input) << ""; }
};

TEST_F(RunSequence, MissingInputStops) {
    auto r = test::run_args({(dir / "absent").string()});
    auto l = test::lines_of(r.out);
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], " ======================================================");
    EXPECT_EQ(l[2], " kry2nc_driver ***ERROR opening " + (dir / "absent").string());
    EXPECT_EQ(r.status, status_error_stop);
}

TEST_F(RunSequence, ReportsSelectionTwentyNamesPerLine) {
    std::string many;
    for (int i = 0; i < 21; ++i) many += fmt::format("N{} ", i);
    auto r = test::run_args({"-v", many, "-s", " Label A ,B", input});
    auto l = test::lines_of(r.out);
    auto at = std::find(l.begin(), l.end(), " The following superlabled sets will be converted:");
    ASSERT_NE(at, l.end());
    EXPECT_EQ(at[1], " Label A");
    EXPECT_EQ(at[2], " B");
    EXPECT_EQ(at[3], " The following subset of variables will be converted:");
    // Each name takes a blank plus four characters, so 20 names fill 100 columns and the 21st,
    // N20, starts a new line.
    EXPECT_EQ(at[4].size(), 100u);
    EXPECT_EQ(at[4].substr(0, 10), "   N0   N1");
    EXPECT_EQ(at[5], "  N20");
}

TEST_F(RunSequence, RequestLimits) {
    auto r = test::run_args({"-v", "A B C", "-s", "X", "nvar_max=3", input});
    auto l = test::lines_of(r.out);
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[l.size() - 2], " kry2nc_driver ***ERROR Number of user requested variables exceeds nvar_max= 3");
    EXPECT_EQ(l.back(), "    User has requested 4 variables");
    EXPECT_EQ(r.status, status_error_stop);

    // Long lists cannot come through one 256-character argument; check the
    // limit on the list as the driver holds it after the wind names are added.
    r = test::run_with([](RunContext& ctx) {
        ctx.opt.selection.vlist = names({"U"});
        for (int i = 0; i < 4998; ++i) ctx.opt.selection.vlist.push_back("  Q1");
        // Raised above 5003 so that the fixed limit of 5000 is the one reported.
        ctx.opt.selection.nvar_max = 6000;
        // Has to run before the check: the 4999 names alone are under 5000, and the four added for
        // U make 5003. Repeated names count separately.
        static_cast<void>(derive_wind_flags(ctx.opt));
        check_request_limits(ctx.out, ctx.opt.selection);
    });
    l = test::lines_of(r.out);
    EXPECT_EQ(l[l.size() - 2],
              " kry2nc_driver ***ERROR Number of user requested variables exceeds nvar_usr_max= 5000");
    EXPECT_EQ(l.back(), "    User has requested 5003 variables");
}

}  // namespace
}  // namespace kry
