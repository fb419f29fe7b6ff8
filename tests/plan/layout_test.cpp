// The plans the layouts make of one krygen input (daily labels, five levels,
// text records), and the files the writer renders from them: the file
// holds what the plan lists, in the plan's order.
#include "plan/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "driver/cmdline.hpp"
#include "ncout/nc4_storage.hpp"
#include "ncout/ncout_fixture.hpp"
#include "ncout/render_plan.hpp"
#include "ocean/ocean_grid.hpp"
#include "scan/scan_input.hpp"
#include "timecal/timecal_test_support.hpp"
#include "transforms/convert_spec.hpp"

namespace kry::test {
namespace {

using Names = std::vector<std::string>;

// One command line and the names expected from it, each list in the order of the plan and the
// file.
struct LayoutCase {
    const char* name;
    Names options;
    Names dims, vars;
    // The first entry of lat_atts is the name of the latitude variable itself, which differs
    // between layouts; its attributes follow.
    Names t_atts, lat_atts, globals;  // of the data variable T, the latitudes and the file
};

// GoogleTest finds this by argument lookup and names the case in its messages instead of dumping
// its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Serves the plan's dimensions, variables and attributes alike, as it needs no more than a name
// member, and keeps their order.
template <class T>
Names names_of(const std::vector<T>& items) {
    Names n;
    for (const T& i : items) n.push_back(i.name);
    return n;
}

// The names of a variable's attributes (of the file's, for "") in the file.
Names att_names(const NcRead& nc, const std::string& var) {
    const int v = var.empty() ? NC_GLOBAL : nc.var(var);
    int n = 0;
    nc_inq_varnatts(nc.id(), v, &n);
    Names names;
    for (int i = 0; i < n; ++i) {
        // NC_MAX_NAME does not count the terminating null, so the buffer has one byte more.
        char name[NC_MAX_NAME + 1] = {};
        nc_inq_attname(nc.id(), v, i, name);
        names.push_back(name);
    }
    return names;
}

class LayoutPlans : public ::testing::TestWithParam<LayoutCase> {
protected:
    // The order of these members matters: cd is initialised from dir's path, and destruction runs
    // the other way round, so cd goes before the directory does.
    TempDir dir;
    ChangeDir cd{dir.path()};
    EnvVar units{"QWELSRC", units_root()};

    void SetUp() override {
        // A failure here is fatal, so GoogleTest does not go on to the test body without an input.
        ASSERT_EQ(shell(std::string(KRYGEN_EXE) + " -o in.kry -plev -labels YYYYMMDD -nlat 4 -nstep 2 -nodiag").status,
                  0);
    }

    // The stages of a conversion up to its plan, then the plan rendered.
    void plan_and_render(const Names& options, Plan& plan) {
        Names args = options;
        args.insert(args.end(), {"-o", "out.nc", "in.kry"});
        // The order is that of the data: the options go into ctx before the scan, convert_spec
        // works on the scanned variables before the plan is made from them, and the plan is then
        // rendered. The input reader lives until the end of the block because render_plan is
        // handed a pointer to it.
        RunResult r = run_with([&](RunContext& ctx) {
            parse_command_line(ctx, args);
            setup_ocean_grid(ctx.out, ctx.ocean, 0);
            RecordReader in("in.kry");
            ScanResult scan = scan_input(ctx, in);
            convert_spec(ctx, scan.vars);
            ctx.opt.files.outfile = derive_outfile(ctx.opt.files);
            // Assigned through the caller's reference, so the test can compare the plan with the
            // file once the run is over.
            plan = plan_output(ctx, scan.vars, scan.char_recs, scan.ncrecs, scan.stats);
            render_plan(ctx.out, ctx.monitor, ctx.pool, plan, "out.nc", output_format(ctx.opt.output.storage, ctx.opt.output.add_lfs), &in);
        });
        ASSERT_EQ(r.status, 0) << r.out;
    }
};

TEST_P(LayoutPlans, ListWhatTheFileHoldsInOrder) {
    const LayoutCase& c = GetParam();
    Plan plan;
    plan_and_render(c.options, plan);
    EXPECT_EQ(names_of(plan.dims), c.dims);
    EXPECT_EQ(names_of(plan.vars), c.vars);
    EXPECT_EQ(names_of(plan.globals), c.globals);
    // find_var gives an index into plan.vars, which must be checked before it is used as an
    // unsigned subscript.
    const int t = plan.find_var("T");
    ASSERT_GE(t, 0);
    EXPECT_EQ(names_of(plan.vars[static_cast<std::size_t>(t)].atts), c.t_atts);
    EXPECT_EQ(names_of(plan.vars[static_cast<std::size_t>(plan.find_var(c.lat_atts.front()))].atts),
              Names(c.lat_atts.begin() + 1, c.lat_atts.end()));
    // Every field is defined with a statistics slot, and a source.
    const std::size_t fields = 5;  // T, U, V, SHUM, GZ
    // Only the data fields count here; coordinates, bounds and text variables such as PARM have no
    // entry.
    ASSERT_EQ(plan.statistics.entries.size(), fields);
    for (const StatisticsEntry& e : plan.statistics.entries) {
        EXPECT_TRUE(e.min_avg_max);
        EXPECT_GE(plan.vars[static_cast<std::size_t>(e.var)].source, 0);
    }

    // The file: the plan's dimensions, variables and attributes, in the
    // plan's order, the statistics slots filled last.
    NcRead nc("out.nc");
    EXPECT_EQ(nc.dim_names(), c.dims);
    EXPECT_EQ(nc.var_names(), c.vars);
    EXPECT_EQ(att_names(nc, ""), c.globals);
    for (std::size_t k = 0; k < plan.vars.size(); ++k) {
        const PlanVar& v = plan.vars[k];
        Names expected = names_of(v.atts);
        // min_avg_max is not among the planned attributes but is expected last in the file. For T
        // in the classic layout the plan has long_name and units, and the file long_name, units
        // and min_avg_max.
        const bool slot = std::any_of(plan.statistics.entries.begin(), plan.statistics.entries.end(),
                                      [&](const StatisticsEntry& e) { return e.var == static_cast<int>(k); });
        if (slot) expected.push_back("min_avg_max");
        EXPECT_EQ(att_names(nc, v.name), expected) << v.name;
        Names dims;
        // A planned variable holds its dimensions as indexes into plan.dims; they are turned into
        // names to compare with the file.
        for (int d : v.dims) dims.push_back(plan.dims[static_cast<std::size_t>(d)].name);
        EXPECT_EQ(nc.var_dims(v.name), dims) << v.name;
    }
}

// Shared by both forecast cases: the block follows level directly in the plain one, and the
// longitude and latitude bounds in the CF one.
const Names forecast_vars = {"reftime", "leadtime", "time_bnd", "institution", "experiment_id", "source",
                             "realization"};

Names joined(std::initializer_list<Names> parts) {
    Names all;
    for (const Names& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// With -CF the text records PARM and INFO turn from variables into global attributes, so the
// dimensions lines and line_len go, while nv comes in with the bounds. The plain forecast plans no
// attributes for T and has no time variable; adding -CF brings both, along with time_bnds.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutPlans,
    ::testing::Values(
        LayoutCase{"Classic",
                   {},
                   {"lon", "lat", "Z", "time", "lines", "line_len"},
                   {"lon", "lat", "Z", "time", "A_Z", "B_Z", "T", "U", "V", "SHUM", "GZ", "PARM", "INFO"},
                   {"long_name", "units"},
                   {"lat", "long_name", "units"},
                   {"title", "Krynd_file", "history", "Krynd_data_licence"}},
        LayoutCase{"CF",
                   {"-CF"},
                   {"lon", "lat", "Z", "time", "nv"},
                   {"lon", "lat", "Z", "time", "A_Z", "B_Z", "lon_bnds", "lat_bnds", "T", "U", "V", "SHUM", "GZ"},
                   {"long_name", "units", "standard_name"},
                   {"lat", "long_name", "units", "standard_name", "axis", "bounds"},
                   {"title", "Krynd_file", "Conventions", "history", "Krynd_data_licence", "PARM", "INFO"}},
        LayoutCase{"Forecast",
                   {"-chfp2b"},
                   {"longitude", "latitude", "level", "time", "ensemble", "string4", "string15", "string60",
                    "time_bnd", "lines", "line_len"},
                   joined({{"longitude", "latitude", "level"}, forecast_vars,
                           {"T", "U", "V", "SHUM", "GZ", "PARM", "INFO"}}),
                   {},
                   {"latitude", "standard_name", "units", "axis"},
                   {"Conventions", "history", "Title", "References", "Comment"}},
        LayoutCase{"ForecastCF",
                   {"-chfp2b", "-CF"},
                   {"longitude", "latitude", "level", "time", "ensemble", "nv", "string4", "string15", "string60"},
                   joined({{"longitude", "latitude", "level", "longitude_bnds", "latitude_bnds"}, forecast_vars,
                           {"time", "time_bnds", "T", "U", "V", "SHUM", "GZ"}}),
                   {"long_name", "standard_name", "units", "coordinates"},
                   {"latitude", "standard_name", "units", "axis", "bounds"},
                   {"Conventions", "history", "Title", "References", "Comment", "PARM", "INFO"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A name the plan's variables hold takes the first free two-digit suffix,
// cut so that the name stays within netCDF's longest; a free one stays.
TEST(PlanNames, TakenNamesTakeTheFirstFreeSuffix) {
    // time01 is taken as well, so time has to go on to time02, while lon gets 01. The name of 256
    // characters loses its last two to make room for the suffix: 254 + 2 = 256.
    Plan plan;
    const std::string longest(256, 'x');
    for (const std::string& name : {std::string("time"), std::string("lon"), std::string("time01"), longest}) {
        PlanVar v;
        v.name = name;
        plan.vars.push_back(std::move(v));
    }
    EXPECT_EQ(plan.unused_var_name("lat"), "lat");
    EXPECT_EQ(plan.unused_var_name("lon"), "lon01");
    EXPECT_EQ(plan.unused_var_name("time"), "time02");
    EXPECT_EQ(plan.unused_var_name(longest), std::string(254, 'x') + "01");
}

}  // namespace
}  // namespace kry::test
