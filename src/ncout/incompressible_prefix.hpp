#pragma once
// How many leading bytes of a chunk are not worth searching for matches.
//
// HDF5's shuffle filter hands deflate a chunk of floats as byte planes,
// lowest byte of every value first. In model fields the low bytes of the
// mantissa are noise: deflate finds nothing in them, yet spends as long on
// them as on the rest (half of a "-zip=1" conversion's deflate time). Bytes
// whose byte-value histogram is this close to uniform cannot shrink by
// more than a percent or so under any deflate coding, so the compressor
// stores them as they are and deflates only what follows.
#include <cstddef>
#include <span>

namespace kry {

// Bits per byte of the value histogram from which a part counts as noise.
inline constexpr double noise_bits_per_byte = 7.9;

// Parts shorter than this are never stored: the histogram of a few
// thousand bytes looks less uniform than the noise it comes from.
inline constexpr std::size_t min_noise_part = 4096;

// Order-0 entropy of `bytes` in bits per byte (0 for none).
double byte_entropy(std::span<const unsigned char> bytes);

// The length of the longest run of leading quarters of `chunk` (each
// len/4 bytes, the planes of a shuffled 4-byte type) that look like noise;
// 0 when the first does not or the quarters are shorter than min_noise_part.
std::size_t incompressible_prefix(std::span<const unsigned char> chunk);

}  // namespace kry
