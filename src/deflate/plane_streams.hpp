#pragma once
// zlib streams of shuffled chunks built from parts, for the chunk
// deflater (deflate/chunk_deflater.hpp).
//
// HDF5's shuffle filter turns a chunk of 4-byte values into four byte
// planes (deflate/byte_planes.hpp). Deflated as one piece, the planes share
// Huffman tables and the blocks of the encoder cut across them; each plane
// deflated alone compresses 2-8 % better (the low planes of rounded values
// most), and a plane of noise is stored instead of searched
// (deflate/noise_planes.hpp). The parts are joined into one standard
// stream: every part but the last ends with a non-final block followed by
// an empty stored block (deflate/deflate_block_end.hpp), so that the next
// starts on a byte.
#include <cstddef>
#include <span>

struct libdeflate_compressor;

namespace kry {

// A zlib stream of `chunk` at deflate `level` (1 to 9) in `dest`, one part
// per quarter of the chunk; returns its length. Returns 0, and the caller
// deflates the chunk whole, when the quarters are shorter than
// min_noise_part or the stream does not fit into `dest`.
std::size_t planewise_zlib_stream(libdeflate_compressor* c, int level, std::span<const unsigned char> chunk,
                                  std::span<unsigned char> dest);

// A zlib stream of `src` in stored blocks only; 0 when it does not fit.
std::size_t stored_zlib_stream(std::span<const unsigned char> src, std::span<unsigned char> dest);

}  // namespace kry
