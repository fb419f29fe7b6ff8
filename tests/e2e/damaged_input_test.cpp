// A damaged input (an interrupted copy, an unfinished write, a damaged
// record) is converted up to the damage, and the run says where the input
// is damaged and ends with a status of its own instead of passing for a
// complete conversion. A file that ends cleanly after a field is not damaged.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/run_end.hpp"
#include "e2e/e2e_support.hpp"
#include "recio/byte_order.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// ST and PCP at steps 1 to 3, unpacked 4 x 3 grids: six fields of 176 bytes
// (a 72-byte label record and a 104-byte data record). ST holds the step
// number, PCP ten more.
Bytes whole_input(const fs::path& dir) {
    // The builder is closed before the file is read back, so the returned bytes are the finished
    // file. whole.kry stays in dir, where the clean-end test uses it as its input.
    test::KryndBuilder b((dir / "whole.kry").string());
    for (int s = 1; s <= 3; ++s) b.grid(s, "  ST", 1, 4, 3, s).grid(s, " PCP", 1, 4, 3, 10.0 + s);
    b.close();
    return e2e::read_file(dir / "whole.kry");
}
// Each record carries a 4-byte length marker before and after its payload. The label record is 4 +
// 64 + 4 = 72 bytes and the data record 4 + 96 + 4 = 104, which leaves 8 bytes for each of the 12
// grid values. Changing the grid in whole_input changes these sizes and every offset built from
// them.
constexpr std::size_t field_bytes = 176, label_record_bytes = 72;

// A record length marker as raw bytes, for splicing into a damaged input: be32(64) gives 0, 0, 0,
// 64.
std::string be32(uint32_t v) {
    std::string s(4, '\0');
    store_be32(reinterpret_cast<unsigned char*>(s.data()), v);
    return s;
}

struct DamageCase {
    const char* name;
    std::function<Bytes(const Bytes& whole)> damage;  // the input from the whole file
    // Also fixes the expected byte offset, damaged_field * field_bytes: field 4 starts at byte
    // 704, field 2 at byte 352.
    std::size_t damaged_field;                         // 0-based; the fields before it are converted
    const char* what;                                  // how the run describes the damage
};

// GoogleTest finds this by argument-dependent lookup and names the case in failure messages;
// without it the struct would be dumped as raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// The first four fields, whole, then `tail`.
Bytes four_fields_then(const Bytes& whole, const Bytes& tail) { return whole.substr(0, 4 * field_bytes) + tail; }
Bytes fifth_field(const Bytes& whole) { return whole.substr(4 * field_bytes, field_bytes); }

class DamagedInput : public ::testing::TestWithParam<DamageCase> {};

// Builds the whole file, damages it as the case says, converts it and checks the status, the
// closing message and the contents of the output.
TEST_P(DamagedInput, ConvertsWhatPrecedesAndSaysWhere) {
    const DamageCase& c = GetParam();
    test::TempDir dir;
    const Bytes whole = whole_input(dir.path());
    {
        // The enclosing block closes the stream, so all bytes are on file before the converter
        // opens it.
        std::ofstream f(dir / "in.kry", std::ios::binary);
        f << c.damage(whole);
    }
    e2e::Run r = e2e::kry2nc(dir.path(), {"-raw_levs", "-o", "out.nc", "in.kry"});
    // A fatal check, because the lines below read the last output line and open out.nc, which a
    // run that failed otherwise may not have.
    ASSERT_EQ(r.status, status_input_damaged) << r.out;
    // The last complete field is the one before damaged_field. Fields alternate ST, PCP from step
    // 1, so an even index follows a PCP: 4 gives PCP at step 2, and 2 gives PCP at step 1. An odd
    // index follows the ST of the step just begun.
    const Label last = c.damaged_field % 2 == 0 ? Label{kind_grid, static_cast<int>(c.damaged_field / 2), char_code(" PCP"), 1, 4, 3, 0, 1}
                                                : Label{kind_grid, static_cast<int>(c.damaged_field / 2) + 1, char_code("  ST"), 1, 4, 3, 0, 1};
    EXPECT_EQ(r.lines.back(), " kry2nc: ***ERROR input in.kry is damaged: the field at byte " +
                                  std::to_string(c.damaged_field * field_bytes) + " cannot be read whole, " + c.what +
                                  "; converted up to the last complete field, " +
                                  label_line(last, LabelLayout::spaced))
        << r.out;
    EXPECT_TRUE(r.has_line(" nc_write: Created netcdf file out.nc")) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out.nc.incomplete"));

    // The output holds every field before the damage, and nothing else.
    test::NcRead nc((dir / "out.nc").string());
    // Counts whole ST and PCP pairs, so the comparison below fits an even damaged_field, which
    // every case here uses: 4 gives 2 steps and 24 values for each variable.
    const std::size_t steps = c.damaged_field / 2;
    std::vector<float> st(steps * 12), pcp(steps * 12);
    for (std::size_t s = 0; s < steps; ++s)
        for (std::size_t i = 0; i < 12; ++i) {
            // s counts from 0 but the input steps from 1, hence s + 1 for ST and 10 + (s + 1) for
            // PCP.
            st[s * 12 + i] = static_cast<float>(s + 1);
            pcp[s * 12 + i] = static_cast<float>(11 + s);
        }
    // Vector equality also compares the lengths, so a step written beyond the damage fails here
    // too.
    EXPECT_EQ(nc.get<float>("ST"), st);
    EXPECT_EQ(nc.get<float>("PCP"), pcp);
}

// All but the last case keep four whole fields and spoil the fifth. Cutting 30 bytes off that
// field leaves 146, which ends 70 bytes into the 96-byte payload; cutting 4 leaves the payload
// whole but no closing marker, and both count as ending inside the data record. A cut exactly
// after the 72-byte label record has a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedInput,
    ::testing::Values(
        DamageCase{"EndsInsideALengthMarker", [](const Bytes& w) { return four_fields_then(w, be32(64).substr(0, 3)); },
                   4, "the file ends inside its label record"},
        DamageCase{"EndsInsideALabelRecord",
                   [](const Bytes& w) { return four_fields_then(w, fifth_field(w).substr(0, 40)); }, 4,
                   "the file ends inside its label record"},
        DamageCase{"EndsAfterALabelRecord",
                   [](const Bytes& w) { return four_fields_then(w, fifth_field(w).substr(0, label_record_bytes)); },
                   4, "the file ends after its label record, without the data record"},
        DamageCase{"EndsInsideADataRecord",
                   [](const Bytes& w) { return four_fields_then(w, fifth_field(w).substr(0, field_bytes - 30)); },
                   4, "the file ends inside its data record"},
        DamageCase{"DataRecordWithoutTrailer",
                   [](const Bytes& w) { return four_fields_then(w, fifth_field(w).substr(0, field_bytes - 4)); },
                   4, "the file ends inside its data record"},
        DamageCase{"LabelMarkersDisagree",
                   [](const Bytes& w) {
                       Bytes f = fifth_field(w);
                       // Overwrites the closing marker of the label record, bytes 68 to 71 of the
                       // field, so that it says 65 where the opening one says 64. The sixth field
                       // still follows, which keeps this from being an end-of-file case.
                       f.replace(label_record_bytes - 4, 4, be32(65));
                       return four_fields_then(w, f + w.substr(5 * field_bytes));
                   },
                   4, "the two length markers of its label record disagree"},
        DamageCase{"DataMarkersDisagree",
                   [](const Bytes& w) {
                       Bytes f = fifth_field(w);
                       // The last 4 bytes of the field close its data record; 95 contradicts the
                       // 96 in the opening marker.
                       f.replace(field_bytes - 4, 4, be32(95));
                       return four_fields_then(w, f + w.substr(5 * field_bytes));
                   },
                   4, "the two length markers of its data record disagree"},
        DamageCase{"LabelRecordTooShort",
                   [](const Bytes& w) { return four_fields_then(w, be32(40) + Bytes(40, 'x') + be32(40)); }, 4,
                   "its label record is shorter than a label"},
        DamageCase{"DataRecordTooShort",
                   [](const Bytes& w) {
                       // Both markers say 24 and agree, so only the comparison with the label,
                       // which calls for 96 bytes, can reveal this damage.
                       return four_fields_then(w, fifth_field(w).substr(0, label_record_bytes) + be32(24) +
                                                      Bytes(24, '\0') + be32(24));
                   },
                   4, "its data record is shorter than its label says"},
        DamageCase{"DamageEarlierLosesTheRest",
                   [](const Bytes& w) {
                       Bytes b = w;
                       // Byte 2 * 176 + 68 = 420 is the closing marker of the third field's label
                       // record. The fields after it are intact, yet the output must stop at step
                       // 1.
                       b.replace(2 * field_bytes + label_record_bytes - 4, 4, be32(63));
                       return b;
                   },
                   2, "the two length markers of its label record disagree"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DamagedInputEnds, CleanEndIsNoDamageAndDamageBeforeAnyFieldConvertsNothing) {
    test::TempDir dir;
    const Bytes whole = whole_input(dir.path());
    e2e::Run clean = e2e::kry2nc(dir.path(), {"-raw_levs", "-o", "clean.nc", "whole.kry"});
    EXPECT_EQ(clean.status, status_ok) << clean.out;
    EXPECT_FALSE(clean.contains("damaged")) << clean.out;

    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // the run. 50 bytes end inside the first 72-byte label record.
    std::ofstream(dir / "cut.kry", std::ios::binary) << whole.substr(0, 50);
    e2e::Run cut = e2e::kry2nc(dir.path(), {"-raw_levs", "-o", "cut.nc", "cut.kry"});
    // With no complete field there is nothing to convert, so the run ends as an error stop rather
    // than with status_input_damaged. The damage message is still printed, but it is not the last
    // line.
    EXPECT_EQ(cut.status, status_error_stop) << cut.out;
    EXPECT_TRUE(cut.has_line(" kry2nc: ***ERROR input cut.kry is damaged: the field at byte 0 cannot be read whole, "
                             "the file ends inside its label record; no field before it is complete"))
        << cut.out;
    EXPECT_EQ(cut.lines.back(), " cut.kry contains no convertable records");
    EXPECT_FALSE(fs::exists(dir / "cut.nc"));
}

}  // namespace
}  // namespace kry
