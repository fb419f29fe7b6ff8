/*
 * Checks how the step labels of variables become time coordinates. Each test builds variables that
 * hold labels only, passes them to build_time_coords inside test::run_with, then reads the result
 * in two places: the list ctx.coords.t and the t_id and ntdim written back into the variables. A
 * t_id counts from 1, so t_id 1 is ctx.coords.t[0], and 0 means the variable has no time
 * coordinate. date_labels_hint is called after build_time_coords, on the same context and
 * variables.
 */
#include "scan/time_coords.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace kry {
namespace {

// Makes one label per step in the order given, keeping repeats, so a test controls both the order
// and the duplicates that build_time_coords meets. Names are passed at their full four characters,
// padded with blanks on the left.
Variable var_with_steps(const std::string& kind, const std::string& name,
                        std::vector<int> steps, int ilg = 4, int ilat = 2) {
    Variable v;
    v.kind = record_kind(Label{char_code(kind)});
    v.name = name;
    v.vid = name;
    // ilg and ilat are the fifth and sixth words of the label, the ones the range error below
    // prints as ibuf(5) and ibuf(6).
    for (int s : steps) v.labels.push_back(Label{char_code(kind), s, char_code(name), 1, ilg, ilat, 0, 1});
    v.nrec = static_cast<int>(v.labels.size());
    return v;
}

TEST(TimeCoords, SharedWhenStepsEqual) {
    test::run_with([](RunContext& ctx) {
        // The second variable's 18, 6, 12, 6 sorts to 6, 12, 18 once the repeat is dropped, which
        // equals the first variable's steps, so both share one coordinate and its ntdim is 3
        // although it has four records. The DATA variable gets no coordinate despite its nonzero
        // step.
        std::vector<Variable> vars = {var_with_steps("GRID", "  ST", {6, 12, 18}),
                                      var_with_steps("GRID", "  GT", {18, 6, 12, 6}),
                                      var_with_steps("DATA", "DATA", {1})};
        build_time_coords(ctx, vars);
        ASSERT_EQ(ctx.coords.t.size(), 1u);
        const Coord& t = ctx.coords.t[0];
        EXPECT_EQ(t.name, "time");
        EXPECT_EQ(t.long_name, "time");
        EXPECT_EQ(*t.val, (std::vector<double>{6, 12, 18}));
        EXPECT_EQ(*t.steps, (std::vector<int64_t>{6, 12, 18}));
        // Counts the variables that share the coordinate, here ST and GT.
        EXPECT_EQ(t.nvids, 2);
        EXPECT_EQ(vars[1].t_id, 1);
        EXPECT_EQ(vars[1].ntdim, 3);
        EXPECT_EQ(vars[2].t_id, 0);
    });
}

TEST(TimeCoords, NumberedWhenSeveralAndInvariantDropped) {
    test::run_with([](RunContext& ctx) {
        ctx.opt.time.time_long_name = "forecast time";
        ctx.opt.time.time_units = "hours";
        // GT has step 0 alone and is dropped as invariant. The two step lists left differ, so they
        // become T01 and T02; the long name set above gives way to the number, while the units
        // still apply.
        std::vector<Variable> vars = {var_with_steps("GRID", "  ST", {6, 12}),
                                      var_with_steps("GRID", "  GT", {0}),
                                      var_with_steps("GRID", "  PS", {6, 12, 18})};
        build_time_coords(ctx, vars);
        ASSERT_EQ(ctx.coords.t.size(), 2u);
        EXPECT_EQ(ctx.coords.t[0].name, "T01");
        EXPECT_EQ(ctx.coords.t[0].long_name, "T01");
        EXPECT_EQ(ctx.coords.t[1].name, "T02");
        EXPECT_EQ(ctx.coords.t[1].units, "hours");
        EXPECT_EQ(vars[1].t_id, 0);
        // The third variable uses the second coordinate: t_id follows the list of coordinates, not
        // the position of the variable.
        EXPECT_EQ(vars[2].t_id, 2);
    });
    test::run_with([](RunContext& ctx) {
        // With this option a lone step 0 keeps its coordinate, and being the single one it is
        // named without a number.
        ctx.opt.time.always_add_time_coord = true;
        std::vector<Variable> vars = {var_with_steps("GRID", "  GT", {0})};
        build_time_coords(ctx, vars);
        ASSERT_EQ(ctx.coords.t.size(), 1u);
        EXPECT_EQ(ctx.coords.t[0].name, "time");
        EXPECT_EQ(vars[0].t_id, 1);
    });
    test::run_with([](RunContext& ctx) {
        // The invariant GT does not count towards several coordinates, so the one from ST stays
        // "time" and takes the long name asked for.
        ctx.opt.time.time_long_name = "my time";
        std::vector<Variable> vars = {var_with_steps("GRID", "  GT", {0}),
                                      var_with_steps("GRID", "  ST", {3})};
        build_time_coords(ctx, vars);
        ASSERT_EQ(ctx.coords.t.size(), 1u);
        EXPECT_EQ(ctx.coords.t[0].name, "time");
        EXPECT_EQ(ctx.coords.t[0].long_name, "my time");
    });
}

TEST(TimeCoords, TimeRecords) {
    auto r = test::run_with([](RunContext& ctx) {
        // A TIME record's length is ilg times ilat. SERS has 3 x 1 = 3 values and joins the three
        // steps of ST although those are 5, 6, 7; MORE has 1 x 12 and gets its own axis of 1 to
        // 12; DZG has a single value and is reported as invariant.
        std::vector<Variable> vars = {var_with_steps("GRID", "  ST", {5, 6, 7}, 4, 2),
                                      var_with_steps("TIME", "SERS", {0}, 3, 1),
                                      var_with_steps("TIME", "MORE", {0}, 1, 12),
                                      var_with_steps("TIME", " DZG", {0}, 1, 1)};
        build_time_coords(ctx, vars);
        ASSERT_EQ(ctx.coords.t.size(), 2u);
        EXPECT_EQ(vars[1].t_id, 1);  // joins by length only
        EXPECT_EQ(*ctx.coords.t[1].val, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        EXPECT_EQ(vars[3].t_id, 0);
    });
    EXPECT_NE(r.out.find(" time invariant:  DZG"), std::string::npos);

    auto bad = test::run_with([](RunContext& ctx) {
        // Sizes of 0 and -1 give no usable length, so the run must end with an error that shows
        // both.
        std::vector<Variable> vars = {var_with_steps("TIME", "SERS", {0}, 0, -1)};
        build_time_coords(ctx, vars);
    });
    EXPECT_EQ(bad.status, status_error_stop);
    EXPECT_NE(bad.out.find(" get_vinfo: ***ERROR*** ibuf(5) or ibuf(6) is out of range. ibuf(5)= 0  ibuf(6)= -1"),
              std::string::npos);
}

// The hint names the layout only when every time label of the file is a
// date of it and each variable's labels increase through the file; fields
// that never change (step 0) do not count.
TEST(TimeCoords, HintForDateLabelsReadAsSteps) {
    // Each inner list holds the steps of one variable. all_time turns on always_add_time_coord,
    // which gives a variable with step 0 alone an axis that the hint must still disregard.
    const struct {
        std::vector<std::vector<int>> steps;
        bool all_time;
        std::string layout;  // empty: no hint
    } cases[] = {
        {{{201201, 201202}, {201201, 201202}}, false, "YYYYMM"},
        {{{201201, 201202}, {0}}, true, "YYYYMM"},  // the invariant field's own axis
        {{{20120101, 20120102}, {20120102}}, false, "YYYYMMDD"},
        {{{201202, 201201}}, false, ""},  // decreasing through the file
        {{{201201, 201202}, {20120101}}, false, ""},
        {{{48, 96}}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        test::run_with([&](RunContext& ctx) {
            ctx.opt.time.always_add_time_coord = c.all_time;
            std::vector<Variable> vars;
            for (std::size_t k = 0; k < c.steps.size(); ++k)
                vars.push_back(var_with_steps("GRID", "  V" + std::to_string(k), c.steps[k]));
            build_time_coords(ctx, vars);
            const std::string hint = date_labels_hint(ctx, vars);
            EXPECT_EQ(hint.empty(), c.layout.empty()) << hint;
            if (!c.layout.empty()) {
                EXPECT_NE(hint.find("dates laid out as " + c.layout + "; -time_labels=" + c.layout + " "),
                          std::string::npos)
                    << hint;
            }
            // Dates asked for, a forecast's own dates, times left as labels: no hint.
            ctx.opt.time.time_labels = "MODEL";
            EXPECT_EQ(date_labels_hint(ctx, vars), "");
            // Each condition is undone before the next is set, so each has to silence the hint by
            // itself. This tells something only in the cases that name a layout, as the others
            // have no hint to begin with.
            ctx.opt.time.time_labels.clear();
            ctx.opt.meta.forecast.add(ForecastPreset::chfp2b);
            EXPECT_EQ(date_labels_hint(ctx, vars), "");
            ctx.opt.meta.forecast = {};
            ctx.params.time_udunits = false;
            EXPECT_EQ(date_labels_hint(ctx, vars), "");
        });
    }
}

}  // namespace
}  // namespace kry
