/*
 * Moves fields, each a label record followed by its data record, between record files and value
 * arrays. Reading searches by label, jumps over the data of fields that do not match and unpacks
 * the one that does; a level set is first collected in packed form and then unpacked, so that the
 * second step can be shared among threads. Writing packs the values, encodes the label and sends
 * both records, directly or through a background queue. The FieldBuffer carries the label in both
 * directions. A field not found gives false, while a failed write ends the run.
 */
#include "recio/record_io.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/held_output.hpp"
#include "core/output.hpp"
#include "core/termination.hpp"
#include "core/fixed_width.hpp"
#include "recio/background_writes.hpp"

namespace kry {

// -1 leaves a criterion open. The kind is tested first and so restricts even a name of 0 or
// name_next, which skips the tests of name, step and level. A key with kind -1, step 500, name -1
// and level 3 takes any field of step 500 at level 3.
bool key_matches(const SearchKey& key, const Label& ibuf) {
    if (key.kind != -1 && key.kind != ibuf[L_KIND]) return false;
    if (key.name == 0 || key.name == name_next) return true;
    if (key.name != -1 && key.name != name_minus1 && key.name != ibuf[L_NAME]) return false;
    if (key.nstep != -1 && key.nstep != ibuf[L_STEP]) return false;
    return key.level == -1 || key.level == ibuf[L_LEVEL];
}

namespace {

// Whether one record of the field at `field_offset` was read; when it was
// not, and not because the file ended cleanly before the field, the reader
// notes the damage.
bool read_ok(RecordReader& nf, ReadStatus st, uint64_t field_offset, bool in_data) {
    if (st == ReadStatus::ok) return true;
    if (st == ReadStatus::eof && !in_data) return false;
    // After eof the reader's own fault is none, so a data record that is absent behind its label
    // has to be named missing here. The offset is that of the label, even when the fault lies in
    // the data.
    nf.note_damage(InputDamage{field_offset, in_data, st == ReadStatus::eof ? RecordFault::missing : nf.fault(),
                               nf.fault_error()});
    return false;
}

}  // namespace

// buf.label is overwritten by each label examined, so after a failed search it holds the last one
// decoded and not what the caller had put there.
bool find_field(Out& out, RecordReader& nf, const SearchKey& key, FieldBuffer& buf, int64_t maxpk,
            bool rewind_first) {
    if (rewind_first) nf.rewind();
    std::array<unsigned char, label_bytes> lab;
    uint64_t at = 0;
    for (;;) {
        at = nf.tell();
        if (!read_ok(nf, nf.read_record_into(lab), at, false)) return false;
        buf.label = decode_label(lab.data());
        if (key_matches(key, buf.label)) break;
        if (!read_ok(nf, nf.skip_record(), at, true)) return false;
    }
    const RecordSize rs = checked_record_size(out, buf.label);
    // Checked for the matching field alone; fields passed over on the way may be larger than
    // maxpk.
    if (rs.data_units() > maxpk) {
        out.line(label_line(buf.label, LabelLayout::narrow, "0") + "     " + " BUFFER IS TOO SMALL" +
                 fixed_int(maxpk, 6));
        terminate_run(out, "RECGET", -1);
    }
    return read_ok(nf, nf.read_record(buf.data, rs.data_bytes()), at, true);
}

bool read_field(Out& out, RecordReader& nf, std::vector<double>& g, const SearchKey& key, FieldBuffer& buf,
             int64_t maxpk, bool rewind_first) {
    if (!find_field(out, nf, key, buf, maxpk, rewind_first)) return false;
    // Sized from the label just found, because unpack_field ends the run when g has fewer values
    // than the record. When nothing is found, g stays as it was.
    g.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
    unpack_field(out, g, buf);
    return true;
}

bool read_level_set(Out& out, RecordReader& nf, std::vector<double>& g, std::vector<int32_t>& lev, FieldBuffer& buf,
             int64_t maxpk) {
    LevelSetFields set;
    if (!read_level_set_fields(out, nf, set, lev, buf, maxpk)) return false;
    WorkPool caller_alone;
    unpack_level_set(out, caller_alone, set, g);
    return true;
}

// Collects successive fields until a text record, another name or the first level again: levels
// 100, 200, 300, 100 give a set of three. A repeat of a level other than the first stays in the
// set. The end is seen only by reading one field too many, to which the reader then returns.
// Afterwards buf.label is that of the last level, but the level's data is in `set`, not in
// buf.data.
bool read_level_set_fields(Out& out, RecordReader& nf, LevelSetFields& set, std::vector<int32_t>& lev,
                           FieldBuffer& buf, int64_t maxpk) {
    // Name 0 takes every field, whatever its name, step and level.
    const SearchKey next{-1, 0, 0, 0};
    lev.clear();
    // Only the count is reset; the entries stay, so that their buffers serve the next set.
    set.count = 0;
    do {
        if (!find_field(out, nf, next, buf, maxpk)) return false;
    } while (is_text_kind(buf.label[L_KIND]));

    const int32_t set_name = buf.label[L_NAME];
    const int32_t first_level = buf.label[L_LEVEL];
    for (;;) {
        lev.push_back(buf.label[L_LEVEL]);
        if (set.fields.size() <= set.count) set.fields.emplace_back();
        // The set's buffer takes the field's bytes, and `buf` the set's
        // spare ones for the next read.
        FieldBuffer& kept = set.fields[set.count++];
        kept.label = buf.label;
        kept.data.swap(buf.data);

        const uint64_t before = nf.tell();
        // A damaged field ends the set just as the end of the file does, and the levels collected
        // so far still count; nf.damage() tells the two apart.
        if (!find_field(out, nf, next, buf, maxpk)) {
            buf.label = kept.label;
            return true;
        }
        if (is_text_kind(buf.label[L_KIND]) || buf.label[L_NAME] != set_name ||
            buf.label[L_LEVEL] == first_level) {
            nf.seek(before);  // the field belongs to the next set
            buf.label = kept.label;
            return true;
        }
    }
}

// The first field's size sets the distance between levels. With fields of 100 and 80 values, the
// second fills 100 to 179 and 180 to 199 are set to zero. g grows when needed but is not shrunk,
// so values beyond the set may be left from an earlier one.
void unpack_level_set(Out& out, WorkPool& pool, const LevelSetFields& set, std::vector<double>& g) {
    if (set.count == 0) return;
    const auto nwds = static_cast<std::size_t>(checked_record_size(out, set.fields.front().label).nwds);
    // g is reused from set to set without being cleared, which would
    // zero-fill every level's slot before it is unpacked. Only what the
    // levels do not write is set to zero: the end of a slot whose field is
    // shorter than the first.
    std::size_t size = 0;
    bool overlapping = false;  // a field longer than the first runs into the next slot
    std::vector<std::size_t> offsets(set.count);
    for (std::size_t l = 0; l < set.count; ++l) {
        offsets[l] = l * nwds;
        const auto this_nwds = static_cast<std::size_t>(checked_record_size(out, set.fields[l].label).nwds);
        overlapping |= this_nwds > nwds;
        const std::size_t need = std::max(size, offsets[l] + std::max(nwds, this_nwds));
        // All growth happens in this loop, before the unpacking tasks take spans into g that a
        // reallocation would leave dangling.
        if (g.size() < need) g.resize(need);
        std::fill(g.begin() + static_cast<std::ptrdiff_t>(std::max(size, offsets[l] + this_nwds)),
                  g.begin() + static_cast<std::ptrdiff_t>(need), 0.0);
        size = need;
    }
    auto unpack = [&](std::size_t l, Out& o) {
        unpack_field(o, std::span<double>(g).subspan(offsets[l]), set.fields[l]);
    };
    // Slots that overlap take each level's values in turn, the later over
    // the earlier; slots of their own may be filled in any order.
    WorkPool caller_alone;
    for_each_in_order(overlapping ? caller_alone : pool, out, set.count, unpack, [](std::size_t) {});
}

// Lengths are in units of 4 bytes. data_only relies on buf.label from an earlier call, such as
// label_only, which leaves the reader at the data record.
BufferedRead read_buffered(Out& out, RecordReader& iu, FieldBuffer& buf, int64_t imax, BufferedReadMode mode) {
    auto read_warning = [&](ReadStatus st) {
        out.say(st == ReadStatus::eof ? "WARNING: UNEXPECTED END OF FILE" : "WARNING: ERROR OCCURRED DURING READ");
    };
    if (mode != BufferedReadMode::data_only) {
        std::array<unsigned char, label_bytes> lab;
        ReadStatus st = iu.read_record_into(lab);
        if (st == ReadStatus::eof) return {BufferedReadStatus::end_of_file, 0};
        if (st != ReadStatus::ok) {
            out.say("WARNING: ERROR OCCURRED DURING READ");
            return {BufferedReadStatus::read_error, 0};
        }
        buf.label = decode_label(lab.data());
    }
    if (mode == BufferedReadMode::label_only) return {BufferedReadStatus::exact_fit, 8};
    if (mode == BufferedReadMode::label_skip) {
        ReadStatus st = iu.skip_record();
        if (st == ReadStatus::ok) return {BufferedReadStatus::exact_fit, 8};
        read_warning(st);
        return {BufferedReadStatus::read_error, 8};
    }

    BufferedRead r;
    int64_t len = checked_record_size(out, buf.label).len;
    const int64_t lim = std::llabs(imax) + 8;
    if (len < lim) {
        r.status = BufferedReadStatus::buffer_larger;
    } else if (len == lim) {
        r.status = BufferedReadStatus::exact_fit;
    } else {
        out.say("WARNING: SPECIFIED SIZE OF BUFFER ARRAY TOO SMALL");
        out.line("         SIZE SPECIFIED:" + fixed_int(lim, 10) + ", SIZE REQUIRED:" + fixed_int(len, 10));
        r.status = BufferedReadStatus::truncated;
        len = lim;
    }
    // With imax 1000 and a len of 1016, lim is 1008: the read is truncated to (1008 - 16) * 4 =
    // 3968 bytes and r.len is 1000. An imax of 5 gives lim 13, where the maximum with 0 prevents a
    // negative size. The reader passes over the rest of the record.
    const auto nbytes = static_cast<std::size_t>(std::max<int64_t>(len - 16, 0)) * 4;
    r.len = len - 8;
    ReadStatus st = iu.read_record(buf.data, nbytes);
    if (st != ReadStatus::ok) {
        read_warning(st);
        r.status = BufferedReadStatus::read_error;
    }
    return r;
}

void write_failed(Out& out, const RecordWriter& w, std::string_view routine, int code) {
    out.say("kry2nc: ***ERROR writing ", w.path(), ": ", w.error_text());
    terminate_run(out, routine, code);
}

// The size is checked before either record is written, so that no label goes out without its data.
// buf.data may be longer; data_bytes says how much of it counts.
EncodedField encode_field(Out& out, const FieldBuffer& buf) {
    const RecordSize rs = checked_record_size(out, buf.label);
    EncodedField e;
    encode_label(buf.label, e.label.data());
    e.data_bytes = rs.data_bytes();
    if (buf.data.size() < e.data_bytes) {
        out.say("RECPUT: *** ERROR *** Data record shorter than the label says.");
        print_label_line(out, buf.label);
        terminate_run(out, "RECPUT", -2);
    }
    return e;
}

void write_packed_field(Out& out, RecordWriter& nf, const FieldBuffer& buf) {
    const EncodedField e = encode_field(out, buf);
    if (!nf.write_record(e.label)) write_failed(out, nf, "RECPUT", -1);
    if (!nf.write_record(std::span(buf.data).first(e.data_bytes))) write_failed(out, nf, "RECPUT", -2);
}

// pack_field may change the density in the label; restoring the label lets the next field packed
// through `buf` start from the density asked for.
void write_field(Out& out, PackNotices& notices, RecordWriter& nf, std::span<double> g, FieldBuffer& buf,
             int64_t maxpk) {
    const Label kept = buf.label;
    pack_field(out, notices, buf, maxpk, g);
    write_packed_field(out, nf, buf);
    buf.label = kept;
}

namespace {

// The values of one level of a set of fields labelled `label`; a value
// array too short for all levels ends the run.
std::size_t level_values(Out& out, std::span<const double> g, std::size_t levels, const Label& label) {
    const auto nwds = static_cast<std::size_t>(checked_record_size(out, label).nwds);
    // Dividing avoids a product of levels and nwds that could overflow, and the maximum with 1
    // avoids a division by zero. 250 values at 100 per level hold 2 levels, too few for 3.
    if (g.size() / std::max<std::size_t>(nwds, 1) < levels) {
        out.say("PUTSET2: *** ERROR *** Value array shorter than ", static_cast<int64_t>(levels),
                " levels of the field.");
        print_label_line(out, label);
        terminate_run(out, "PUTSET2", -1);
    }
    return nwds;
}

// Packs each level of a set into `buf` and hands it to `put` with the
// level's values as they read back.
template <class Put>
void for_each_packed_level(Out& out, PackNotices& notices, std::span<double> g, std::span<const int32_t> lev,
                           FieldBuffer& buf, int64_t maxpk, Put&& put) {
    const std::size_t nwds = level_values(out, g, lev.size(), buf.label);
    for (std::size_t l = 0; l < lev.size(); ++l) {
        buf.label[L_LEVEL] = lev[l];
        const std::span<double> level = g.subspan(l * nwds, nwds);
        pack_field(out, notices, buf, maxpk, level);
        put(level);
    }
}

}  // namespace

// Unlike write_field, this leaves buf.label as the last level's packing made it.
void write_level_set(Out& out, PackNotices& notices, RecordWriter& nf, std::span<double> g,
             std::span<const int32_t> lev, FieldBuffer& buf, int64_t maxpk) {
    for_each_packed_level(out, notices, g, lev, buf, maxpk,
                          [&](std::span<const double>) { write_packed_field(out, nf, buf); });
}

// Packs the levels through the pool and queues them in level order. The first callback touches
// only what belongs to its level: its buffer, its slice of g and its copy of the notices. The
// shared `notices` and the queue are left to the second. Of `buf` only the label is used.
void queue_level_set(Out& out, PackNotices& notices, WorkPool& pool, BackgroundWrites& bg, RecordWriter& nf,
                     std::span<double> g, std::span<const int32_t> lev, FieldBuffer& buf,
                     std::vector<FieldBuffer>& level_bufs, int64_t maxpk, const LevelSetHooks& hooks) {
    end_on_write_failure(out, bg);
    const std::size_t nwds = level_values(out, g, lev.size(), buf.label);
    // The notices each level meets: those its predecessors left.
    std::vector<PackNotices> met = notices_met(notices, buf.label[L_PACK], lev.size());
    if (level_bufs.size() < lev.size()) level_bufs.resize(lev.size());
    for_each_in_order(
        pool, out, lev.size(),
        [&](std::size_t l, Out& o) {
            FieldBuffer& b = level_bufs[l];
            b.label = buf.label;
            b.label[L_LEVEL] = lev[l];
            const std::span<double> level = g.subspan(l * nwds, nwds);
            pack_field(o, met[l], b, maxpk, level);
            // Runs after pack_field, so the hook sees the values as they will read back.
            if (hooks.beside) hooks.beside(o, l, b.label, level);
        },
        [&](std::size_t l) {
            // Brings the shared state to where packing the levels one after the other would have
            // left it.
            notices = notices_after_packing(notices, buf.label[L_PACK]);
            if (hooks.in_order) hooks.in_order(l);
            queue_packed_field(out, bg, nf, level_bufs[l]);
        });
    // The label as the last level left it.
    if (!lev.empty()) buf.label = level_bufs[lev.size() - 1].label;
}

void queue_packed_field(Out& out, BackgroundWrites& bg, RecordWriter& nf, FieldBuffer& buf,
                        BackgroundWrites::Inspect inspect) {
    const EncodedField e = encode_field(out, buf);
    bg.write_field(nf, e.label, buf.data, e.data_bytes, std::move(inspect));
    // Written already: a failure ends the run now, as a direct write's would.
    if (!bg.writes_later()) end_on_write_failure(out, bg);
}

void queue_field(Out& out, PackNotices& notices, BackgroundWrites& bg, RecordWriter& nf, std::span<double> g,
                 FieldBuffer& buf, int64_t maxpk) {
    const Label kept = buf.label;
    pack_field(out, notices, buf, maxpk, g);
    queue_packed_field(out, bg, nf, buf);
    buf.label = kept;
}

// Uses the codes of write_packed_field, -1 for the label and -2 for the data. A failure of a
// delayed write therefore ends the run at the next such check, not at the call that queued the
// field.
void end_on_write_failure(Out& out, BackgroundWrites& bg) {
    if (const auto failed = bg.failure()) write_failed(out, *failed->writer, "RECPUT", failed->in_data ? -2 : -1);
}

}  // namespace kry
