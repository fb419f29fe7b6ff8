/*
 * Checks the printed listings of variables, coordinates, text records, attributes and record
 * labels. Each test fills a structure by hand, prints it with one list function inside run_with,
 * and compares the captured text, either split into lines or as one string. Leading blanks, column
 * widths and the number of values on a line are part of what is compared, so a change of layout
 * shows up here.
 */
#include "scan/listings.hpp"

#include <gtest/gtest.h>

#include "krynd_builder.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_with;

// A label of a 64 x 32 field at density 2.
Label label_of(const char* kind, int step, const char* name, int level) {
    return test::make_label(kind, step, name, level, 64, 32, 0, 2);
}

// The ids of 1 for x, y and t refer to entries that the test puts into its coordinate tables. z_id
// keeps its default, which is why no Z section is expected. nrec must agree with the two labels.
Variable sample_variable() {
    Variable v;
    v.superlab = "SURFACE FIELDS";
    v.kind = RecordKind::grid;
    v.name = "  ST";
    v.long_name = "Screen temperature";
    v.units = "K";
    v.vid = "ST :: SURFACE FIELDS";
    v.nxdim = 64;
    v.nydim = 32;
    v.nrec = 2;
    v.labels = {label_of("GRID", 6, "  ST", 1), label_of("GRID", 12, "  ST", 1)};
    v.x_id = 1;
    v.y_id = 1;
    v.t_id = 1;
    v.ntdim = 2;
    return v;
}

// Verbosity adds to the listing step by step: -1 prints nothing, 0 the members of the variable, 1
// its coordinates too, and 2 also one line for each record.
TEST(Listing, VariableByVerbosity) {
    CoordTables tables;
    Coord lon;
    lon.id = 1;
    lon.name = "lon";
    lon.nval = 2;
    lon.val = std::vector<double>{0.0, 180.0};
    tables.x.push_back(lon);
    // The copy keeps id 1, which is right because the x and y tables are numbered separately.
    Coord lat = lon;
    lat.name = "lat";
    tables.y.push_back(lat);
    Coord time;
    time.id = 1;
    time.name = "time";
    time.nval = 2;
    time.val = std::vector<double>{6, 12};
    time.steps = std::vector<int64_t>{6, 12};
    tables.t.push_back(time);
    Variable v = sample_variable();

    auto at = [&](int verbose) {
        return lines_of(run_with([&](RunContext& ctx) { list_variable(ctx.out, tables, v, verbose); }).out);
    };
    EXPECT_TRUE(at(-1).empty());

    auto l0 = at(0);
    // The members are checked by line number, with the closing rule last at index 24. A member
    // added to the listing shifts the lines after it, so the count and the later indices change
    // together.
    ASSERT_EQ(l0.size(), 25u);
    EXPECT_EQ(l0[0], " ============== VARIABLE record =================");
    EXPECT_EQ(l0[1], "   kind      = GRID");
    EXPECT_EQ(l0[2], "   name      =   ST");
    EXPECT_EQ(l0[3], "   superlab  = SURFACE FIELDS");
    EXPECT_EQ(l0[14], "   nxdim     = 64");
    EXPECT_EQ(l0[17], "   ntdim     = 2");
    EXPECT_EQ(l0[18], "   ens_member= 0");
    EXPECT_EQ(l0[24], " " + std::string(48, '='));

    auto l1 = at(1);
    std::string all1;
    // The lines are joined again so that a search can span a line break and show that the
    // coordinate record directly follows its heading.
    for (const auto& l : l1) all1 += l + "\n";
    EXPECT_NE(all1.find(" X coordinate:\n ============== COORD record"), std::string::npos);
    EXPECT_NE(all1.find(" Y coordinate:"), std::string::npos);
    EXPECT_EQ(all1.find(" Z coordinate:"), std::string::npos);
    EXPECT_NE(all1.find(" T coordinate:"), std::string::npos);
    EXPECT_EQ(all1.find(" rec "), std::string::npos);

    auto l2 = at(2);
    ASSERT_GE(l2.size(), 3u);
    // The closing rule is the last line, so the two records sit at the third and second places
    // from the end.
    EXPECT_EQ(l2[l2.size() - 3], " rec    1 :: GRID          6   ST       1      64      32       0       2");
    EXPECT_EQ(l2[l2.size() - 2], " rec    2 :: GRID         12   ST       1      64      32       0       2");
}

TEST(Listing, CoordSections) {
    Coord t;
    t.id = 2;
    t.name = "time";
    t.units = "hours since 2000-01-01";
    t.nval = 7;
    t.val = std::vector<double>{0, 6, 12, 18, 24, 30, 36};
    // Nine steps against seven values show how the sections wrap: values go six to a line, which
    // leaves 36 alone on the second, and steps go eight to a line, which leaves 48 alone. The
    // steps are printed by their own count, not cut to nval.
    t.steps = std::vector<int64_t>{0, 6, 12, 18, 24, 30, 36, 42, 48};
    t.nvids = 2;
    // The listing shows only the part of an id before its super label, padded to four characters,
    // so the second id appears as PCP.
    t.vids = std::vector<std::string>{"ST", "PCP :: SURFACE"};
    auto l = lines_of(run_with([&](RunContext& ctx) { list_coord(ctx.out, t); }).out);
    std::vector<std::string> want = {
        " ============== COORD record =================",
        "   id        = 2",
        "   name      = time",
        "   nc_name   = ",
        "   long_name = ",
        "   comment   = ",
        "   ctype     = ",
        "   units     = hours since 2000-01-01",
        "   nval      = 7",
        " Coordinate values:",
        "   0.000       6.000       12.00       18.00       24.00       30.00    ",
        "   36.00    ",
        " ibuf(2) values:",
        "         0         6        12        18        24        30        36        42",
        "        48",
        "   nvids   = 2",
        " Variable names associated with this coordinate:",
        " ST   PCP ",
        " " + std::string(45, '='),
    };
    EXPECT_EQ(l, want);
}

// Compared as one string, which fixes the order of the sections as well as their text. Numbers
// show four significant digits, so 5000 prints as 5000. and 0.5 as 0.5000.
TEST(Listing, VerticalAxisSections) {
    Coord z;
    z.nval = 2;
    z.val = std::vector<double>{0.5, 0.995};
    z.a = std::vector<double>{5000.0, 0.0};
    z.b = std::vector<double>{0.0, 0.995};
    // Level codes go ten to a line; the eleventh shows the wrap.
    z.level_codes = std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    auto out = run_with([&](RunContext& ctx) { list_coord(ctx.out, z); }).out;
    EXPECT_NE(out.find(" Coordinate values:\n  0.5000      0.9950    \n"
                       " A values:\n   5000.       0.000    \n"
                       " B values:\n   0.000      0.9950    \n"
                       " ibuf(4) values:\n"
                       "       1       2       3       4       5       6       7       8       9      10\n"
                       "      11\n"
                       "   nvids   = 0\n"),
              std::string::npos)
        << out;
}

TEST(Listing, CharRecord) {
    TextRecord c;
    c.superlab = "RUN INFO";
    c.name = "PARM";
    c.label = label_of("CHAR", 0, "PARM", 1);
    c.first_line = "delt=1200";
    c.lines = 2;
    c.text = {"delt=1200", "plid=50"};
    auto l = lines_of(run_with([&](RunContext& ctx) { list_text_record(ctx.out, c); }).out);
    // Twelve lines in all: the text lines follow their heading at indices 9 and 10, one blank
    // before each, and the closing rule comes last.
    ASSERT_EQ(l.size(), 12u);
    EXPECT_EQ(l[1], "   superlab = RUN INFO");
    EXPECT_EQ(l[2], "      ibuf = CHAR          0 PARM       1      64      32       0       2");
    EXPECT_EQ(l[7], "      lines = 2");
    EXPECT_EQ(l[8], " text :: ");
    EXPECT_EQ(l[10], " plid=50");
    EXPECT_EQ(l[11], " " + std::string(44, '='));
}

// Integer, double and text values are set together, though the type says integer. Sections are
// printed for the values present, in the order text, integer, double, whatever the type. The
// variable id is left unset and prints as -1.
TEST(Listing, AttributeValues) {
    AttributeValue a;
    a.name = "levels";
    a.type = AttType::int32;
    a.length = 9;
    a.int_vals = std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9};
    a.double_vals = std::vector<double>{1.5};
    a.char_vals = "note";
    auto l = lines_of(run_with([&](RunContext& ctx) { list_attribute(ctx.out, a); }).out);
    std::vector<std::string> want = {
        "     =============== ATTRIBUTE ==================",
        "        name = levels",
        "         vid = -1",
        "       xtype = 4",
        "      length = 9",
        "     TEXT :: note",
        "     INT :: ",
        "         1         2         3         4         5         6         7         8",
        "         9",
        "     DOUBLE :: ",
        "   1.500D+00",
        "     " + std::string(44, '='),
    };
    EXPECT_EQ(l, want);
}

// The labels differ in level alone, so swapped records would show. Numbering starts at 1.
TEST(Listing, RecordsNumberedInFileOrder) {
    auto r = run_with([](RunContext& ctx) {
        list_records(ctx.out, {Label{char_code("GRID"), 48, char_code("  ST"), 100, 4, 2, 0, 2},
                               Label{char_code("GRID"), 48, char_code("  ST"), 200, 4, 2, 0, 2}});
    });
    EXPECT_EQ(r.out,
              "     1 ###    GRID         48   ST      100       4       2       0       2\n"
              "     2 ###    GRID         48   ST      200       4       2       0       2\n");
}

}  // namespace
}  // namespace kry
