#pragma once
// One chunk of a compressed variable deflated into a zlib stream by
// libdeflate: the work HDF5's deflate filter does with zlib, several times
// faster at the same level. The result is an ordinary zlib stream, which
// every reader decodes with its own zlib; a chunk of large enough byte
// planes is deflated plane by plane (deflate/plane_streams.hpp).
//
// A deflater keeps a compressor for each level it was asked for (their
// tables take several hundred kB at the higher levels) and a decompressor:
// one deflater per thread.
#include <array>
#include <cstddef>
#include <memory>
#include <span>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace kry {

class ChunkDeflater {
public:
    ChunkDeflater();
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    // The room a stream of `n` bytes is given: zlib's compressBound(), as
    // HDF5's deflate filter gives it. deflate() always fits in it.
    static std::size_t room(std::size_t n);

    // One zlib stream of `chunk` at deflate `level` (0 to 9; anything else
    // throws std::invalid_argument) into `dest`; returns its length, 0 when
    // it does not fit. Incompressible input is stored, as zlib stores it.
    std::size_t deflate(int level, std::span<const unsigned char> chunk, std::span<unsigned char> dest);

    // Decodes the zlib stream `stream` into `dest`, which it must fill
    // exactly; false when it is not such a stream.
    bool inflate(std::span<const unsigned char> stream, std::span<unsigned char> dest);

private:
    struct Free {
        void operator()(libdeflate_compressor* c) const;
        void operator()(libdeflate_decompressor* d) const;
    };
    std::array<std::unique_ptr<libdeflate_compressor, Free>, 10> by_level_;
    std::unique_ptr<libdeflate_decompressor, Free> decompressor_;
};

}  // namespace kry
