/*
 * Works out how many padding bits follow the last block of a raw deflate stream without decoding
 * its data. It reads the block header to learn the end-of-block code, then tests the eight places
 * in the last byte where that code could end. A single reader carries the position from the header
 * bits through the code tables, so the reads must stay in stream order. Whatever is malformed, cut
 * short or ambiguous comes out as unknown.
 */
#include "deflate/deflate_block_end.hpp"

#include <cstdint>

namespace kry {

namespace {

// Bits of a deflate stream, least significant bit of each byte first.
class BitReader {
public:
    explicit BitReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    unsigned bits(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) v |= bit_at(pos_ + static_cast<std::size_t>(i)) << i;
        pos_ += static_cast<std::size_t>(n);
        return v;
    }
    unsigned bit_at(std::size_t b) {
        // Past the end the bits read as zeros and the flag stays set, so callers can read on and
        // check once afterwards.
        if (b >= 8 * bytes_.size()) {
            overrun_ = true;
            return 0;
        }
        return (bytes_[b / 8] >> (b % 8)) & 1u;
    }
    std::size_t position() const { return pos_; }
    bool overrun() const { return overrun_; }

private:
    std::span<const unsigned char> bytes_;
    std::size_t pos_ = 0;
    bool overrun_ = false;
};

struct Code {
    unsigned bits = 0;  // most significant bit first, as the stream holds it
    int length = 0;
};

// The canonical Huffman code of `symbol` among `lengths`.
Code canonical_code(std::span<const int> lengths, std::size_t symbol) {
    std::array<unsigned, 16> count{};
    for (int l : lengths) ++count[static_cast<std::size_t>(l)];
    count[0] = 0;
    const int len = lengths[symbol];
    unsigned code = 0;
    // Steps to the first code of length len, then counts the earlier symbols of that length. For
    // lengths {2, 1, 3, 3} the first codes are 0, 2 and 6, so symbol 3 gets 6 + 1 = 7, binary 111.
    for (int l = 1; l <= len; ++l) code = (code + count[static_cast<std::size_t>(l - 1)]) << 1;
    for (std::size_t s = 0; s < symbol; ++s) code += lengths[s] == len;
    return {code, len};
}

// A canonical Huffman code for decoding: how many codes each length has
// and the symbols ordered by code.
struct Decoder {
    explicit Decoder(std::span<const int> lengths) {
        for (int l : lengths) ++count[static_cast<std::size_t>(l)];
        count[0] = 0;
        std::array<unsigned, 16> offset{};
        // offset[l] is where the symbols of length l begin; lengths {2, 1, 3, 3} order the symbols
        // as 1, 0, 2, 3.
        for (std::size_t l = 1; l < 16; ++l) offset[l] = offset[l - 1] + count[l - 1];
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] != 0) symbol[offset[static_cast<std::size_t>(lengths[s])]++] = static_cast<int>(s);
    }
    // The next symbol of `in`, or -1.
    int read(BitReader& in) const {
        // first is the lowest code of the current length and index the place of its symbol. Going
        // on to a longer code means code - first was at least count[len], so code never falls
        // below first. With lengths {2, 1, 3, 3}, the bits 1, 1, 0 reach code 6, first 6 and index
        // 2: symbol 2.
        unsigned code = 0, first = 0, index = 0;
        for (std::size_t len = 1; len < 16; ++len) {
            code |= in.bits(1);
            if (code - first < count[len]) return symbol[index + code - first];
            index += count[len];
            first = (first + count[len]) << 1;
            code <<= 1;
        }
        return -1;
    }
    std::array<unsigned, 16> count{};
    std::array<int, 19> symbol{};
};

// The end-of-block code of a dynamic block, its header read from `in`.
Code dynamic_end_of_block(BitReader& in) {
    // The declarators are evaluated left to right, which keeps the three reads in stream order.
    const unsigned hlit = in.bits(5) + 257, hdist = in.bits(5) + 1, hclen = in.bits(4) + 4;
    static constexpr std::array<std::size_t, 19> order = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::array<int, 19> length_code{};
    for (unsigned i = 0; i < hclen; ++i) length_code[order[i]] = static_cast<int>(in.bits(3));
    const Decoder length_decoder(length_code);
    std::array<int, 286 + 30> lengths{};
    const std::size_t total = hlit + hdist;
    // The fields can add up to 288 + 32 = 320 lengths, more than the 316 the array holds.
    if (total > lengths.size()) return {};
    for (std::size_t i = 0; i < total;) {
        const int sym = length_decoder.read(in);
        if (sym < 0) return {};
        if (sym < 16) {
            lengths[i++] = sym;
            continue;
        }
        if (sym == 16 && i == 0) return {};
        const int value = sym == 16 ? lengths[i - 1] : 0;
        // Only the chosen branch reads its extra bits. Symbol 16 repeats the previous length, 17
        // and 18 write zeros.
        unsigned repeat = sym == 16 ? 3 + in.bits(2) : sym == 17 ? 3 + in.bits(3) : 11 + in.bits(7);
        if (i + repeat > total) return {};
        while (repeat-- > 0) lengths[i++] = value;
    }
    // One check is enough for all the reads above: each pass of the loop advances i, so it ends
    // even on the zeros read past the end.
    if (in.overrun()) return {};
    return canonical_code(std::span(lengths).first(hlit), 256);
}

}  // namespace

FinalBlockPadding final_block_padding(std::span<const unsigned char> stream) {
    BitReader in(stream);
    const unsigned final = in.bits(1), type = in.bits(2);
    if (final != 1 || in.overrun()) return FinalBlockPadding::unknown;
    if (type == 0) {
        // Stored: it ends on the byte boundary after its length and bytes.
        if (stream.size() < 5) return FinalBlockPadding::unknown;
        const std::size_t len = stream[1] | std::size_t{stream[2]} << 8;
        // The block must fill the stream exactly: with len = 3, that is 8 bytes. Ending on a byte
        // boundary, it leaves no padding.
        return stream.size() == 5 + len ? FinalBlockPadding::under_three_bits : FinalBlockPadding::unknown;
    }
    // A length of 0 stands for no usable code: a bad header, the reserved block type, or a table
    // that gives symbol 256 no code.
    const Code eob = type == 1 ? Code{0, 7} : type == 2 ? dynamic_end_of_block(in) : Code{};
    if (eob.length == 0 || in.overrun()) return FinalBlockPadding::unknown;
    const std::size_t total = 8 * stream.size(), header_end = in.position();
    bool short_pad = false, long_pad = false;
    for (std::size_t pad = 0; pad < 8; ++pad) {
        const std::size_t end = total - pad;
        // The code cannot overlap the header, and a larger pad only moves its end further back.
        if (end < header_end + static_cast<std::size_t>(eob.length)) break;
        bool fits = true;
        for (std::size_t b = end; b < total && fits; ++b) fits = in.bit_at(b) == 0;
        // Compares the code's bits, first in the stream to last, with those just before end.
        for (int j = 0; j < eob.length && fits; ++j)
            fits = in.bit_at(end - static_cast<std::size_t>(eob.length - j)) ==
                   ((eob.bits >> (eob.length - 1 - j)) & 1u);
        if (fits) (pad >= 3 ? long_pad : short_pad) = true;
    }
    // Equal flags mean no place fits or the fitting places disagree. The bytes 03 00, an empty
    // fixed-code block, fit at pads 0 to 6 and so give unknown.
    if (long_pad == short_pad) return FinalBlockPadding::unknown;
    return long_pad ? FinalBlockPadding::three_bits_or_more : FinalBlockPadding::under_three_bits;
}

}  // namespace kry
