#pragma once
// Deflate for NetCDF-4 output, done by libdeflate instead of zlib. At
// deflate level 1 zlib spends most of a "-zip" run's time; libdeflate does
// the same work several times faster and writes standard zlib streams, so
// the files stay what they were: every reader decodes them with its own
// zlib, and their storage attributes (_DeflateLevel) read as before.
//
// HDF5 keeps its deflate filter to itself (H5Zregister refuses the ids it
// defines), and that filter compresses each chunk with one call of zlib's
// compress2(). This program defines compress2() itself, which the dynamic
// linker binds HDF5 to in place of zlib's: until use_fast_deflate() is
// called it passes every call on to zlib's own compress2(), after it it
// compresses with libdeflate, or takes a stream deflated ahead on another
// thread (ncout/deflate_ahead.hpp). Decompression stays zlib's.
#include <cstddef>

namespace kry {

// From now on, in this process, compress2() compresses with libdeflate.
void use_fast_deflate();
bool fast_deflate_in_use();

// One zlib stream of `src` at deflate `level` (0 to 9, -1 for zlib's
// default, 6) made by libdeflate into `dest` of `*dest_len` bytes, as
// compress2() does; a chunk of large enough planes is deflated plane by
// plane (ncout/zlib_streams.hpp). Returns Z_OK and sets `*dest_len` to the stream's
// length, Z_BUF_ERROR when it does not fit, Z_STREAM_ERROR for a bad level
// and Z_MEM_ERROR when memory runs out.
int fast_compress2(unsigned char* dest, unsigned long* dest_len, const unsigned char* src, unsigned long src_len,
                   int level);

}  // namespace kry
