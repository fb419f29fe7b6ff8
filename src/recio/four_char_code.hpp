#pragma once
// Four-character codes: a 4-character text held as the 32-bit integer whose
// bytes in memory are the characters in reading order. Codes compare as
// integers, so case and blanks count.
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace kry {

// Exactly four characters: shorter texts are blank-padded on the right,
// longer ones cut to their first four.
// Classic name: nc4to8.
constexpr int32_t char_code(std::string_view text) {
    std::array<char, 4> c = {' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < 4 && i < text.size(); ++i) c[i] = text[i];
    return std::bit_cast<int32_t>(c);
}

// The four characters a code holds.
inline std::string code_text(int32_t code) {
    auto c = std::bit_cast<std::array<char, 4>>(code);
    return std::string(c.data(), 4);
}

// Record kinds the record library treats specially.
inline constexpr int32_t kind_grid = char_code("GRID");
inline constexpr int32_t kind_zonl = char_code("ZONL");
inline constexpr int32_t kind_spec = char_code("SPEC");
inline constexpr int32_t kind_four = char_code("FOUR");
inline constexpr int32_t kind_char = char_code("CHAR");
inline constexpr int32_t kind_labl = char_code("LABL");
inline constexpr int32_t kind_time = char_code("TIME");
inline constexpr int32_t kind_data = char_code("DATA");

// Name keys with a meaning of their own in searches.
inline constexpr int32_t name_next = char_code("NEXT");      // stop at the next field of the kind
inline constexpr int32_t name_minus1 = char_code("  -1");    // matches any name, like -1

}  // namespace kry
