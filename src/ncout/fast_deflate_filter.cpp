#include "ncout/fast_deflate_filter.hpp"

#include <dlfcn.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "ncout/deflate_ahead.hpp"
#include "ncout/incompressible_prefix.hpp"

namespace kry {

namespace {

std::atomic<bool> fast_deflate_on{false};

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// A compressor holds its tables (several hundred kB at the higher levels):
// one per level and thread, made on first use and kept.
libdeflate_compressor* compressor(int level) {
    thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorFree>, 10> by_level;
    auto& c = by_level[static_cast<std::size_t>(level)];
    if (!c) c.reset(libdeflate_alloc_compressor(level));
    return c.get();
}

using Compress2 = int (*)(Bytef*, uLongf*, const Bytef*, uLong, int);

// zlib's own compress2(), the next definition after this program's.
Compress2 zlib_compress2() {
    static const auto f = reinterpret_cast<Compress2>(dlsym(RTLD_NEXT, "compress2"));
    return f;
}

// A zlib stream of `src` whose first `stored` bytes go into stored blocks
// and whose rest is deflated by `c`: stored blocks end on a byte boundary,
// where a raw deflate stream may begin. Returns the stream's length, 0 when
// it does not fit into `room`.
std::size_t stored_then_deflated(libdeflate_compressor* c, int level, const unsigned char* src, std::size_t len,
                                 std::size_t stored, unsigned char* dest, std::size_t room) {
    constexpr std::size_t max_stored_block = 65535;
    const std::size_t blocks = (stored + max_stored_block - 1) / max_stored_block;
    const std::size_t head = 2 + 5 * blocks + stored;
    if (room < head + 4) return 0;
    unsigned char* out = dest;
    // The header libdeflate writes for this level (the level field only informs).
    static constexpr std::array<unsigned char, 10> flags = {0x01, 0x01, 0x5E, 0x5E, 0x5E, 0x5E, 0x9C, 0xDA, 0xDA, 0xDA};
    *out++ = 0x78;
    *out++ = flags[static_cast<std::size_t>(level)];
    for (std::size_t done = 0; done < stored;) {
        const std::size_t n = std::min(max_stored_block, stored - done);
        const bool last = done + n == len;
        *out++ = last ? 1 : 0;  // BFINAL, BTYPE 00 (stored), padded to the byte
        *out++ = static_cast<unsigned char>(n);
        *out++ = static_cast<unsigned char>(n >> 8);
        *out++ = static_cast<unsigned char>(~n);
        *out++ = static_cast<unsigned char>(~n >> 8);
        std::memcpy(out, src + done, n);
        out += n;
        done += n;
    }
    if (stored < len) {
        const std::size_t n = libdeflate_deflate_compress(c, src + stored, len - stored, out, room - head - 4);
        if (n == 0) return 0;
        out += n;
    }
    const std::uint32_t adler = libdeflate_adler32(1, src, len);
    for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<unsigned char>(adler >> shift);
    return static_cast<std::size_t>(out - dest);
}

}  // namespace

void use_fast_deflate() { fast_deflate_on.store(true); }

bool fast_deflate_in_use() { return fast_deflate_on.load(std::memory_order_relaxed); }

int fast_compress2(unsigned char* dest, unsigned long* dest_len, const unsigned char* src, unsigned long src_len,
                   int level) {
    if (level == Z_DEFAULT_COMPRESSION) level = 6;
    if (level < 0 || level > 9) return Z_STREAM_ERROR;
    libdeflate_compressor* c = compressor(level);
    if (!c) return Z_MEM_ERROR;
    const std::size_t stored = level > 0 ? incompressible_prefix(std::span(src, src_len)) : 0;
    std::size_t n = stored > 0 ? stored_then_deflated(c, level, src, src_len, stored, dest, *dest_len)
                               : libdeflate_zlib_compress(c, src, src_len, dest, *dest_len);
    // For incompressible input libdeflate wants a few bytes more room than
    // zlib's compressBound(), which HDF5 gives; zlib then stores the input,
    // and so does this rather than fail.
    if (n == 0 && src_len > 0) n = stored_then_deflated(c, level, src, src_len, src_len, dest, *dest_len);
    if (n == 0) return Z_BUF_ERROR;
    *dest_len = n;
    return Z_OK;
}

}  // namespace kry

// Takes the place of zlib's compress2() for the whole program, HDF5's
// deflate filter included.
extern "C" int compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int level) {
    if (kry::fast_deflate_in_use()) {
        if (kry::take_deflated_ahead(source, sourceLen, level, dest, destLen)) return Z_OK;
        return kry::fast_compress2(dest, destLen, source, sourceLen, level);
    }
    const kry::Compress2 zlib = kry::zlib_compress2();
    return zlib ? zlib(dest, destLen, source, sourceLen, level) : Z_STREAM_ERROR;
}
