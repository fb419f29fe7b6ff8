/*
 * Opens a file and its datasets through HDF5 directly, describes how a dataset is stored, and
 * moves whole chunks in and out as already filtered bytes. Identifiers are held by an owner that
 * closes them, so early returns leak nothing. The description gives the chunk sizes, filters and
 * fill bytes a caller needs to build or decode a stream itself. HDF5 failures come back as an
 * empty id, nullopt or false, not as exceptions.
 */
#include "ncout/hdf5_chunks.hpp"

#include <array>
#include <cstdint>

namespace kry {

// The id held so far is closed first, and the source is left at -1 so that only one owner closes
// the id. Without the self-check, a self-move would close the id and lose it.
Hdf5Id& Hdf5Id::operator=(Hdf5Id&& o) noexcept {
    if (this != &o) {
        reset();
        id_ = o.id_;
        close_ = o.close_;
        o.id_ = -1;
    }
    return *this;
}

void Hdf5Id::reset() noexcept {
    if (id_ >= 0 && close_) close_(id_);
    id_ = -1;
}

Hdf5Id open_file_again(const std::string& path) {
    // A count below 2, or a negative one on error, means no other identifier shares this open
    // file; the result is then empty.
    Hdf5Id f(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose);
    // Shared with the library's identifier: two open.
    if (f && H5Fget_obj_count(f.get(), H5F_OBJ_FILE) < 2) f.reset();
    return f;
}

Hdf5Id open_dataset(hid_t file, const std::string& name) { return {H5Dopen2(file, name.c_str(), H5P_DEFAULT), H5Dclose}; }

namespace {

// The bytes of one value of the native float type equal to `type`; 0 when
// it is none of them.
std::size_t native_float_bytes(hid_t type) {
    // H5Tequal returns a negative value on error, so only a positive one counts as a match.
    if (H5Tequal(type, H5T_NATIVE_FLOAT) > 0) return sizeof(float);
    if (H5Tequal(type, H5T_NATIVE_DOUBLE) > 0) return sizeof(double);
    return 0;
}

// Reads the filters: shuffle (optional), then deflate, nothing else.
void read_filters(hid_t dcpl, ChunkStorage& s) {
    const int n = H5Pget_nfilters(dcpl);
    int i = 0;
    auto filter = [&](std::array<unsigned, 4>& values, std::size_t& nvalues) {
        unsigned flags = 0, config = 0;
        // On entry the room in `values`, on return the number of values the filter has.
        nvalues = values.size();
        return H5Pget_filter2(dcpl, static_cast<unsigned>(i++), &flags, &nvalues, values.data(), 0, nullptr, &config);
    };
    std::array<unsigned, 4> values{};
    std::size_t nvalues = 0;
    H5Z_filter_t id = i < n ? filter(values, nvalues) : H5Z_FILTER_NONE;
    if (id == H5Z_FILTER_SHUFFLE) {
        s.shuffle = true;
        id = i < n ? filter(values, nvalues) : H5Z_FILTER_NONE;
    }
    // Deflate must come last: shuffle and deflate give n = 2 and i = 2, so the level is set; a
    // third filter gives n = 3 and leaves it untouched.
    if (id == H5Z_FILTER_DEFLATE && nvalues >= 1 && i == n) s.deflate_level = static_cast<int>(values[0]);
}

}  // namespace

std::optional<ChunkStorage> chunk_storage(hid_t dataset) {
    ChunkStorage s;
    const Hdf5Id space(H5Dget_space(dataset), H5Sclose), type(H5Dget_type(dataset), H5Tclose),
        dcpl(H5Dget_create_plist(dataset), H5Pclose);
    if (!space || !type || !dcpl) return std::nullopt;
    const int ndims = H5Sget_simple_extent_ndims(space.get());
    if (ndims < 0) return std::nullopt;
    s.extent.resize(static_cast<std::size_t>(ndims));
    if (H5Sget_simple_extent_dims(space.get(), s.extent.data(), nullptr) < 0) return std::nullopt;
    s.value_bytes = native_float_bytes(type.get());
    if (H5Pget_layout(dcpl.get()) == H5D_CHUNKED) {
        std::vector<hsize_t> c(static_cast<std::size_t>(ndims));
        if (H5Pget_chunk(dcpl.get(), ndims, c.data()) != ndims) return std::nullopt;
        s.chunk.assign(c.begin(), c.end());
    }
    read_filters(dcpl.get(), s);
    // As HDF5 fills a chunk it makes: with the fill value, when one is to
    // be written (the library's default one is zeros), else zeros.
    H5D_fill_time_t when = H5D_FILL_TIME_IFSET;
    H5D_fill_value_t defined = H5D_FILL_VALUE_UNDEFINED;
    if (H5Pget_fill_time(dcpl.get(), &when) < 0 || H5Pfill_value_defined(dcpl.get(), &defined) < 0) return std::nullopt;
    // One value's worth of zero bytes, replaced below only by a user-defined fill value; empty for
    // other types.
    s.fill_value.assign(s.value_bytes, 0);
    const bool filled = when == H5D_FILL_TIME_ALLOC ||
                        (when == H5D_FILL_TIME_IFSET &&
                         (defined == H5D_FILL_VALUE_USER_DEFINED || defined == H5D_FILL_VALUE_DEFAULT));
    if (filled && defined == H5D_FILL_VALUE_USER_DEFINED && s.value_bytes > 0 &&
        H5Pget_fill_value(dcpl.get(), s.value_bytes == sizeof(float) ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE,
                          s.fill_value.data()) < 0)
        return std::nullopt;
    return s;
}

bool set_extent(hid_t dataset, const std::vector<hsize_t>& extent) { return H5Dset_extent(dataset, extent.data()) >= 0; }

bool write_chunk(hid_t dataset, const std::vector<hsize_t>& origin, const std::vector<unsigned char>& stream) {
    // Filter mask 0 declares every filter applied, so `stream` must already be shuffled and
    // deflated as the dataset's filters say.
    return H5Dwrite_chunk(dataset, H5P_DEFAULT, 0, origin.data(), stream.size(), stream.data()) >= 0;
}

bool read_chunk(hid_t dataset, const std::vector<hsize_t>& origin, std::vector<unsigned char>& stream) {
    hsize_t size = 0;
    // Size 0 means the chunk was never stored.
    if (H5Dget_chunk_storage_size(dataset, origin.data(), &size) < 0 || size == 0) return false;
    stream.resize(size);
    std::uint32_t skipped = 0;  // filters not applied to this chunk
    return H5Dread_chunk(dataset, H5P_DEFAULT, origin.data(), &skipped, stream.data()) >= 0 && skipped == 0;
}

std::optional<std::size_t> stored_chunks(hid_t dataset) {
    // HDF5 1.10 takes the dataset's own space here, not H5S_ALL.
    const Hdf5Id space(H5Dget_space(dataset), H5Sclose);
    hsize_t n = 0;
    if (!space || H5Dget_num_chunks(dataset, space.get(), &n) < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

}  // namespace kry
