#pragma once
// Four-character codes: a 4-character text held as the 32-bit integer whose
// bytes in memory are the characters in reading order (little-endian host).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kry {

// Exactly four characters: shorter texts are blank-padded on the right.
inline int32_t nc4to8(std::string_view text) {
    char c[4] = {' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < 4 && i < text.size(); ++i) c[i] = text[i];
    int32_t v;
    std::memcpy(&v, c, 4);
    return v;
}

// The four characters a code holds.
inline std::string code_text(int32_t code) {
    char c[4];
    std::memcpy(c, &code, 4);
    return std::string(c, 4);
}

}  // namespace kry
