/*
 * Checks a list of records that grows by appending: what a new node takes from its label, which
 * inputs end the run, and how the list prints. A record is described by optional parts such as
 * label words, data, text and file name, and the call returns the stored node. Errors are tested
 * inside a test run, which captures both the message and the way the run ended, while plain cases
 * write to a local stream.
 */
#include "scan/record_list.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace kry {
namespace {

// The step is fixed at 48 and the density at 2, so the printed labels below differ only in kind,
// sizes and level.
Label label(std::string_view kind, int32_t ilg, int32_t ilat, int32_t level = 1) {
    return {nc4to8(kind), 48, nc4to8("  ST"), level, ilg, ilat, 0, 2};
}

TEST(StoreRecordList, AppendBuildsTheListInOrder) {
    std::ostringstream os;
    Out out(os);
    RecordList list;
    for (int32_t lev = 1; lev <= 3; ++lev) {
        Label l = label("GRID", 4, 2, lev);
        RecordNode& last = crec_append(out, list, {.ibuf = l, .label = "SET A   ", .file = "KRY2NC_0001"});
        // The returned reference is the node in the list itself, not a copy. Trailing blanks of
        // the label are dropped, but the leading blanks of the name stay, since they are part of
        // its four characters.
        EXPECT_EQ(&last, &list.back());
        EXPECT_EQ(last.kind, "GRID");
        EXPECT_EQ(last.name, "  ST");
        EXPECT_EQ(last.label, "SET A");
        EXPECT_EQ(last.ndata, 0);
    }
    // This reference is taken before another append and compared afterwards, so the container must
    // not move its nodes when it grows.
    RecordNode& first = list.front();
    // An append with no parts still adds a node; its kind is four blanks and it has no label
    // words.
    crec_append(out, list, {});
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(&first, &list.front());  // nodes stay put as the list grows
    EXPECT_FALSE(list.back().ibuf);
    EXPECT_EQ(list.back().kind, "    ");
    EXPECT_EQ(os.str(), "");
}

TEST(StoreRecordList, DataLengthFollowsTheLabel) {
    // A SPEC label of 10 x 3 needs 10 * 3 * 2 = 60 values, a GRID label of the same size 30. Too
    // few values end the run, while surplus ones are cut off: 60 supplied to the grid leave 30. In
    // the aborting row the 0 is never compared, because the append does not return.
    std::vector<double> values(60, 1.5);
    struct Case {
        Label l;
        std::size_t supplied;
        bool aborts;
        int32_t ndata;
    };
    const Case cases[] = {
        {label("SPEC", 10, 3), 59, true, 0},
        {label("SPEC", 10, 3), 60, false, 60},
        {label("GRID", 10, 3), 60, false, 30},
        {label("GRID", 0, 3), 17, false, 17},  // no size in the label: all supplied values
    };
    for (const auto& c : cases) {
        auto r = test::run_with([&](RunContext& ctx) {
            RecordList list;
            RecordNode& n = crec_append(ctx.out, list,
                                        {.ibuf = c.l, .data = std::span<const double>(values).first(c.supplied)});
            EXPECT_EQ(n.ndata, c.ndata);
            EXPECT_EQ(n.data->size(), static_cast<std::size_t>(c.ndata));
        });
        if (c.aborts) {
            EXPECT_EQ(r.out,
                      " crec_put: Invalid data record length.\n"
                      "   ndata = 60 input record length = 59\n");
            EXPECT_EQ(r.ending, Ending::abort);
        } else {
            EXPECT_EQ(r.ending, Ending::normal) << r.out;
        }
    }
}

TEST(StoreRecordList, LabelAndTextErrorsAbort) {
    const std::vector<int32_t> short_ibuf = {1, 2, 3};
    auto r = test::run_with([&](RunContext& ctx) {
        RecordList list;
        crec_append(ctx.out, list, {.ibuf = short_ibuf});
    });
    EXPECT_EQ(r.out, " crec_put: *** ERROR *** ibuf is less than 8 words.\n");
    EXPECT_EQ(r.ending, Ending::abort);

    const std::vector<std::string> lines = {"line one", "line two"};
    r = test::run_with([&](RunContext& ctx) {
        RecordList list;
        // The fifth label word counts units of 8 characters and a line holds at most 128, so 16 is
        // the largest width allowed and 17 would need 136.
        crec_append(ctx.out, list, {.ibuf = label("CHAR", 17, 2), .text = lines});
    });
    EXPECT_EQ(r.out,
              " CREC_PUT: ibuf(5) is out of range on text record.\n"
              "CHAR         48   ST        1      17       2       0       2\n"
              "   Valid range is 1 to 128 inclusive.\n");
    EXPECT_EQ(r.ending, Ending::abort);

    r = test::run_with([&](RunContext& ctx) {
        RecordList list;
        // The label promises three lines but two are given, so the mismatch is reported instead of
        // reading past the end.
        crec_append(ctx.out, list, {.ibuf = label("CHAR", 16, 3), .text = lines});
    });
    EXPECT_EQ(r.out,
              " CREC_INIT: Invalid text record length.\n"
              "   ntext = 3 input dimension of text = 2\n");

    r = test::run_with([&](RunContext& ctx) {
        RecordList list;
        // With 0 lines in the label the number comes from the supplied text. Lines are filled with
        // blanks to 16 * 8 = 128 characters, which the blank after line two confirms.
        RecordNode& n = crec_append(ctx.out, list, {.ibuf = label("CHAR", 16, 0), .text = lines});
        EXPECT_EQ(n.ntext, 2);
        EXPECT_EQ(n.text->at(1).size(), 128u);
        EXPECT_EQ(n.text->at(1).substr(0, 9), "line two ");
    });
    EXPECT_EQ(r.ending, Ending::normal);
}

TEST(StoreRecordList, PrintList) {
    std::ostringstream os;
    Out out(os);
    RecordList list;
    // An empty list gives a warning and not silence, and the tag is added to it when there is one.
    crec_print_list(out, list);
    crec_print_list(out, list, 1, "TT");
    std::vector<double> v(8, 0.0);
    crec_append(out, list, {.ibuf = label("GRID", 4, 2, 100), .label = "SET", .file = "KRY2NC_0002"});
    crec_append(out, list, {.ibuf = label("GRID", 4, 2, 200), .data = v});
    crec_append(out, list, {.file = "x"});
    // The short form shows ndata only for the node that has data. The call after it, at level 2,
    // shows ndata for both labelled nodes, even when it is 0, and adds label and file.
    crec_print_list(out, list);
    crec_print_list(out, list, 2, "TT");
    EXPECT_EQ(os.str(),
              " crec_print_list: *** WARNING *** Uninitialized node.\n"
              " crec_print_list: *** WARNING *** Uninitialized node. TT\n"
              "     1 ###    GRID         48   ST      100       4       2       0       2\n"
              "     2 ###    GRID         48   ST      200       4       2       0       2   ndata=        8\n"
              "     3 ### ibuf not associated\n"
              "     1 ### TT ###    GRID         48   ST      100       4       2       0       2   ndata=        0"
              "   SET  file: KRY2NC_0002\n"
              "     2 ### TT ###    GRID         48   ST      200       4       2       0       2   ndata=        8"
              "     file: \n"
              "     3 ### TT ### ibuf not associated\n");
}

}  // namespace
}  // namespace kry
