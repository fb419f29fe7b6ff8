/*
 * Exercises the record library against real files in a temporary directory: searching, whole
 * fields, sets of levels, buffered reads and damaged input. Tests either write fields through the
 * library, using the fixture's write_fields, or frame the bytes by hand where the file has to be
 * wrong or unusual. They then read the file back through a RecordReader, whose position carries
 * over from call to call, so the order of reads within a test matters. Text the library prints
 * goes to a string that several tests compare exactly. Cases that must end the run go through
 * test::run_with, which returns the ending, the status and the output.
 */
#include "recio/record_io.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "recio/byte_order.hpp"
#include "recio_test_util.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using test::Bytes;
using test::make_label;

class RecioFile : public ::testing::Test {
protected:
    // Members are initialized in the order declared: out binds to os, ctx to out, and path is
    // formed from dir, so these lines cannot be freely reordered. Printed text collects in os,
    // which lets a test demand an exact message or none.
    std::ostringstream os;
    Out out{os};
    RunContext ctx{out};
    test::TempDir dir;
    std::string path = (dir / "f.kry").string();

    // Writes fields with write_field; values are level + step + i/100.
    void write_fields(const std::vector<Label>& labels, const std::string& file) {
        RecordWriter w(file);
        // A fatal ASSERT returns from this helper only, not from the test that called it, and it
        // compiles only in a function returning void.
        ASSERT_TRUE(w.is_open());
        FieldBuffer buf;
        for (const Label& l : labels) {
            buf.label = l;
            // nwds gives the number of values the label describes, 12 for a 4 x 3 grid. The result
            // is dereferenced unchecked, so labels passed here must be valid ones.
            std::vector<double> g(static_cast<std::size_t>(record_size(l)->nwds));
            for (std::size_t i = 0; i < g.size(); ++i) g[i] = l[L_LEVEL] + l[L_STEP] + 0.01 * static_cast<double>(i);
            write_field(out, ctx.pack_notices, w, g, buf);
        }
        ASSERT_TRUE(w.close());
    }
    void write_fields(const std::vector<Label>& labels) { write_fields(labels, path); }

    // Labels of every field found with the key, in order.
    std::vector<Label> search_all(RecordReader& r, const SearchKey& key) {
        // The search begins where the reader stands and runs to the end of the file, so a second
        // call on the same reader finds nothing unless it is rewound first.
        std::vector<Label> found;
        FieldBuffer buf;
        while (find_field(out, r, key, buf)) found.push_back(buf.label);
        return found;
    }
};

// Small grid label of 4 x 3 = 12 values; the slot offsets 12, 24 and 36 in the level set tests
// come from this size.
Label grid(int32_t step, std::string_view name, int32_t level, int32_t pack = 2) {
    return make_label("GRID", step, name, level, 4, 3, 0, pack);
}

TEST_F(RecioFile, SearchKeys) {
    // The position in this list is what expect_index refers to below. Steps, names and levels
    // repeat on purpose, so that a key ignoring one of its parts would stop at a wrong field.
    const std::vector<Label> labels = {
        make_label("LABL", 0, "LABL", 0, 10, 1, 0, 0), grid(0, "  ST", 1), grid(6, "  ST", 1),
        make_label("ZONL", 6, "  TT", 1, 4, 1, 0, 2), grid(6, "  PS", 1), grid(12, "  ST", 500)};
    write_fields(labels);
    RecordReader r(path);
    ASSERT_TRUE(r.is_open());

    // An empty key matches every label, the text record at the front included.
    EXPECT_EQ(search_all(r, {}), labels);
    r.rewind();
    EXPECT_EQ(search_all(r, {kind_grid, -1, -1, -1}).size(), 4u);

    struct Case {
        const char* what;
        SearchKey key;
        std::size_t expect_index;
    };
    // Key parts are kind, step, name and level, with -1 matching anything. In the first case step
    // 99 and level 99 exist nowhere, yet the search must stop at index 1, the first GRID, because
    // name 0 switches both comparisons off.
    const Case cases[] = {
        {"kind and name 0 ignore step and level", {kind_grid, 99, 0, 99}, 1},
        {"NEXT acts like 0", {kind_zonl, 99, name_next, 99}, 3},
        {"step 6 any name", {kind_grid, 6, -1, -1}, 2},
        {"'  -1' matches any name", {kind_grid, 6, name_minus1, -1}, 2},
        {"name and level", {-1, -1, char_code("  ST"), 500}, 5},
        {"name only", {-1, -1, char_code("  PS"), -1}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FieldBuffer buf;
        // The last argument rewinds before searching, so each case starts from the top and does
        // not depend on the one before it.
        ASSERT_TRUE(find_field(out, r, c.key, buf, max_packed, true));
        EXPECT_EQ(buf.label, labels[c.expect_index]);
    }

    // Forward search only, unless asked to rewind first.
    FieldBuffer buf;
    ASSERT_TRUE(find_field(out, r, {kind_grid, 12, -1, -1}, buf, max_packed, true));
    // The reader now stands after the step 12 field, the last in the file. Step 0 lies behind it
    // and stays out of reach until the next call rewinds.
    EXPECT_FALSE(find_field(out, r, {kind_grid, 0, -1, -1}, buf));
    EXPECT_TRUE(find_field(out, r, {kind_grid, 0, -1, -1}, buf, max_packed, true));
    EXPECT_EQ(buf.label, labels[1]);
}

// Every written density and kind reads back bit for bit as write_field left
// its values; the file holds the densities the writer rules give.
TEST_F(RecioFile, RoundTripEveryKindAndDensity) {
    struct Case {
        Label label;
        int32_t pack_in_file;
    };
    // Seven kinds times seven densities plus two text records make 51 fields in one file, so a
    // record of wrong length would also upset the fields after it. A negative density is stored as
    // its absolute value and 6 is stored as 4.
    std::vector<Case> cases;
    for (const char* kind : {"GRID", "ZONL", "SPEC", "FOUR", "TIME", "DATA", "LNSP"})
        for (int32_t pack : {0, 1, 2, 3, 4, -2, 6})
            cases.push_back({make_label(kind, 48, "  TT", 100, 7, 3, 3033, pack), pack == 6 ? 4 : std::abs(pack)});
    // Text kinds follow their own rule: the CHAR label asks for density 2 but the file must say 1,
    // while the LABL record keeps 0.
    cases.push_back({make_label("CHAR", 0, "PARM", 0, 2, 2, 0, 2), 1});
    cases.push_back({make_label("LABL", 0, "LABL", 0, 10, 1, 0, 0), 0});

    std::vector<std::vector<double>> written;
    {
        // No close is called here; the enclosing block ends the writer's life before the same path
        // is opened for reading.
        RecordWriter w(path);
        FieldBuffer buf;
        for (const auto& c : cases) {
            buf.label = c.label;
            std::vector<double> g(static_cast<std::size_t>(record_size(c.label)->nwds));
            for (std::size_t i = 0; i < g.size(); ++i) g[i] = 250.0 + 30.0 * std::sin(0.7 * static_cast<double>(i));
            if (c.label[L_KIND] == kind_char || c.label[L_KIND] == kind_labl)
                values_of_text("some text for a text record, eighty characters of it at most", g.size(), g);
            write_field(out, ctx.pack_notices, w, g, buf);
            EXPECT_EQ(buf.label, c.label);  // the caller's label is unchanged
            // The copy is taken after the write because write_field replaces the values in g by
            // those a reader will decode. The sine values put in beforehand need not survive
            // packing bit for bit.
            written.push_back(g);
        }
    }
    RecordReader r(path);
    FieldBuffer buf;
    std::vector<double> g;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(read_field(out, r, g, {}, buf));
        Label expect = cases[k].label;
        expect[L_PACK] = cases[k].pack_in_file;
        EXPECT_EQ(buf.label, expect);
        std::vector<double> want = written[k];
        // Reading a packed spectral/Fourier field zeroes leading imaginary parts.
        if (cases[k].pack_in_file >= 2 && expect[L_KIND] == kind_spec)
            for (std::size_t j = 0; j < 3; ++j) want[2 * j + 1] = 0.0;
        // Each of the 3 rows holds 7 complex numbers, 14 reals, so the zeroed places are 1, 15 and
        // 29. For the spectral kind above they are 1, 3 and 5.
        if (cases[k].pack_in_file >= 2 && expect[L_KIND] == kind_four)
            for (std::size_t row = 0; row < 3; ++row) want[1 + 14 * row] = 0.0;
        ASSERT_EQ(g.size(), want.size());
        // Comparing bytes is stricter than comparing doubles: it tells -0.0 from 0.0, which ==
        // takes as equal.
        EXPECT_EQ(0, std::memcmp(g.data(), want.data(), g.size() * 8));
    }
    EXPECT_FALSE(read_field(out, r, g, {}, buf));
}

TEST_F(RecioFile, WrittenBytesFollowTheFraming) {
    RecordWriter w(path);
    FieldBuffer buf;
    buf.label = make_label("GRID", -2, " PCP", 1, 5, 1, 0, -4);
    std::vector<double> g = {0.0, 1.0, 0.5, 0.25, 1.0};
    write_field(out, ctx.pack_notices, w, g, buf);
    EXPECT_EQ(buf.label[L_PACK], -4);
    ASSERT_TRUE(w.close());

    Bytes expect;
    Label in_file = buf.label;
    // Only the label in the file gets the positive density; the caller's label keeps -4, as
    // checked above.
    in_file[L_PACK] = 4;
    test::append_record(expect, test::label_payload(in_file));
    // At density 4 the data open with two big-endian doubles, 0.0 and 1.0, followed by 16 bits per
    // value. On the scale 0 to 65535, 0.5 gives 32767.5 and is stored as 0x8000, and 0.25 gives
    // 16383.75 and is stored as 0x4000. Five values fill 10 bytes, and 6 zero bytes complete the
    // last 8-byte word.
    test::append_record(expect, {0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF,
                                 0x80, 0x00, 0x40, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    Bytes got = test::read_bytes(path);
    EXPECT_EQ(got, expect);
    // len counts 4-byte units, 16 of them for the label. Here it is 24, so the data take 8 units
    // or 32 bytes, and the file 72 + 32 + 8 = 112 bytes.
    EXPECT_EQ(got.size(), 72u + 4u * (record_size(in_file)->len - 16) + 8u);
    // nstep -2: 00 00 00 00 FF FF FF FE
    EXPECT_EQ(Bytes(got.begin() + 12, got.begin() + 20), (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST_F(RecioFile, AppendModeContinuesAFile) {
    write_fields({grid(0, "  ST", 1)});
    {
        // Opening in append mode must keep the step 0 field written above; the search below
        // expects both fields, the older one first.
        RecordWriter w(path, RecordWriter::Mode::append);
        FieldBuffer buf;
        buf.label = grid(6, "  ST", 1);
        std::vector<double> g(12, 3.0);
        write_field(out, ctx.pack_notices, w, g, buf);
    }
    RecordReader r(path);
    EXPECT_EQ(search_all(r, {}), (std::vector<Label>{grid(0, "  ST", 1), grid(6, "  ST", 1)}));
}

TEST_F(RecioFile, PutsetWritesLevelsAndLeavesTheLastLabel) {
    RecordWriter w(path);
    FieldBuffer buf;
    // Density 8 is above what the file can hold, so the label comes back with 4. Unlike
    // write_field, write_level_set changes the caller's label, leaving it as that of the last
    // level written.
    buf.label = grid(6, "  TT", 1, 8);
    // Three levels of 12 values lie end to end: 0 to 11 for level 100, 12 to 23 for level 200, 24
    // to 35 for level 300.
    std::vector<double> g(36);
    std::iota(g.begin(), g.end(), 0.0);
    const std::vector<int32_t> lev = {100, 200, 300};
    write_level_set(out, ctx.pack_notices, w, g, lev, buf);
    EXPECT_EQ(buf.label[L_LEVEL], 300);
    EXPECT_EQ(buf.label[L_PACK], 4);
    ASSERT_TRUE(w.close());

    RecordReader r(path);
    std::vector<double> back;
    std::vector<int32_t> levels;
    ASSERT_TRUE(read_level_set(out, r, back, levels, buf));
    EXPECT_EQ(levels, lev);
    EXPECT_EQ(back, g);  // write_level_set left the decoded values in g
}

// Levels packed side by side print the notices a run packing them in turn
// prints, once and where it prints them, and write the same file.
TEST_F(RecioFile, LevelSetsPackedOnWorkersWriteAndPrintAsInTurn) {
    // Writes the same five sets with the given number of threads and returns the printed text with
    // the file's bytes. Each call has its own notices and its own file, so one run cannot silence
    // another's notices or share its output.
    auto write_sets = [&](int threads) {
        std::ostringstream text;
        Out o(text);
        WorkPool pool;
        pool.start(threads);
        PackNotices notices;
        const std::string file = (dir / ("t" + std::to_string(threads))).string();
        RecordWriter w(file);
        // Declared outside the block that holds bg, as are the writer and the pool, so all of them
        // outlive the background writes.
        std::vector<FieldBuffer> level_bufs;
        // 99 is no valid level index, so an entry still holding it shows a level the first hook
        // never saw. Entries carry over between the sets, so the check covers the five sets
        // together.
        std::vector<std::size_t> beside(12, 99), in_order;
        {
            BackgroundWrites bg(pool, 1000);
            // 5 calls for the notice on densities above 4 and 8 would call for it again; the
            // second 3 does the same for the other notice. The repeats show that each is printed
            // once only.
            for (int32_t pack : {2, 5, 3, 3, 8}) {
                FieldBuffer buf;
                buf.label = grid(6, "  TT", 1, pack);
                // g, buf, lev and the hooks last for one turn of the loop, so queue_level_set must
                // be done with them when it returns, even while writes are still pending.
                std::vector<double> g(12 * 12);
                for (std::size_t i = 0; i < g.size(); ++i) g[i] = std::sin(0.3 * static_cast<double>(i)) * pack;
                const std::vector<int32_t> lev(12, 500);
                // The first hook may run on several threads at once, so each call touches only the
                // entry of its own level. The second appends to a shared vector without a lock and
                // therefore relies on being called one level at a time.
                LevelSetHooks hooks{[&](Out&, std::size_t l, const Label&, std::span<const double>) { beside[l] = l; },
                                    [&](std::size_t l) { in_order.push_back(l); }};
                o.say("set of density ", pack);
                queue_level_set(o, notices, pool, bg, w, g, lev, buf, level_bufs, max_packed, hooks);
                EXPECT_EQ(buf.label[L_PACK], std::min(pack, 4));
            }
            // The queued writes must be finished before failure is asked for and before the writer
            // is closed; earlier answers could miss a write still under way.
            bg.finish();
            EXPECT_FALSE(bg.failure());
        }
        EXPECT_TRUE(w.close());
        for (std::size_t l = 0; l < beside.size(); ++l) EXPECT_EQ(beside[l], l);
        // Five sets of 12 levels give 60 calls. Only their number is checked here, not the order
        // of the indices.
        EXPECT_EQ(in_order.size(), 5u * 12u);
        EXPECT_TRUE(notices.density_above_4_warned && notices.density_3_advised);
        return std::make_pair(text.str(), test::read_bytes(file));
    };
    const auto alone = write_sets(1);
    // The single-thread run is the reference: 5 announcements and 8 lines of notices make 13 line
    // ends. The next check pins the warning directly behind the announcement of the set that
    // causes it.
    EXPECT_EQ(std::count(alone.first.begin(), alone.first.end(), '\n'), 5 + 3 + 5);  // the sets, each notice once
    EXPECT_NE(alone.first.find("set of density 5\n \n 0 RECPK2 - WARNING"), std::string::npos) << alone.first;
    for (int threads : {2, 4}) EXPECT_EQ(write_sets(threads), alone) << threads;
}

// Sets read in two steps, with the levels unpacked side by side, give what
// read_level_set gives, also where a level is longer than the first.
TEST_F(RecioFile, LevelSetsUnpackedOnWorkersAsInTurn) {
    // In the second set the middle level has 2 x 3 = 6 values, fewer than the first level's 12; in
    // the third it has 4 x 5 = 20, more than the first.
    write_fields({grid(0, "  TT", 100), grid(0, "  TT", 200), grid(0, "  TT", 300), grid(6, "  TT", 100),
                  make_label("GRID", 6, "  TT", 200, 2, 3, 0, 2), grid(6, "  TT", 300), grid(12, "  TT", 100),
                  make_label("GRID", 12, "  TT", 200, 4, 5, 0, 2), grid(12, "  TT", 300)});
    // Two readers on one file keep separate positions, so both routes can go through the sets in
    // step and be compared after each one.
    RecordReader alone(path), shared(path);
    WorkPool pool;
    pool.start(4);
    FieldBuffer buf_a, buf_s;
    std::vector<double> g_a, g_s;
    std::vector<int32_t> lev_a, lev_s;
    LevelSetFields set;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(read_level_set(out, alone, g_a, lev_a, buf_a));
        // This step does all the reading and leaves the fields in set; unpack_level_set then needs
        // no reader, which is what lets the levels be unpacked side by side.
        ASSERT_TRUE(read_level_set_fields(out, shared, set, lev_s, buf_s));
        unpack_level_set(out, pool, set, g_s);
        EXPECT_EQ(lev_s, lev_a);
        EXPECT_EQ(buf_s.label, buf_a.label);
        EXPECT_EQ(g_s, g_a) << k;
    }
    EXPECT_FALSE(read_level_set_fields(out, shared, set, lev_s, buf_s));
}

TEST_F(RecioFile, GetsetReadsOneStepAtATime) {
    // A set ends where the step or the name changes. The field that shows the change belongs to
    // the next set and must not be lost, hence the second call has to start at level 100 again.
    write_fields({make_label("LABL", 0, "LABL", 0, 10, 1, 0, 0), grid(0, "  TT", 100), grid(0, "  TT", 200),
                  grid(0, "  TT", 300), grid(6, "  TT", 100), grid(6, "  TT", 200), grid(6, "  TT", 300),
                  make_label("CHAR", 0, "TEXT", 0, 1, 1, 0, 1), grid(6, "  PS", 1)});
    RecordReader r(path);
    FieldBuffer buf;
    std::vector<double> g;
    std::vector<int32_t> lev;
    ASSERT_TRUE(read_level_set(out, r, g, lev, buf));
    EXPECT_EQ(lev, (std::vector<int32_t>{100, 200, 300}));
    // The buffer keeps the label of the last level read, not of the first.
    EXPECT_EQ(buf.label, grid(0, "  TT", 300));
    ASSERT_EQ(g.size(), 36u);
    // Level 200 starts at index 12 with 200 + 0 + 0.00, and index 35 is the last value of level
    // 300, 300 + 0.11. The tolerance allows for packing at density 2.
    EXPECT_NEAR(g[12], 200.0, 1e-6);
    EXPECT_NEAR(g[35], 300.11, 1e-6);

    ASSERT_TRUE(read_level_set(out, r, g, lev, buf));
    EXPECT_EQ(lev, (std::vector<int32_t>{100, 200, 300}));
    EXPECT_EQ(buf.label[L_STEP], 6);
    EXPECT_NEAR(g[0], 106.0, 1e-6);

    ASSERT_TRUE(read_level_set(out, r, g, lev, buf));  // passes over the text record
    EXPECT_EQ(lev, (std::vector<int32_t>{1}));
    EXPECT_EQ(buf.label, grid(6, "  PS", 1));
    EXPECT_FALSE(read_level_set(out, r, g, lev, buf));
    // At the end of the file the levels are emptied too, so a caller cannot take those of the
    // previous set for new ones.
    EXPECT_TRUE(lev.empty());
}

// The set's area is reused without being cleared: where a level's field is
// shorter than the first level's, the rest of its slot reads zero, not the
// values an earlier set left there.
TEST_F(RecioFile, GetsetZeroesTheSlotOfAShortLevelInAReusedArea) {
    write_fields({grid(0, "  TT", 100), grid(0, "  TT", 200), grid(0, "  TT", 300), grid(6, "  TT", 100),
                  make_label("GRID", 6, "  TT", 200, 2, 3, 0, 2), grid(6, "  TT", 300)});
    RecordReader r(path);
    FieldBuffer buf;
    std::vector<double> g;
    std::vector<int32_t> lev;
    ASSERT_TRUE(read_level_set(out, r, g, lev, buf));
    ASSERT_TRUE(read_level_set(out, r, g, lev, buf));
    EXPECT_EQ(lev, (std::vector<int32_t>{100, 200, 300}));
    ASSERT_GE(g.size(), 36u);
    EXPECT_NEAR(g[12], 206.0, 1e-6);
    EXPECT_NEAR(g[17], 206.05, 1e-6);
    // The short level fills 12 to 17 only. Without the zeroing, index 18 would still show about
    // 200.06 from the step 0 set, while index 24 shows that the slots stay 12 apart.
    for (std::size_t i = 18; i < 24; ++i) EXPECT_EQ(g[i], 0.0) << i;
    EXPECT_NEAR(g[24], 306.0, 1e-6);
}

TEST_F(RecioFile, FbuffinStatuses) {
    write_fields({grid(0, "  ST", 1, 0), grid(6, "  ST", 1, 0)});
    // The size counts the label as 8 and the data in 4-byte units, so 12 doubles add 24.
    const int64_t exact = 8 + 24;  // label words plus 12 unpacked values
    RecordReader r(path);
    FieldBuffer buf;
    BufferedRead res = read_buffered(out, r, buf, exact);
    EXPECT_EQ(res.status, BufferedReadStatus::exact_fit);
    EXPECT_EQ(res.len, exact);
    res = read_buffered(out, r, buf, exact, BufferedReadMode::label_skip);
    EXPECT_EQ(res.status, BufferedReadStatus::exact_fit);
    EXPECT_EQ(buf.label, grid(6, "  ST", 1, 0));
    res = read_buffered(out, r, buf, exact);
    // An end of file between fields is a normal outcome: length 0 and no message. The end between
    // a label and its data, tested further down, is an error with a warning.
    EXPECT_EQ(res.status, BufferedReadStatus::end_of_file);
    EXPECT_EQ(res.len, 0);
    EXPECT_EQ(os.str(), "");

    r.rewind();
    res = read_buffered(out, r, buf, exact + 10);
    EXPECT_EQ(res.status, BufferedReadStatus::buffer_larger);
    EXPECT_EQ(res.len, exact);

    // Label left in place, then its data read on its own.
    res = read_buffered(out, r, buf, exact, BufferedReadMode::label_only);
    EXPECT_EQ(res.status, BufferedReadStatus::exact_fit);
    res = read_buffered(out, r, buf, exact, BufferedReadMode::data_only);
    EXPECT_EQ(res.status, BufferedReadStatus::exact_fit);
    // The buffer holds the data as in the file, unpacked but big-endian, hence the conversion. The
    // first value is level 1 + step 6 = 7, which proves that the data belong to the second field.
    EXPECT_EQ(load_be_double(buf.data.data()), 7.0);

    r.rewind();
    // Of the 20 units 8 go to the label, which leaves 12 for data, or 48 of the record's 96 bytes.
    // The warning counts the label as 16 units instead, so it reports 28 and 40 where this call
    // deals in 20 and 32.
    res = read_buffered(out, r, buf, 20);
    EXPECT_EQ(res.status, BufferedReadStatus::truncated);
    EXPECT_EQ(res.len, 20);
    EXPECT_EQ(buf.data.size(), 12u * 4u);  // filled up to its capacity
    EXPECT_EQ(os.str(),
              " WARNING: SPECIFIED SIZE OF BUFFER ARRAY TOO SMALL\n"
              "         SIZE SPECIFIED:        28, SIZE REQUIRED:        40\n");
    // The rest of the short-read record was passed over.
    res = read_buffered(out, r, buf, exact);
    EXPECT_EQ(buf.label[L_STEP], 6);
}

TEST_F(RecioFile, FbuffinEndOfFileBetweenLabelAndData) {
    Bytes b;
    test::append_record(b, test::label_payload(grid(0, "  ST", 1, 0)));
    test::write_bytes(path, b);
    RecordReader r(path);
    FieldBuffer buf;
    BufferedRead res = read_buffered(out, r, buf, 100);
    EXPECT_EQ(res.status, BufferedReadStatus::read_error);
    EXPECT_EQ(os.str(), " WARNING: UNEXPECTED END OF FILE\n");
}

// Bad files: each read fails cleanly (or ends the run where the record
// library must), never reading past what the file holds.
TEST_F(RecioFile, BadInputFailsTheRead) {
    const Label l = grid(0, "  ST", 1, 0);
    const Bytes label_rec = test::label_payload(l);
    const Bytes data12 = test::real_payload({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    {
        Bytes b;
        test::append_record(b, label_rec);
        cases.push_back({"ends after the label", b});
        test::append_record(b, data12);
        // Cuts the 4-byte trailer and the last 6 data bytes.
        b.resize(b.size() - 10);
        cases.push_back({"ends inside the data record", b});
    }
    {
        Bytes b;
        test::append_record(b, label_rec);
        test::append_record(b, data12, -1, 95);
        cases.push_back({"trailer disagrees", b});
    }
    {
        Bytes b;
        test::append_record(b, label_rec);
        // The framing is sound here; only the label, which calls for 96 bytes, shows that 24 are
        // too few.
        test::append_record(b, test::real_payload({1, 2, 3}));
        cases.push_back({"data record shorter than the label says", b});
    }
    {
        Bytes b;
        test::append_record(b, Bytes(label_rec.begin(), label_rec.begin() + 40));
        cases.push_back({"short label record", b});
    }
    {
        Bytes b;
        // The marker claims 2147483632 bytes where only the 64 label bytes and a trailer follow.
        // The read has to fail on what the file holds, whatever length is claimed.
        test::append_record(b, label_rec, 0x7FFFFFF0);
        cases.push_back({"huge length marker", b});
    }
    {
        Bytes b = {0, 0};
        cases.push_back({"partial marker", b});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_bytes(path, c.file);
        RecordReader r(path);
        FieldBuffer buf;
        std::vector<double> g;
        EXPECT_FALSE(read_field(out, r, g, {}, buf));
    }
    // These failures are silent: the caller learns of them from the return value alone.
    EXPECT_EQ(os.str(), "");
}

// Where the fields stop before the file does, the read routines still say
// only "not found", and the reader keeps the damage as a fact of its own:
// the offset of the field that could not be read whole, which of its two
// records is at fault, and how. A clean end after a field is no damage.
TEST_F(RecioFile, DamageIsNotedWhereTheFieldsStop) {
    const Label l = grid(0, "  ST", 1, 0);
    const Bytes label_rec = test::label_payload(l);
    const Bytes data12 = test::real_payload({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // 4 + 64 + 4 bytes for the label and 4 + 96 + 4 for the data make 176, the offset expected in
    // every damage below. It stays the start of the field even when the data record, 72 bytes
    // further on, is at fault.
    Bytes good;  // one whole field, 176 bytes
    test::append_record(good, label_rec);
    test::append_record(good, data12);
    const uint64_t at = good.size();
    // Puts the damage behind one good field, so that the first read succeeds and the second must
    // fail.
    const auto field_then = [&](auto&& damaged) {
        Bytes b = good;
        damaged(b);
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        std::optional<InputDamage> damage;
        SearchKey key = {};  // a key that passes over the damaged field reads only its label
    };
    const Label other = grid(0, "  PS", 1, 0);
    const Case cases[] = {
        {"clean end after a field", good, std::nullopt},
        {"ends inside a length marker", field_then([](Bytes& b) { b.insert(b.end(), {0, 0}); }),
         InputDamage{at, false, RecordFault::truncated}},
        {"ends inside the label record",
         field_then([&](Bytes& b) { b.insert(b.end(), label_rec.begin(), label_rec.begin() + 30); }),
         InputDamage{at, false, RecordFault::truncated}},
        {"label record without its trailer",
         field_then([&](Bytes& b) {
             test::append_record(b, label_rec);
             b.resize(b.size() - 4);
         }),
         InputDamage{at, false, RecordFault::truncated}},
        {"ends right after a label record", field_then([&](Bytes& b) { test::append_record(b, label_rec); }),
         InputDamage{at, true, RecordFault::missing}},
        {"ends inside the data record",
         field_then([&](Bytes& b) {
             test::append_record(b, label_rec);
             test::append_record(b, data12);
             // Removes the trailer and 16 data bytes, the last two values.
             b.resize(b.size() - 20);
         }),
         InputDamage{at, true, RecordFault::truncated}},
        {"data record without its trailer",
         field_then([&](Bytes& b) {
             test::append_record(b, label_rec);
             test::append_record(b, data12);
             // All 96 data bytes are there and only the trailer is gone, which still counts as
             // truncated.
             b.resize(b.size() - 4);
         }),
         InputDamage{at, true, RecordFault::truncated}},
        {"label markers disagree",
         field_then([&](Bytes& b) {
             test::append_record(b, label_rec, -1, 65);
             test::append_record(b, data12);
         }),
         InputDamage{at, false, RecordFault::marker_mismatch}},
        {"data markers disagree",
         field_then([&](Bytes& b) {
             test::append_record(b, label_rec);
             test::append_record(b, data12, -1, 95);
         }),
         InputDamage{at, true, RecordFault::marker_mismatch}},
        {"label record shorter than a label",
         field_then([&](Bytes& b) { test::append_record(b, Bytes(label_rec.begin(), label_rec.begin() + 40)); }),
         InputDamage{at, false, RecordFault::short_record}},
        {"data record shorter than its label says",
         field_then([&](Bytes& b) {
             test::append_record(b, label_rec);
             test::append_record(b, test::real_payload({1, 2, 3}));
         }),
         InputDamage{at, true, RecordFault::short_record}},
        {"skipped data record ends early",
         field_then([&](Bytes& b) {
             test::append_record(b, test::label_payload(other));
             test::append_record(b, data12);
             // The key asks for another name, so this record is passed over rather than read.
             // Merely moving the file position forward would not notice the cut; the skip has to
             // find it as well.
             b.resize(b.size() - 20);
         }),
         InputDamage{at, true, RecordFault::truncated}, SearchKey{-1, -1, char_code("  ST"), -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_bytes(path, c.file);
        RecordReader r(path);
        FieldBuffer buf;
        std::vector<double> g;
        ASSERT_TRUE(read_field(out, r, g, c.key, buf));
        EXPECT_FALSE(read_field(out, r, g, c.key, buf));
        // Fatal on purpose: the lines below dereference r.damage(), which requires that both sides
        // hold a value.
        ASSERT_EQ(r.damage().has_value(), c.damage.has_value());
        if (!c.damage) continue;
        EXPECT_EQ(r.damage()->offset, c.damage->offset);
        EXPECT_EQ(r.damage()->in_data, c.damage->in_data);
        EXPECT_EQ(r.damage()->fault, c.damage->fault);
        EXPECT_FALSE(damage_text(*r.damage()).empty());
        // The first damage stays; reading from the top again finds the field.
        r.rewind();
        EXPECT_TRUE(read_field(out, r, g, c.key, buf));
        EXPECT_EQ(r.damage()->offset, c.damage->offset);
    }
    EXPECT_EQ(os.str(), "");
}

TEST_F(RecioFile, LongerRecordsAreReadInPart) {
    Bytes b;
    Bytes long_label = test::label_payload(grid(0, "  ST", 1, 0));
    // The label is the first 64 bytes; the 16 bytes of 0xEE after it must not reach the label or
    // the data.
    long_label.resize(80, 0xEE);
    test::append_record(b, long_label);
    test::append_record(b, test::real_payload({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    test::append_record(b, test::label_payload(grid(6, "  ST", 1, 0)));
    test::append_record(b, test::real_payload({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    test::write_bytes(path, b);
    RecordReader r(path);
    FieldBuffer buf;
    std::vector<double> g;
    ASSERT_TRUE(read_field(out, r, g, {}, buf));
    EXPECT_EQ(g.size(), 12u);
    EXPECT_EQ(g[11], 12.0);
    // Finding the next field shows that the unused tails, 16 label bytes and two extra values,
    // were passed over and not taken for a marker.
    ASSERT_TRUE(read_field(out, r, g, {}, buf));
    EXPECT_EQ(buf.label[L_STEP], 6);
}

// One buffer serves records of changing sizes and is not cleared between
// them: each read leaves exactly the record's bytes, longer or shorter than
// the one before, and a failed read leaves it empty.
TEST_F(RecioFile, ReusedBufferHoldsExactlyEachRecord) {
    // Sizes go down, up, stay equal and drop to none. The two records of 24 bytes differ in
    // content, so stale bytes would show, and the empty record must read as ok, not as the end of
    // the file.
    const std::vector<Bytes> payloads = {Bytes(40, 0xAA), Bytes(8, 0x11), Bytes(24, 0x22), Bytes(24, 0x33),
                                         Bytes{}, Bytes(16, 0x44)};
    Bytes b;
    for (const Bytes& p : payloads) test::append_record(b, p);
    test::append_record(b, Bytes(4, 0x55));  // shorter than asked below
    test::append_record(b, Bytes(8, 0x66), 8, 9);  // markers disagree
    test::write_bytes(path, b);
    RecordReader r(path);
    std::vector<unsigned char> dst;
    for (const Bytes& p : payloads) {
        ASSERT_EQ(r.read_record(dst, p.size()), ReadStatus::ok);
        EXPECT_EQ(dst, p);
    }
    EXPECT_EQ(r.read_record(dst, 8), ReadStatus::error);
    EXPECT_EQ(r.fault(), RecordFault::short_record);
    EXPECT_TRUE(dst.empty());
    // Filled again so that the emptiness checked below is the work of the failed read. The reader
    // has moved past the short record, and this call meets the one whose markers are 8 and 9.
    dst.assign(12, 0x77);
    EXPECT_EQ(r.read_record(dst, 8), ReadStatus::error);
    EXPECT_EQ(r.fault(), RecordFault::marker_mismatch);
    EXPECT_TRUE(dst.empty());
    dst.assign(12, 0x77);
    EXPECT_EQ(r.read_record(dst, 8), ReadStatus::eof);
    EXPECT_TRUE(dst.empty());
}

TEST_F(RecioFile, BadLabelsEndTheRun) {
    struct Case {
        Label label;
        const char* name;
    };
    // Density 33 is one above the limit, -4 is a negative dimension, and 100000 x 100000 is 10^10
    // values, more than a 32-bit count can hold. Such labels end the run instead of counting as
    // not found.
    const Case cases[] = {
        {grid(0, "  ST", 1, 33), "  END  LBLCHK "},
        {make_label("GRID", 0, "  ST", 1, -4, 3, 0, 0), "  END  LBLCHK "},
        {make_label("GRID", 0, "  ST", 1, 100000, 100000, 0, 0), "  END  LBLCHK "},
    };
    for (const auto& c : cases) {
        Bytes b;
        test::append_record(b, test::label_payload(c.label));
        test::append_record(b, test::real_payload({1, 2}));
        test::write_bytes(path, b);
        auto res = test::run_with([&](RunContext& cx) {
            RecordReader r(path);
            FieldBuffer buf;
            static_cast<void>(find_field(cx.out, r, {}, buf));  // ends the run
        });
        EXPECT_NE(res.out.find(c.name), std::string::npos) << res.out;
        EXPECT_EQ(res.ending, Ending::terminated);
        EXPECT_NE(res.status, 0);
    }
}

TEST_F(RecioFile, FieldLargerThanTheBufferEndsTheRun) {
    write_fields({grid(3, "  ST", 1, 0)});
    auto res = test::run_with([&](RunContext& cx) {
        RecordReader r(path);
        FieldBuffer buf;
        // The limit of 23 is just below the 24 four-byte units that 12 unpacked values take. The
        // printed line repeats the label and that limit.
        static_cast<void>(find_field(cx.out, r, {}, buf, 23));  // ends the run
    });
    auto lines = test::lines_of(res.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "0GRID         3    ST     1     4     3     0     0      BUFFER IS TOO SMALL    23");
    EXPECT_NE(lines[1].find("  END  RECGET "), std::string::npos);
    EXPECT_NE(res.status, 0);
}

// A label search transfers labels, not the data records it passes over.
TEST_F(RecioFile, SearchSkipsDataRecordsWithoutReadingThem) {
    std::vector<Label> labels;
    // 257 x 128 values at 8 bytes each are 263168 bytes, so 20 fields exceed the 5000000 checked
    // below.
    for (int32_t step = 0; step < 20; ++step) labels.push_back(make_label("GRID", step, "  ST", 1, 257, 128, 0, 1));
    write_fields(labels);
    RecordReader r(path);
    FieldBuffer buf;
    // No field has step 999, so the search has to pass over all 20 data records.
    EXPECT_FALSE(find_field(out, r, {kind_grid, 999, -1, -1}, buf));
    const uint64_t file_size = test::read_bytes(path).size();
    EXPECT_GT(file_size, 5u * 1000000u);
    // Allows 1024 bytes per field. A framed label and the two data markers come to 80, so there is
    // room for small extra reads but not for a single data record.
    EXPECT_LT(r.bytes_read(), 20u * 1024u);
}

}  // namespace
}  // namespace kry
