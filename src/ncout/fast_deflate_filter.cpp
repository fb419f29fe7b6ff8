#include "ncout/fast_deflate_filter.hpp"

#include <dlfcn.h>
#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <memory>
#include <span>

#include "ncout/deflate_ahead.hpp"
#include "ncout/zlib_streams.hpp"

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

}  // namespace

void use_fast_deflate() { fast_deflate_on.store(true); }

bool fast_deflate_in_use() { return fast_deflate_on.load(std::memory_order_relaxed); }

int fast_compress2(unsigned char* dest, unsigned long* dest_len, const unsigned char* src, unsigned long src_len,
                   int level) {
    if (level == Z_DEFAULT_COMPRESSION) level = 6;
    if (level < 0 || level > 9) return Z_STREAM_ERROR;
    libdeflate_compressor* c = compressor(level);
    if (!c) return Z_MEM_ERROR;
    const std::span<unsigned char> dest_room(dest, *dest_len);
    const std::span<const unsigned char> source(src, src_len);
    std::size_t n = level > 0 ? planewise_zlib_stream(c, level, source, dest_room) : 0;
    if (n == 0) n = libdeflate_zlib_compress(c, src, src_len, dest, *dest_len);
    // For incompressible input libdeflate wants a few bytes more room than
    // zlib's compressBound(), which HDF5 gives; zlib then stores the input,
    // and so does this rather than fail.
    if (n == 0 && src_len > 0) n = stored_zlib_stream(source, dest_room);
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
