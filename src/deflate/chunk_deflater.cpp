/*
 * Turns a chunk into a zlib stream by trying up to three encoders in turn, and decodes such
 * streams. A result of 0 from one encoder hands the chunk to the next, which writes over dest from
 * its start. Compressors and the decompressor are made on first use and kept.
 */
#include "deflate/chunk_deflater.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <new>
#include <stdexcept>

#include "deflate/plane_streams.hpp"

namespace kry {

void ChunkDeflater::Free::operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
void ChunkDeflater::Free::operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }

ChunkDeflater::ChunkDeflater() = default;
ChunkDeflater::~ChunkDeflater() = default;

std::size_t ChunkDeflater::room(std::size_t n) { return compressBound(static_cast<uLong>(n)); }

std::size_t ChunkDeflater::deflate(int level, std::span<const unsigned char> chunk, std::span<unsigned char> dest) {
    if (level < 0 || level > 9) throw std::invalid_argument("deflate level out of range");
    auto& c = by_level_[static_cast<std::size_t>(level)];
    if (!c) c.reset(libdeflate_alloc_compressor(level));
    if (!c) throw std::bad_alloc();
    // The plane-by-plane attempt also gives 0 when a quarter of the chunk is under 4096 bytes, so
    // chunks below 16384 bytes are compressed whole.
    std::size_t n = level > 0 ? planewise_zlib_stream(c.get(), level, chunk, dest) : 0;
    if (n == 0) n = libdeflate_zlib_compress(c.get(), chunk.data(), chunk.size(), dest.data(), dest.size());
    // For incompressible input libdeflate wants a few bytes more room than
    // zlib's compressBound(); zlib then stores the input, and so does this
    // rather than fail.
    if (n == 0 && !chunk.empty()) n = stored_zlib_stream(chunk, dest);
    return n;
}

bool ChunkDeflater::inflate(std::span<const unsigned char> stream, std::span<unsigned char> dest) {
    if (!decompressor_) decompressor_.reset(libdeflate_alloc_decompressor());
    if (!decompressor_) throw std::bad_alloc();
    // With a null pointer for the output length, libdeflate reports failure unless the stream
    // fills dest exactly.
    return libdeflate_zlib_decompress(decompressor_.get(), stream.data(), stream.size(), dest.data(), dest.size(),
                                      nullptr) == LIBDEFLATE_SUCCESS;
}

}  // namespace kry
