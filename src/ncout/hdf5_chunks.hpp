#pragma once
// The HDF5 file under a NetCDF-4 file that the netCDF library has open,
// opened once more by its path, and its datasets' chunks written and read
// as they are stored (filtered), through HDF5's direct chunk access
// (H5Dwrite_chunk, H5Dread_chunk). HDF5 lets a process open a file it has
// open already: both identifiers then share the one open file, its caches
// and its datasets, so what is written here is what the library sees.
#include <hdf5.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kry {

// An HDF5 identifier, closed with it.
class Hdf5Id {
public:
    using Close = herr_t (*)(hid_t);
    Hdf5Id() = default;
    Hdf5Id(hid_t id, Close close) : id_(id), close_(close) {}
    ~Hdf5Id() { reset(); }
    Hdf5Id(Hdf5Id&& o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = -1; }
    Hdf5Id& operator=(Hdf5Id&& o) noexcept;
    Hdf5Id(const Hdf5Id&) = delete;
    Hdf5Id& operator=(const Hdf5Id&) = delete;

    hid_t get() const { return id_; }
    explicit operator bool() const { return id_ >= 0; }
    void reset() noexcept;

private:
    hid_t id_ = -1;
    Close close_ = nullptr;
};

// The file at `path` that this process has open in HDF5 already (through
// the netCDF library), opened for writing once more. Empty when it cannot
// be opened, or when HDF5 opened it as a file of its own, not the one
// open already (a second writer of the same file would corrupt it).
Hdf5Id open_file_again(const std::string& path);

Hdf5Id open_dataset(hid_t file, const std::string& name);

// A dataset's storage, as its creation properties give it.
struct ChunkStorage {
    std::vector<std::size_t> chunk;         // chunk sizes; empty when not chunked
    std::vector<hsize_t> extent;            // current lengths
    std::size_t value_bytes = 0;            // of a float of the machine's own format; 0 for any other type
    bool shuffle = false;                   // the shuffle filter first
    int deflate_level = -1;                 // then the deflate filter at this level; -1: not so
    std::vector<unsigned char> fill_value;  // the bytes of one value that HDF5 fills new chunks with
};
// Empty when HDF5 cannot tell.
std::optional<ChunkStorage> chunk_storage(hid_t dataset);

// Each returns false when HDF5 fails (errno then says why, when the
// system did).
bool set_extent(hid_t dataset, const std::vector<hsize_t>& extent);
bool write_chunk(hid_t dataset, const std::vector<hsize_t>& origin, const std::vector<unsigned char>& stream);
// The chunk at `origin` as stored, with every filter applied; false also
// when there is none.
bool read_chunk(hid_t dataset, const std::vector<hsize_t>& origin, std::vector<unsigned char>& stream);
// How many chunks the dataset holds in the file (or HDF5's cache).
std::optional<std::size_t> stored_chunks(hid_t dataset);

}  // namespace kry
