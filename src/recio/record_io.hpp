#pragma once
// Finding, reading and writing fields of a Krynd file.
//
// Reading: `find_field` walks the file label by label, skipping the data record
// of every field that does not match the key; `read_field` adds the unpacking;
// `read_level_set` reads a run of levels of one field; `read_buffered` is the buffered
// read with status codes. End of file and read failures are not errors of
// these routines: they return false (or a status) and the caller decides.
// `find_field` (and so `read_field` and `read_level_set`) also tells the reader when a
// failure was not the clean end of the file (RecordReader::damage()).
//
// Writing: `write_field` packs and writes one field, `write_level_set` a set of levels,
// `write_packed_field` a field whose data record is already built.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "recio/background_writes.hpp"
#include "recio/packing.hpp"
#include "recio/record_file.hpp"
#include "recio/record_label.hpp"

namespace kry {

class Out;

// A search key. -1 matches anything. For `name`, the code of "  -1" also
// matches anything, and 0 or the code of "NEXT" stops at the first label
// whose kind matches, whatever its name, step and level.
struct SearchKey {
    int32_t kind = -1;
    int32_t nstep = -1;
    int32_t name = -1;
    int32_t level = -1;
};

// True when `ibuf` satisfies the key.
[[nodiscard]] bool key_matches(const SearchKey& key, const Label& ibuf);

// Searches forward (from the top of the file when `rewind_first`) for the
// first field matching `key` and reads its label and data record into
// `buf`. A field whose data record exceeds `maxpk` units prints the label
// with " BUFFER IS TOO SMALL" and ends the run through terminate_run("RECGET", -1).
// A data record longer than the label says is read up to the label's length.
// On success the file stands after the field's data record. A failure other
// than the end of the file before a label (the file ends inside a field or
// right after a label, a record is short, its markers disagree, the system
// cannot read it) is noted on `nf` as damage at the field's offset.
// Classic name: recget.
[[nodiscard]] bool find_field(Out& out, RecordReader& nf, const SearchKey& key, FieldBuffer& buf,
            int64_t maxpk = max_packed, bool rewind_first = false);

// `find_field`, then unpacks the field into `g` (resized to its nwds values).
// Classic name: getfld2.
[[nodiscard]] bool read_field(Out& out, RecordReader& nf, std::vector<double>& g, const SearchKey& key,
             FieldBuffer& buf, int64_t maxpk = max_packed, bool rewind_first = false);

// Reads the next numeric field (text and super-label fields are passed over)
// and every directly following field of the same name with a new level. The
// levels' values go one after another at the front of `g` (nwds of the
// first field each; g may be longer, and is never shortened), their level
// words into `lev`. On return `buf.label` holds the label
// of the last level and the file stands before the first field that does
// not belong to the set. False only when no field was found.
// Classic name: getset2.
[[nodiscard]] bool read_level_set(Out& out, RecordReader& nf, std::vector<double>& g, std::vector<int32_t>& lev,
             FieldBuffer& buf, int64_t maxpk = max_packed);

// read_level_set in two steps: the fields of the set are read, each into a
// buffer of its own, and unpacked afterwards, side by side. A field read
// whole always unpacks, so the two steps end as read_level_set does.
struct LevelSetFields {
    std::vector<FieldBuffer> fields;  // the first `count` hold the set; the rest are kept for the next
    std::size_t count = 0;
};
[[nodiscard]] bool read_level_set_fields(Out& out, RecordReader& nf, LevelSetFields& set, std::vector<int32_t>& lev,
                                         FieldBuffer& buf, int64_t maxpk = max_packed);
// The values of the set into `g`, laid out as read_level_set lays them out
// (g may be longer, and is never shortened), the levels unpacked over `pool`.
void unpack_level_set(Out& out, WorkPool& pool, const LevelSetFields& set, std::vector<double>& g);

// What `read_buffered` reads.
enum class BufferedReadMode {
    field,       // label and data record
    label_skip,  // label only; the data record is skipped
    label_only,  // label only; the data record is left unread
    data_only,   // the label already in buf.label is taken; only data is read
};

// How a buffered read ended (the numbers are the routine's classic status
// codes).
enum class BufferedReadStatus {
    exact_fit = -2,      // the field fitted the buffer exactly, or only a label was read
    buffer_larger = -1,  // the buffer is larger than the field
    end_of_file = 0,     // the file ended before a label
    truncated = 1,       // the data were cut to the buffer (with a warning)
    read_error = 2,      // a read failed, or the file ended between label and data
};

// Classic name: FbuffinResult.
struct BufferedRead {
    BufferedReadStatus status = BufferedReadStatus::end_of_file;
    int64_t len = 0;  // units now in the buffer: 8 label words plus data units
};

// `imax` is the capacity in 32-bit units including the 8 label words.
// Classic name: fbuffin.
[[nodiscard]] BufferedRead read_buffered(Out& out, RecordReader& iu, FieldBuffer& buf, int64_t imax,
                      BufferedReadMode mode = BufferedReadMode::field);

// Ends the run after a failed write to `w`: the line
// "kry2nc: ***ERROR writing <file>: <reason>", then terminate_run(routine, code). A
// write that the buffer held back fails only at the next flush or close,
// and ends the run the same way as one that fails at once.
[[noreturn]] void write_failed(Out& out, const RecordWriter& w, std::string_view routine = "RECPUT",
                               int code = -2);

// Writes the label and the data record in `buf` (as pack_field builds it). A
// failed write ends the run through write_failed: terminate_run("RECPUT", -1) for the
// label and terminate_run("RECPUT", -2) for the data.
// Classic name: recput.
void write_packed_field(Out& out, RecordWriter& nf, const FieldBuffer& buf);

// What write_packed_field writes: the label record of the field in `buf` and
// the length of its data record, the first `data_bytes` of buf.data. A
// buffer holding fewer bytes than the label says ends the run as a failed
// write would.
struct EncodedField {
    std::array<unsigned char, label_bytes> label{};
    std::size_t data_bytes = 0;
};
EncodedField encode_field(Out& out, const FieldBuffer& buf);

// Packs `g` under the label `buf.label` and writes the field. The label is
// unchanged on return; `buf.data` is scratch. When packed, `g` is left with
// the values as they read back.
// Classic name: putfld2.
void write_field(Out& out, PackNotices& notices, RecordWriter& nf, std::span<double> g,
             FieldBuffer& buf, int64_t maxpk = max_packed);

// Writes lev.size() fields that differ only in level: field l takes level
// lev[l] and the l-th run of nwds values of `g`. The label is left as the
// last field had it (level = lev.back(), PACK as pack_field left it).
// Classic name: putset2.
void write_level_set(Out& out, PackNotices& notices, RecordWriter& nf, std::span<double> g,
             std::span<const int32_t> lev, FieldBuffer& buf, int64_t maxpk = max_packed);

// write_level_set with the levels packed side by side over `pool` and the
// writes done by `bg`'s workers. A write failure shows at the next call of
// end_on_write_failure (at once when `bg` writes on the caller). Each
// level is packed with the notices it would meet packed in turn, and
// `hooks.beside`, when given, works on it on the same thread right after
// (its index, label and values as they read back from the file); then,
// level by level in order, the level's messages are printed, its ending
// rethrown (nothing of a later level is shown or written), `hooks.in_order`
// runs and the level is queued. `level_bufs` holds the levels' records and
// is kept for the next set.
struct LevelSetHooks {
    std::function<void(Out&, std::size_t, const Label&, std::span<const double>)> beside;
    std::function<void(std::size_t)> in_order;
};
void queue_level_set(Out& out, PackNotices& notices, WorkPool& pool, BackgroundWrites& bg, RecordWriter& nf,
                     std::span<double> g, std::span<const int32_t> lev, FieldBuffer& buf,
                     std::vector<FieldBuffer>& level_bufs, int64_t maxpk = max_packed, const LevelSetHooks& hooks = {});

// write_packed_field and write_field with the write done by `bg`'s workers;
// buf.data may come back as a spare buffer of unspecified content.
// `inspect` runs over the data record on a worker beside the write.
void queue_packed_field(Out& out, BackgroundWrites& bg, RecordWriter& nf, FieldBuffer& buf,
                        BackgroundWrites::Inspect inspect = {});
void queue_field(Out& out, PackNotices& notices, BackgroundWrites& bg, RecordWriter& nf, std::span<double> g,
                 FieldBuffer& buf, int64_t maxpk = max_packed);

// Ends the run as a failed write of write_packed_field would, when a write of
// `bg`'s thread failed.
void end_on_write_failure(Out& out, BackgroundWrites& bg);

}  // namespace kry
