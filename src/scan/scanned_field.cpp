#include "scan/scanned_field.hpp"

#include <array>
#include <span>

#include "recio/byte_order.hpp"

namespace kry {

namespace {

// The field at `offset` framed with a label record of `label_len` bytes
// (the format allows more than the 64 it reads of them): its label and its
// data record of `data_len` bytes.
bool read_framed_field(const RecordReader& in, uint64_t offset, uint32_t label_len, uint32_t data_len,
                       FieldBuffer& buf) {
    std::vector<unsigned char> label_record(label_len);
    std::array<unsigned char, 4> lead{}, label_tail{}, data_lead{}, data_tail{};
    const std::array<std::span<unsigned char>, 6> parts{std::span(lead), std::span(label_record),
                                                        std::span(label_tail), std::span(data_lead),
                                                        std::span(buf.data), std::span(data_tail)};
    if (!in.read_at(offset, parts)) return false;
    if (load_be32(lead.data()) != label_len || load_be32(label_tail.data()) != label_len ||
        load_be32(data_lead.data()) != data_len || load_be32(data_tail.data()) != data_len)
        return false;
    buf.label = decode_label(label_record.data());
    return true;
}

}  // namespace

bool read_field_as_scanned(Out& out, PackNotices& notices, const RecordReader& in, uint64_t offset,
                           const Label& label, FieldBuffer& buf, std::vector<double>& values) {
    const auto rs = record_size(label);
    if (!rs) return false;
    const auto data_len = static_cast<uint32_t>(rs->data_bytes());
    buf.data.resize(rs->data_bytes());
    if (!read_framed_field(in, offset, label_bytes, data_len, buf)) {
        // A longer label record, or no field here.
        std::array<unsigned char, 4> lead{};
        const std::array<std::span<unsigned char>, 1> marker{std::span(lead)};
        if (!in.read_at(offset, marker)) return false;
        const uint32_t label_len = load_be32(lead.data());
        // Beyond a megabyte it is no label record this program could have kept.
        if (label_len <= label_bytes || label_len > (1u << 20) ||
            !read_framed_field(in, offset, label_len, data_len, buf)) return false;
    }
    if (buf.label != label) return false;
    if (rewrites_unchanged(buf, *rs)) return true;
    values.resize(static_cast<std::size_t>(rs->nwds));
    unpack_field(out, values, buf);
    pack_field(out, notices, buf, max_packed, values);
    return true;
}

}  // namespace kry
