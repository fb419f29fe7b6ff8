#include "recio/record_io.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/output.hpp"
#include "core/termination.hpp"
#include "core/fixed_width.hpp"
#include "recio/background_writes.hpp"

namespace kry {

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
    nf.note_damage(InputDamage{field_offset, in_data, st == ReadStatus::eof ? RecordFault::missing : nf.fault(),
                               nf.fault_error()});
    return false;
}

// The next field matching `key`, its data record read or passed over as
// `read_data` says for its label.
template <class ReadData>
bool find_matching_field(Out& out, RecordReader& nf, const SearchKey& key, FieldBuffer& buf, int64_t maxpk,
                         ReadData read_data) {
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
    if (rs.data_units() > maxpk) {
        out.line(label_line(buf.label, LabelLayout::narrow, "0") + "     " + " BUFFER IS TOO SMALL" +
                 fixed_int(maxpk, 6));
        terminate_run(out, "RECGET", -1);
    }
    if (read_data(buf.label)) return read_ok(nf, nf.read_record(buf.data, rs.data_bytes()), at, true);
    buf.data.clear();
    return read_ok(nf, nf.pass_over_record(rs.data_bytes()), at, true);
}

}  // namespace

bool find_field(Out& out, RecordReader& nf, const SearchKey& key, FieldBuffer& buf, int64_t maxpk,
            bool rewind_first) {
    if (rewind_first) nf.rewind();
    return find_matching_field(out, nf, key, buf, maxpk, [](const Label&) { return true; });
}

bool find_field_label(Out& out, RecordReader& nf, const SearchKey& key, FieldBuffer& buf, int64_t maxpk) {
    return find_matching_field(out, nf, key, buf, maxpk, [](const Label& l) { return is_text_kind(l[L_KIND]); });
}

bool read_field(Out& out, RecordReader& nf, std::vector<double>& g, const SearchKey& key, FieldBuffer& buf,
             int64_t maxpk, bool rewind_first) {
    if (!find_field(out, nf, key, buf, maxpk, rewind_first)) return false;
    g.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
    unpack_field(out, g, buf);
    return true;
}

bool read_level_set(Out& out, RecordReader& nf, std::vector<double>& g, std::vector<int32_t>& lev, FieldBuffer& buf,
             int64_t maxpk) {
    // Name 0 takes every field, whatever its name, step and level.
    const SearchKey next{-1, 0, 0, 0};
    lev.clear();
    do {
        if (!find_field(out, nf, next, buf, maxpk)) return false;
    } while (is_text_kind(buf.label[L_KIND]));

    const int32_t set_name = buf.label[L_NAME];
    const int32_t first_level = buf.label[L_LEVEL];
    const auto nwds = static_cast<std::size_t>(checked_record_size(out, buf.label).nwds);
    // g is reused from set to set without being cleared, which would
    // zero-fill every level's slot before it is unpacked. Only what the
    // levels do not write is set to zero: the end of a slot whose field is
    // shorter than the first.
    std::size_t size = 0;
    for (;;) {
        const std::size_t offset = lev.size() * nwds;
        const auto this_nwds = static_cast<std::size_t>(checked_record_size(out, buf.label).nwds);
        lev.push_back(buf.label[L_LEVEL]);
        const std::size_t need = std::max(size, offset + std::max(nwds, this_nwds));
        if (g.size() < need) g.resize(need);
        std::fill(g.begin() + static_cast<std::ptrdiff_t>(std::max(size, offset + this_nwds)),
                  g.begin() + static_cast<std::ptrdiff_t>(need), 0.0);
        size = need;
        unpack_field(out, std::span<double>(g).subspan(offset), buf);

        const Label kept = buf.label;
        const uint64_t before = nf.tell();
        if (!find_field(out, nf, next, buf, maxpk)) {
            buf.label = kept;
            return true;
        }
        if (is_text_kind(buf.label[L_KIND]) || buf.label[L_NAME] != set_name ||
            buf.label[L_LEVEL] == first_level) {
            nf.seek(before);  // the field belongs to the next set
            buf.label = kept;
            return true;
        }
    }
}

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

void write_field(Out& out, PackNotices& notices, RecordWriter& nf, std::span<double> g, FieldBuffer& buf,
             int64_t maxpk) {
    const Label kept = buf.label;
    pack_field(out, notices, buf, maxpk, g);
    write_packed_field(out, nf, buf);
    buf.label = kept;
}

namespace {

// Packs each level of a set into `buf` and hands it to `put` with the
// level's values as they read back.
template <class Put>
void for_each_packed_level(Out& out, PackNotices& notices, std::span<double> g, std::span<const int32_t> lev,
                           FieldBuffer& buf, int64_t maxpk, Put&& put) {
    const auto nwds = static_cast<std::size_t>(checked_record_size(out, buf.label).nwds);
    if (g.size() / std::max<std::size_t>(nwds, 1) < lev.size()) {
        out.say("PUTSET2: *** ERROR *** Value array shorter than ", static_cast<int64_t>(lev.size()),
                " levels of the field.");
        print_label_line(out, buf.label);
        terminate_run(out, "PUTSET2", -1);
    }
    for (std::size_t l = 0; l < lev.size(); ++l) {
        buf.label[L_LEVEL] = lev[l];
        const std::span<double> level = g.subspan(l * nwds, nwds);
        pack_field(out, notices, buf, maxpk, level);
        put(level);
    }
}

}  // namespace

void write_level_set(Out& out, PackNotices& notices, RecordWriter& nf, std::span<double> g,
             std::span<const int32_t> lev, FieldBuffer& buf, int64_t maxpk) {
    for_each_packed_level(out, notices, g, lev, buf, maxpk,
                          [&](std::span<const double>) { write_packed_field(out, nf, buf); });
}

void queue_level_set(Out& out, PackNotices& notices, BackgroundWrites& bg, RecordWriter& nf, std::span<double> g,
                     std::span<const int32_t> lev, FieldBuffer& buf, int64_t maxpk, const WrittenField& written) {
    end_on_write_failure(out, bg);
    for_each_packed_level(out, notices, g, lev, buf, maxpk, [&](std::span<const double> level) {
        if (written) written(buf.label, level);
        queue_packed_field(out, bg, nf, buf);
    });
}

void queue_packed_field(Out& out, BackgroundWrites& bg, RecordWriter& nf, FieldBuffer& buf,
                        BackgroundWrites::Inspect inspect) {
    const EncodedField e = encode_field(out, buf);
    bg.write_field(nf, e.label, buf.data, e.data_bytes, std::move(inspect));
}

void queue_field(Out& out, PackNotices& notices, BackgroundWrites& bg, RecordWriter& nf, std::span<double> g,
                 FieldBuffer& buf, int64_t maxpk) {
    const Label kept = buf.label;
    pack_field(out, notices, buf, maxpk, g);
    queue_packed_field(out, bg, nf, buf);
    buf.label = kept;
}

void end_on_write_failure(Out& out, BackgroundWrites& bg) {
    if (const auto failed = bg.failure()) write_failed(out, *failed->writer, "RECPUT", failed->in_data ? -2 : -1);
}

}  // namespace kry
