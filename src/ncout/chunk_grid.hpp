#pragma once
// A variable's values cut into chunks, as HDF5 stores them: which chunks a
// block of values written meets, and the copy of the block's part of a
// chunk into the chunk's values. Blocks and chunks are row-major, the
// slowest dimension first; only the first dimension may be unlimited.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kry {

class ChunkGrid {
public:
    // Chunks of `chunk` values along each dimension (none 0) of a variable
    // of dimensions `lens` (the first may be 0: unlimited), `value_bytes`
    // bytes a value. Throws std::invalid_argument for anything else.
    ChunkGrid(std::vector<std::size_t> chunk, std::vector<std::size_t> lens, std::size_t value_bytes);

    std::size_t ndims() const { return chunk_.size(); }
    std::size_t value_bytes() const { return value_bytes_; }
    std::size_t chunk_values() const { return chunk_values_; }
    std::size_t chunk_bytes() const { return chunk_values_ * value_bytes_; }

    // The chunks that the block at start/count meets, each by its origin
    // (its first index along every dimension), in row-major order.
    std::vector<std::vector<std::size_t>> chunks_met(std::span<const std::size_t> start,
                                                     std::span<const std::size_t> count) const;
    // A number for the chunk at `origin`, one for each chunk of the
    // variable, counted in row-major order.
    std::uint64_t chunk_number(std::span<const std::size_t> origin) const;
    // The values of the chunk at `origin` that lie inside the dimensions
    // (along an unlimited one, all of them).
    std::size_t values_inside(std::span<const std::size_t> origin) const;
    // The values of the block at start/count that lie in the chunk at
    // `origin`.
    std::size_t values_met(std::span<const std::size_t> origin, std::span<const std::size_t> start,
                           std::span<const std::size_t> count) const;
    // Copies those values from `block` (the block's bytes) to their places
    // in `chunk` (the chunk's bytes); returns how many.
    std::size_t copy_in(std::span<const std::size_t> origin, std::span<const std::size_t> start,
                        std::span<const std::size_t> count, std::span<const unsigned char> block,
                        std::span<unsigned char> chunk) const;

private:
    std::vector<std::size_t> chunk_, lens_;
    std::size_t value_bytes_;
    std::size_t chunk_values_ = 1;
    std::vector<std::uint64_t> number_scale_;  // chunk numbers a step along each dimension adds
};

}  // namespace kry
