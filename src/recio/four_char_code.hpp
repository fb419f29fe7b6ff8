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
constexpr int32_t nc4to8(std::string_view text) {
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
inline constexpr int32_t kind_grid = nc4to8("GRID");
inline constexpr int32_t kind_zonl = nc4to8("ZONL");
inline constexpr int32_t kind_spec = nc4to8("SPEC");
inline constexpr int32_t kind_four = nc4to8("FOUR");
inline constexpr int32_t kind_char = nc4to8("CHAR");
inline constexpr int32_t kind_labl = nc4to8("LABL");
inline constexpr int32_t kind_time = nc4to8("TIME");
inline constexpr int32_t kind_data = nc4to8("DATA");

// Name keys with a meaning of their own in searches.
inline constexpr int32_t name_next = nc4to8("NEXT");      // stop at the next field of the kind
inline constexpr int32_t name_minus1 = nc4to8("  -1");    // matches any name, like -1

}  // namespace kry
