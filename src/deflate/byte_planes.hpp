#pragma once
// The byte planes of HDF5's shuffle filter: the first byte of every value,
// then the second byte of every value, and so on. Deflate finds far more
// in planes of like bytes than in the values as they lie.
//
// As the filter does: `bytes` of `value_bytes`-byte values (1: left as
// they are, as are fewer than two values); bytes beyond the last whole
// value follow the planes unchanged.
#include <cstddef>
#include <span>

namespace kry {

// `bytes` into planes in `planes` (of the same size).
void shuffle_bytes(std::span<const unsigned char> bytes, std::size_t value_bytes, std::span<unsigned char> planes);

// The inverse: `planes` back into the values in `bytes`.
void unshuffle_bytes(std::span<const unsigned char> planes, std::size_t value_bytes, std::span<unsigned char> bytes);

}  // namespace kry
