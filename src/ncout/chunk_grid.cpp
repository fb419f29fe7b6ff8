/*
 * Index arithmetic that maps a row-major block of values onto the chunks of one variable. A caller
 * asks chunks_met for the origins a block touches, then uses each origin to get the chunk's
 * number, the values it can hold and those the block brings, and to copy them. values_met and
 * copy_in rest on the same intersection, overlap, so their counts agree. The methods are const and
 * take each span to have ndims() entries, which they do not check.
 */
#include "ncout/chunk_grid.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kry {

namespace {

// Rounds up so that a partly used chunk at a dimension's end counts: 10 values in chunks of 4 make
// 3 chunks.
std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

// The part of the block start/count inside the chunk at origin of `chunk`
// values along each dimension: [lo, hi) along each; false when empty.
bool overlap(std::span<const std::size_t> chunk, std::span<const std::size_t> origin,
             std::span<const std::size_t> start, std::span<const std::size_t> count, std::vector<std::size_t>& lo,
             std::vector<std::size_t>& hi) {
    const std::size_t n = chunk.size();
    lo.resize(n);
    hi.resize(n);
    for (std::size_t d = 0; d < n; ++d) {
        lo[d] = std::max(start[d], origin[d]);
        hi[d] = std::min(start[d] + count[d], origin[d] + chunk[d]);
        // Stops at the first dimension without a common index and leaves the later entries of lo
        // and hi uncomputed, so they must not be read after false.
        if (lo[d] >= hi[d]) return false;
    }
    return true;
}

}  // namespace

ChunkGrid::ChunkGrid(std::vector<std::size_t> chunk, std::vector<std::size_t> lens, std::size_t value_bytes)
    : chunk_(std::move(chunk)), lens_(std::move(lens)), value_bytes_(value_bytes) {
    const std::size_t n = chunk_.size();
    if (n == 0 || lens_.size() != n || value_bytes_ == 0)
        throw std::invalid_argument("chunk grid: no dimensions, or chunks and lengths of different ranks");
    number_scale_.assign(n, 1);
    // Runs from the last dimension to the first because each scale is the product of the chunk
    // counts after it. Chunks {1, 4, 3} of lengths {0, 10, 6} give scales {6, 2, 1}. The first
    // length never enters, which is why it may be unlimited.
    for (std::size_t d = n; d-- > 0;) {
        if (chunk_[d] == 0 || (d > 0 && lens_[d] == 0))
            throw std::invalid_argument("chunk grid: a chunk of no values, or an unlimited dimension after the first");
        chunk_values_ *= chunk_[d];
        if (d > 0) number_scale_[d - 1] = number_scale_[d] * ceil_div(lens_[d], chunk_[d]);
    }
}

std::vector<std::vector<std::size_t>> ChunkGrid::chunks_met(std::span<const std::size_t> start,
                                                            std::span<const std::size_t> count) const {
    const std::size_t n = ndims();
    std::vector<std::size_t> first(n), last(n);
    for (std::size_t d = 0; d < n; ++d) {
        // An empty block meets nothing; leaving here also keeps start + count - 1 from wrapping
        // below 0.
        if (count[d] == 0) return {};
        first[d] = start[d] / chunk_[d] * chunk_[d];
        // The chunk of the block's last index, not of its end: start 3 and count 6 in chunks of 4
        // give first 0 and last 8.
        last[d] = (start[d] + count[d] - 1) / chunk_[d] * chunk_[d];
    }
    std::vector<std::vector<std::size_t>> origins;
    std::vector<std::size_t> at = first;
    for (;;) {
        origins.push_back(at);
        std::size_t d = n;
        // Counts like an odometer, the last dimension fastest: one that has reached its last chunk
        // goes back to its first and carries to the one before. When all have wrapped, the final
        // d-- takes d below 0, which the test after the loop recognises.
        while (d-- > 0) {
            if (at[d] < last[d]) {
                at[d] += chunk_[d];
                break;
            }
            at[d] = first[d];
        }
        if (d == static_cast<std::size_t>(-1)) return origins;
    }
}

std::uint64_t ChunkGrid::chunk_number(std::span<const std::size_t> origin) const {
    std::uint64_t k = 0;
    // With chunks {1, 4, 3} and scales {6, 2, 1}, origin {2, 4, 3} gives 12 + 2 + 1 = 15.
    for (std::size_t d = 0; d < ndims(); ++d) k += origin[d] / chunk_[d] * number_scale_[d];
    return k;
}

std::size_t ChunkGrid::values_inside(std::span<const std::size_t> origin) const {
    std::size_t v = 1;
    // Length 10 in chunks of 4 leaves 2 values at origin 8. The inner min gives 0 for an origin
    // past the length, where the unsigned subtraction would wrap.
    for (std::size_t d = 0; d < ndims(); ++d)
        v *= lens_[d] == 0 ? chunk_[d] : std::min(chunk_[d], lens_[d] - std::min(origin[d], lens_[d]));
    return v;
}

std::size_t ChunkGrid::values_met(std::span<const std::size_t> origin, std::span<const std::size_t> start,
                                  std::span<const std::size_t> count) const {
    std::vector<std::size_t> lo, hi;
    if (!overlap(chunk_, origin, start, count, lo, hi)) return 0;
    std::size_t v = 1;
    for (std::size_t d = 0; d < ndims(); ++d) v *= hi[d] - lo[d];
    return v;
}

std::size_t ChunkGrid::copy_in(std::span<const std::size_t> origin, std::span<const std::size_t> start,
                               std::span<const std::size_t> count, std::span<const unsigned char> block,
                               std::span<unsigned char> chunk) const {
    std::vector<std::size_t> lo, hi;
    if (!overlap(chunk_, origin, start, count, lo, hi)) return 0;
    const std::size_t n = ndims();
    std::vector<std::size_t> block_stride(n, 1), chunk_stride(n, 1);
    // Strides count values, not bytes; the last dimension keeps stride 1.
    for (std::size_t d = n - 1; d-- > 0;) {
        block_stride[d] = block_stride[d + 1] * count[d + 1];
        chunk_stride[d] = chunk_stride[d + 1] * chunk_[d + 1];
    }
    // One copy runs along the dimensions from `first` on: the last one, and
    // those before it while the block and the chunk both lie whole along
    // every dimension after them, so that the run is contiguous in both.
    auto whole = [&](std::size_t d) {
        return lo[d] == start[d] && hi[d] == start[d] + count[d] && lo[d] == origin[d] && hi[d] == origin[d] + chunk_[d];
    };
    // The dimension where this stops need not be whole itself. A block at {1, 0} of {2, 3} values
    // in a chunk of {4, 3} is copied as one run of 6.
    std::size_t first = n - 1;
    while (first > 0 && whole(first)) --first;
    std::size_t run = 1;
    for (std::size_t d = first; d < n; ++d) run *= hi[d] - lo[d];
    const std::size_t run_bytes = run * value_bytes_;
    std::vector<std::size_t> at = lo;
    for (;;) {
        std::size_t b = 0, c = 0;
        for (std::size_t d = 0; d < n; ++d) {
            b += (at[d] - start[d]) * block_stride[d];
            c += (at[d] - origin[d]) * chunk_stride[d];
        }
        std::memcpy(chunk.data() + c * value_bytes_, block.data() + b * value_bytes_, run_bytes);
        // Only the dimensions before the run are stepped; with first at 0 there are none, and the
        // loop ends after one copy.
        std::size_t d = first;
        while (d-- > 0) {
            if (++at[d] < hi[d]) break;
            at[d] = lo[d];
        }
        if (d == static_cast<std::size_t>(-1)) break;
    }
    std::size_t copied = 1;
    for (std::size_t d = 0; d < n; ++d) copied *= hi[d] - lo[d];
    return copied;
}

}  // namespace kry
