#include "ncout/deflate_ahead.hpp"

#include <netcdf.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "ncout/fast_deflate_filter.hpp"

namespace kry {

namespace {

// The bytes whose values select the candidates for a chunk: spread over
// the shuffled chunk (every byte plane) by a fixed pseudo-random sequence.
constexpr int key_samples = 16;
std::size_t sample_position(int k, std::size_t len) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(k + 1) * 0x9E3779B97F4A7C15ull) >> 20) % len;
}
std::uint64_t key_start(std::size_t len, int level) {
    return static_cast<std::uint64_t>(len) * 0x100000001B3ull ^ static_cast<std::uint64_t>(level);
}
std::uint64_t key_add(std::uint64_t h, unsigned char b) { return (h ^ b) * 0x100000001B3ull; }

std::uint32_t rounded_bits(const std::optional<BitRound>& round, float v) {
    return std::bit_cast<std::uint32_t>(round ? (*round)(v) : v);
}

using Buffer = std::vector<unsigned char>;

class AheadStore;

struct Chunk {
    enum class State { queued, working, done, gone };
    State state = State::queued;
    std::uint64_t key = 0;
    int level = 0;
    std::size_t len = 0;  // bytes of the chunk
    std::optional<BitRound> round;
    Buffer data;                 // the values, once deflated the shuffled bytes HDF5 will hand over
    Buffer stream;               // room for the deflated stream
    std::size_t stream_len = 0;  // 0 when deflating failed

    // Outside the lock: only the thread that set `working` touches it.
    void deflate(AheadStore& store);
};
using ChunkPtr = std::shared_ptr<Chunk>;

class AheadStore {
public:
    ~AheadStore() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_worker_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    void add(std::vector<ChunkPtr>& chunks) {
        std::unique_lock lock(mutex_);
        for (ChunkPtr& c : chunks) {
            // When full, the chunks given earlier stay: HDF5 asks for them
            // first. Those given now are deflated on the spot.
            const std::size_t bytes = waiting_bytes(c->len);
            if (waiting_bytes_ + bytes > max_waiting_bytes) break;
            waiting_bytes_ += bytes;
            by_key_.emplace(c->key, c);
            queue_.push_back(std::move(c));
        }
        if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
        lock.unlock();
        wake_worker_.notify_one();
    }

    // A buffer of `n` bytes, reused: chunks come and go by the thousand, and
    // the allocator, freeing them on another thread than the one that
    // allocated them, would hold on to far more memory than they need.
    Buffer buffer(std::size_t n) {
        Buffer b;
        {
            std::lock_guard lock(mutex_);
            if (!pool_.empty()) {
                b = std::move(pool_.back());
                pool_.pop_back();
                pooled_bytes_ -= b.capacity();
            }
        }
        b.resize(n);
        return b;
    }

    // How many more chunks of `len` bytes may wait.
    std::size_t room(std::size_t len) {
        std::lock_guard lock(mutex_);
        return (max_waiting_bytes - waiting_bytes_) / waiting_bytes(len);
    }

    bool take(const unsigned char* src, std::size_t len, int level, unsigned char* dest, unsigned long* dest_len) {
        std::uint64_t key = key_start(len, level);
        for (int k = 0; k < key_samples; ++k) key = key_add(key, src[sample_position(k, len)]);
        std::unique_lock lock(mutex_);
        for (;;) {
            ChunkPtr queued;
            bool working = false;
            auto [from, to] = by_key_.equal_range(key);
            for (auto it = from; it != to; ++it) {
                Chunk& c = *it->second;
                if (c.level != level || c.len != len) continue;
                if (c.state == Chunk::State::queued) queued = it->second;
                working |= c.state == Chunk::State::working;
                if (c.state != Chunk::State::done || c.stream_len == 0 || c.stream_len > *dest_len ||
                    std::memcmp(c.data.data(), src, len) != 0)
                    continue;
                std::memcpy(dest, c.stream.data(), c.stream_len);
                *dest_len = c.stream_len;
                remove(ChunkPtr(it->second));
                return true;
            }
            if (queued) {
                // The worker is behind: this thread deflates the chunk itself.
                queued->state = Chunk::State::working;
                lock.unlock();
                queued->deflate(*this);
                lock.lock();
                finish(*queued);
            } else if (working) {
                ++waiters_;
                done_.wait(lock);
                --waiters_;
            } else {
                return false;
            }
        }
    }

    void drop_all() {
        std::lock_guard lock(mutex_);
        for (auto& entry : by_key_) {
            recycle(*entry.second);
            entry.second->state = Chunk::State::gone;
        }
        by_key_.clear();
        queue_.clear();
        waiting_bytes_ = 0;
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_worker_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            // The newest first: HDF5 asks for the oldest ones first, and
            // this thread deflates those itself when the worker is behind.
            ChunkPtr c = std::move(queue_.back());
            queue_.pop_back();
            if (c->state != Chunk::State::queued) continue;
            c->state = Chunk::State::working;
            lock.unlock();
            c->deflate(*this);
            lock.lock();
            finish(*c);
        }
    }

    // Under the lock.
    void finish(Chunk& c) {
        if (c.state == Chunk::State::working) c.state = Chunk::State::done;
        if (waiters_ > 0) done_.notify_all();
    }

    // Under the lock: the buffers of a chunk leaving the store back to the
    // pool, unless a thread is deflating it (it then frees them).
    void recycle(Chunk& c) {
        if (c.state == Chunk::State::working) return;
        for (Buffer* b : {&c.data, &c.stream}) {
            if (b->capacity() == 0 || pooled_bytes_ + b->capacity() > max_waiting_bytes) continue;
            pooled_bytes_ += b->capacity();
            pool_.push_back(std::move(*b));
        }
    }

    // Under the lock: out of the store (a thread deflating it keeps it alive).
    void remove(ChunkPtr c) {
        auto [from, to] = by_key_.equal_range(c->key);
        for (auto it = from; it != to; ++it)
            if (it->second == c) {
                by_key_.erase(it);
                break;
            }
        waiting_bytes_ -= waiting_bytes(c->len);
        recycle(*c);
        c->state = Chunk::State::gone;
    }

    std::mutex mutex_;
    std::condition_variable wake_worker_, done_;
    std::thread worker_;
    bool stop_ = false;
    int waiters_ = 0;  // threads waiting for a chunk being deflated
    std::size_t waiting_bytes_ = 0;
    std::unordered_multimap<std::uint64_t, ChunkPtr> by_key_;
    std::deque<ChunkPtr> queue_;  // for the worker
    std::vector<Buffer> pool_;
    std::size_t pooled_bytes_ = 0;
};

AheadStore& store() {
    static AheadStore s;
    return s;
}

void Chunk::deflate(AheadStore& store) {
    const std::size_t n = len / 4;
    thread_local Buffer shuffled;
    shuffled.resize(len);
    unsigned char* plane[4] = {shuffled.data(), shuffled.data() + n, shuffled.data() + 2 * n,
                               shuffled.data() + 3 * n};
    // Four values at a time, so that each plane gets whole words: byte
    // stores one by one took nearly twice as long.
    auto value = [&](std::size_t i) {
        float v;
        std::memcpy(&v, data.data() + 4 * i, 4);
        return rounded_bits(round, v);
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint32_t u[4] = {value(i), value(i + 1), value(i + 2), value(i + 3)};
        for (int p = 0; p < 4; ++p) {
            const int s = 8 * p;
            const std::uint32_t w = (u[0] >> s & 0xFF) | (u[1] >> s & 0xFF) << 8 | (u[2] >> s & 0xFF) << 16 |
                                    (u[3] >> s & 0xFF) << 24;
            std::memcpy(plane[p] + i, &w, 4);  // little-endian only (ahead_plan)
        }
    }
    for (; i < n; ++i) {
        const std::uint32_t u = value(i);
        for (int p = 0; p < 4; ++p) plane[p][i] = static_cast<unsigned char>(u >> (8 * p));
    }
    data.swap(shuffled);  // the values' buffer serves this thread next time
    unsigned long room = compressBound(len);
    stream = store.buffer(room);
    stream_len = fast_compress2(stream.data(), &room, data.data(), len, level) == Z_OK ? room : 0;
}

}  // namespace

AheadPlan ahead_plan(int ncid, int varid) {
    AheadPlan p;
    if constexpr (std::endian::native != std::endian::little) return p;  // HDF5 would swap the bytes first
    nc_type type = NC_NAT;
    int ndims = 0;
    if (nc_inq_vartype(ncid, varid, &type) != NC_NOERR || type != NC_FLOAT) return p;
    if (nc_inq_varndims(ncid, varid, &ndims) != NC_NOERR || ndims <= 0) return p;
    int storage = 0;
    p.chunks.resize(static_cast<std::size_t>(ndims));
    if (nc_inq_var_chunking(ncid, varid, &storage, p.chunks.data()) != NC_NOERR || storage != NC_CHUNKED) return p;
    int shuffle = 0, deflate = 0, level = 0;
    if (nc_inq_var_deflate(ncid, varid, &shuffle, &deflate, &level) != NC_NOERR || !shuffle || !deflate) return p;
    p.level = level;
#ifdef NC_QUANTIZE_BITROUND
    int mode = 0, nsd = 0;
    if (nc_inq_var_quantize(ncid, varid, &mode, &nsd) != NC_NOERR) return p;
    if (mode == NC_QUANTIZE_BITROUND && nsd > 0 && nsd < 23) {
        int no_fill = 0;
        float fill = NC_FILL_FLOAT;
        if (nc_inq_var_fill(ncid, varid, &no_fill, &fill) != NC_NOERR) return p;
        p.round = BitRound(nsd, fill);
    } else if (mode != NC_NOQUANTIZE && !(mode == NC_QUANTIZE_BITROUND && nsd >= 23)) {
        return p;  // a quantisation not done here
    }
#endif
    p.active = true;
    return p;
}

void deflate_ahead(const AheadPlan& plan, const std::size_t* start, const std::size_t* count,
                   const float* values) {
    if (!plan.active || !fast_deflate_in_use()) return;
    const std::size_t nd = plan.chunks.size();
    // The chunks are runs of the block when they are one index long in the
    // slowest dimensions, cut along one (d), and whole in the faster ones.
    std::size_t d = 0;
    while (d < nd && plan.chunks[d] == 1) ++d;
    if (d == nd) return;  // chunks of one value: not worth it
    std::size_t inner = 1;
    for (std::size_t i = d + 1; i < nd; ++i) {
        if (start[i] != 0 || count[i] != plan.chunks[i]) return;
        inner *= count[i];
    }
    if (start[d] % plan.chunks[d] != 0) return;
    std::size_t outer = 1;
    for (std::size_t i = 0; i < d; ++i) outer *= count[i];
    const std::size_t run = plan.chunks[d] * inner, per_outer = count[d] * inner;
    const std::size_t full = count[d] / plan.chunks[d];
    // Copies of no more chunks than may wait.
    const std::size_t room = store().room(run * 4);
    std::vector<ChunkPtr> chunks;
    chunks.reserve(std::min(outer * full, room));
    for (std::size_t o = 0; o < outer; ++o) {
        for (std::size_t j = 0; j < full && chunks.size() < room; ++j) {
            const float* v = values + o * per_outer + j * run;
            auto c = std::make_shared<Chunk>();
            c->level = plan.level;
            c->round = plan.round;
            const std::size_t len = c->len = run * 4;
            c->data = store().buffer(len);
            std::memcpy(c->data.data(), v, len);
            c->key = key_start(len, plan.level);
            for (int k = 0; k < key_samples; ++k) {
                const std::size_t p = sample_position(k, len);
                c->key = key_add(c->key, static_cast<unsigned char>(rounded_bits(plan.round, v[p % run]) >>
                                                                    (8 * (p / run))));
            }
            chunks.push_back(std::move(c));
        }
    }
    store().add(chunks);
}

bool take_deflated_ahead(const unsigned char* src, std::size_t len, int level, unsigned char* dest,
                         unsigned long* dest_len) {
    return len > 0 && store().take(src, len, level, dest, dest_len);
}

void drop_deflated_ahead() { store().drop_all(); }

}  // namespace kry
