#pragma once
// The values of a NetCDF-4 file's compressed variables, deflated by this
// program's deflate engine and written chunk by chunk, instead of going
// through the netCDF library to HDF5's own filters.
//
// HDF5 keeps its deflate filter to itself (H5Zregister refuses the ids it
// defines), so the engine cannot take that filter's place. It does the
// filter pipeline's work instead: each chunk's values, rounded as the
// library's BitRound quantisation rounds them and filled where nothing was
// written as HDF5 fills a new chunk, shuffled and deflated as the dataset's
// filters say (deflate/deflate_ahead.hpp), and stored with HDF5's direct
// chunk write. The file keeps its filters: every reader decodes the chunks
// with its own zlib, and they hold exactly what HDF5 would have deflated.
//
// A chunk that one write fills whole goes to the engine at once; the
// others are filled here over several writes (the levels of a zonal
// cross-section come one by one) and go when full, when their variable is
// finished, or, the oldest first, when those being filled would hold more
// than max_filling_bytes; one written again later is read back first.
// The dataset's length along the unlimited dimension grows with the
// writes, as the library grows it.
#include <netcdf.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deflate/deflate_ahead.hpp"
#include "ncout/chunk_grid.hpp"
#include "ncout/hdf5_chunks.hpp"

namespace kry {

// Memory that the chunks being filled may hold, as much as HDF5's chunk
// cache of one variable would (ncout/nc4_storage.hpp); the chunks waiting
// for the engine hold at most default_max_waiting_bytes more.
inline constexpr std::size_t max_filling_bytes = std::size_t{16} << 20;

class CompressedChunks {
public:
    // For the NetCDF-4 file `ncid`, created at `path`.
    // `workers`: the deflate engine's threads; the chunks waiting for them
    // may hold `max_waiting` bytes for each.
    CompressedChunks(int ncid, std::string path, std::size_t max_waiting = default_max_waiting_bytes,
                     std::size_t max_filling = max_filling_bytes, int workers = 1);
    ~CompressedChunks();
    CompressedChunks(const CompressedChunks&) = delete;
    CompressedChunks& operator=(const CompressedChunks&) = delete;

    // While the file is defined: the values of `varid`, a chunked variable
    // with deflate, are to be written here.
    void add(int varid);
    bool has(int varid) const { return vars_.contains(varid); }

    // Once the definitions are in the file (after nc_enddef): opens the
    // HDF5 file again and checks each variable's dataset against its
    // definition (chunks, 32- or 64-bit floats, shuffle and deflate and
    // nothing else, a rounding this program does). This is where a run
    // learns that its compressed values can be written here: a failure
    // throws std::runtime_error, naming the variable, before any value is
    // written.
    void attach();

    // Writes the block of values at start/count of `varid`, of the
    // variable's own type. Returns NC_NOERR, NC_EINVALCOORDS or NC_EEDGE for
    // a block outside the fixed dimensions, or NC_EHDFERR when HDF5 failed
    // (errno still set by the system's failure, if there was one). The
    // chunks of a write go to the file later, maybe during another
    // variable's write: a chunk that cannot be written is reported with
    // the `label` of its own variable's last write (failure_label()).
    int write(int varid, const std::size_t* start, const std::size_t* count, const float* values,
              std::string_view label);
    int write(int varid, const std::size_t* start, const std::size_t* count, const double* values,
              std::string_view label);
    // The label of the write whose chunk HDF5 failed to take, after NC_EHDFERR.
    const std::string& failure_label() const { return failure_label_; }

    // The variable's values are all written: its chunks still being filled
    // go to the engine as they are (`label` for the failures of a variable
    // never written).
    int finish(int varid, std::string_view label);
    // Writes every chunk still waiting, checks that each dataset holds the
    // chunks written here and no other (a chunk deflated by HDF5 itself
    // would show a write that went past this writer: std::runtime_error),
    // and closes the HDF5 identifiers. Before the library closes the file.
    int finish_all(std::string_view label);
    // Drops what is not written and closes the HDF5 identifiers.
    void abandon() noexcept;

    DeflateCounts counts() const { return ahead_.counts(); }

private:
    struct Variable;
    struct Filling;
    struct Destination {
        Variable* var;
        std::vector<hsize_t> origin;
    };

    void attach(Variable& v, const std::vector<int>& unlimited);
    ChunkStorage dataset_storage(Variable& v, const std::vector<std::size_t>& chunk);
    int write_bytes(int varid, const std::size_t* start, const std::size_t* count, const void* values,
                    std::size_t value_bytes, std::string_view label);
    int failed(const Variable& v);
    Variable& variable(int varid, std::size_t value_bytes);
    int open(Variable& v);
    int grow(Variable& v, std::span<const std::size_t> start, std::span<const std::size_t> count);
    int start_filling(Variable& v, std::uint64_t number, const std::vector<std::size_t>& origin);
    int give(Variable& v, std::uint64_t number, const std::vector<std::size_t>& origin,
             std::vector<unsigned char> values);
    int give_filling(std::map<std::pair<int, std::uint64_t>, Filling>::iterator it);
    int write_oldest();
    int write_all();
    std::vector<unsigned char> filled_chunk(const Variable& v);

    const int ncid_;
    const std::string path_;
    const std::size_t max_filling_;
    std::string failure_label_;
    Hdf5Id file_;
    std::map<int, std::unique_ptr<Variable>> vars_;
    // Chunks being filled, by variable and chunk number.
    std::map<std::pair<int, std::uint64_t>, Filling> filling_;
    std::size_t filling_bytes_ = 0;
    std::uint64_t fillings_begun_ = 0;
    // Where each chunk given to the engine goes, oldest first, as the
    // engine hands the streams back.
    std::deque<Destination> destinations_;
    ChunkDeflater inflater_;  // for chunks read back
    DeflateAhead ahead_;      // last: its worker stops first
};

}  // namespace kry
