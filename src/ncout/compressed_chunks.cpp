/*
 * Gathers blocks of floating-point values into whole chunks, has them deflated and stores the
 * streams in the file's HDF5 datasets. The calls go add, attach, write, finish, finish_all.
 * write_bytes either completes a chunk at once or keeps it in filling_; give then hands it to
 * ahead_ and notes its place in destinations_, and write_oldest takes one entry from each. Those
 * two queues must stay in step, or a stream would land in another chunk's place. HDF5 failures
 * while writing come back as status codes, while unsuitable definitions and misuse throw.
 */
#include "ncout/compressed_chunks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "deflate/byte_planes.hpp"
#include "ncout/bit_round.hpp"

namespace kry {

// What is known of one variable. add sets only varid and attach fills in the description, so an
// empty grid marks a variable not yet attached. Destinations point to these objects, which stay
// put because the map holds them by unique_ptr.
struct CompressedChunks::Variable {
    int varid = -1;
    std::string name;          // the netCDF name, for messages
    std::string dataset_name;  // the HDF5 one
    std::string label;         // of the last write, which reports its chunks' failures
    std::optional<ChunkGrid> grid;
    std::vector<bool> unlimited;
    std::vector<std::size_t> lens;  // of the fixed dimensions
    std::vector<hsize_t> extent;    // the dataset's current lengths
    std::vector<unsigned char> fill_value;
    std::shared_ptr<const ChunkFilters> filters;
    // Opened by a write when not open, and closed once the variable is finished and nothing of it
    // is pending.
    Hdf5Id dataset;  // open while its chunks are being written
    // Grown on demand in give, so a number past its end means a chunk not given yet.
    std::vector<bool> given;        // chunks given to the engine, by number
    std::size_t chunks_given = 0;   // how many different ones
    std::size_t pending = 0;        // given and not yet written
    // Set by finish and cleared by the next write, which may follow.
    bool finished = false;
};

struct CompressedChunks::Filling {
    std::vector<std::size_t> origin;
    std::vector<unsigned char> values;
    // Counts values copied, not distinct places: writing the same values twice counts them twice.
    std::size_t filled = 0;   // values written into it
    // Lets write_bytes pick the oldest filling when memory runs over the limit; the map's own
    // order is by variable and chunk number.
    std::uint64_t begun = 0;  // the order in which the fillings began
};

namespace {

[[noreturn]] void refuse(const std::string& name, std::string_view why) {
    throw std::runtime_error(
        fmt::format("the NetCDF-4 output's compressed variable {} cannot be written chunk by chunk: {}", name, why));
}

std::vector<hsize_t> to_hsize(const std::vector<std::size_t>& v) { return {v.begin(), v.end()}; }

// The library's BitRound of the floats of a chunk, in place.
std::function<void(std::span<unsigned char>)> rounding(const BitRound& round) {
    // The BitRound is captured by value because the function is kept with the variable's filters
    // and runs after this call has returned. The bytes go through memcpy as the buffer is one of
    // bytes, not of floats.
    return [round](std::span<unsigned char> bytes) {
        for (std::size_t i = 0; i + sizeof(float) <= bytes.size(); i += sizeof(float)) {
            float v = 0.0f;
            std::memcpy(&v, bytes.data() + i, sizeof v);
            v = round(v);
            std::memcpy(bytes.data() + i, &v, sizeof v);
        }
    };
}

// What the library does to a variable's values before HDF5 gets them: a
// BitRound of floats (its fill value left alone), or nothing.
std::function<void(std::span<unsigned char>)> library_rounding(int ncid, int varid, const std::string& name,
                                                               std::size_t value_bytes) {
#ifdef NC_QUANTIZE_BITROUND
    int mode = NC_NOQUANTIZE, nsd = 0;
    if (nc_inq_var_quantize(ncid, varid, &mode, &nsd) != NC_NOERR) refuse(name, "its quantisation is unknown");
    if (mode == NC_NOQUANTIZE) return {};
    if (mode != NC_QUANTIZE_BITROUND || value_bytes != sizeof(float))
        refuse(name, "a quantisation other than BitRound of 32-bit floats");
    // A 32-bit float stores 23 mantissa bits, so keeping 23 or more changes nothing.
    if (nsd >= 23) return {};  // keeps every float as it is
    int no_fill = 0;
    float fill = NC_FILL_FLOAT;
    if (nc_inq_var_fill(ncid, varid, &no_fill, &fill) != NC_NOERR) refuse(name, "its fill value is unknown");
    return rounding(BitRound(nsd, fill));
#else
    (void)ncid, (void)varid, (void)name, (void)value_bytes;
    // Without the quantisation macros in netcdf.h there is no setting to ask for, so no rounding
    // is applied.
    return {};
#endif
}

}  // namespace

// max_waiting is per worker: 3 workers at 10 MiB each let 30 MiB wait. A worker count below 1
// counts as 1 in this product. The file is not opened here but in attach.
CompressedChunks::CompressedChunks(int ncid, std::string path, std::size_t max_waiting, std::size_t max_filling,
                                   int workers)
    : ncid_(ncid), path_(std::move(path)), max_filling_(max_filling),
      ahead_(max_waiting * static_cast<std::size_t>(std::max(workers, 1)), workers) {}

// Drops whatever has not been written, so a run that wants its data must call finish_all first.
CompressedChunks::~CompressedChunks() { abandon(); }

// Only notes the id, since the definition may still change; adding an id twice keeps the first
// entry.
void CompressedChunks::add(int varid) {
    auto v = std::make_unique<Variable>();
    v->varid = varid;
    vars_.emplace(varid, std::move(v));
}

void CompressedChunks::attach() {
    // Without compressed variables the file is not opened a second time.
    if (vars_.empty()) return;
    file_ = open_file_again(path_);
    if (!file_)
        throw std::runtime_error("the NetCDF-4 output " + path_ +
                                 " cannot be opened in HDF5 a second time to write its compressed chunks");
    int nunlimited = 0;
    std::vector<int> unlimited(NC_MAX_DIMS);
    if (nc_inq_unlimdims(ncid_, &nunlimited, unlimited.data()) != NC_NOERR) nunlimited = 0;
    unlimited.resize(static_cast<std::size_t>(nunlimited));
    for (auto& [varid, v] : vars_) attach(*v, unlimited);
}

// The variable as the library defined it, then its dataset as HDF5 has it.
void CompressedChunks::attach(Variable& v, const std::vector<int>& unlimited) {
    char name[NC_MAX_NAME + 1] = {};
    nc_type type = NC_NAT;
    int ndims = 0;
    std::vector<int> dimids(NC_MAX_VAR_DIMS);
    if (nc_inq_var(ncid_, v.varid, name, &type, &ndims, dimids.data(), nullptr) != NC_NOERR)
        refuse(std::to_string(v.varid), "it is not defined");
    v.name = name;
    // Any other type gets size 0, which the next line refuses.
    const std::size_t value_bytes = type == NC_FLOAT ? sizeof(float) : type == NC_DOUBLE ? sizeof(double) : 0;
    if (value_bytes == 0) refuse(v.name, "it holds neither 32- nor 64-bit floats");
    const auto n = static_cast<std::size_t>(ndims);
    std::vector<std::size_t> chunk(n);
    int storage = 0, shuffle = 0, deflate = 0, level = 0;
    if (n == 0 || nc_inq_var_chunking(ncid_, v.varid, &storage, chunk.data()) != NC_NOERR || storage != NC_CHUNKED)
        refuse(v.name, "it is not chunked");
    if (nc_inq_var_deflate(ncid_, v.varid, &shuffle, &deflate, &level) != NC_NOERR || !deflate)
        refuse(v.name, "it is not deflated");
    // An unlimited dimension keeps length 0, which is how ChunkGrid recognises it.
    v.lens.assign(n, 0);
    v.unlimited.assign(n, false);
    for (std::size_t d = 0; d < n; ++d) {
        v.unlimited[d] = std::find(unlimited.begin(), unlimited.end(), dimids[d]) != unlimited.end();
        if (!v.unlimited[d] && nc_inq_dimlen(ncid_, dimids[d], &v.lens[d]) != NC_NOERR)
            refuse(v.name, "a dimension's length is unknown");
    }
    // An unlimited dimension in a later place has length 0 here, which the grid's constructor
    // rejects; its exception is replaced by one that names the variable.
    try {
        v.grid.emplace(chunk, v.lens, value_bytes);
    } catch (const std::invalid_argument&) {
        refuse(v.name, "an unlimited dimension after the first, or a chunk of no values");
    }
    const ChunkStorage s = dataset_storage(v, chunk);
    // From here the netCDF answers are held against the dataset's own. The streams are stored
    // ready-made, so a filter or value format that differed would make readers decode them
    // wrongly.
    if (s.value_bytes != value_bytes) refuse(v.name, "its values are not floats of this machine's own format");
    if (s.shuffle != (shuffle != 0) || s.deflate_level != level || s.extent.size() != n)
        refuse(v.name, "its filters are other than shuffle and deflate");
    v.extent = s.extent;
    v.fill_value = s.fill_value;
    // Shared because each chunk goes to the engine with these same filters. Without shuffle the
    // value size is 1, and shuffling single bytes leaves their order unchanged.
    v.filters = std::make_shared<const ChunkFilters>(
        ChunkFilters{level, shuffle ? value_bytes : 1, library_rounding(ncid_, v.varid, v.name, value_bytes)});
}

// The library names a variable's dataset after it, unless a dimension of
// that name is not the variable's own (its first one).
ChunkStorage CompressedChunks::dataset_storage(Variable& v, const std::vector<std::size_t>& chunk) {
    // The plain name may belong to a dimension's dataset instead, so a candidate counts only if
    // its chunk lengths match the definition.
    for (const std::string& candidate : {v.name, "_nc4_non_coord_" + v.name}) {
        const Hdf5Id d = open_dataset(file_.get(), candidate);
        std::optional<ChunkStorage> s = d ? chunk_storage(d.get()) : std::nullopt;
        if (!s || s->chunk != chunk) continue;
        v.dataset_name = candidate;
        return *s;
    }
    refuse(v.name, "its HDF5 dataset is not found");
}

// Both overloads pass on only the size of a value. variable() compares it with the attached type,
// so floats given for a double variable throw instead of being read as doubles.
int CompressedChunks::write(int varid, const std::size_t* start, const std::size_t* count, const float* values,
                            std::string_view label) {
    return write_bytes(varid, start, count, values, sizeof(float), label);
}

int CompressedChunks::write(int varid, const std::size_t* start, const std::size_t* count, const double* values,
                            std::string_view label) {
    return write_bytes(varid, start, count, values, sizeof(double), label);
}

int CompressedChunks::failed(const Variable& v) {
    // Copying the label may allocate and change errno, so the system's error is kept across it for
    // the caller.
    const int error = errno;
    failure_label_ = v.label;
    errno = error;
    return NC_EHDFERR;
}

CompressedChunks::Variable& CompressedChunks::variable(int varid, std::size_t value_bytes) {
    auto it = vars_.find(varid);
    if (it == vars_.end() || !it->second->grid) throw std::logic_error("compressed chunks: variable not attached");
    Variable& v = *it->second;
    if (v.grid->value_bytes() != value_bytes)
        throw std::logic_error("compressed chunks: values of another type than " + v.name + "'s");
    return v;
}

int CompressedChunks::write_bytes(int varid, const std::size_t* start, const std::size_t* count,
                                  const void* block, std::size_t value_bytes, std::string_view label) {
    Variable& v = variable(varid, value_bytes);
    // Kept with the variable because its chunks may be written during another variable's call,
    // whose label would mislead.
    v.label = label;
    const ChunkGrid& grid = *v.grid;
    const std::span<const std::size_t> st(start, grid.ndims()), ct(count, grid.ndims());
    // Starts from the value size so that the product is in bytes: 2 by 3 floats give 24.
    std::size_t n = value_bytes;
    for (std::size_t c : ct) n *= c;
    const std::span<const unsigned char> values(static_cast<const unsigned char*>(block), n);
    // Checked before anything changes. With length 10, start 11 gives NC_EINVALCOORDS and start 10
    // with count 1 gives NC_EEDGE, while start 10 with count 0 passes.
    for (std::size_t d = 0; d < grid.ndims(); ++d) {
        if (v.unlimited[d]) continue;
        if (st[d] > v.lens[d]) return NC_EINVALCOORDS;
        if (st[d] + ct[d] > v.lens[d]) return NC_EEDGE;
    }
    v.finished = false;
    // The order matters: growing needs the open dataset, and HDF5 takes a chunk only inside the
    // dataset's current extent.
    if (int s = open(v)) return s;
    if (int s = grow(v, st, ct)) return s;
    for (const std::vector<std::size_t>& origin : grid.chunks_met(st, ct)) {
        const std::uint64_t number = grid.chunk_number(origin);
        const std::size_t inside = grid.values_inside(origin);
        auto it = filling_.find({varid, number});
        // A chunk already being filled must not take this path: its older values would stay in
        // filling_ and later be written over the new ones.
        if (it == filling_.end() && grid.values_met(origin, st, ct) == inside) {
            // Filled by this write alone (what it held before, if anything,
            // is all replaced): only a chunk reaching past the dimensions'
            // ends keeps fill values.
            std::vector<unsigned char> chunk =
                inside < grid.chunk_values() ? filled_chunk(v) : ahead_.buffer(grid.chunk_bytes());
            grid.copy_in(origin, st, ct, values, chunk);
            if (int s = give(v, number, origin, std::move(chunk))) return s;
            continue;
        }
        if (it == filling_.end()) {
            if (int s = start_filling(v, number, origin)) return s;
            it = filling_.find({varid, number});
        }
        it->second.filled += grid.copy_in(origin, st, ct, values, it->second.values);
        // Compared with the values inside the dimensions, not the chunk's full size, so a chunk at
        // the edge goes too. If 12 lie inside and each write brings 3, the fourth write sends it.
        if (it->second.filled >= inside)
            if (int s = give_filling(it)) return s;
    }
    // Runs after the whole block is placed, so one write can pass the limit for a while. A chunk
    // sent early keeps fill values where nothing was written, and a later write to it reads it
    // back.
    while (filling_bytes_ > max_filling_) {
        auto oldest = std::min_element(filling_.begin(), filling_.end(),
                                       [](const auto& a, const auto& b) { return a.second.begun < b.second.begun; });
        if (int s = give_filling(oldest)) return s;
    }
    return NC_NOERR;
}

int CompressedChunks::open(Variable& v) {
    if (!v.dataset) v.dataset = open_dataset(file_.get(), v.dataset_name);
    return v.dataset ? NC_NOERR : failed(v);
}

// As the library does: the unlimited dimension grows to the end of the
// block written.
int CompressedChunks::grow(Variable& v, std::span<const std::size_t> start, std::span<const std::size_t> count) {
    bool grown = false;
    for (std::size_t d = 0; d < v.extent.size(); ++d) {
        // The extent only grows: at length 3, start 3 with count 1 makes it 4, while rewriting
        // record 0 or an empty block leaves it.
        if (!v.unlimited[d] || count[d] == 0 || start[d] + count[d] <= v.extent[d]) continue;
        v.extent[d] = start[d] + count[d];
        grown = true;
    }
    return !grown || set_extent(v.dataset.get(), v.extent) ? NC_NOERR : failed(v);
}

std::vector<unsigned char> CompressedChunks::filled_chunk(const Variable& v) {
    std::vector<unsigned char> chunk = ahead_.buffer(v.grid->chunk_bytes());
    const std::size_t n = v.fill_value.size();
    // An empty fill value also takes this branch, as all_of holds for no bytes; the other loop
    // would step by 0 and never end.
    if (std::all_of(v.fill_value.begin(), v.fill_value.end(), [](unsigned char b) { return b == 0; })) {
        std::fill(chunk.begin(), chunk.end(), 0);
    } else {
        for (std::size_t i = 0; i + n <= chunk.size(); i += n) std::memcpy(chunk.data() + i, v.fill_value.data(), n);
    }
    return chunk;
}

int CompressedChunks::start_filling(Variable& v, std::uint64_t number, const std::vector<std::size_t>& origin) {
    Filling f;
    f.origin = origin;
    f.begun = fillings_begun_++;
    // The chunk may still be with the engine, whose streams are written in order, so the whole
    // queue is written before reading.
    if (number < v.given.size() && v.given[number]) {
        // Written before: read back once it is in the file.
        if (int s = write_all()) return s;
        std::vector<unsigned char> stream;
        if (!read_chunk(v.dataset.get(), to_hsize(origin), stream)) return failed(v);
        std::vector<unsigned char> planes(v.grid->chunk_bytes());
        // Undoes the filters in reverse order, inflating and then unshuffling. Failure here throws
        // rather than returning a status, since HDF5 did deliver the bytes.
        if (!inflater_.inflate(stream, planes)) refuse(v.name, "a chunk read back does not decode");
        f.values = ahead_.buffer(planes.size());
        unshuffle_bytes(planes, v.filters->value_bytes, f.values);
    } else {
        f.values = filled_chunk(v);
    }
    // Must match what give_filling subtracts, or the memory limit in write_bytes drifts.
    filling_bytes_ += f.values.size();
    filling_.emplace(std::pair{v.varid, number}, std::move(f));
    return NC_NOERR;
}

// Takes the entry out of the map before giving it, so `it` is invalid afterwards, even on failure;
// the number is copied first for that reason.
int CompressedChunks::give_filling(std::map<std::pair<int, std::uint64_t>, Filling>::iterator it) {
    Variable& v = *vars_.at(it->first.first);
    const std::uint64_t number = it->first.second;
    Filling f = std::move(it->second);
    filling_.erase(it);
    filling_bytes_ -= f.values.size();
    return give(v, number, f.origin, std::move(f.values));
}

int CompressedChunks::give(Variable& v, std::uint64_t number, const std::vector<std::size_t>& origin,
                           std::vector<unsigned char> values) {
    // Makes room by writing the oldest chunks, which may belong to other variables; an error
    // returned here can therefore be about one of those.
    while (!ahead_.has_room(values.size()))
        if (int s = write_oldest()) return s;
    if (v.given.size() <= number) v.given.resize(number + 1);
    // A chunk read back and given again counts once, because HDF5 holds one chunk per origin and
    // finish_all compares the two numbers.
    if (!v.given[number]) {
        v.given[number] = true;
        ++v.chunks_given;
    }
    ++v.pending;
    // Pushed together with the give below, one for one, so that write_oldest pairs each stream
    // with its place.
    destinations_.push_back({&v, to_hsize(origin)});
    ahead_.give(std::move(values), v.filters);
    return NC_NOERR;
}

int CompressedChunks::write_oldest() {
    const Destination d = std::move(destinations_.front());
    destinations_.pop_front();
    Variable& v = *d.var;
    --v.pending;
    std::vector<unsigned char> stream = ahead_.take();
    if (!write_chunk(v.dataset.get(), d.origin, stream)) return failed(v);
    ahead_.recycle(std::move(stream));
    // The last pending chunk of a finished variable closes its dataset, which finish had to leave
    // open.
    if (v.finished && v.pending == 0) v.dataset.reset();
    return NC_NOERR;
}

int CompressedChunks::write_all() {
    while (!destinations_.empty())
        if (int s = write_oldest()) return s;
    return NC_NOERR;
}

int CompressedChunks::finish(int varid, std::string_view label) {
    auto vit = vars_.find(varid);
    // A variable not handled here is no error, so callers need not ask has() first.
    if (vit == vars_.end()) return NC_NOERR;
    Variable& v = *vit->second;
    if (v.label.empty()) v.label = label;
    // Keys sort by variable first, so this variable's fillings lie together from chunk 0 on. The
    // next iterator is taken before give_filling erases the current one.
    for (auto it = filling_.lower_bound({varid, 0}); it != filling_.end() && it->first.first == varid;) {
        const auto next = std::next(it);
        if (int s = give_filling(it)) return s;
        it = next;
    }
    v.finished = true;
    if (v.pending == 0) v.dataset.reset();
    return NC_NOERR;
}

int CompressedChunks::finish_all(std::string_view label) {
    for (auto& [varid, v] : vars_)
        if (int s = finish(varid, label)) return s;
    // The queue can be emptied only after every variable has given up its fillings, and the stored
    // chunks counted only after that.
    if (int s = write_all()) return s;
    for (auto& [varid, vp] : vars_) {
        const Variable& v = *vp;
        if (v.dataset_name.empty()) continue;
        const Hdf5Id d = open_dataset(file_.get(), v.dataset_name);
        const std::optional<std::size_t> stored = d ? stored_chunks(d.get()) : std::nullopt;
        if (!stored) return failed(v);
        // For example, 12 chunks given but 13 stored means that one came by another way.
        if (*stored != v.chunks_given)
            throw std::runtime_error(fmt::format(
                "the NetCDF-4 output's compressed variable {} holds {} chunks, {} of them deflated by this program",
                v.name, *stored, v.chunks_given));
    }
    abandon();  // nothing is left to drop
    return NC_NOERR;
}

// Can run twice, as finish_all and then the destructor do. The datasets are closed before the file
// they belong to.
void CompressedChunks::abandon() noexcept {
    ahead_.clear();
    destinations_.clear();
    filling_.clear();
    filling_bytes_ = 0;
    for (auto& [varid, v] : vars_) v->dataset.reset();
    file_.reset();
}

}  // namespace kry
