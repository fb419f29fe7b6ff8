/*
 * Checks how starts_with_label_record judges from a file's first bytes whether it opens with a
 * framed label record. The images are built in memory, either by framing labels and data or from
 * the opening bytes of other formats. The table pairs each image with the verdict, so a new rule
 * needs both an accepted and a refused neighbour.
 */
#include "recio/label_frame.hpp"

#include <gtest/gtest.h>

#include <string>

#include "recio_test_util.hpp"

namespace kry {
namespace {

using test::append_record;
using test::Bytes;
using test::label_payload;
using test::make_label;
using namespace std::literals;

// The data record gets exactly the length the label implies. The result of record_size is
// dereferenced unchecked, so the label must be one it accepts.
Bytes field(const Label& l) {
    Bytes b;
    append_record(b, label_payload(l));
    append_record(b, Bytes(record_size(l)->data_bytes(), 0));
    return b;
}

// Taking a string_view keeps the zero bytes inside the sv literals below; a plain C string would
// end at the first of them.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(RecioLabelFrame, KnowsAKryndFileFromItsFirstBytes) {
    const Label grid = make_label("GRID", 1, " PCP", 1, 128, 64, 0, 2);
    Bytes long_label;
    Bytes payload = label_payload(grid);
    payload.resize(80, 0);  // longer label records are read from their first 64 bytes
    append_record(long_label, payload);
    append_record(long_label, Bytes(record_size(grid)->data_bytes(), 0));
    Bytes cut_after_label;
    append_record(cut_after_label, label_payload(grid));
    Bytes bad_tail;
    append_record(bad_tail, label_payload(grid), -1, 65);
    Bytes wrong_data_length;
    append_record(wrong_data_length, label_payload(grid));
    // Framed correctly, but 16 bytes cannot hold the 128 x 64 = 8192 values the label announces.
    append_record(wrong_data_length, Bytes(16, 0));
    Bytes unprintable;
    Label binary_kind = grid;
    binary_kind[L_KIND] = 0x00475249;
    append_record(unprintable, label_payload(binary_kind));
    Bytes bad_pack = field(make_label("GRID", 1, " PCP", 1, 128, 64, 0, 2));
    // Steps over the 4-byte head marker to the last of the 64 label bytes, the low byte of the
    // big-endian density word.
    bad_pack[4 + 63] = 40;  // PACK 40
    Bytes short_record;
    append_record(short_record, Bytes(32, 'A'));

    const struct {
        const char* what;
        Bytes head;
        bool krynd;
    } cases[] = {
        {"gridded field", field(grid), true},
        {"text record", field(make_label("CHAR", 0, "PARM", 0, 16, 3, 0, 1)), true},
        {"spectral field", field(make_label("SPEC", 0, "TEMP", 1, 561, 1, 32322, 2)), true},
        {"longer label record", long_label, true},
        {"cut after its first label", cut_after_label, true},
        {"markers disagree", bad_tail, false},
        {"data record of another length", wrong_data_length, false},
        {"kind not a text", unprintable, false},
        {"packing density beyond 32", bad_pack, false},
        {"record shorter than a label", short_record, false},
        {"netCDF classic", text("CDF\x01\0\0\0\0\0\0\0\0"sv), false},
        {"netCDF-4 (HDF5)", text("\x89HDF\r\n\x1a\n\0\0\0\0"sv), false},
        {"GRIB", text("GRIB\0\0\x4c\x01"sv), false},
        {"empty", Bytes{}, false},
        {"three bytes", Bytes{0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(starts_with_label_record(c.head), c.krynd);
    }
}

}  // namespace
}  // namespace kry
