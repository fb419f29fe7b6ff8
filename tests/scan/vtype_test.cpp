/*
 * Checks the copy, reset, number formatting and printing routines of the record types. The copy
 * tests fill a target first, because what survives a copy matters as much as what is replaced. The
 * formatting tests pin fixed-width number layouts, and the same layouts reappear in the print
 * tests, which capture output through run_with and split it with lines_of. Printed text is
 * compared blank by blank, so a change of width or of values per line shows up here.
 */
#include "scan/vtype.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_with;

Label make_label(const char* kind, int step, const char* name, int level) {
    return Label{nc4to8(kind), step, nc4to8(name), level, 64, 32, 0, 2};
}

// Leaves z_id unset on purpose: the copy test needs one absent axis next to present ones, and the
// print test expects no Z section. The two entries in ibuf agree with nrec and ntdim.
Variable sample_variable() {
    Variable v;
    v.superlab = "SURFACE FIELDS";
    v.kind = "GRID";
    v.name = "  ST";
    v.long_name = "Screen temperature";
    v.units = "K";
    v.vid = "ST :: SURFACE FIELDS";
    v.nxdim = 64;
    v.nydim = 32;
    v.nrec = 2;
    v.ibuf = {make_label("GRID", 6, "  ST", 1), make_label("GRID", 12, "  ST", 1)};
    v.x_id = 1;
    v.y_id = 1;
    v.t_id = 1;
    v.ntdim = 2;
    v.nc_dimids = {3, 2, 1, 0, 0, 0, 0};
    return v;
}

// An axis id of 0 or an empty label list counts as absent and leaves the target's value in place,
// whereas nrec is overwritten even by 0. After the copy from the empty source nrec is 0 while two
// labels remain, so nrec cannot be relied on as the length of ibuf.
TEST(VtypeCopy, VariableCopiesFieldsAndKeepsAbsentParts) {
    Variable target;
    target.z_id = 4;
    target.x_id = 9;
    target.nrec = 1;
    target.ibuf = {make_label("GRID", 0, "  GT", 0)};
    Variable src = sample_variable();
    copy_variable_t(src, target);
    EXPECT_EQ(target.name, "  ST");
    EXPECT_EQ(target.vid, src.vid);
    EXPECT_EQ(target.nc_dimids, src.nc_dimids);
    EXPECT_EQ(target.x_id, 1);  // present in the source: replaced
    EXPECT_EQ(target.z_id, 4);  // absent in the source: kept
    EXPECT_EQ(target.ibuf, src.ibuf);

    // A source without records keeps the target's labels but copies nrec.
    Variable empty;
    empty.name = "  GT";
    copy_variable_t(empty, target);
    EXPECT_EQ(target.nrec, 0);
    EXPECT_EQ(target.ibuf, src.ibuf);
    EXPECT_EQ(target.name, "  GT");
    EXPECT_EQ(target.x_id, 1);
    EXPECT_EQ(target.t_id, 1);

    copy_variable_t(target, target);  // self-copy leaves the record whole
    EXPECT_EQ(target.ibuf, src.ibuf);

    init_variable_t(target);
    EXPECT_TRUE(target.name.empty());
    EXPECT_TRUE(target.ibuf.empty());
    EXPECT_EQ(target.z_id, 0);
}

// Arrays are replaced one by one, and those absent from the source stay. The target ends with
// three values but its old two-element a and b, so array lengths may disagree after a copy.
// Calling init_coord_t first avoids such leftovers.
TEST(VtypeCopy, CoordCopiesOnlyPresentArrays) {
    Coord target;
    target.a = std::vector<double>{0.1, 0.2};
    target.b = std::vector<double>{0.9, 0.8};
    target.val = std::vector<double>{1.0};
    Coord src;
    src.id = 3;
    src.name = "lev";
    src.nval = 3;
    src.val = std::vector<double>{10, 20, 30};
    src.ibuf4 = std::vector<int32_t>{10, 20, 30};
    copy_coord_t(src, target);
    EXPECT_EQ(target.id, 3);
    EXPECT_EQ(target.name, "lev");
    EXPECT_EQ(*target.val, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(*target.ibuf4, (std::vector<int32_t>{10, 20, 30}));
    ASSERT_TRUE(target.a && target.b);
    EXPECT_EQ(*target.a, (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(*target.b, (std::vector<double>{0.9, 0.8}));
    EXPECT_FALSE(target.ibuf2);

    init_coord_t(target);
    EXPECT_FALSE(target.val || target.a || target.b || target.ibuf4);
    EXPECT_EQ(target.nval, 0);
}

TEST(VtypeCopy, CharAndAttribute) {
    CharRec src;
    src.name = "PARM";
    src.lines = 2;
    src.text = {"line one", "line two"};
    src.first_line = "line one";
    CharRec target;
    target.text = {"old"};
    copy_char_t(src, target);
    EXPECT_EQ(target.text, src.text);
    EXPECT_EQ(target.lines, 2);
    // Same rule as for labels: the line count drops to 0 while the two old text lines stay.
    CharRec no_text;
    copy_char_t(no_text, target);
    EXPECT_EQ(target.lines, 0);
    EXPECT_EQ(target.text, src.text);  // no lines in the source: kept

    CdfAtt a;
    init_cdf_att_t(a);
    EXPECT_EQ(a.vid, -1);
    EXPECT_EQ(a.xtype, 0);
    // These integers outlive the copy because the source has none. The result then holds both
    // integers and doubles under xtype 6, so xtype does not tell which arrays are present.
    a.int_vals = std::vector<int32_t>{7};
    CdfAtt d;
    d.name = "scale";
    d.xtype = 6;
    d.length = 2;
    d.double_vals = std::vector<double>{1.5, 2.5};
    copy_cdf_att_t(d, a);
    EXPECT_EQ(a.name, "scale");
    EXPECT_EQ(a.xtype, 6);
    EXPECT_EQ(*a.double_vals, *d.double_vals);
    EXPECT_EQ(*a.int_vals, std::vector<int32_t>{7});
}

// Four significant digits in twelve columns. The layout is chosen after rounding: 9999.4 gives
// 9999. in fixed form, but 9999.6 rounds to 10000 and switches to the exponent form, while
// 0.099996 rounds up to 0.1000 and stays fixed. Fixed values end in four blanks where the exponent
// would stand. A three-digit exponent drops its letter, so 1e100 becomes 0.1000+101.
TEST(VtypeFormat, GeneralRealLayout) {
    struct Case {
        double v;
        const char* want;
    } cases[] = {
        {0.0, "   0.000    "},      {1.0, "   1.000    "},     {-1.5, "  -1.500    "},
        {0.12345, "  0.1235    "},  {12.345, "   12.35    "},  {1000.0, "   1000.    "},
        {9999.4, "   9999.    "},   {9999.6, "  0.1000E+05"},  {12346.0, "  0.1235E+05"},
        {0.05, "  0.5000E-01"},     {-0.001, " -0.1000E-02"},  {1e100, "  0.1000+101"},
        {101325.0, "  0.1013E+06"}, {0.099996, "  0.1000    "},
    };
    for (const auto& c : cases) EXPECT_EQ(format_g(c.v, 12, 4), c.want) << c.v;
}

// One digit stands before the point and three after it, so -1234.6 rounds to -1.235 with exponent
// 3. The exponent letter is selectable but gives way to a third exponent digit. A value that does
// not fit its width is replaced by asterisks: 1.000E+00 needs nine columns and has five.
TEST(VtypeFormat, ExponentLayout) {
    EXPECT_EQ(format_es(1.5, 12, 3), "   1.500E+00");
    EXPECT_EQ(format_es(-1234.6, 12, 3, 'D'), "  -1.235D+03");
    EXPECT_EQ(format_es(0.0, 12, 3, 'D'), "   0.000D+00");
    EXPECT_EQ(format_es(2.5e-7, 12, 3), "   2.500E-07");
    EXPECT_EQ(format_es(1e38, 12, 3), "   1.000E+38");
    EXPECT_EQ(format_es(-1e-300, 12, 3), "  -1.000-300");
    EXPECT_EQ(format_es(1.0, 5, 3), "*****");
}

// Verbosity is cumulative: below 0 prints nothing, 0 prints the fields, 1 adds the coordinates the
// variable refers to, and 2 adds one line per record. The ids of 1 in the sample variable refer to
// the first entry of each table.
TEST(VtypePrint, VariableByVerbosity) {
    CoordTables tables;
    Coord lon;
    lon.id = 1;
    lon.name = "lon";
    lon.nval = 2;
    lon.val = std::vector<double>{0.0, 180.0};
    tables.x.push_back(lon);
    Coord lat = lon;
    lat.name = "lat";
    tables.y.push_back(lat);
    Coord time;
    time.id = 1;
    time.name = "time";
    time.nval = 2;
    time.val = std::vector<double>{6, 12};
    time.ibuf2 = std::vector<int64_t>{6, 12};
    tables.t.push_back(time);
    Variable v = sample_variable();

    // Each call prints into a fresh context, so output from one level cannot leak into the next.
    auto at = [&](int verbose) {
        return lines_of(run_with([&](RunContext& ctx) { print_variable_t(ctx.out, tables, v, verbose); }).out);
    };
    EXPECT_TRUE(at(-1).empty());

    auto l0 = at(0);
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
    // The lines are joined again so that one search can span a line break and show that the
    // coordinate record directly follows its heading.
    std::string all1;
    for (const auto& l : l1) all1 += l + "\n";
    EXPECT_NE(all1.find(" X coordinate:\n ============== COORD record"), std::string::npos);
    EXPECT_NE(all1.find(" Y coordinate:"), std::string::npos);
    EXPECT_EQ(all1.find(" Z coordinate:"), std::string::npos);
    EXPECT_NE(all1.find(" T coordinate:"), std::string::npos);
    EXPECT_EQ(all1.find(" rec "), std::string::npos);

    auto l2 = at(2);
    ASSERT_GE(l2.size(), 3u);
    // Counted from the end, because the number of lines before the records depends on the
    // coordinate sections.
    EXPECT_EQ(l2[l2.size() - 3], " rec    1 :: GRID          6   ST       1      64      32       0       2");
    EXPECT_EQ(l2[l2.size() - 2], " rec    2 :: GRID         12   ST       1      64      32       0       2");
}

// Values wrap after six per line and ibuf(2) entries after eight. The nine ibuf(2) entries are
// printed in full although nval is 7, so that section follows the length of its own array.
// Variable names take a blank and four columns: ST is padded, and "PCP :: SURFACE" is cut to PCP.
TEST(VtypePrint, CoordSections) {
    Coord t;
    t.id = 2;
    t.name = "time";
    t.units = "hours since 2000-01-01";
    t.nval = 7;
    t.val = std::vector<double>{0, 6, 12, 18, 24, 30, 36};
    t.ibuf2 = std::vector<int64_t>{0, 6, 12, 18, 24, 30, 36, 42, 48};
    t.nvids = 2;
    t.vids = std::vector<std::string>{"ST", "PCP :: SURFACE"};
    auto l = lines_of(run_with([&](RunContext& ctx) { print_coord_t(ctx.out, t); }).out);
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

// Sections appear just for arrays that are present, so ibuf(4) follows the B values directly with
// no ibuf(2) heading between them. The ibuf(4) entries wrap after ten per line, which puts the
// eleventh on its own line, and nvids is printed even when it is 0.
TEST(VtypePrint, VerticalAxisSections) {
    Coord z;
    z.nval = 2;
    z.val = std::vector<double>{0.5, 0.995};
    z.a = std::vector<double>{5000.0, 0.0};
    z.b = std::vector<double>{0.0, 0.995};
    z.ibuf4 = std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    auto out = run_with([&](RunContext& ctx) { print_coord_t(ctx.out, z); }).out;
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

// The label is laid out as in a variable's record lines. With two text lines the output has twelve
// lines, the text following its heading with one leading blank per line.
TEST(VtypePrint, CharRecord) {
    CharRec c;
    c.superlab = "RUN INFO";
    c.name = "PARM";
    c.ibuf = make_label("CHAR", 0, "PARM", 1);
    c.first_line = "delt=1200";
    c.lines = 2;
    c.text = {"delt=1200", "plid=50"};
    auto l = lines_of(run_with([&](RunContext& ctx) { print_char_t(ctx.out, c); }).out);
    ASSERT_EQ(l.size(), 12u);
    EXPECT_EQ(l[1], "   superlab = RUN INFO");
    EXPECT_EQ(l[2], "      ibuf = CHAR          0 PARM       1      64      32       0       2");
    EXPECT_EQ(l[7], "      lines = 2");
    EXPECT_EQ(l[8], " text :: ");
    EXPECT_EQ(l[10], " plid=50");
    EXPECT_EQ(l[11], " " + std::string(44, '='));
}

// Each kind of value that is present gets its own section, whatever xtype and length say: xtype is
// 4 and length is 9, yet the text and the single double are printed too. Integers wrap after eight
// per line, so the ninth stands alone, and doubles use the D exponent.
TEST(VtypePrint, AttributeValues) {
    CdfAtt a;
    a.name = "levels";
    a.xtype = 4;
    a.length = 9;
    a.int_vals = std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9};
    a.double_vals = std::vector<double>{1.5};
    a.char_vals = "note";
    auto l = lines_of(run_with([&](RunContext& ctx) { print_cdf_att_t(ctx.out, a); }).out);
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

}  // namespace
}  // namespace kry
