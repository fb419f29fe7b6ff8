#pragma once
// Helpers for the record-library tests: byte images of framed records,
// labels from texts, and files read back whole.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "recio/byte_order.hpp"
#include "recio/record_label.hpp"

namespace kry::test {

using Bytes = std::vector<unsigned char>;

inline Label make_label(std::string_view kind, int32_t nstep, std::string_view name, int32_t level,
                        int32_t ilg, int32_t ilat, int32_t khem, int32_t pack) {
    return {char_code(kind), nstep, char_code(name), level, ilg, ilat, khem, pack};
}

inline void append_be32(Bytes& b, uint32_t v) {
    unsigned char c[4];
    store_be32(c, v);
    b.insert(b.end(), c, c + 4);
}

// A framed record; the markers can be given differently to build bad files.
inline void append_record(Bytes& b, const Bytes& payload, int64_t head = -1, int64_t tail = -1) {
    append_be32(b, static_cast<uint32_t>(head < 0 ? payload.size() : head));
    b.insert(b.end(), payload.begin(), payload.end());
    append_be32(b, static_cast<uint32_t>(tail < 0 ? payload.size() : tail));
}

inline Bytes label_payload(const Label& l) {
    Bytes p(label_bytes);
    encode_label(l, p.data());
    return p;
}

// Unpacked numeric data record of the given values.
inline Bytes real_payload(std::initializer_list<double> v) {
    Bytes p(v.size() * 8);
    std::size_t i = 0;
    for (double x : v) store_be_double(p.data() + 8 * i++, x);
    return p;
}

inline void write_bytes(const std::filesystem::path& f, const Bytes& b) {
    std::ofstream os(f, std::ios::binary);
    os.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes read_bytes(const std::filesystem::path& f) {
    std::ifstream is(f, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(is), {});
}

}  // namespace kry::test
