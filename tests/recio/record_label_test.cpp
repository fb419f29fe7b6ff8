/*
 * Pins down the 8-word record label: how character codes are stored, how a label determines the
 * size of its record, how it is encoded to bytes and back, how it prints, and how two labels are
 * compared or updated. Cases build labels with make_label and check results against literal
 * numbers, bytes or text. Where a bad label ends the run, the call goes through run_with, which
 * hands back the output, the ending and the status for inspection.
 */
#include "recio/record_label.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "recio/record_io.hpp"
#include "recio_test_util.hpp"
#include "test_support.hpp"
#include "core/fixed_width.hpp"

namespace kry {
namespace {

using test::Bytes;
using test::make_label;

TEST(RecioFourCharCode, CodesHoldTheCharactersInReadingOrder) {
    EXPECT_EQ(code_text(char_code("GRID")), "GRID");
    EXPECT_EQ(code_text(char_code("ST")), "ST  ");
    // The first character sits in the lowest byte, so the hex constant reads backwards. Short
    // codes are padded with blanks on the right, while leading blanks are significant.
    EXPECT_EQ(char_code(" PCP"), 0x50435020);  // bytes 20 50 43 50 in memory
    EXPECT_NE(char_code("grid"), char_code("GRID"));
    EXPECT_NE(char_code(" ST "), char_code("  ST"));
}

// nwds counts the values in the field, while len is the record length in 4-byte units. The label's
// eight 8-byte words are part of len, hence the form 2 * (8 + ...) in the table.
struct SizeCase {
    const char* what;
    Label label;
    int npack;
    int64_t nwds;
    int64_t len;
};

TEST(RecioRecordSize, LengthRuleForKindsAndDensities) {
    // Packed data takes header words plus nwds / npack rounded up: 128 * 64 = 8192 values at
    // density 2 give 2 * (8 + 2 + 4096) = 8212. Densities 0 and 1 have no header and use one
    // 8-byte word per value. SPEC and FOUR hold two values per point, so 561 points give 1122, and
    // SPEC has a third header word. Density 32 turns 100 values into 4 words, and an empty packed
    // field still keeps its header.
    const SizeCase cases[] = {
        {"grid pack 2", make_label("GRID", 1, " PCP", 1, 128, 64, 0, 2), 2, 8192, 8212},
        {"grid pack -2", make_label("GRID", 1, " PCP", 1, 128, 64, 0, -2), 2, 8192, 8212},
        {"grid unpacked", make_label("GRID", 1, " PCP", 1, 128, 64, 0, 0), 0, 8192, 2 * (8 + 8192)},
        {"labl is always 10 words", make_label("LABL", 0, "LABL", 0, 1, 1, 0, 0), 0, 10, 2 * (8 + 10)},
        {"spec doubles, 3 header words", make_label("SPEC", 0, "TEMP", 1, 561, 1, 32322, 2), 2, 1122,
         2 * (8 + 3 + 561)},
        {"four doubles", make_label("FOUR", 0, "   U", 1, 3, 2, 0, 4), 4, 12, 2 * (8 + 2 + 3)},
        {"char", make_label("CHAR", 0, "PARM", 0, 16, 3, 0, 1), 1, 48, 2 * (8 + 48)},
        {"density 32", make_label("DATA", 0, "DATA", 0, 100, 1, 0, 32), 32, 100, 2 * (8 + 2 + 4)},
        {"density 10", make_label("GRID", 0, "  ST", 0, 11, 1, 0, 10), 10, 11, 2 * (8 + 2 + 2)},
        {"empty field", make_label("GRID", 0, "  ST", 0, 0, 5, 0, 2), 2, 0, 2 * (8 + 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto rs = record_size(c.label);
        // The checks below dereference rs, so a missing result has to stop the test here.
        ASSERT_TRUE(rs);
        EXPECT_EQ(rs->npack, c.npack);
        EXPECT_EQ(rs->nwds, c.nwds);
        EXPECT_EQ(rs->len, c.len);
    }
    // The worked example's data record: 32784 bytes of payload.
    EXPECT_EQ(record_size(cases[0].label)->data_bytes(), 0x8010u);
}

TEST(RecioRecordSize, RejectsLabelsThatCannotDescribeARecord) {
    struct Bad {
        Label label;
        LabelFault fault;
    };
    // Densities beyond 32 in either direction are refused. The smallest int32_t has no positive
    // counterpart in 32 bits, so its magnitude cannot be had by plain negation. The last label
    // asks for 65536 * 65536 = 2^32 points, which would wrap to 0 in 32-bit arithmetic and pass as
    // an empty field.
    const Bad bad[] = {
        {make_label("GRID", 0, "  ST", 0, 10, 10, 0, 33), LabelFault::pack_out_of_range},
        {make_label("GRID", 0, "  ST", 0, 10, 10, 0, -33), LabelFault::pack_out_of_range},
        {make_label("GRID", 0, "  ST", 0, 10, 10, 0, std::numeric_limits<int32_t>::min()),
         LabelFault::pack_out_of_range},
        {make_label("GRID", 0, "  ST", 0, -10, 10, 0, 2), LabelFault::bad_size},
        {make_label("SPEC", 0, "  ST", 0, 65536, 65536, 0, 2), LabelFault::bad_size},
    };
    for (const auto& b : bad) {
        // Reset for each case, so a fault left from the previous label cannot satisfy the check.
        LabelFault f = LabelFault::none;
        EXPECT_FALSE(record_size(b.label, &f));
        EXPECT_EQ(f, b.fault);
    }
}

TEST(RecioRecordSize, LblchkEndsTheRunForBadLabels) {
    auto r = test::run_with([](RunContext& ctx) { checked_record_size(ctx.out, make_label("GRID", 7, "  ST", 1, 4, 2, 0, 40)); });
    auto lines = test::lines_of(r.out);
    // Guards the indexing of lines[0] and lines[1] below.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], " GRID         7    ST     1     4     2     0    40");
    EXPECT_NE(lines[1].find("  END  LBLCHK "), std::string::npos);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 8), "      -1");
    EXPECT_EQ(r.ending, Ending::terminated);
    EXPECT_NE(r.status, 0);

    // The density is valid this time, so the run ends because of the negative size, and the
    // message shows the product -4 * 2.
    r = test::run_with([](RunContext& ctx) { checked_record_size(ctx.out, make_label("GRID", 7, "  ST", 1, -4, 2, 0, 2)); });
    EXPECT_NE(r.out.find("ILG*ILAT = -8"), std::string::npos);
    EXPECT_NE(r.out.find("  END  LBLCHK "), std::string::npos);
    EXPECT_NE(r.status, 0);
}

TEST(RecioLabelCodec, WorkedExampleByteImage) {
    // Each word is 8 bytes, big-endian for numbers. Codes fill the first four bytes of their word
    // and blanks fill the rest.
    const Bytes expected = {0x47, 0x52, 0x49, 0x44, 0x20, 0x20, 0x20, 0x20,  // GRID
                            0, 0, 0, 0, 0, 0, 0, 1,                          // nstep
                            0x20, 0x50, 0x43, 0x50, 0x20, 0x20, 0x20, 0x20,  // " PCP"
                            0, 0, 0, 0, 0, 0, 0, 1,                          // level
                            0, 0, 0, 0, 0, 0, 0, 0x80,                       // ILG
                            0, 0, 0, 0, 0, 0, 0, 0x40,                       // ILAT
                            0, 0, 0, 0, 0, 0, 0, 0,                          // KHEM
                            0, 0, 0, 0, 0, 0, 0, 2};                         // PACK
    const Label l = make_label("GRID", 1, " PCP", 1, 128, 64, 0, 2);
    EXPECT_EQ(test::label_payload(l), expected);
    EXPECT_EQ(decode_label(expected.data()), l);
}

TEST(RecioLabelCodec, NegativeWordsAndIgnoredBytes) {
    Label l = make_label("GRID", -5, "  ST", -1, 1, 1, 0, 0);
    Bytes p = test::label_payload(l);
    // Level is word 3, so it occupies bytes 24 to 31. A negative number is written as 32-bit two's
    // complement in the low half with the high half left zero: -1 ends in FF FF FF FF and -5 in FF
    // FF FF FB.
    const Bytes level_word(p.begin() + 24, p.begin() + 32);
    EXPECT_EQ(level_word, (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 16), (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFB}));
    EXPECT_EQ(decode_label(p.data()), l);

    // A producer that sign-extended, and junk after the character codes.
    for (int i = 24; i < 32; ++i) p[static_cast<std::size_t>(i)] = 0xFF;
    // These are the last four bytes of the kind word and of the name word; decoding must give the
    // same label whatever they hold.
    for (int i : {4, 5, 6, 7, 20, 21, 22, 23}) p[static_cast<std::size_t>(i)] = 'x';
    EXPECT_EQ(decode_label(p.data()), l);
}

TEST(RecioLabelText, FixedLayouts) {
    const Label l = make_label("GRID", 96, "  ST", -1500, 129, 64, 0, 2);
    EXPECT_EQ(label_line(l, LabelLayout::narrow), "GRID        96    ST -1500   129    64     0     2");
    EXPECT_EQ(label_line(l, LabelLayout::print_label_line),
              "GRID        96    ST     -1500     129      64       0       2");
    EXPECT_EQ(label_line(l, LabelLayout::spaced, " "),
              " GRID         96   ST    -1500     129      64       0       2");
    EXPECT_EQ(label_line(l, LabelLayout::listing), "GRID         96   ST   -1500     129      64       0       2");
    EXPECT_EQ(label_line(l, LabelLayout::unplaced), "GRID        96   ST    -1500     129      64       0       2");
    // The layouts of messages cut a number too wide for its column; the
    // listings widen the column.
    const Label wide = make_label("GRID", 96, "  ST", -1500, 123456789, 64, 0, 2);
    // The size column is 6 wide here, so nine digits become six asterisks and later columns stay
    // aligned. The listing column is 8 wide and grows to 9, which leaves no blank after the level.
    EXPECT_EQ(label_line(wide, LabelLayout::narrow), "GRID        96    ST -1500******    64     0     2");
    EXPECT_EQ(label_line(wide, LabelLayout::listing), "GRID         96   ST   -1500123456789      64       0       2");
    EXPECT_EQ(fixed_int(4150080, 6), "******");
    EXPECT_EQ(fixed_int(-12, 6), "   -12");

    // The printed line is the print_label_line layout with one leading blank and a newline.
    auto r = test::run_with([&](RunContext& ctx) { print_label_line(ctx.out, l); });
    EXPECT_EQ(r.out, " GRID        96    ST     -1500     129      64       0       2\n");
}

TEST(RecioLabelRules, CmplblAndSetlab) {
    const Label a = make_label("GRID", 1, "  ST", 100, 129, 64, 1, 2);
    Label b = make_label("GRID", 9, "  TT", 500, 129, 64, 1, 4);
    EXPECT_TRUE(same_field_shape(a, b));  // step, name, level and density do not count
    for (std::size_t w : {L_KIND, L_ILG, L_ILAT, L_KHEM}) {
        // Starts from b, which already differs from a in every ignored word, so the single
        // increment is what makes the shapes differ.
        Label c = b;
        c[w] += 1;
        EXPECT_FALSE(same_field_shape(a, c)) << w;
    }

    Label s = a;
    // An argument of -1 leaves its word unchanged, so only the level is replaced here.
    set_label_words(s, -1, -1, -1, 500, -1, -1, -1, -1);
    Label expect = a;
    expect[L_LEVEL] = 500;
    EXPECT_EQ(s, expect);
    // Applied on top of the previous call: the name from a and the level 500 survive because their
    // arguments are -1.
    set_label_words(s, char_code("SPEC"), 6, -1, -1, 561, 1, 32322, 2);
    EXPECT_EQ(s, make_label("SPEC", 6, "  ST", 500, 561, 1, 32322, 2));
}

}  // namespace
}  // namespace kry
