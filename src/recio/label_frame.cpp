/*
 * Checks a file's first bytes in an order that keeps every read inside them: the leading marker
 * locates the trailing one, and only then is the label decoded.
 */
#include "recio/label_frame.hpp"

#include "recio/byte_order.hpp"
#include "recio/record_label.hpp"

namespace kry {

namespace {

bool printable_code(const unsigned char* c) {
    for (int i = 0; i < 4; ++i)
        if (c[i] < 0x20 || c[i] > 0x7e) return false;
    return true;
}

}  // namespace

bool starts_with_label_record(std::span<const unsigned char> head) {
    if (head.size() < 4) return false;
    const uint32_t n = load_be32(head.data());
    // With n = 64 this needs 72 bytes, so a label record cut short is rejected.
    if (n < label_bytes || n > max_label_record_payload || head.size() < 4 + std::size_t{n} + 4) return false;
    if (load_be32(head.data() + 4 + n) != n) return false;
    const unsigned char* payload = head.data() + 4;
    if (!printable_code(payload) || !printable_code(payload + 16)) return false;
    const auto rs = record_size(decode_label(payload));
    if (!rs) return false;
    // A file cut right after its first label is still one (a damaged one).
    const std::size_t next = 4 + std::size_t{n} + 4;
    // With n = 64 the data marker is compared only from 76 bytes up.
    return head.size() < next + 4 || load_be32(head.data() + next) == rs->data_bytes();
}

}  // namespace kry
