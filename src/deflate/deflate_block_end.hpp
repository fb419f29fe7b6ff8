#pragma once
// How a raw deflate stream of one final block ends, so that more blocks can
// follow it.
//
// A deflate block ends with its end-of-block code, anywhere within a byte;
// an encoder pads the last byte with zero bits. To continue the stream, the
// block's final flag (its first bit) is cleared and an empty stored block
// follows, which brings the stream back to a byte boundary where the next
// part may begin. Where the empty block's three header bits go depends on
// the padding: with three bits or more they are the padding itself, with
// fewer they spill into one more byte. The padding is found from the
// end-of-block code, read off the block's Huffman tables (the header only,
// never the data): every place in the last byte where that code ends with
// only zeros after it is a possible end, and the answer is given only when
// all of them agree.
#include <array>
#include <cstddef>
#include <span>

namespace kry {

enum class FinalBlockPadding {
    unknown,             // not one final block, or the end is ambiguous
    three_bits_or_more,  // the empty stored block's header fits in the padding
    under_three_bits,
};

// For `stream`, raw deflate whose first block is meant to be the only one.
FinalBlockPadding final_block_padding(std::span<const unsigned char> stream);

// The bytes that follow the stream, its final flag cleared, for each
// padding: an empty stored block ending on a byte boundary.
inline constexpr std::array<unsigned char, 4> empty_block_after_long_padding = {0x00, 0x00, 0xFF, 0xFF};
inline constexpr std::array<unsigned char, 5> empty_block_after_short_padding = {0x00, 0x00, 0x00, 0xFF, 0xFF};

}  // namespace kry
