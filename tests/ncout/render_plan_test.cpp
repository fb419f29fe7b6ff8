// The writer renders a plan made by hand: what it lists, in its order, the
// lines it says with the library's ids, the fields of its source, a record
// count known only once the data are written, and an ending on the way.
#include "ncout/render_plan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/run_end.hpp"
#include "ncout/ncout_fixture.hpp"
#include "plan/layout_parts.hpp"

namespace kry::test {
namespace {

constexpr int nx = 3;

class RenderPlan : public ::testing::Test {
protected:
    TempDir dir;
    ChangeDir cd{dir.path()};

    // x(3) and an unlimited time; x, a zonal field on both, and the times.
    Plan hand_made_plan() {
        write_scratch("FIELDS", {{"ZONL", 6, "  ZT", 1, nx, 1, {1, 2, 3}}, {"ZONL", 12, "  ZT", 1, nx, 1, {4, 5, 6}}});
        PlanBuilder b;
        b.att(-1, text_att("title", "by hand"));
        const int x = b.dim("x", nx, false, "x dim");
        const int t = b.dim("t", 0, true, "t dim");
        PlanVar xv;
        xv.name = "x";
        xv.type = ValueType::float64;
        xv.dims = {x};
        const int xvar = b.var(xv);
        b.att(xvar, text_att("units", "m"));
        b.out().say("between the variables");
        PlanVar field;
        field.name = "field";
        field.dims = {t, x};
        field.failure_kind = "GRID";
        field.defined_notes.push_back(note_of("vid=", VarId{}, " dims: ", VarDimIds{}));
        field.attribute_notes.push_back(note_of("file ", FileId{}, " dim ", DimId{t}));
        const int fvar = b.var(field);
        b.att(fvar, float_att("scale", {0.5f}));
        PlanVar tv;
        tv.name = "t";
        tv.type = ValueType::float64;
        tv.dims = {t};
        const int tvar = b.var(tv);

        b.begin_writes();
        PutValues xs;
        xs.var = xvar;
        xs.doubles = {10, 20, 30};
        xs.whole = true;
        xs.label = "x values";
        b.put(xs);
        Source src;
        SourcePart part;
        part.store.scratch = "FIELDS";
        part.placement.var = fvar;
        part.placement.put_label = "field values";
        part.placement.axes = {2, false, true, 0, false};
        part.placement.steps = std::make_shared<const std::vector<int64_t>>(std::vector<int64_t>{6, 12, 18});
        src.parts.push_back(part);
        b.fields(src, {fvar});
        // Three times planned, as many written as the field has records.
        PutValues ts;
        ts.var = tvar;
        ts.doubles = {0.25, 0.5, 0.75};
        ts.start = {0};
        ts.count = {0};
        ts.records_of = t;
        ts.records_max = static_cast<std::size_t>(-1);
        ts.label = "t values";
        b.put(ts);
        return b.finish(" closed\n");
    }
};

TEST_F(RenderPlan, DefinesWritesAndSaysWhatThePlanLists) {
    const Plan plan = hand_made_plan();
    RunResult r = run_with([&](RunContext& ctx) { render_plan(ctx.out, ctx.monitor, ctx.pool, plan, "out.nc", FileFormat::classic); });
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], " between the variables");
    EXPECT_EQ(lines[1], " vid= 1 dims: 1 0");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"( file \d+ dim 1)"))) << lines[2];
    EXPECT_EQ(lines[3], " closed");

    NcRead nc("out.nc");
    EXPECT_EQ(nc.dim_names(), (std::vector<std::string>{"x", "t"}));
    EXPECT_EQ(nc.unlimited(), "t");
    EXPECT_EQ(nc.var_names(), (std::vector<std::string>{"x", "field", "t"}));
    EXPECT_EQ(nc.att_text("", "title"), "by hand");
    EXPECT_EQ(nc.att_text("x", "units"), "m");
    EXPECT_EQ(nc.att_float("field", "scale"), (std::vector<float>{0.5f}));
    EXPECT_EQ(nc.get<double>("x"), (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(nc.get<float>("field"), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(nc.get<double>("t"), (std::vector<double>{0.25, 0.5}));
}

// A plan whose builders ended the run: the writer says what they said,
// ends the run there, and the file it began is kept aside as unfinished.
TEST_F(RenderPlan, EndsWhereTheBuildersEndedTheRun) {
    PlanBuilder b;
    b.dim("x", nx, false, "x dim");
    EXPECT_FALSE(b.run([&] {
        b.out().say("no further");
        stop_run();
    }));
    const Plan plan = b.finish(" closed\n");
    RunResult r = run_with([&](RunContext& ctx) { render_plan(ctx.out, ctx.monitor, ctx.pool, plan, "out.nc", FileFormat::classic); });
    EXPECT_EQ(r.ending, Ending::stop);
    EXPECT_EQ(r.status, status_error_stop);
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{" no further",
                                                          " kry2nc: the incomplete output is kept as out.nc.incomplete"}));
    EXPECT_FALSE(std::filesystem::exists("out.nc"));
    NcRead nc("out.nc.incomplete");
    EXPECT_EQ(nc.dim_names(), (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace kry::test
