#pragma once
// NetCDF-4 storage of the output: the file format, the check that the
// library can write it, and the chunking, compression, bit rounding and
// chunk cache of the data variables. None of it changes what a reader
// sees: dimensions, variables, attributes and values stay those of the
// classic file (bit rounding aside, which the library records in an
// attribute of its own).
#include <cstddef>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "model/storage_options.hpp"
#include "ncout/bit_round.hpp"
#include "ncout/nc_file.hpp"
#include "plan/plan.hpp"

namespace kry {

// The format the storage options and "-lfs" (`large_files`) ask for.
// NetCDF-4 wins over "-lfs".
FileFormat output_format(const StorageOptions& storage, bool large_files);

// What the netCDF library in use can do, as it reports it when asked to
// define such a variable in a file kept in memory.
struct StorageSupport {
    bool netcdf4 = false;
    bool deflate = false;
    bool quantize = false;
    std::string problem;  // the library's words for what failed
};
StorageSupport probe_storage_support();

// Run once before the input is read. Says in one line that "-lfs" gives
// way to NetCDF-4. When the library cannot write what the options ask for,
// says so and ends the run with status 1, before anything is written. The
// two-argument form probes the library.
void require_storage_support(Out& out, const StorageOptions& storage, bool large_files,
                             const StorageSupport& support);
void require_storage_support(Out& out, const StorageOptions& storage, bool large_files);

// Chunk sizes of a variable whose dimensions have lengths `lens` (slowest
// first; an unlimited one given as the number of records expected). The
// dimensions marked in `whole` are those one record of the variable fills
// (latitude and longitude of a map, the latitudes and levels of a zonal
// cross-section, the axis of a time series): they are taken whole, every
// other dimension one index at a time. A chunk above `max_chunk_bytes` is
// cut along the first whole dimension (latitude, for a map), then the next.
// Empty when a fixed dimension has length 0: such a variable holds nothing
// and keeps the library's default storage.
inline constexpr std::size_t max_chunk_bytes = std::size_t{4} << 20;
std::vector<std::size_t> chunk_sizes(const std::vector<std::size_t>& lens, const std::vector<bool>& whole,
                                     std::size_t value_bytes);

// The chunk cache of a variable while it is written: the bytes that hold
// the chunks of one time step (all of them, for a variable without time),
// at most `max_cache_bytes`, and one hash slot for each of those chunks.
// Only chunks written in several calls need the cache, and only such
// chunks are small: a record of a map fills whole chunks, so the cap never
// makes the library read a chunk back. The chunks of one step have
// consecutive indices, so that many slots hold them without collisions;
// each slot costs 8 bytes for as long as the file is open, so the
// library's default of 4133 slots would cost 33 KB for every variable
// (165 MB for 5,000 variables).
inline constexpr std::size_t max_cache_bytes = std::size_t{16} << 20;
struct StepCache {
    std::size_t bytes = 0;
    std::size_t slots = 1;
};
StepCache step_cache(const std::vector<std::size_t>& lens, const std::vector<std::size_t>& chunks, bool time_first,
                     std::size_t value_bytes);

// Defines chunking, shuffle and deflate, bit rounding and the chunk cache of
// the variable `varid` as the plan's variable `var` says, while the file is
// in define mode; `name` names it in a failure report. The values of a
// deflated variable go to the program's deflate engine.
void define_storage(NcFile& nc, int varid, const PlanVar& var, std::string_view name);

// Once a variable is written: writes out and frees its chunk cache, so that
// the caches of written variables do not add up, and gives its chunks not
// yet full to the deflate engine. A variable named like a dimension keeps
// its cache: the library reopens a variable under its name to resize the
// cache, and under that name it would find the dimension's own dataset
// instead (netCDF 4.9).
void release_chunk_cache(NcFile& nc, int varid, std::string_view name);

// The rounding the library applies to the values of `varid` (its fill
// value left alone) with `keepbits` mantissa bits, or nothing for 0 and 23
// bits, which keep every float as it is.
std::optional<BitRound> stored_rounding(NcFile& nc, int varid, int keepbits);

}  // namespace kry
