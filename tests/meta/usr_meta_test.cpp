/*
 * Exercises the reader of user metadata files, which turns lines of text into a UserMetadata store
 * of entries, each with names, a label and typed attributes. The fixture writes the text to a new
 * temporary file, reads it into an emptied store and returns how the run ended and what it
 * printed. Tests then compare either the error output or the stored entries. Attributes belong to
 * the entry line above them, or to a GLOBAL_ATTR entry when none has come yet. The example in the
 * program's help text is parsed too, so changes to either the help or the reader can break these
 * tests.
 */
#include "meta/usr_meta.hpp"
#include "scan/listings.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/termination.hpp"
#include "driver/help.hpp"
#include "core/text.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_with;
using test::TempDir;

class UsrMetaTest : public ::testing::Test {
protected:
    // The counter gives each text its own file, so a test may read several in a row.
    std::string write(const std::string& text) {
        auto p = dir_ / ("meta" + std::to_string(++n_) + ".txt");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read.
        std::ofstream(p) << text;
        return p.string();
    }
    // Reads `text` as a metadata file; the store ends up in `store_`.
    test::RunResult read(const std::string& text) {
        std::string path = write(text);
        // Emptied first so that entries from an earlier read in the same test cannot satisfy later
        // checks.
        store_ = UserMetadata{};
        return run_with([&](RunContext& ctx) { read_user_metadata(ctx.out, path, store_); });
    }
    // Uses at(), so a missing entry throws instead of reading out of bounds.
    const MetadataEntry& entry(std::size_t i) { return store_.entries.at(i); }

    TempDir dir_;
    int n_ = 0;
    UserMetadata store_;
};

// Bad values fail at one of two stages. "1x" and "abc" contain characters that are refused at once
// as an invalid value; "1.5" or "1e3" for an int, "1.2.3" and a lone "-" get past that and fail in
// conversion. 99999999999 also fails there, being beyond the 32-bit maximum of 2147483647.
TEST_F(UsrMetaTest, BadLinesStopWithTheirMessage) {
    struct Case {
        std::string line, message;
        // True if the offending line is printed below the message. It is false for messages that
        // already quote the bad value or type.
        bool echoes_line;
    } cases[] = {
        {"variable ST", "read_usr_meta: Invalid variable: line.", true},
        {"variable:", "read_usr_meta: Missing variable name", true},
        {"variable:   ", "read_usr_meta: Missing variable name", true},
        {"variable: : LAB", "read_usr_meta: Missing variable name", true},
        {"variable: T =", "read_usr_meta: Invalid variable assign", true},
        {"variable: T = : x", "read_usr_meta: Invalid variable assign", true},
        {"variable: T =: x", "read_usr_meta: Invalid variable assign", true},
        {"variable: S T", "read_usr_meta: Invalid variable name S T", true},
        {"variable: T : a=b", "read_usr_meta: Invalid variable name T : a", true},
        {"variable: T :", "read_usr_meta: Empty label entry", true},
        {"variable: T = tas :  ", "read_usr_meta: Empty label entry", true},
        {"label SURFACE", "read_usr_meta: Invalid label entry line", true},
        {"label:   ", "read_usr_meta: Missing label on line", true},
        {"VNAME tas", "read_usr_meta: Invalid VNAME definition", true},
        {"VNAME: tas", "read_usr_meta: VNAME definition found in GLOBAL section", true},
        {"intx:1", "read_usr_meta: Invalid attribute type definition", true},
        {"int years 1990", "read_usr_meta: Invalid attribute name", true},
        {"int :1990", "read_usr_meta: Invalid attribute name", true},
        {"int my years: 1990", "read_usr_meta: Attribute name contains space", true},
        {"Char note: x", "read_usr_meta: Invalid attribute type Char", false},
        {"string note: x", "read_usr_meta: Invalid attribute type string", false},
        {"double scale: 1.5,,2", "read_usr_meta: Empty attribute value", true},
        {"double scale: , 2", "read_usr_meta: Empty attribute value", true},
        {"double scale: 1, ,2", "read_usr_meta: Empty attribute value", true},
        {"int n: 1x", "read_usr_meta: Invalid attribute value -->1x<--", false},
        {"float f: 1.0, abc", "read_usr_meta: Invalid attribute value -->abc<--", false},
        {"int n: 1.5", "read_usr_meta: Error processing value -->1.5<--", false},
        {"int n: 1e3", "read_usr_meta: Error processing value -->1e3<--", false},
        {"int n: 99999999999", "read_usr_meta: Error processing value -->99999999999<--", false},
        {"double d: 1.2.3", "read_usr_meta: Error processing value -->1.2.3<--", false},
        {"float f: -", "read_usr_meta: Error processing value -->-<--", false},
    };
    for (const auto& c : cases) {
        // The comment and blank line before the bad one must be skipped silently, and the blanks
        // around it must not show up in the echo.
        auto r = read("# a comment\n\n   " + c.line + "   \n");
        EXPECT_EQ(r.status, status_error_stop) << c.line;
        EXPECT_EQ(r.ending, Ending::stop) << c.line;
        auto l = lines_of(r.out);
        std::vector<std::string> want = {" " + c.message};
        if (c.echoes_line) want.push_back("    " + std::string(trim_right(c.line)));
        EXPECT_EQ(l, want) << c.line;
    }
}

// The echo shows the joined line, not the physical one. "int n: 1, " loses its "&" and is followed
// by "  2,,3" with its leading blanks, which makes three blanks after the comma.
TEST_F(UsrMetaTest, ErrorsInsideAnEntryAndAfterAContinuation) {
    auto r = read("variable: ST\n  int n: 1, &\n  2,,3\n");
    EXPECT_EQ(r.status, status_error_stop);
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{" read_usr_meta: Empty attribute value", "    int n: 1,   2,,3"}));
}

TEST_F(UsrMetaTest, TooManyValues) {
    std::string list;
    // Leaves a trailing comma, which adds no value of its own: the list holds exactly 1000
    // numbers. Appending 7 below makes it 1001, one over the limit.
    for (int i = 0; i < 1000; ++i) list += std::to_string(i) + ",";
    auto ok = read("int many: " + list + "\n");
    EXPECT_EQ(ok.status, 0);
    ASSERT_EQ(store_.entries.size(), 1u);
    EXPECT_EQ(entry(0).attr[0].length, 1000);

    auto r = read("int many: " + list + "7\n");
    EXPECT_EQ(r.status, status_error_stop);
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], " read_usr_meta: Exceeded max allowed number of values per attribute 1000");
}

TEST_F(UsrMetaTest, FileErrors) {
    // The trailing blanks after the path are not part of the file name, and the message shows the
    // path without them.
    auto r = run_with([&](RunContext& ctx) { read_user_metadata(ctx.out, (dir_ / "absent").string() + "   ", store_); });
    EXPECT_EQ(r.status, status_error_stop);
    EXPECT_EQ(r.out, " read_usr_meta: ***ERROR opening " + (dir_ / "absent").string() + "\n");

    // A directory opens but cannot be read.
    r = run_with([&](RunContext& ctx) { read_user_metadata(ctx.out, dir_.path().string(), store_); });
    EXPECT_EQ(r.status, status_error_stop);
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], " read_usr_meta: ***ERROR reading " + dir_.path().string());
    // Only the start of the line is compared; the status number after it is left open.
    EXPECT_EQ(l[1].rfind("    ios= ", 0), 0u) << l[1];
}

TEST_F(UsrMetaTest, EntriesAndSections) {
    // Only comments and blank lines: an empty table.
    EXPECT_EQ(read("# nothing\n\n   \n  # indented comment\n").status, 0);
    EXPECT_TRUE(store_.entries.empty());

    // Attributes and no entry line: one global entry.
    read("int years: 1990, 1991\nchar title: run 1\n");
    ASSERT_EQ(store_.nvar_usr_attr(), 1);
    EXPECT_EQ(entry(0).vname, "GLOBAL_ATTR");
    EXPECT_EQ(entry(0).nattr(), 2);
    EXPECT_EQ(*entry(0).attr[0].int_vals, (std::vector<int32_t>{1990, 1991}));
    EXPECT_EQ(entry(0).attr[0].type, AttType::int32);
    EXPECT_EQ(entry(0).attr[0].length, 2);

    // Entries keep file order, the global one first; empty entries stay.
    read("variable: T\nvariable: Q\nchar units: kg/kg\n");
    ASSERT_EQ(store_.nvar_usr_attr(), 2);
    EXPECT_EQ(entry(0).vname, "T");
    EXPECT_EQ(entry(0).nattr(), 0);
    EXPECT_EQ(entry(1).vname, "Q");
    EXPECT_EQ(entry(1).attr.at(0).char_vals, "kg/kg");

    // Covers the forms of an entry line. A VNAME line replaces the new name given after "=", so ST
    // ends with tas2 and not tas; "variables:" works like "variable:"; and in "T:a=b" the name
    // runs up to "=" while the label starts after ":".
    read("char title: x\nvariable: ST = tas : SCREEN TEMPERATURE\n  VNAME: tas2\n"
         "variables: GT=ts\nvariable: PCP:SFC\nvariable: T:a=b\nlabel: 2m air temp.\nint n: 3\n");
    ASSERT_EQ(store_.nvar_usr_attr(), 6);
    EXPECT_EQ(entry(0).vname, "GLOBAL_ATTR");
    EXPECT_EQ(entry(0).attr.at(0).name, "title");
    struct Want {
        const char *vname, *new_vname, *label;
    } want[] = {
        {"ST", "tas2", "SCREEN TEMPERATURE"}, {"GT", "ts", ""},           {"PCP", "", "SFC"},
        {"T:a", "", "a=b"},                   {"", "2m_air_tempd", "2m air temp."},
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        // Shifted by one because the global entry comes first.
        EXPECT_EQ(entry(i + 1).vname, want[i].vname) << i;
        EXPECT_EQ(entry(i + 1).new_vname, want[i].new_vname) << i;
        EXPECT_EQ(entry(i + 1).label, want[i].label) << i;
    }
    EXPECT_EQ(entry(5).attr.at(0).int_vals->at(0), 3);
}

// Label and derived name are both limited to 64 characters. A leading "-" becomes "x" in the name
// and counts towards the limit, leaving room for 63 of the 70 letters.
TEST_F(UsrMetaTest, LabelEntryNamesAreCut) {
    std::string label(70, 'L');
    read("label: " + label + "\n");
    ASSERT_EQ(store_.nvar_usr_attr(), 1);
    EXPECT_EQ(entry(0).label, std::string(64, 'L'));
    EXPECT_EQ(entry(0).new_vname, std::string(64, 'L'));
    EXPECT_EQ(entry(0).vname, "");
    read("label: -" + label + "\n");
    EXPECT_EQ(entry(0).new_vname, std::string("x").append(63, 'L'));
}

// Text values keep everything after the first colon, so commas and further colons survive. Numeric
// lists may end in a comma or be empty, which gives length 0, and exponents may be written with D
// as well as e.
TEST_F(UsrMetaTest, AttributeValues) {
    read("char note: a, b: c\n"
         "char empty:\n"
         "double scale: 1.5, 2,\n"
         "float fill : 1e38, -2.5D-3, +7\n"
         "double d: 1d2\n"
         "int list:\n"
         "int a: 1, &\n"
         "2\n");
    ASSERT_EQ(store_.nvar_usr_attr(), 1);
    const auto& at = entry(0).attr;
    ASSERT_EQ(at.size(), 7u);
    EXPECT_EQ(at[0].name, "note");
    EXPECT_EQ(at[0].char_vals, "a, b: c");
    EXPECT_EQ(at[0].length, 7);
    EXPECT_EQ(at[0].type, AttType::text);
    EXPECT_EQ(at[1].length, 0);
    EXPECT_EQ(at[2].type, AttType::float64);
    EXPECT_EQ(*at[2].double_vals, (std::vector<double>{1.5, 2.0}));
    EXPECT_EQ(at[3].name, "fill");
    EXPECT_EQ(at[3].type, AttType::float32);
    // Values of a float attribute are held as doubles, so 1e38 compares equal without rounding to
    // single precision.
    EXPECT_EQ(*at[3].float_vals, (std::vector<double>{1e38, -2.5e-3, 7.0}));
    EXPECT_EQ(at[4].double_vals->at(0), 100.0);
    EXPECT_EQ(at[5].length, 0);
    EXPECT_EQ(at[6].name, "a");
    EXPECT_EQ(*at[6].int_vals, (std::vector<int32_t>{1, 2}));
}

TEST_F(UsrMetaTest, Continuations) {
    // Any number of continued lines; blanks after the "&" do not matter.
    // A comment line continues too, and swallows the line after it.
    read("char c: one &   \n two&\nthree\n#x &\nchar d: x\nchar e: y\n");
    ASSERT_EQ(store_.nvar_usr_attr(), 1);
    ASSERT_EQ(entry(0).nattr(), 2);
    // Lines are joined with nothing added: "one " and " two" give two blanks, while "two" and
    // "three" run together.
    EXPECT_EQ(entry(0).attr[0].char_vals, "one  twothree");
    // Attribute d is absent because its line was joined to the comment above it.
    EXPECT_EQ(entry(0).attr[1].name, "e");

    // A continuation left open at the end of the file is dropped.
    read("variable: T\nchar a: x\nchar b: y &\n");
    ASSERT_EQ(store_.nvar_usr_attr(), 1);
    // Only a remains, since b still waited for a next line when the file ended.
    EXPECT_EQ(entry(0).nattr(), 1);
}

TEST_F(UsrMetaTest, HelpTextExample) {
    // The example file the extended help shows.
    const auto& help = help_text();
    std::string text;
    bool in_example = false;
    for (auto line : help) {
        // Takes everything from this heading to the end of the help text, so whatever follows the
        // heading must be valid metadata. The heading itself begins with "#" and is read as a
        // comment.
        if (line == "##### Global meta data #####") in_example = true;
        if (in_example) text += std::string(line) + "\n";
    }
    // Without this check, a renamed heading would leave the text empty and the failure would show
    // up only later, as a wrong entry count.
    ASSERT_TRUE(in_example);
    auto r = read(text);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(store_.nvar_usr_attr(), 4);

    EXPECT_EQ(entry(0).vname, "GLOBAL_ATTR");
    ASSERT_EQ(entry(0).nattr(), 1);
    EXPECT_EQ(entry(0).attr[0].name, "comment");
    // The double blank comes from joining the two lines of the example.
    EXPECT_EQ(entry(0).attr[0].char_vals, "This is a line of text that is  continued on to the next line.");

    EXPECT_EQ(entry(1).vname, "ST");
    ASSERT_EQ(entry(1).nattr(), 2);
    EXPECT_EQ(entry(1).attr[0].name, "long_name");
    EXPECT_EQ(entry(1).attr[0].char_vals, "Screen Temperature");
    EXPECT_EQ(entry(1).attr[1].name, "_FillValue");
    EXPECT_EQ(*entry(1).attr[1].float_vals, std::vector<double>{1e38});

    EXPECT_EQ(entry(2).vname, "U");
    EXPECT_EQ(entry(2).new_vname, "ua");
    ASSERT_EQ(entry(2).nattr(), 2);
    EXPECT_EQ(entry(2).attr[0].name, "standard_name");
    EXPECT_EQ(entry(2).attr[1].char_vals, "m s-1");

    EXPECT_EQ(entry(3).vname, "SHUM");
    EXPECT_EQ(entry(3).label, "Q");
    // A label on a variable line does not produce a new name, unlike a "label:" line.
    EXPECT_EQ(entry(3).new_vname, "");
    ASSERT_EQ(entry(3).nattr(), 2);
    EXPECT_EQ(entry(3).attr[1].char_vals,
              "Both variable name \"SHUM\" and super label \"Q\" must match those found in the input file.");
}

TEST_F(UsrMetaTest, Listings) {
    read("double scale: 2\nvariable: ST = tas\nchar units: K\n");
    // Entry 1 is ST, because the scale attribute written before it created the global entry.
    auto r = run_with([&](RunContext& ctx) { list_metadata_entry(ctx.out, entry(1)); });
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 14u);
    EXPECT_EQ(l[0], "=========  USR_ATTR_T =========");
    EXPECT_EQ(l[1], "    vname: ST");
    EXPECT_EQ(l[2], "new_vname: tas");
    EXPECT_EQ(l[3], "    label: ");
    EXPECT_EQ(l[4], "   nattr:   1");
    EXPECT_EQ(l[5], "     =============== ATTRIBUTE ==================");
    EXPECT_EQ(l[10], "     TEXT :: K");
    EXPECT_EQ(l[12], " *** END USR_ATTR_T *** END USR_ATTR_T ***");
    EXPECT_EQ(l[13], " ");

    r = run_with([&](RunContext& ctx) { list_user_metadata(ctx.out, store_); });
    l = lines_of(r.out);
    ASSERT_GE(l.size(), 7u);
    EXPECT_EQ(l[0], " ");
    EXPECT_EQ(l[1], " #########################");
    EXPECT_EQ(l[2], " usr_attr%vname    : GLOBAL_ATTR");
    EXPECT_EQ(l[3], " usr_attr%new_vname: ");
    EXPECT_EQ(l[4], " usr_attr%label    : ");
    EXPECT_EQ(l[5], " usr_attr%nattr    : 1");
    // Numbers are listed with a D exponent. Searching the whole output avoids depending on the
    // line positions inside the attribute blocks.
    EXPECT_NE(r.out.find("     DOUBLE :: \n   2.000D+00\n"), std::string::npos);
    EXPECT_NE(r.out.find(" usr_attr%vname    : ST\n usr_attr%new_vname: tas\n"), std::string::npos);
}

}  // namespace
}  // namespace kry
