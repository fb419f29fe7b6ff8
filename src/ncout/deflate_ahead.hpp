#pragma once
// Chunks of NetCDF-4 variables deflated ahead on a second thread.
//
// The netCDF library and HDF5 must stay on one thread, and HDF5 deflates a
// chunk on that thread when the chunk leaves its cache: for the maps this
// writer stores, when the next time step of the variable comes in. The
// writer knows each chunk's values before that: just before it hands them
// to the library, it gives a copy to a worker thread, which rounds them as
// the library will (BitRound), shuffles their bytes as HDF5's shuffle filter
// will, and deflates them as the program's compress2() would. When HDF5
// then calls compress2() on a chunk, the finished stream of identical input
// bytes is copied instead of deflating again. The input bytes are compared
// whole, so a guess that misses costs time, never a wrong chunk: the chunk
// is then deflated on the spot, as without this.
#include <cstddef>
#include <optional>
#include <vector>

#include "ncout/bit_round.hpp"

namespace kry {

// What is needed of one variable's storage to give its chunks ahead: found
// in the library's definition of the variable (chunk sizes, shuffle and
// deflate level, BitRound quantisation and fill value).
struct AheadPlan {
    bool active = false;               // a chunked float variable with shuffle and deflate
    std::vector<std::size_t> chunks;   // chunk sizes, slowest dimension first
    int level = 0;
    std::optional<BitRound> round;
};
AheadPlan ahead_plan(int ncid, int varid);

// Memory that chunks given ahead and not yet taken may hold: the maps of
// one time step of one variable wait about one step, and this bounds the
// copies when the maps are very large. A chunk of `len` bytes counts its
// values (later its shuffled bytes) and its stream, as two chunk lengths.
inline constexpr std::size_t max_waiting_bytes = std::size_t{8} << 20;
inline constexpr std::size_t waiting_bytes(std::size_t len) { return 2 * len; }

// Gives the worker every chunk that the values of start/count (a block in
// row-major order) fill whole, before they go to the library. Does nothing
// unless the program deflates with libdeflate (use_fast_deflate()); gives
// none beyond max_waiting_bytes (they are deflated on the spot later).
void deflate_ahead(const AheadPlan& plan, const std::size_t* start, const std::size_t* count,
                   const float* values);

// For compress2(): when a chunk of identical input bytes and level was
// deflated ahead, copies its stream into `dest` (room `*dest_len`), sets
// `*dest_len` and returns true. Waits for the worker when such a chunk is
// being deflated; deflates a queued one itself.
bool take_deflated_ahead(const unsigned char* src, std::size_t len, int level, unsigned char* dest,
                         unsigned long* dest_len);

// Drops every chunk not taken (once a file is closed).
void drop_deflated_ahead();

}  // namespace kry
