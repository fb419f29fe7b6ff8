/*
 * Checks how time coordinates are derived from the steps in variables' labels. Each scenario
 * passes a whole set of variables to build_time_coords, then reads the shared table ctx.coords.t
 * and the t_id written back into the variables. A t_id counts from 1 into that table, and 0 means
 * no time coordinate. Options must be set in the context before the build, since they affect
 * naming, units and the handling of invariant variables.
 */
#include "scan/time_coords.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace kry {
namespace {

// Makes one label per step, so nrec counts repeated steps too. The grid sizes matter for TIME
// records, whose length is ilg times ilat.
Variable var_with_steps(const std::string& kind, const std::string& name,
                        std::vector<int> steps, int ilg = 4, int ilat = 2) {
    Variable v;
    v.kind = record_kind(Label{char_code(kind)});
    v.name = name;
    v.vid = name;
    for (int s : steps) v.labels.push_back(Label{char_code(kind), s, char_code(name), 1, ilg, ilat, 0, 1});
    v.nrec = static_cast<int>(v.labels.size());
    return v;
}

TEST(TimeCoords, SharedWhenStepsEqual) {
    test::run_with([](RunContext& ctx) {
        // Steps {18, 6, 12, 6} reduce to the sorted set {6, 12, 18}, so the second variable shares
        // the first one's coordinate and has ntdim 3 despite its four records.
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
        EXPECT_EQ(t.nvids, 2);
        EXPECT_EQ(vars[1].t_id, 1);
        EXPECT_EQ(vars[1].ntdim, 3);
        EXPECT_EQ(vars[2].t_id, 0);
    });
}

TEST(TimeCoords, NumberedWhenSeveralAndInvariantDropped) {
    test::run_with([](RunContext& ctx) {
        ctx.opt.time_long_name = "forecast time";
        ctx.opt.time_units = "hours";
        // The lone step 0 is dropped without using up a number, leaving two step sets named T01
        // and T02. The numbered name then replaces the configured long name, while the units still
        // apply.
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
        EXPECT_EQ(vars[2].t_id, 2);
    });
    test::run_with([](RunContext& ctx) {
        ctx.opt.always_add_time_coord = true;
        std::vector<Variable> vars = {var_with_steps("GRID", "  GT", {0})};
        build_time_coords(ctx, vars);
        ASSERT_EQ(ctx.coords.t.size(), 1u);
        EXPECT_EQ(ctx.coords.t[0].name, "time");
        EXPECT_EQ(vars[0].t_id, 1);
    });
    test::run_with([](RunContext& ctx) {
        ctx.opt.time_long_name = "my time";
        // A single step of 3 still forms a coordinate, so having one record is not enough to be
        // invariant.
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
        // The TIME lengths are 3*1, 1*12 and 1*1. SERS joins the three steps of ST although their
        // values are 5 to 7, MORE matches nothing and gets its own axis counting from 1, and
        // length 1 counts as invariant.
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
        std::vector<Variable> vars = {var_with_steps("TIME", "SERS", {0}, 0, -1)};
        build_time_coords(ctx, vars);
    });
    EXPECT_EQ(bad.status, status_error_stop);
    EXPECT_NE(bad.out.find(" get_vinfo: ***ERROR*** ibuf(5) or ibuf(6) is out of range. ibuf(5)= 0  ibuf(6)= -1"),
              std::string::npos);
}

}  // namespace
}  // namespace kry
