#pragma once
// Chunks deflated on other threads while their owner goes on.
//
// The owner, one thread, gives the values of each chunk as soon as it has
// them and takes the streams back in the order it gave the chunks. A
// worker thread filters the chunks given (rounds the values, shuffles their
// bytes, deflates them), the newest first; when the owner asks for the
// oldest one and the worker has not begun it, the owner filters it itself,
// so that both threads share the work when the worker is behind. The order
// of what comes out never depends on which thread did the work.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "deflate/chunk_deflater.hpp"
#include "deflate/deflate_counts.hpp"

namespace kry {

// What is done to a chunk's bytes before they are deflated.
struct ChunkFilters {
    int level = 1;                // deflate level, 0 to 9
    std::size_t value_bytes = 1;  // bytes of a value, shuffled into planes (1: not shuffled)
    // Applied first, in place, to the values as the owner gave them (a
    // rounding); may be empty. Called on either thread.
    std::function<void(std::span<unsigned char>)> round;
};

// Memory that the chunks given and not yet taken may hold, by default:
// sixty maps of a 129 x 64 grid, enough for the worker never to run
// dry, and one chunk of 2 MB or more at a time. A chunk counts its values
// (later its stream) twice: what a chunk being deflated holds at most.
inline constexpr std::size_t default_max_waiting_bytes = std::size_t{4} << 20;
inline constexpr std::size_t waiting_bytes(std::size_t chunk_bytes) { return 2 * chunk_bytes; }

class DeflateAhead {
public:
    // `workers`: the threads that filter chunks besides the owner (at least
    // one), each started when the chunks given first outnumber those at work.
    explicit DeflateAhead(std::size_t max_waiting_bytes = default_max_waiting_bytes, int workers = 1);
    // Stops the worker; chunks not taken are dropped.
    ~DeflateAhead();
    DeflateAhead(const DeflateAhead&) = delete;
    DeflateAhead& operator=(const DeflateAhead&) = delete;

    // A buffer of `n` bytes for a chunk's values. Buffers are reused: chunks
    // come and go by the thousand, and the allocator, freeing memory on
    // another thread than the one that allocated it, would hold on to far
    // more than they need.
    std::vector<unsigned char> buffer(std::size_t n);
    // A stream taken, back for reuse.
    void recycle(std::vector<unsigned char> b);

    // Whether a chunk of `chunk_bytes` may be given without going over the
    // memory bound (always, when none waits): otherwise take() first.
    bool has_room(std::size_t chunk_bytes) const;
    // Gives the values of one chunk, to be filtered by `filters`.
    void give(std::vector<unsigned char> values, std::shared_ptr<const ChunkFilters> filters);
    // Chunks given and not yet taken.
    std::size_t waiting() const;
    // Whether the oldest of them is finished: take() returns at once.
    bool front_ready() const;
    // The stream of the oldest chunk not yet taken (one must wait): taken
    // when finished, waited for while the worker deflates it, filtered here
    // when the worker has not begun it. Rethrows what filtering it threw.
    std::vector<unsigned char> take();
    // Drops every chunk not taken.
    void clear();

    DeflateCounts counts() const;

private:
    struct Chunk;
    void work();
    void filter(Chunk& c, ChunkDeflater& deflater, std::vector<unsigned char>& planes);

    const std::size_t max_waiting_bytes_;
    const std::size_t max_workers_;
    mutable std::mutex mutex_;
    std::condition_variable wake_worker_, done_;
    bool stop_ = false;
    std::size_t waiting_bytes_ = 0;
    std::size_t busy_ = 0;  // workers filtering a chunk
    std::deque<std::shared_ptr<Chunk>> given_;  // oldest first
    std::vector<std::shared_ptr<Chunk>> to_do_;  // not begun, newest last
    std::vector<std::vector<unsigned char>> pool_;
    std::size_t pooled_bytes_ = 0;
    DeflateCounts counts_;
    // The owner's own deflater and planes; the worker keeps its own.
    ChunkDeflater deflater_;
    std::vector<unsigned char> planes_;
    std::vector<std::thread> workers_;  // last: started once everything above is there
};

}  // namespace kry
