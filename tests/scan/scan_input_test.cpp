/*
 * Runs scan_input over small files made with KryndBuilder and checks what it returns: the
 * variables and their names, the text records, the statistics, and where the field data is kept.
 * By default the scan writes one scratch file for each variable into the current directory; with
 * FieldsKept::in_input it records offsets into the input instead. Several tests therefore compare
 * the stored bytes with what the record writer or the other way of scanning gives. An input must
 * be closed before it is scanned.
 */
#include "scan/scan_input.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "krynd_builder.hpp"
#include "stats/file_stats.hpp"
#include "recio/byte_order.hpp"
#include "recio/record_io.hpp"
#include "scan/scanned_field.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

// Each test works in its own temporary directory, made current because the scan gives its scratch
// files relative names.
class Scan : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declared after dir because it is built from its path. Members are destroyed in reverse
    // order, so this one goes first, while the directory object still exists.
    test::ChangeDir cd{dir.path()};
    std::string input = (dir / "in.kry").string();

    // Scans `input` with options set by `setup`; `check` sees the result.
    template <class Setup, class Check>
    test::RunResult scan(Setup&& setup, Check&& check) {
        // The level parameters are set before setup, so that a test can replace them. check runs
        // inside the same run, while the context and the reader are still alive; after a run that
        // ends during the scan it is not reached.
        return test::run_with([&](RunContext& ctx) {
            ctx.params.plid = 50;
            ctx.params.coord = " ET15";
            ctx.params.icoord = char_code("ET15");
            setup(ctx);
            RecordReader in(input);
            ScanResult r = scan_input(ctx, in);
            check(ctx, r);
        });
    }
};

// Variables are told apart by name and super label and listed in order of first appearance: ST and
// GT before any label, then ST under each of the two labels. The two steps under SURFACE FIELDS
// make one variable with two records.
TEST_F(Scan, GroupsRecordsBySuperLabel) {
    test::KryndBuilder b(input);
    b.grid(6, "  ST", 1).grid(6, "  GT", 1);
    b.label("SURFACE FIELDS").grid(6, "  ST", 1).grid(12, "  ST", 1);
    b.label("  OTHER  ").grid(6, "  ST", 1);
    b.close();
    auto r = scan([](RunContext&) {}, [](RunContext&, ScanResult& s) {
        ASSERT_EQ(s.vars.size(), 4u);
        EXPECT_EQ(s.vars[0].vid, "  ST");
        EXPECT_EQ(s.vars[0].superlab, "");
        EXPECT_EQ(s.vars[2].vid, "  ST :: SURFACE FIELDS");
        EXPECT_EQ(s.vars[2].nrec, 2);
        // The id uses the label without blanks on either side, while superlab keeps the leading
        // ones.
        EXPECT_EQ(s.vars[3].vid, "  ST :: OTHER");
        EXPECT_EQ(s.vars[3].superlab, "  OTHER");
        // Same name under several labels: numbered group members.
        EXPECT_EQ(s.vars[0].nc_name, "ST01");
        EXPECT_EQ(s.vars[2].nc_name, "ST02");
        EXPECT_EQ(s.vars[3].nc_name, "ST03");
        EXPECT_EQ(s.vars[3].ens_member, 3);
        EXPECT_EQ(s.vars[3].ens_name, "ST");
        // GT occurs under no other label, so its name gets no number and its member is 0.
        EXPECT_EQ(s.vars[1].nc_name, "GT");
        EXPECT_EQ(s.vars[1].ens_member, 0);
        // The number in the file name is the place of the variable counted from one, so the third
        // variable has 0003.
        EXPECT_EQ(s.vars[2].file_name, "KRY2NC_0003");
        // A super label serves as the long name; without one, the scan supplies a name for the
        // field, as it does for GT.
        EXPECT_EQ(s.vars[2].long_name, "SURFACE FIELDS");
        EXPECT_EQ(s.vars[1].long_name, "Ground temperature");
    });
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(Scan, ScratchFilesHoldTheRecordsAsTheWriterWritesThem) {
    test::KryndBuilder b(input);
    for (int step : {6, 12})
        b.field("GRID", step, "  ST", 1, 5, 3, 8, [&](std::size_t i) { return 250.0 + static_cast<double>(i) + step; })
            .field("GRID", step, "  GT", 1, 5, 3, 1, [](std::size_t i) { return 0.5 * static_cast<double>(i); });
    b.close();
    scan([](RunContext&) {}, [&](RunContext& ctx, ScanResult& s) {
        ASSERT_EQ(s.vars.size(), 2u);
        // Reading the input and writing each record with the record writer
        // gives the scratch file byte for byte.
        RecordReader in(input);
        RecordWriter w("expect_st");
        FieldBuffer buf;
        std::vector<double> g;
        PackNotices notices;
        SearchKey key;
        // Only the name is set in the key, so the loop below visits the ST records of both steps
        // in file order and passes over GT.
        key.name = char_code("  ST");
        while (read_field(ctx.out, in, g, key, buf)) write_field(ctx.out, notices, w, g, buf);
        // The writer is buffered, so the file is complete only after the close; comparing earlier
        // could miss its end.
        ASSERT_TRUE(w.close());
        auto bytes = [](const std::string& p) {
            std::ifstream f(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(f), {});
        };
        EXPECT_EQ(bytes(s.vars[0].file_name), bytes("expect_st"));
        EXPECT_EQ(s.vars[0].pack, 4);  // the builder writes density 8 as 4
        EXPECT_EQ(s.vars[0].labels[1][L_STEP], 12);
    });
}

// Packed records whose values all lie above 1e38 (or all below -1e38), as a
// packer without the writer's search bounds stores them: the scratch file
// still holds them as the writer writes them, not as copies.
TEST_F(Scan, RecordsBeyondThePackingBoundsAreWrittenAsTheWriterDoes) {
    {
        // The input is written outside any run, so the packing calls get an output stream of their
        // own.
        std::ostringstream os;
        Out out(os);
        PackNotices notices;
        RecordWriter w(input);
        for (const auto& [name, lo, hi] : {std::tuple{"  HI", 2.0e38, 3.0e38}, std::tuple{"  LO", -3.0e38, -2.0e38}})
            for (int step : {1, 2}) {
                // Pack values spanning 0..1 at density 4, then give the header
                // the range the other packer found.
                FieldBuffer buf;
                buf.label = Label{kind_grid, step, char_code(name), 1, 5, 3, 0, 4};
                std::vector<double> g(15);
                // 7 and 15 have no common factor, so i * 7 + step modulo 15 takes each value from
                // 0 to 14 once. The field therefore reaches exactly 0 and 1, and the packed data
                // spans its full range.
                for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<double>((i * 7 + step) % 15) / 14.0;
                pack_field(out, notices, buf, max_packed, g);
                // The packed data begins with its minimum and maximum as big-endian doubles.
                // Replacing them after packing and before writing stretches the same packed values
                // from 0..1 to lo..hi.
                store_be_double(buf.data.data(), lo);
                store_be_double(buf.data.data() + 8, hi);
                // Written in its packed form; going through write_field would pack the values
                // again and lose the range just put in.
                write_packed_field(out, w, buf);
            }
        ASSERT_TRUE(w.close());
    }
    scan([](RunContext&) {}, [&](RunContext& ctx, ScanResult& s) {
        ASSERT_EQ(s.vars.size(), 2u);
        auto bytes = [](const std::string& p) {
            std::ifstream f(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(f), {});
        };
        for (const Variable& v : s.vars) {
            RecordReader in(input);
            // The same file name is used for each variable in turn, so the comparison has to come
            // before the next pass.
            RecordWriter w("expect");
            FieldBuffer buf;
            std::vector<double> g;
            PackNotices notices;
            SearchKey key;
            key.name = char_code(v.name);
            while (read_field(ctx.out, in, g, key, buf)) write_field(ctx.out, notices, w, g, buf);
            ASSERT_TRUE(w.close());
            EXPECT_EQ(bytes(v.file_name), bytes("expect")) << v.name;
        }
    });
}

// Left in the input, the fields make the same variables, and each reads as
// the scratch file of the other scan holds it, byte for byte: records
// copied as they are, and those the scan repacks (densities above 4,
// constant fields, spectral coefficients). Nothing is written, and little
// more than the labels is read.
TEST_F(Scan, FieldsLeftInTheInputReadAsTheScratchFilesHoldThem) {
    // The input mixes kinds, sizes and densities so that both copied and repacked records occur. A
    // text record comes first and a super label appears within each step, so offsets must also be
    // right past records that hold no field.
    test::KryndBuilder b(input);
    b.text("CHAR", "PARM", {"delt = 1800.0"});
    for (int step : {6, 12, 18, 24, 30, 36}) {
        // Fields larger than the reader's buffer, which it passes over.
        b.field("GRID", step, "  ST", 1, 520, 260, 2, [&](std::size_t i) { return 250.0 + std::sin(0.1 * static_cast<double>(i)) + step; })
            .field("GRID", step, "  GT", 1, 65, 32, 8, [&](std::size_t i) { return 0.25 * static_cast<double>(i % 7); })
            .field("GRID", step, " PCP", 1, 65, 32, 2, [](std::size_t) { return 3.0; })
            .field("GRID", step, "  SN", 1, 520, 260, 1, [&](std::size_t i) { return 1e-3 * static_cast<double>(i); })
            .field("SPEC", step, "TEMP", 1, 136, 1, 2, [&](std::size_t i) { return 1.0 / (1.0 + static_cast<double>(i)); }, 32322);
        b.label("ZONAL MEANS").field("ZONL", step, "  ZT", 1, 32, 1, 2, [](std::size_t i) { return 200.0 + static_cast<double>(i); });
    }
    b.close();
    // Kept outside the runs, since the second run compares its result with that of the first.
    ScanResult copied, kept;
    std::vector<std::vector<FieldBuffer>> scratch;
    const auto levels = [](RunContext& ctx) {
        ctx.params.plid = 50;
        ctx.params.coord = " ET15";
        ctx.params.icoord = char_code("ET15");
    };
    auto r = test::run_with([&](RunContext& ctx) {
        levels(ctx);
        RecordReader in(input);
        copied = scan_input(ctx, in);
        // Scratch file names are relative, so the files are read into memory here, before the
        // second scan moves to another directory.
        for (const Variable& v : copied.vars) {
            RecordReader f(v.file_name);
            scratch.emplace_back();
            FieldBuffer buf;
            while (find_field(ctx.out, f, {}, buf)) scratch.back().push_back(buf);
        }
    });
    ASSERT_EQ(r.status, 0) << r.out;
    test::TempDir elsewhere;
    test::ChangeDir there(elsewhere.path());
    uint64_t read = 0;
    r = test::run_with([&](RunContext& ctx) {
        levels(ctx);
        RecordReader in(input);
        kept = scan_input(ctx, in, FieldsKept::in_input);
        // Taken straight after the scan, because the checks below read fields through the same
        // reader and would add to the count. The limit at the end allows one buffer plus a
        // hundredth of the file.
        read = in.bytes_read();
        ASSERT_EQ(kept.vars.size(), copied.vars.size());
        FieldBuffer buf;
        std::vector<double> work;
        PackNotices notices;
        for (std::size_t i = 0; i < kept.vars.size(); ++i) {
            const Variable& v = kept.vars[i];
            SCOPED_TRACE(v.vid);
            EXPECT_EQ(v.vid, copied.vars[i].vid);
            EXPECT_EQ(v.nc_name, copied.vars[i].nc_name);
            EXPECT_EQ(v.labels, copied.vars[i].labels);
            EXPECT_EQ(v.file_name, "");
            ASSERT_TRUE(v.input_copies);
            // One offset for each record, in the order of the labels: offset k and label k belong
            // together and are passed as a pair.
            ASSERT_EQ(v.input_copies->offsets.size(), scratch[i].size());
            for (std::size_t k = 0; k < scratch[i].size(); ++k) {
                ASSERT_TRUE(read_field_as_scanned(ctx.out, notices, in, v.input_copies->offsets[k], v.labels[k],
                                                  buf, work));
                EXPECT_EQ(buf.label, scratch[i][k].label) << k;
                EXPECT_EQ(buf.data, scratch[i][k].data) << k;
            }
            // Another label at an offset is not the field kept there.
            Label other = v.labels[0];
            // Changing the step by one is enough for the read to refuse: the label found at the
            // offset has to match the one asked for.
            ++other[L_STEP];
            EXPECT_FALSE(read_field_as_scanned(ctx.out, notices, in, v.input_copies->offsets[0], other, buf, work));
        }
        EXPECT_EQ(kept.char_recs.size(), copied.char_recs.size());
        EXPECT_TRUE(kept.stats.empty());  // no scratch file was written
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    // The reader's first read ahead, and the labels.
    EXPECT_LT(read, RecordReader::buffer_size + std::filesystem::file_size(input) / 100);
}

// The statistics gathered while the scan writes the scratch files are the
// ones a later read of those files gives, to the last bit; spectral
// variables (whose reading changes values) are left to that read.
TEST_F(Scan, StatisticsGatheredWhileWritingEqualThoseReadBack) {
    // The cases cover two levels in one variable, a negative minimum, a constant field, one value
    // near 1e38 among small ones, a zonal field and a time series. TEMP is the spectral one.
    test::KryndBuilder b(input);
    for (int step : {6, 12}) {
        for (int level : {100, 500})
            b.field("GRID", step, "  ST", level, 65, 32, 2, [&](std::size_t i) { return 200.0 + 0.01 * static_cast<double>(i) * level + step; });
        b.field("GRID", step, "  GT", 1, 7, 3, 4, [&](std::size_t i) { return -5.0 + static_cast<double>(i) * static_cast<double>(i); })
            .field("GRID", step, "  PS", 1, 7, 3, 8, [&](std::size_t i) { return 1000.0 - static_cast<double>(i); })
            .field("GRID", step, "  CF", 1, 7, 3, 2, [](std::size_t) { return 3.0; })
            .field("ZONL", step, "  ZT", 1, 32, 1, 2, [&](std::size_t i) { return 1.0e38 * (i == 3) + static_cast<double>(i); })
            .field("SPEC", step, "TEMP", 1, 10, 1, 2, [&](std::size_t i) { return 1.0 + static_cast<double>(i); });
    }
    b.field("TIME", 0, "SERI", 1, 20, 1, 1, [](std::size_t i) { return 0.1 * static_cast<double>(i); });
    b.close();
    scan([](RunContext&) {}, [&](RunContext& ctx, ScanResult& s) {
        ASSERT_EQ(s.vars.size(), 7u);
        StatsWork work;
        for (const Variable& v : s.vars) {
            SCOPED_TRACE(v.name);
            const auto written = s.stats.find(v.file_name);
            // No entry at all is expected for spectral variables, so code that uses the gathered
            // statistics has to handle a file name that is not found.
            if (v.kind == RecordKind::spectral) {
                EXPECT_EQ(written, s.stats.end());
                continue;
            }
            ASSERT_NE(written, s.stats.end());
            const FieldStats read = file_stats(ctx.out, v.file_name, v.name, nullptr, work, 0);
            const FieldStats& seen = written->second;
            // The bits are compared because == would accept 0.0 for -0.0 and would never accept
            // two NaNs.
            EXPECT_EQ(std::bit_cast<uint64_t>(seen.vmin), std::bit_cast<uint64_t>(read.vmin));
            EXPECT_EQ(std::bit_cast<uint64_t>(seen.vmax), std::bit_cast<uint64_t>(read.vmax));
            EXPECT_EQ(std::bit_cast<uint64_t>(seen.vavg), std::bit_cast<uint64_t>(read.vavg));
            EXPECT_EQ(seen.navg, read.navg);
        }
    });
}

// Both filters apply at once: GT fails by name under any label, and ST under DROP fails by label,
// which leaves two of the five grid records.
TEST_F(Scan, FiltersByNameAndSuperLabel) {
    test::KryndBuilder b(input);
    b.text("CHAR", "PARM", {"delt=1200.0", "plid=70"});
    b.grid(6, "  ST", 1).grid(6, "  GT", 1);
    b.label("KEEP").grid(6, "  ST", 1).grid(6, "  GT", 1).text("CHAR", "NOTE", {"hello"});
    b.label("DROP").grid(6, "  ST", 1);
    b.close();
    scan(
        [](RunContext& ctx) {
            ctx.opt.selection.vlist = {"  ST"};
            // The blanks around the name do not matter: this selects the label KEEP.
            ctx.opt.selection.slist = {" KEEP "};
        },
        [](RunContext& ctx, ScanResult& s) {
            ASSERT_EQ(s.vars.size(), 2u);
            EXPECT_EQ(s.vars[0].vid, "  ST");  // before the first label: always kept
            EXPECT_EQ(s.vars[1].vid, "  ST :: KEEP");
            EXPECT_EQ(s.ncrecs, 0);  // NOTE and PARM fail the name filter
            EXPECT_EQ(ctx.params.delt, 1200.0);  // but PARM still sets the parameters
        });
}

// A text record with a bad width is reported and left out, and the scan goes on, so three of the
// four remain. Repeated names are numbered, as in PARM001 and PARM002, while the single NOTE keeps
// its plain name.
TEST_F(Scan, TextRecords) {
    test::KryndBuilder b(input);
    b.text("CHAR", "PARM", {"delt=1200", "plid=60"});
    b.text("CHAR", "PARM", {"delt=900"});
    b.text("CHAR", "NOTE", {"line one", "line two"}, 10);
    b.text("CHAR", "BAD ", {"too wide"}, 17);
    b.grid(6, "  ST", 1);
    b.close();
    auto r = scan([](RunContext&) {}, [](RunContext& ctx, ScanResult& s) {
        // The first PARM record decides: the 900 of the second does not replace 1200.
        EXPECT_EQ(ctx.params.delt, 1200.0);
        ASSERT_EQ(s.ncrecs, 3);
        EXPECT_EQ(s.char_recs[0].nc_name, "PARM001");
        EXPECT_EQ(s.char_recs[1].nc_name, "PARM002");
        EXPECT_EQ(s.char_recs[2].nc_name, "NOTE");
        EXPECT_EQ(s.char_recs[2].lines, 2);
        EXPECT_EQ(s.char_recs[2].text[1], "line two");
        EXPECT_EQ(s.char_recs[2].first_line, "line one");
    });
    EXPECT_NE(r.out.find(" get_vinfo: Invalid ibuf(5) value in CHAR record\n"), std::string::npos);
}

// The width of 17 that merely drops an ordinary text record ends the run when it occurs in PARM,
// which holds the run parameters.
TEST_F(Scan, BadParameterRecordStops) {
    test::KryndBuilder b(input);
    b.text("CHAR", "PARM", {"delt=1"}, 17);
    b.close();
    auto r = scan([](RunContext&) {}, [](RunContext&, ScanResult&) {});
    EXPECT_EQ(r.status, status_error_stop);
    EXPECT_NE(r.out.find(" get_vinfo: Invalid ibuf(5) value in PARM record\n"), std::string::npos);
}

// The input has three records, two variables and at most two records in a variable. Limits of 3
// records and 2 variables are already refused, so these two must be larger than the count, not
// equal to it. A record limit of 0 is refused as a setting.
TEST_F(Scan, Limits) {
    test::KryndBuilder b(input);
    b.grid(6, "  ST", 1).grid(12, "  ST", 1).grid(6, "  GT", 1);
    b.close();
    struct Case {
        const char* option;
        int value;
        std::string message;
    } cases[] = {
        {"nrec_max", 3, " get_vinfo: Max record count exceeded. nrec = 3"},
        {"nvar_max", 2, " get_vinfo: Max number of variables exceeded. nvar = 2"},
        {"nvidx_max", 1, " get_vinfo: Max per variable record count exceeded. nvidx_max= 1"},
        {"nrec_max", 0, " get_vinfo: Invalid max record size. nrec_max = 0"},
    };
    for (const auto& c : cases) {
        auto r = scan(
            [&](RunContext& ctx) {
                // Picks the option to change by its name; a name other than the first two sets
                // nvidx_max.
                std::string o = c.option;
                (o == "nrec_max" ? ctx.opt.selection.nrec_max : o == "nvar_max" ? ctx.opt.selection.nvar_max
                                                                      : ctx.opt.selection.nvidx_max) = c.value;
            },
            [](RunContext&, ScanResult&) {});
        EXPECT_EQ(r.status, status_error_stop) << c.message;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    // One above the refused value of 3: the same three records now pass.
    auto ok = scan([](RunContext& ctx) { ctx.opt.selection.nrec_max = 4; }, [](RunContext&, ScanResult& s) {
        EXPECT_EQ(s.vars.size(), 2u);
    });
    EXPECT_EQ(ok.status, 0);
}

// The scan meets the 802 variables at step 1 and again at step 2, so a file closed in between has
// to be opened again with its first record still in it.
TEST_F(Scan, VariablesBeyondTheOpenFileLimitReopenTheirFiles) {
    test::KryndBuilder b(input);
    for (int step : {1, 2})
        for (int v = 0; v < 802; ++v)
            b.field("GRID", step, fmt::format("{:04d}", v), 1, 2, 1, 1,
                    [&](std::size_t i) { return v + static_cast<double>(i) + 10.0 * step; });
    b.close();
    scan([](RunContext&) {}, [](RunContext& ctx, ScanResult& s) {
        ASSERT_EQ(s.vars.size(), 802u);
        // The variable named 0800 is number 801. Its values are 800 + i + 10 * step, which gives
        // 810 and 811 for step 1, then 820 and 821 for step 2. Losing the first record on
        // reopening would make the first read return 820.
        const Variable& v = s.vars[800];
        EXPECT_EQ(v.file_name, "KRY2NC_0801");
        RecordReader r(v.file_name);
        FieldBuffer buf;
        std::vector<double> g;
        ASSERT_TRUE(read_field(ctx.out, r, g, SearchKey{}, buf));
        EXPECT_EQ(g, (std::vector<double>{810, 811}));
        ASSERT_TRUE(read_field(ctx.out, r, g, SearchKey{}, buf));
        EXPECT_EQ(g, (std::vector<double>{820, 821}));
        // Nothing follows the two records, so a record written twice would be noticed too.
        EXPECT_FALSE(read_field(ctx.out, r, g, SearchKey{}, buf));
    });
}

// The second record differs in its first size, 5 against 4, and in its density. Both differences
// are reported without ending the scan, and the variable keeps the packing of its first record.
TEST_F(Scan, ConsistencyWarnings) {
    test::KryndBuilder b(input);
    b.grid(6, "  ST", 1, 4, 3).field("GRID", 12, "  ST", 1, 5, 3, 2, [](std::size_t i) { return i; });
    b.close();
    auto r = scan([](RunContext&) {}, [](RunContext&, ScanResult& s) { EXPECT_EQ(s.vars[0].pack, 1); });
    EXPECT_NE(r.out.find(" ibuf(5) differs for variable   ST\n"), std::string::npos);
    EXPECT_NE(r.out.find(" ibuf(8) differs for variable   ST\n"), std::string::npos);
}

}  // namespace
}  // namespace kry
