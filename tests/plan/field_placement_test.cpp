/*
 * Checks how a field's label becomes the section of a netCDF variable that the field fills.
 * place_record works on positions already looked up, and a table of cases runs it over record
 * kinds and axis sets. FieldPlacer starts a step earlier: it looks up the label's step and level
 * in the tables of a rule, then settles on a slab, a record, a cross-section, a skip or no place.
 * locate hands that decision back, while place ends the run when there is no place.
 */
#include "plan/field_placement.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/run_end.hpp"
#include "recio/four_char_code.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using Sizes = std::vector<std::size_t>;

// One call of place_record with everything it returns. tidx and zidx count from 1, and 0 means
// that no position was found or the axis does not exist; start counts from 0. A refused record has
// empty start and count.
struct PlaceCase {
    const char* what;
    int32_t kind;
    VariableAxes var;
    int tidx, zidx;
    Sizes start, count;
    // Index into start and count of the level dimension, along which records may be joined; -1
    // without a level axis, for a time series and for a refused record.
    int along;
    PlaceFailure failure;
    // Checked beside the failure because neither alone tells the cases apart: a missing level
    // gives -4 for a grid but -3 for a member, and -4 is also a member's missing time.
    int code;
};

// GoogleTest finds this overload by argument lookup and prints the case's name; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class PlaceRecord : public ::testing::TestWithParam<PlaceCase> {};

// Records of 4 longitudes by 3 latitudes (a time series of 12 values).
TEST_P(PlaceRecord, SectionOrReason) {
    const PlaceCase& c = GetParam();
    // The sizes go in as a label has them, longitudes first; count comes out the other way round,
    // {3, 4}, with the fastest dimension last.
    const RecordPlace p = place_record(c.kind, c.var, c.tidx, c.zidx, 4, 3);
    EXPECT_EQ(p.failure, c.failure);
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.start, c.start);
    EXPECT_EQ(p.count, c.count);
    EXPECT_EQ(p.along, c.along);
}

//                          ndims level  time  member series_time_first
constexpr VariableAxes yx{2, false, false, 0, false};
constexpr VariableAxes zyx{3, true, false, 0, false};
constexpr VariableAxes tyx{3, false, true, 0, false};
constexpr VariableAxes tzyx{4, true, true, 0, false};
// The member counts from 1 too: 2 becomes start 1, and 0 means there is no member dimension.
constexpr VariableAxes eyx{3, false, false, 2, false};
constexpr VariableAxes ezyx{4, true, false, 2, false};
constexpr VariableAxes teyx{4, false, true, 2, false};
constexpr VariableAxes tezyx{5, true, true, 2, false};
// Time, member, level and the two grid dimensions need five; the four claimed here must be
// refused.
constexpr VariableAxes tezyx_short{4, true, true, 2, false};
constexpr VariableAxes y{1, false, false, 0, false};
constexpr VariableAxes zy{2, true, false, 0, false};
constexpr VariableAxes ty{2, false, true, 0, false};
constexpr VariableAxes tzy{3, true, true, 0, false};
constexpr VariableAxes zt{2, true, true, 0, false};
// Differs from zt only in the last flag, which decides whether a series of 12 goes in as {1, 12}
// or {12, 1}.
constexpr VariableAxes tz{2, true, true, 0, true};

constexpr PlaceFailure ok = PlaceFailure::none;

// GridStepsAndLevels traced: time 7 and level 5 give start {6, 4, 0, 0}, and count {1, 1, 3, 4}
// takes one step, one level and the whole grid. Which reason is reported depends on the kind: with
// both positions missing a zonal record names the time, while a grid with both axes says only that
// one of the two is missing.
INSTANTIATE_TEST_SUITE_P(
    , PlaceRecord,
    ::testing::Values(
        // Gridded fields: time, member and level at their positions, the
        // grid whole; records join along the level dimension.
        PlaceCase{"GridPlain", kind_grid, yx, 0, 0, {0, 0}, {3, 4}, -1, ok, 0},
        PlaceCase{"GridLevels", kind_grid, zyx, 0, 5, {4, 0, 0}, {1, 3, 4}, 0, ok, 0},
        PlaceCase{"GridSteps", kind_grid, tyx, 7, 0, {6, 0, 0}, {1, 3, 4}, -1, ok, 0},
        PlaceCase{"GridStepsAndLevels", kind_grid, tzyx, 7, 5, {6, 4, 0, 0}, {1, 1, 3, 4}, 1, ok, 0},
        PlaceCase{"GridWrongDimensionCount", kind_grid, {3, false, false, 0, false}, 0, 0, {}, {}, -1,
                  PlaceFailure::ndims, -2},
        PlaceCase{"GridLevelsWrongCount", kind_grid, {4, true, false, 0, false}, 0, 5, {}, {}, -1,
                  PlaceFailure::ndims, -3},
        PlaceCase{"GridStepsWrongCount", kind_grid, {2, false, true, 0, false}, 7, 0, {}, {}, -1,
                  PlaceFailure::ndims, -5},
        PlaceCase{"GridLevelMissing", kind_grid, zyx, 0, 0, {}, {}, -1, PlaceFailure::level, -4},
        PlaceCase{"GridStepMissing", kind_grid, tyx, 0, 0, {}, {}, -1, PlaceFailure::time, -6},
        PlaceCase{"GridEitherMissing", kind_grid, tzyx, 7, 0, {}, {}, -1, PlaceFailure::level_or_time, -8},
        // The ensemble variable: the member after the time.
        PlaceCase{"MemberPlain", kind_grid, eyx, 0, 0, {1, 0, 0}, {1, 3, 4}, -1, ok, 0},
        PlaceCase{"MemberLevels", kind_grid, ezyx, 0, 5, {1, 4, 0, 0}, {1, 1, 3, 4}, 1, ok, 0},
        PlaceCase{"MemberSteps", kind_grid, teyx, 7, 0, {6, 1, 0, 0}, {1, 1, 3, 4}, -1, ok, 0},
        PlaceCase{"MemberStepsAndLevels", kind_grid, tezyx, 7, 5, {6, 1, 4, 0, 0}, {1, 1, 1, 3, 4}, 2, ok, 0},
        PlaceCase{"MemberLevelMissing", kind_grid, ezyx, 0, 0, {}, {}, -1, PlaceFailure::level, -3},
        PlaceCase{"MemberStepMissing", kind_grid, teyx, 0, 0, {}, {}, -1, PlaceFailure::time, -4},
        PlaceCase{"MemberEitherMissing", kind_grid, tezyx, 0, 5, {}, {}, -1, PlaceFailure::level_or_time, -5},
        PlaceCase{"MemberWrongCount", kind_grid, tezyx_short, 7, 5, {}, {}, -1,
                  PlaceFailure::disposition_with_ids, -6},
        // Zonal means: the latitudes are the record's first size.
        PlaceCase{"ZonalAlone", kind_zonl, y, 0, 0, {0}, {4}, -1, ok, 0},
        PlaceCase{"ZonalLevels", kind_zonl, zy, 0, 5, {4, 0}, {1, 4}, 0, ok, 0},
        PlaceCase{"ZonalSteps", kind_zonl, ty, 7, 0, {6, 0}, {1, 4}, -1, ok, 0},
        PlaceCase{"ZonalStepsAndLevels", kind_zonl, tzy, 7, 5, {6, 4, 0}, {1, 1, 4}, 1, ok, 0},
        PlaceCase{"ZonalLevelsWrongCount", kind_zonl, {3, true, false, 0, false}, 0, 5, {}, {}, -1,
                  PlaceFailure::ndims, -7},
        PlaceCase{"ZonalStepFirst", kind_zonl, tzy, 0, 0, {}, {}, -1, PlaceFailure::time, -6},
        PlaceCase{"ZonalLevelListed", kind_zonl, tzy, 7, 0, {}, {}, -1, PlaceFailure::level_listed, -4},
        PlaceCase{"ZonalNoAxesTwoDims", kind_zonl, {2, false, false, 0, false}, 0, 0, {}, {}, -1,
                  PlaceFailure::disposition_with_ids, -9},
        // Time series: the whole series in one record, never joined.
        PlaceCase{"SeriesAlone", kind_time, y, 0, 0, {0}, {12}, -1, ok, 0},
        PlaceCase{"SeriesLevelThenTime", kind_time, zt, 0, 5, {4, 0}, {1, 12}, -1, ok, 0},
        PlaceCase{"SeriesTimeThenLevel", kind_time, tz, 0, 5, {0, 4}, {12, 1}, -1, ok, 0},
        PlaceCase{"SeriesLevelMissing", kind_time, zt, 0, 0, {}, {}, -1, PlaceFailure::level, -4},
        PlaceCase{"SeriesThreeDims", kind_time, tzy, 0, 5, {}, {}, -1, PlaceFailure::disposition_with_ids, -9},
        // Kinds without a place.
        PlaceCase{"Spectral", kind_spec, tyx, 7, 0, {}, {}, -1, PlaceFailure::disposition, -9}),
    [](const ::testing::TestParamInfo<PlaceCase>& param_info) { return std::string(param_info.param.what); });

// A rule of a (time, level, latitude, longitude) variable whose longitudes
// leave out a repeated column, with the free-data records of another
// variable: the placer finds each field's place from its label, through
// the axis tables, as the writer and any other reader of the plan take it.
FieldPlacement map_rule() {
    // The tests copy this rule and change a few members to reach the other branches. The two
    // tables are shared and const, so the copies look up the same values.
    FieldPlacement r;
    r.var = 4;
    r.put_label = "nf_put_vara_real: ST";
    r.axes = tzyx;
    r.kind = "GRID";
    r.name = "  ST";
    r.z_id = 1;
    r.t_id = 1;
    // A value's place in the table is its index in the variable: step 12 is second, so its start
    // is 1.
    r.steps = std::make_shared<const std::vector<int64_t>>(std::vector<int64_t>{6, 12, 18});
    r.levels = std::make_shared<const std::vector<int32_t>>(std::vector<int32_t>{100, 500});
    r.x_values = 4;
    return r;
}

// The name is fixed to the one in map_rule, so only the kind, step, level and sizes tell the
// labels of these tests apart.
Label label_of(const char* kind, int32_t step, int32_t level, int32_t ilg, int32_t ilat) {
    return Label{char_code(kind), step, char_code("  ST"), level, ilg, ilat, 0, 1};
}

TEST(FieldPlacer, LocatesFieldsByTheirLabels) {
    const FieldPlacement rule = map_rule();
    const FieldPlacer placer(rule);
    // Five longitudes in the record, four kept.
    FieldPut put = placer.locate(label_of("GRID", 12, 500, 5, 3), 0);
    EXPECT_EQ(put.kind, FieldPut::Kind::slab);
    EXPECT_EQ(put.var, 4);
    EXPECT_EQ(put.start, (std::vector<std::size_t>{1, 1, 0, 0}));
    EXPECT_EQ(put.count, (std::vector<std::size_t>{1, 1, 3, 4}));
    EXPECT_EQ(put.along, 1);
    EXPECT_EQ(put.put_label, "nf_put_vara_real: ST");
    // Level 500 is listed but step 24 is not, and one missing position is enough. locate only
    // reports the reason, so the test can go on.
    put = placer.locate(label_of("GRID", 24, 500, 5, 3), 1);
    EXPECT_EQ(put.kind, FieldPut::Kind::unplaced);
    EXPECT_EQ(put.why.failure, PlaceFailure::level_or_time);
    EXPECT_EQ(put.why.code, -8);

    // An ensemble member takes its gridded fields only.
    FieldPlacement member = rule;
    member.axes = tezyx;
    // A zonal field is passed over, not reported as unplaced, so it does not count as an error for
    // a member.
    EXPECT_EQ(FieldPlacer(member).locate(label_of("ZONL", 12, 500, 3, 1), 0).kind, FieldPut::Kind::skip);
    // Step 18 is third, member 2 second and level 100 first, hence 2, 1, 0 before the whole grid.
    EXPECT_EQ(FieldPlacer(member).locate(label_of("GRID", 18, 100, 5, 3), 0).start,
              (std::vector<std::size_t>{2, 1, 0, 0, 0}));

    // Free-data records fill a variable each, when their lengths agree.
    FieldPlacement data = rule;
    data.data_records = true;
    data.data_vars = {7, 8};
    data.data_lengths = {10, 6};
    // The second argument picks the variable and its length: 1 gives variable 8 with 6 values,
    // which agrees with the label's 3 * 2.
    put = FieldPlacer(data).locate(label_of("DATA", 0, 1, 3, 2), 1);
    EXPECT_EQ(put.kind, FieldPut::Kind::record);
    EXPECT_EQ(put.var, 8);
    EXPECT_EQ(put.count, (std::vector<std::size_t>{6}));
    // The same label against entry 0 finds 10 values defined but 6 in the record; both lengths
    // come back with the skip.
    put = FieldPlacer(data).locate(label_of("DATA", 0, 1, 3, 2), 0);
    EXPECT_EQ(put.kind, FieldPut::Kind::skip_record);
    EXPECT_EQ(put.defined_length, 10);
    EXPECT_EQ(put.record_length, 6);

    // A zonal cross-section: every level of a step in one record.
    FieldPlacement section = rule;
    section.cross_section = true;
    // The label's level 1 is not among 100 and 500 and still does no harm, since the levels are
    // inside the record. Only the step is looked up; count describes one level's row of 3
    // latitudes, beginning at the first level.
    put = FieldPlacer(section).locate(label_of("ZONL", 18, 1, 3, 2), 0);
    EXPECT_EQ(put.kind, FieldPut::Kind::cross_section);
    EXPECT_EQ(put.start, (std::vector<std::size_t>{2, 0, 0}));
    EXPECT_EQ(put.count, (std::vector<std::size_t>{1, 1, 3}));
}

// Uses the step that locate merely reported as unplaced, now through place. run_with catches the
// end of the run, so the printed message can be compared: first the level and time asked for, then
// both tables they were sought in.
TEST(FieldPlacer, AFieldWithoutPlaceEndsTheRunWithTheTables) {
    const FieldPlacement rule = map_rule();
    test::RunResult r = test::run_with([&](RunContext& ctx) {
        FieldPlacer(rule).place(ctx.out, label_of("GRID", 24, 500, 5, 3), 0);
    });
    EXPECT_EQ(r.ending, Ending::terminated);
    // Two of the three blanks before ST belong to the four-character name.
    EXPECT_EQ(test::lines_of(r.out)[0], " nc_write_var: level 500 or time 24 is out of range for   ST");
    EXPECT_EQ(test::lines_of(r.out)[1], " zcoord%ibuf4: 100 500");
    EXPECT_EQ(test::lines_of(r.out)[2], " tcoord%ibuf2: 6 12 18");
    EXPECT_NE(r.out.find("NC_WRITE_VAR"), std::string::npos);
}

}  // namespace
}  // namespace kry
