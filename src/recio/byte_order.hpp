#pragma once
// Big-endian loads and stores for the file image of records. The file is
// big-endian whatever the host; the target hosts are little-endian.
#include <bit>
#include <cstdint>
#include <cstring>

namespace kry {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian hosts are not supported");

inline uint32_t to_big32(uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(v);
    return v;
}
inline uint64_t to_big64(uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
    return v;
}

inline uint32_t load_be32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return to_big32(v);
}
inline uint64_t load_be64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return to_big64(v);
}
inline void store_be32(unsigned char* p, uint32_t v) {
    v = to_big32(v);
    std::memcpy(p, &v, 4);
}
inline void store_be64(unsigned char* p, uint64_t v) {
    v = to_big64(v);
    std::memcpy(p, &v, 8);
}
inline double load_be_double(const unsigned char* p) { return std::bit_cast<double>(load_be64(p)); }
inline void store_be_double(unsigned char* p, double x) { store_be64(p, std::bit_cast<uint64_t>(x)); }

}  // namespace kry
