/*
 * Checks how model parameters are picked out of script lines. script_value finds "name=" in one
 * line and returns its text and number; set_parameters_from_script applies such values to the
 * run's parameters, records where they came from and reports some of them.
 */
#include "model/run_parameters.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace kry {
namespace {

using test::run_with;

// A value ends at ";" or "#", not at a blank, so "1200 plid=50" is taken whole and, containing
// letters, has the number 0. The name is matched anywhere in the line: "delt" is found inside
// "ocn_delt=3600" first. Quotes are removed, but blanks inside them stay.
TEST(Shvval, FindsValues) {
    struct Case {
        std::string name, line;
        bool found;
        std::string cval;
        double rval;
    } cases[] = {
        {"delt", "# delt=1800", false, "", 0},
        {"delt", "delt=1800 # comment", true, "1800 ", 1800},
        {"delt", "  delt = 1.5D2", false, "", 0},  // the key is "delt=" with no blank
        {"delt", "delt= 1.5D2", true, "1.5D2", 150},
        {"delt", "delt=1200;plid=50", true, "1200", 1200},
        {"plid", "delt=1200;plid=50", true, "50", 50},
        {"delt", "delt=1200 plid=50", true, "1200 plid=50", 0},
        {"delt", "ocn_delt=3600;delt=1200", true, "3600", 3600},
        {"coord", "coord=' ET15'", true, " ET15", 0},
        {"coord", "coord=ET15", true, "ET15", 0},
        {"coord", "coord=\"SIG\"", true, "SIG", 0},
        {"lay", "x=1", false, "", 0},
    };
    for (const auto& c : cases) {
        run_with([&](RunContext& ctx) {
            ScriptValue r = script_value(ctx.out, c.name, c.line);
            EXPECT_EQ(r.found, c.found) << c.line;
            if (c.found) {
                EXPECT_EQ(r.cval, c.cval) << c.line;
                EXPECT_EQ(r.rval, c.rval) << c.line;
            }
        });
    }
}

// These values hold no letters, so they are read as numbers, and failing at that aborts the run
// instead of giving 0.
TEST(Shvval, UnreadableNumberAborts) {
    for (std::string line : {"delt=", "delt=1.2.3", "delt=--"}) {
        auto r = run_with([&](RunContext& ctx) { script_value(ctx.out, "delt", line); });
        EXPECT_EQ(r.ending, Ending::abort) << line;
        auto l = test::lines_of(r.out);
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[0].rfind(" def_modpar:shvval: Internal read error on --> ", 0), 0u);
        EXPECT_EQ(l[1], " " + line);
    }
}

std::vector<std::string> script(std::initializer_list<const char*> ls) {
    std::vector<std::string> v;
    for (auto l : ls) v.emplace_back(l);
    return v;
}

TEST(DefModpar, PrecedenceAndReport) {
    auto r = run_with([](RunContext& ctx) {
        ctx.params.plid = 50;
        ctx.params.plid_src.from_cmdl = true;
        set_parameters_from_script(ctx.out, ctx.params,
                   script({"# delt=1", "delt=1200", "plid=100", "coord=' ET15'", "lay=2.5",
                           "isgg=-2.5", "moist=QHYB"}));
        // A second script changes nothing already set: delt stays 1200 and lay stays 3.
        set_parameters_from_script(ctx.out, ctx.params, script({"delt=900", "lay=4"}));
        EXPECT_EQ(ctx.params.delt, 1200);
        // The command line value outranks the script's 100.
        EXPECT_EQ(ctx.params.plid, 50);
        EXPECT_EQ(ctx.params.coord, " ET15");
        EXPECT_EQ(ctx.params.icoord, char_code("ET15"));
        EXPECT_EQ(ctx.params.moist, "QHYB ");
        // The code is built from characters 2 to 5 of the five-character text, so "QHYB " gives
        // "HYB ".
        EXPECT_EQ(ctx.params.imoist, char_code("HYB "));
        // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        EXPECT_EQ(ctx.params.lay, 3);
        EXPECT_EQ(ctx.params.isgg, -3);
        EXPECT_TRUE(ctx.params.delt_src.from_file);
        EXPECT_FALSE(ctx.params.plid_src.from_file);
    });
    EXPECT_EQ(r.out, "     delt= 1200.0\n     plid= 50.0\n    coord= ET15\n");
}

// The text after "delt=" gives 0 yet still counts as set from the file, while plid is found
// separately in the same line.
TEST(DefModpar, TextValueSetsZero) {
    run_with([](RunContext& ctx) {
        set_parameters_from_script(ctx.out, ctx.params, script({"delt=1200 plid=50"}));
        EXPECT_EQ(ctx.params.delt, 0.0);
        EXPECT_TRUE(ctx.params.delt_src.from_file);
        EXPECT_EQ(ctx.params.plid, 50.0);
    });
}

// An empty script is an error that ends the run, not a request to keep the defaults.
TEST(DefModpar, NoLinesEndsThroughXit) {
    auto r = run_with([](RunContext& ctx) { set_parameters_from_script(ctx.out, ctx.params, {}); });
    EXPECT_EQ(r.ending, Ending::terminated);
    EXPECT_EQ(r.out.rfind(" DEF_MODPAR: nlines=0\n", 0), 0u);
}

}  // namespace
}  // namespace kry
