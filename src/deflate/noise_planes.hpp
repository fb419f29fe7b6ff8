#pragma once
// Whether a byte plane of a chunk is worth searching for matches.
//
// HDF5's shuffle filter hands deflate a chunk of floats as byte planes,
// lowest byte of every value first. In model fields the low bytes of the
// mantissa are noise: deflate finds nothing in them, yet spends as long on
// them as on the rest (half of a "-zip=1" conversion's deflate time). Bytes
// whose byte-value histogram is this close to uniform cannot shrink by
// more than a percent or so under any deflate coding, so the compressor
// stores them as they are.
#include <cstddef>
#include <span>

namespace kry {

// Bits per byte of the value histogram from which a plane counts as noise.
inline constexpr double noise_bits_per_byte = 7.9;

// Planes shorter than this are never judged: the histogram of a few
// thousand bytes looks less uniform than the noise it comes from.
inline constexpr std::size_t min_noise_part = 4096;

// Order-0 entropy of `bytes` in bits per byte (0 for none).
double byte_entropy(std::span<const unsigned char> bytes);

// At least min_noise_part bytes whose entropy reaches noise_bits_per_byte.
bool looks_like_noise(std::span<const unsigned char> bytes);

}  // namespace kry
