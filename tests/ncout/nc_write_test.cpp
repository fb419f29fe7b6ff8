/*
 * Runs the netCDF writer on small hand-made inputs and checks the file, the text listing and the
 * console output that come out. Most tests fill the fixture's coordinate tables, variables and
 * text records, call write with a lambda that adjusts the options, and reopen out.nc through
 * NcRead. Input values are ramps of whole numbers, so an expected value at an index tells which
 * record, row and column landed there. The two tests at the end call info_file_name and
 * data_licence_text directly, without a run.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/text.hpp"
#include "plan/licence.hpp"
#include "plan/statistics_pass.hpp"
#include "driver/netcdf_output.hpp"
#include "ncout_fixture.hpp"

namespace kry::test {
namespace {

// Horizontal size of the test fields; it has to agree with the four longitudes and three latitudes
// that SetUp puts in the coordinate tables.
constexpr int nx = 4, ny = 3;

// Returns the whole file as one string. A file that can't be opened gives an empty string rather
// than an error, so a missing file shows up as a failed comparison in the caller.
std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// One grid, two levels with hybrid coefficients, three times.
class LayoutTest : public NcWriteTest {
protected:
    // Runs before each test body, when the fixture has already moved into its scratch directory.
    // The axes all get id 1, which is the id add_grid refers to by default.
    void SetUp() override {
        coords.x.push_back(make_coord(1, "lon", {0, 90, 180, 270}));
        coords.y.push_back(make_coord(1, "lat", {-45, 0, 45}));
        Coord z = make_coord(1, "eta", {0.5, 1.0});
        // The codes are the integers that record labels carry, while 0.5 and 1.0 are the
        // coordinate values. A record labelled 500 therefore belongs to the first level.
        z.level_codes = std::vector<int32_t>{500, 1000};
        z.a = std::vector<double>{10, 20};
        z.b = std::vector<double>{0.25, 0.75};
        coords.z.push_back(z);
        Coord t = make_coord(1, "time", {72, 144, 216});
        // Steps play the same part for time as level_codes do for height: record labels are
        // matched against them, so add_grid has to use these same three numbers.
        t.steps = std::vector<int64_t>{72, 144, 216};
        coords.t.push_back(t);
    }

    // Records of a 4x3 GRID field at every step and level: value = 1000*t
    // + 100*z + position.
    void add_grid(const std::string& name = "  ST", int z_id = 1, int t_id = 1) {
        // An id of 0 means that the field lacks that axis. It then gets a single step 0 or a
        // single level 1 in place of the full list.
        std::vector<FieldRec> recs;
        std::vector<int32_t> steps = t_id ? std::vector<int32_t>{72, 144, 216} : std::vector<int32_t>{0};
        std::vector<int32_t> levels = z_id ? std::vector<int32_t>{500, 1000} : std::vector<int32_t>{1};
        for (std::size_t t = 0; t < steps.size(); ++t)
            for (std::size_t z = 0; z < levels.size(); ++z)
                recs.push_back({"GRID", steps[t], name, levels[z], nx, ny,
                                ramp(nx * ny, 1000.0 * static_cast<double>(t + 1) + 100.0 * static_cast<double>(z + 1))});
        // The scratch file is numbered from the current size of vars, so repeated calls get
        // separate files: KRY2NC_1, KRY2NC_2 and so on. The four-character record name keeps its
        // leading blanks, and only the netCDF name is trimmed.
        Variable v = make_var("KRY2NC_" + std::to_string(vars.size() + 1), recs,
                              std::string(trim(name)), 1, 1, z_id, t_id);
        // make_var leaves the level and time counts alone, so they are set here to match the
        // number of records written above.
        v.nzdim = z_id ? 2 : 0;
        v.ntdim = t_id ? 3 : 0;
        v.long_name = "Screen temperature";
        v.units = "K";
        vars.push_back(v);
    }
};

// The baseline for the other layout tests. Longitude and latitude keep their own names, the axis
// called eta is written as Z, and its coefficients follow as A_Z and B_Z.
TEST_F(LayoutTest, DefaultsGiveScanNamesZAndUnlimitedTime) {
    add_grid();
    // With 1200 seconds per step, step 72 is 86400 seconds, or exactly one day. The steps 72, 144
    // and 216 thus become 1.0, 2.0 and 3.0 in the time check below.
    auto r = write([](RunContext& ctx) { ctx.params.delt = 1200; });
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    EXPECT_EQ(nc.dim_names(), (std::vector<std::string>{"lon", "lat", "Z", "time"}));
    EXPECT_EQ(nc.unlimited(), "time");
    EXPECT_EQ(nc.var_names(),
              (std::vector<std::string>{"lon", "lat", "Z", "time", "A_Z", "B_Z", "ST"}));
    EXPECT_EQ(nc.var_type("lon"), NC_DOUBLE);
    EXPECT_EQ(nc.var_type("A_Z"), NC_FLOAT);
    EXPECT_EQ(nc.var_dims("ST"), (std::vector<std::string>{"time", "Z", "lat", "lon"}));
    EXPECT_EQ(nc.get<double>("time"), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(nc.att_text("time", "units"), "days since 1-1-1 0:0:0");
    EXPECT_EQ(nc.get<double>("A_Z"), (std::vector<double>{10, 20}));
    EXPECT_EQ(nc.att_text("Z", "use_AB"), "p(i,j,k,n) = A_Z(k) + B_Z(k)*ps(i,j,n)");
    EXPECT_EQ(nc.att_text("ST", "long_name"), "Screen temperature");
    EXPECT_EQ(nc.att_text("ST", "units"), "K");
    EXPECT_EQ(nc.att_text("ST", "label"), "<none>");

    auto st = nc.get<float>("ST");
    // An ASSERT, because the indexing below would run past the end of a shorter vector. The size
    // is 3 times * 2 levels * 12 points = 72.
    ASSERT_EQ(st.size(), 3u * 2 * ny * nx);
    // Third time, second level, first value; and the last value written.
    EXPECT_FLOAT_EQ(st[(2 * 2 + 1) * ny * nx], 3200.0f);
    // The last record starts at 3200 and holds 12 values, so its last one is 3200 + 12 - 1 = 3211.
    EXPECT_FLOAT_EQ(st.back(), 3200.0f + nx * ny - 1);

    EXPECT_EQ(nc.att_text("", "title"), "Converted from Krynd format");
    EXPECT_EQ(nc.att_text("", "Krynd_file"), "in.kry");
    EXPECT_TRUE(starts_with(nc.att_text("", "history"), "created: "));
    EXPECT_EQ(nc.att_text("", "Krynd_data_licence"), std::string(data_licence_text()));
    EXPECT_EQ(nc.format(), NC_FORMAT_CLASSIC);
    EXPECT_NE(r.out.find(" nc_write: Created file out.txt\n"), std::string::npos);
    EXPECT_NE(r.out.find(" nc_write: Created netcdf file out.nc\n"), std::string::npos);
}

// The same statistics must turn up in three places: the text file, the console output and the
// min_avg_max attribute.
TEST_F(LayoutTest, StatisticsLineAttributeAndTextFile) {
    add_grid();
    auto r = write([](RunContext& ctx) { ctx.params.delt = 1200; });
    ASSERT_EQ(r.status, 0) << r.out;
    // Records are 1100..3211; plain means (not a Gaussian grid).
    std::string line = std::string(" GRID   ST    4    3    2         3 min,avg,max: ") +
                       "   1100.    " + "   2156.    " + "   3211.    " + " ST KRY2NC_1 ";
    // The mean is 2000 over the times, plus 150 over the levels, plus 5.5 over the positions:
    // 2155.5. The listing prints it without decimals as 2156., while the attribute checked below
    // keeps the half.
    EXPECT_EQ(read_file("out.txt"), line + "\n");
    EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << r.out;
    NcRead nc("out.nc");
    EXPECT_EQ(nc.att_float("ST", "min_avg_max"), (std::vector<float>{1100, 2155.5f, 3211}));
}

// Flips several options in one run. The field has neither level nor time axis, yet Z and time are
// still defined, because the dimensions come from the coordinate tables.
TEST_F(LayoutTest, OptionsChangeNamesRecordDimensionFormatAndLatitudeOrder) {
    add_grid("  ST", 0, 0);
    auto r = write([](RunContext& ctx) {
        ctx.opt.grid.assume_atm_hgrid = false;
        ctx.opt.output.with_unlimdim = false;
        ctx.opt.output.invert_ycoord = true;
        ctx.opt.output.add_lfs = true;
        ctx.opt.meta.add_data_licence = false;
        ctx.opt.time.time_units = "hours since 2000-1-1";
        ctx.params.delt = 3600;
        // The offset is in seconds and is added before the division into days: 72 * 3600 + 86400 =
        // 345600 seconds, which is 4.0 days. Steps 144 and 216 give 7.0 and 10.0 in the same way.
        ctx.params.time_offset = 86400;
    });
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    EXPECT_EQ(nc.dim_names(), (std::vector<std::string>{"X", "Y", "Z", "time"}));
    EXPECT_EQ(nc.unlimited(), "");
    EXPECT_EQ(nc.format(), NC_FORMAT_64BIT_OFFSET);
    EXPECT_EQ(nc.att_text("", "Krynd_data_licence"), "<none>");
    EXPECT_EQ(nc.get<double>("Y"), (std::vector<double>{45, 0, -45}));
    EXPECT_EQ(nc.get<double>("time"), (std::vector<double>{4.0, 7.0, 10.0}));
    EXPECT_EQ(nc.att_text("time", "units"), "hours since 2000-1-1");
    // The first input row lands at the last y index.
    auto st = nc.get<float>("ST");
    // The single record is the ramp 1100 to 1111. Its first row moves to row 2, at index 8, and
    // its last row, starting at 1108, moves to index 0.
    EXPECT_FLOAT_EQ(st[2 * nx], 1100.0f);
    EXPECT_FLOAT_EQ(st[0], 1100.0f + 2 * nx);
}

// No setup is passed, so delt stays unknown. The run must still succeed: it explains why it can't
// convert and writes the step numbers 72, 144 and 216 as they are.
TEST_F(LayoutTest, UnknownDeltKeepsRawTimes) {
    add_grid();
    auto r = write();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" nc_write: Conversion of time coordinate to days requires delt but delt is unknown\n"
                         " nc_write: No conversion will be done. \n"
                         " nc_write: To allow this conversion add delt to the command line (e.g. delt=1200)\n"),
              std::string::npos);
    NcRead nc("out.nc");
    EXPECT_EQ(nc.get<double>("time"), (std::vector<double>{72, 144, 216}));
}

TEST_F(LayoutTest, LongestTimeAxisIsTheRecordDimension) {
    // SetUp has already added an axis of length 3. Each pass takes its id and name from the
    // current table size, giving t1, t2 and t3 with ids 2, 3 and 4.
    for (int n : {2, 3, 3}) {
        Coord t = make_coord(static_cast<int>(coords.t.size() + 1), "t" + std::to_string(coords.t.size()),
                             ramp(static_cast<std::size_t>(n), 1));
        coords.t.push_back(t);
    }
    // Lengths 3, 2, 3, 3: the first of the longest wins.
    auto r = write([](RunContext& ctx) { ctx.params.time_udunits = false; });
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    EXPECT_EQ(nc.unlimited(), "time");
}

// User metadata takes precedence over what the writer would supply. Entries are matched by the
// original name, here lat and ST, and their second field becomes the name in the file.
TEST_F(LayoutTest, UserEntriesRenameAndDescribe) {
    add_grid();
    UserMetadata usr;
    MetadataEntry global{"GLOBAL_ATTR", "", "", {}};
    AttributeValue c;
    c.name = "source";
    c.type = AttType::text;
    // The blanks on both sides are deliberate: the attribute is expected back as "model run 7",
    // without them.
    c.char_vals = "  model run 7  ";
    global.attr.push_back(c);
    usr.entries.push_back(global);
    usr.entries.push_back({"lat", "latitude", "", {}});
    MetadataEntry st{"ST", "tas", "", {}};
    AttributeValue f;
    f.name = "scale";
    f.type = AttType::float32;
    f.length = 2;
    f.float_vals = std::vector<double>{1.5, 2.5};
    st.attr.push_back(f);
    usr.entries.push_back(st);
    auto r = write([&](RunContext& ctx) {
        ctx.usr = usr;
        ctx.params.delt = 1200;
    });
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    EXPECT_TRUE(nc.has_dim("latitude"));
    EXPECT_TRUE(nc.has_var("tas"));
    EXPECT_EQ(nc.att_text("", "source"), "model run 7");
    // Supplying global attributes drops the built-in title, but the history line is written all
    // the same.
    EXPECT_EQ(nc.att_text("", "title"), "<none>");
    EXPECT_TRUE(starts_with(nc.att_text("", "history"), "created: "));
    EXPECT_EQ(nc.att_float("tas", "scale"), (std::vector<float>{1.5f, 2.5f}));
    // The user entry replaces the built-in texts and suppresses the statistics.
    EXPECT_EQ(nc.att_text("tas", "long_name"), "<none>");
    // att_float also returns an empty vector for an unknown variable, so this check means
    // something only because has_var("tas") is tested above.
    EXPECT_TRUE(nc.att_float("tas", "min_avg_max").empty());
    EXPECT_NE(r.out.find(" nval= 2  rvals: 1.5 2.5\n"), std::string::npos) << r.out;
}

// Six variables, three members each of two fields, must merge into two netCDF variables with an
// extra ensemble dimension. The names with a member number, such as ST02, must not reach the file.
TEST_F(LayoutTest, EnsembleMembersShareOneVariablePerField) {
    for (const char* field : {"ST", "PCP"})
        for (int m = 1; m <= 3; ++m) {
            add_grid(rjust(field, 4), 0, 1);
            // The reference stays valid only until the next add_grid call, which appends to vars
            // and may move its elements.
            Variable& v = vars.back();
            v.ens_member = m;
            v.ens_name = field;
            v.nc_name = fmt::format("{}{:02}", field, m);
            // Member m of field f holds values from 10000*m on.
            std::vector<FieldRec> recs;
            for (int32_t step : {72, 144, 216})
                recs.push_back({"GRID", step, v.name, 1, nx, ny, ramp(nx * ny, 10000.0 * m + step)});
            // Replaces the values written by add_grid. Step, name, level and size are the same as
            // there, so the labels already stored in v still describe the file.
            write_scratch(v.file_name, recs);
        }
    auto r = write([](RunContext& ctx) {
        // One more than the three members supplied, so that the fourth slot is left unwritten and
        // can be checked for the fill value below.
        ctx.opt.output.ensemble = 4;
        ctx.opt.output.add_ensemble = true;
        ctx.params.time_udunits = false;
    });
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    EXPECT_EQ(nc.dim_len("ensemble"), 4u);
    EXPECT_EQ(nc.var_dims("ST"), (std::vector<std::string>{"time", "ensemble", "lat", "lon"}));
    EXPECT_TRUE(nc.has_var("PCP"));
    EXPECT_FALSE(nc.has_var("ST02"));
    auto st = nc.get<float>("ST");
    const std::size_t plane = nx * ny;
    // time index 1, member 3
    EXPECT_FLOAT_EQ(st[(1 * 4 + 2) * plane], 30144.0f);
    // member 4 was never written: fill value
    EXPECT_FLOAT_EQ(st[(0 * 4 + 3) * plane], NC_FILL_FLOAT);
    // One statistics line per field.
    EXPECT_EQ(lines_of(read_file("out.txt")).size(), 2u);
}

// Pins down sample lines from the detailed listings. The user entry XX matches no variable, yet it
// is counted in nvar_usr_attr and appears beside ST. The last expected line shows the second level
// with a = 20 and b = 0.75.
TEST_F(LayoutTest, DiagnosticListingsAtHighVerbosity) {
    add_grid();
    char_recs.push_back(make_text_rec("PARM", "", {"delt=1200"}));
    ncrecs = 1;
    auto r = write([](RunContext& ctx) {
        ctx.opt.run.verbose = 11;
        ctx.params.delt = 1200;
        ctx.usr.entries.push_back({"XX", "yy", "", {}});
    });
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* line : {" xcoord 1 name=lon  nval= 4\n", " tcoord 1 name=time  nval= 3\n",
                             " Reading KRY2NC_1\n", " Calculating global average...\n",
                             " nvar= 1   nvar_usr_attr= 1\n", " NAME:   ST | XX\n",
                             "    1    2  a,b:   2.00000000E+01  7.50000000E-01\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST_F(LayoutTest, UnplaceableStepEndsTheRunWithTheTable) {
    add_grid();
    // Only the scratch file gets step 999; the labels held in the variable still say 72, 144 and
    // 216. The error thus depends on the writer checking the labels it reads from the file.
    std::vector<FieldRec> recs{{"GRID", 999, "  ST", 500, nx, ny, ramp(nx * ny, 0)}};
    write_scratch(vars.back().file_name, recs);
    auto r = write([](RunContext& ctx) { ctx.params.time_udunits = false; });
    EXPECT_EQ(r.ending, Ending::terminated);
    EXPECT_EQ(r.status, status_abort);
    // The table lists the level codes 500 and 1000, not the coordinate values 0.5 and 1.0, since
    // the codes are what a record's level is compared with.
    EXPECT_NE(r.out.find(" nc_write_var: level 500 or time 999 is out of range for   ST\n"
                         " zcoord%ibuf4: 500 1000\n tcoord%ibuf2: 72 144 216\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("NC_WRITE_VAR"), std::string::npos);
}

// Calls run_with directly with empty tables, as the run should end when the output file can't be
// created. This ending is stop, unlike the terminated ending of a step that can't be placed.
TEST_F(NcWriteTest, UnwritableOutputGivesTheNetcdfReport) {
    auto r = run_with([&](RunContext& ctx) {
        ctx.opt.files.outfile = "no_such_dir/out.nc";
        write_netcdf(ctx, vars, char_recs, ncrecs);
    });
    EXPECT_EQ(r.ending, Ending::stop);
    EXPECT_EQ(r.status, status_error_stop);
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(starts_with(lines[0], " nf_create: no_such_dir/out.nc:   return code ")) << lines[0];
    EXPECT_TRUE(starts_with(lines[1], " ***** netCDF error: No such file or directory")) << lines[1];
    // The error text fills a field of 80 characters and six more follow it, so the line length
    // stays the same however short the message is: 21 + 80 + 6 = 107.
    EXPECT_EQ(lines[1].size(), std::string(" ***** netCDF error: ").size() + 80 + 6);
}

TEST_F(NcWriteTest, ZonalCrossSectionWritesOneRowPerLevel) {
    coords.y.push_back(make_coord(1, "lat", {-30, 30}));
    Coord z = make_coord(1, "lev", {1, 2, 3});
    coords.z.push_back(z);
    Coord t = make_coord(1, "time", {5});
    t.steps = std::vector<int64_t>{5};
    coords.t.push_back(t);
    // In a ZONL record the first size counts latitudes and the second counts levels. This one
    // record holds 2 * 3 values and fills the whole cross-section: level 1 gets 1 and 2, level 2
    // gets 3 and 4, level 3 gets 5 and 6.
    Variable v = make_var("KRY2NC_0001", {{"ZONL", 5, "  UZ", 0, 2, 3, ramp(6, 1)}}, "UZ", 0, 1, 1, 1);
    v.zonltype = 1;
    v.nzdim = 3;
    v.ntdim = 1;
    vars.push_back(v);
    auto r = write([](RunContext& ctx) { ctx.params.time_udunits = false; });
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    EXPECT_EQ(nc.var_dims("UZ"), (std::vector<std::string>{"time", "Z", "lat"}));
    EXPECT_EQ(nc.get<float>("UZ"), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

// A TIME record holds a whole series for one level. TS sits at level 2 of 2, so its values must
// land in the second level; TN has no time axis and must be left out with a message.
TEST_F(NcWriteTest, TimeSeriesLayoutsAndAxislessTimeVariable) {
    coords.z.push_back(make_coord(1, "lev", {1, 2}));
    coords.z.back().level_codes = std::vector<int32_t>{1, 2};
    coords.t.push_back(make_coord(1, "time", {1, 2, 3}));
    vars.push_back(make_var("KRY2NC_0001", {{"TIME", 0, "  TS", 2, 3, 1, {7, 8, 9}}}, "TS", 0, 0, 1, 1));
    vars.push_back(make_var("KRY2NC_0002", {{"TIME", 0, "  TN", 1, 3, 1, {1, 2, 3}}}, "TN", 0, 0, 0, 0));

    // With time as the record dimension, which netCDF puts first, the
    // series is stored as (time, z).
    auto unlim = write([](RunContext& ctx) { ctx.params.time_udunits = false; });
    ASSERT_EQ(unlim.status, 0) << unlim.out;
    {
        // The inner block closes this reader before the second run writes out.nc again in the same
        // directory.
        NcRead nc("out.nc");
        EXPECT_EQ(nc.var_dims("TS"), (std::vector<std::string>{"time", "Z"}));
        auto ts = nc.get<float>("TS");
        ASSERT_EQ(ts.size(), 6u);
        // With two levels per time, level 2 is found at index 2 * t + 1, that is 1, 3 and 5.
        EXPECT_EQ((std::vector<float>{ts[1], ts[3], ts[5]}), (std::vector<float>{7, 8, 9}));
    }

    auto r = write([](RunContext& ctx) {
        ctx.params.time_udunits = false;
        ctx.opt.output.with_unlimdim = false;
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" nc_write: Not defining variable:  TIME   TN TN\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" nc_write: Skipping variable:  TIME   TN\n"), std::string::npos) << r.out;
    NcRead nc("out.nc");
    EXPECT_EQ(nc.var_dims("TS"), (std::vector<std::string>{"Z", "time"}));
    auto ts = nc.get<float>("TS");
    // Without a record dimension the order is (Z, time), so level 2 is one unbroken run that
    // starts after the three values of level 1.
    EXPECT_EQ(std::vector<float>(ts.begin() + 3, ts.end()), (std::vector<float>{7, 8, 9}));
}

// Text records share one pair of dimensions, sized by the longest record and the line width. Five
// lines come from notes, and 73 is a line of 72 characters plus a closing null.
TEST_F(NcWriteTest, TextRecordsBecomeLineMatrices) {
    char_recs.push_back(make_text_rec("PARM", "parm", {std::string(72, 'a'), "b", "c"}));
    // A record without lines produces no variable but still uses up its number, which is why the
    // unnamed fourth record becomes CHREC04.
    char_recs.push_back(make_text_rec("CHAR", "", {}));
    char_recs.push_back(make_text_rec("CHAR", "notes", {"1", "2", "3", "4", "5"}));
    char_recs.push_back(make_text_rec("CHAR", "", {"x"}));
    char_recs[2].superlab = "run notes";
    ncrecs = 4;
    auto r = write();
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    EXPECT_EQ(nc.dim_len("lines"), 5u);
    EXPECT_EQ(nc.dim_len("line_len"), 73u);
    EXPECT_EQ(nc.var_names(), (std::vector<std::string>{"parm", "notes", "CHREC04"}));
    EXPECT_EQ(nc.att_text("CHREC04", "long_name"), "CHAR");
    EXPECT_EQ(nc.att_text("notes", "label"), "run notes");
    EXPECT_EQ(nc.att_text("parm", "label"), "<none>");
    auto parm = nc.get<char>("parm");
    EXPECT_EQ(std::string(parm.data(), 72), std::string(72, 'a'));
    EXPECT_EQ(parm[72], '\0');
    // Row 1 starts at offset 73. Short lines are padded with blanks to 72 characters, unlike the
    // rows that were never written, which hold nulls.
    EXPECT_EQ(std::string(parm.data() + 73, 72), "b" + std::string(71, ' '));
    EXPECT_EQ(parm[3 * 73], '\0');  // fourth row never written
}

class DataRecordTest : public NcWriteTest {
protected:
    // Adds one variable with a record for each length. The base rises by 100 per record, so
    // lengths {2, 3, 4} from 0 start at 0, 100 and 200. The list must not be empty, because
    // make_var reads the first record.
    void add_data(const std::string& file, std::vector<int> lengths, double base) {
        std::vector<FieldRec> recs;
        for (int n : lengths) {
            recs.push_back({"DATA", 0, "DATA", 1, n, 1, ramp(static_cast<std::size_t>(n), base)});
            base += 100;
        }
        vars.push_back(make_var(file, recs, "DATA", 0, 0, 0, 0));
    }
};

TEST_F(DataRecordTest, OneRecordGivesPlainNames) {
    add_data("KRY2NC_0001", {10}, 1);
    auto r = write();
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    EXPECT_EQ(nc.dim_len("ndata"), 10u);
    EXPECT_EQ(nc.var_type("DATA"), NC_DOUBLE);
    EXPECT_EQ(nc.get<double>("DATA"), ramp(10, 1));
    EXPECT_EQ(nc.att_text("DATA", "long_name"), "DATA");
}

// Numbering runs on from one variable to the next: the second variable's two records become 04 and
// 05. Each record has a dimension of its own, as the lengths may differ.
TEST_F(DataRecordTest, RecordsAreNumberedAcrossVariables) {
    add_data("KRY2NC_0001", {2, 3, 4}, 0);
    add_data("KRY2NC_0002", {5, 6}, 1000);
    auto r = write();
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    EXPECT_EQ(nc.dim_names(), (std::vector<std::string>{"ndata01", "ndata02", "ndata03", "ndata04", "ndata05"}));
    EXPECT_EQ(nc.var_names(), (std::vector<std::string>{"DATA01", "DATA02", "DATA03", "DATA04", "DATA05"}));
    EXPECT_EQ(nc.get<double>("DATA03"), ramp(4, 200));
    EXPECT_EQ(nc.get<double>("DATA05"), ramp(6, 1100));
}

// With both kinds of record switched off, the run still succeeds and leaves a valid netCDF file
// without dimensions or variables.
TEST_F(DataRecordTest, NocdLeavesTextAndDataOut) {
    add_data("KRY2NC_0001", {3}, 0);
    char_recs.push_back(make_text_rec("CHAR", "", {"hello"}));
    ncrecs = 1;
    auto r = write([](RunContext& ctx) {
        ctx.opt.output.add_char_rec = false;
        ctx.opt.output.add_data_rec = false;
    });
    ASSERT_EQ(r.status, 0) << r.out;
    NcRead nc("out.nc");
    EXPECT_TRUE(nc.dim_names().empty());
    EXPECT_TRUE(nc.var_names().empty());
    EXPECT_NE(r.out.find(" nc_write: Skipping variable:  DATA DATA\n"), std::string::npos) << r.out;
}

// Only a final .nc is replaced by .txt, so ab.dat.nc keeps its .dat. A name that is nothing but
// .nc keeps it and gets .txt added, and a false copy flag gives a fixed name whatever the output
// is called.
TEST(InfoFileName, FollowsTheOutputName) {
    struct Case {
        std::string outfile;
        bool copy;
        std::string name;
    };
    for (const auto& c : std::vector<Case>{{"result.nc", true, "result.txt"},
                                           {"x.nc", true, "x.txt"},
                                           {".nc", true, ".nc.txt"},
                                           {"run/ab.dat.nc", true, "run/ab.dat.txt"},
                                           {"out", true, "out.txt"},
                                           {"result.nc", false, "DO_NOT_COPY.txt"}}) {
        std::ostringstream os;
        Out out(os);
        EXPECT_EQ(info_file_name(out, c.outfile, c.copy), c.name) << c.outfile;
        // An ordinary name must produce no message; only the blank name below prints one.
        EXPECT_EQ(os.str(), "");
    }
    std::ostringstream os;
    Out out(os);
    EXPECT_EQ(info_file_name(out, "  ", true), "kry2nc_variable_info.txt");
    EXPECT_EQ(os.str(),
              " nc_write: output file name is blank ...variable info text file is named "
              "kry2nc_variable_info.txt\n");
}

// Guards the licence text against accidental edits: any change in length fails, so the number must
// be updated together with the text. The carriage return check catches altered line endings.
TEST(DataLicence, HasTheFixedLengthAndTwoClauses) {
    std::string_view t = data_licence_text();
    EXPECT_EQ(t.size(), 976u);
    EXPECT_NE(t.find("\n1) Grant of licence"), std::string_view::npos);
    EXPECT_NE(t.find("\n2) No warranty"), std::string_view::npos);
    EXPECT_NE(t.find("Krynd"), std::string_view::npos);
    EXPECT_EQ(t.find('\r'), std::string_view::npos);
}

}  // namespace
}  // namespace kry::test
