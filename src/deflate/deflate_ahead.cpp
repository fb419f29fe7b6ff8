/*
 * Runs chunks through rounding, shuffling and deflating on worker threads and hands the streams
 * back in the order given. Each chunk enters two lists: given_, which take() empties from the
 * front, and to_do_, which workers empty from the back. The chunk's state, changed under the
 * mutex, decides who filters it: whoever turns it from queued to working. Filtering itself runs
 * unlocked, and its buffers circulate through a pool that both sides use.
 */
#include "deflate/deflate_ahead.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "deflate/byte_planes.hpp"

namespace kry {

// The mutex guards state; the other fields belong to the thread that set it to working, until it
// is done.
struct DeflateAhead::Chunk {
    enum class State { queued, working, done };
    State state = State::queued;
    std::size_t bytes = 0;             // of the values
    std::vector<unsigned char> data;   // the values; once done, the stream
    std::shared_ptr<const ChunkFilters> filters;
    std::exception_ptr failure;
};

DeflateAhead::DeflateAhead(std::size_t max_waiting_bytes, int workers)
    : max_waiting_bytes_(max_waiting_bytes), max_workers_(static_cast<std::size_t>(std::max(workers, 1))) {}

DeflateAhead::~DeflateAhead() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that a worker cannot test stop_, miss the notification and then
        // sleep for good.
        stop_ = true;
    }
    wake_worker_.notify_all();
    for (std::thread& w : workers_) w.join();
}

std::vector<unsigned char> DeflateAhead::buffer(std::size_t n) {
    std::vector<unsigned char> b;
    {
        std::lock_guard lock(mutex_);
        if (!pool_.empty()) {
            b = std::move(pool_.back());
            pool_.pop_back();
            pooled_bytes_ -= b.capacity();
        }
    }
    // A reused buffer may still hold old bytes, and grows here if it is too small.
    b.resize(n);
    return b;
}

void DeflateAhead::recycle(std::vector<unsigned char> b) {
    std::lock_guard lock(mutex_);
    // The pool has the same limit as the waiting chunks, counted in capacity; a buffer beyond it
    // is simply freed.
    if (b.capacity() == 0 || pooled_bytes_ + b.capacity() > max_waiting_bytes_) return;
    pooled_bytes_ += b.capacity();
    pool_.push_back(std::move(b));
}

bool DeflateAhead::has_room(std::size_t chunk_bytes) const {
    std::lock_guard lock(mutex_);
    // A chunk of 33024 bytes counts as 66048, so 63 of them fit in 4 MiB. The empty case lets
    // through a chunk larger than the whole bound, which could otherwise never be given.
    return given_.empty() || waiting_bytes_ + waiting_bytes(chunk_bytes) <= max_waiting_bytes_;
}

void DeflateAhead::give(std::vector<unsigned char> values, std::shared_ptr<const ChunkFilters> filters) {
    auto c = std::make_shared<Chunk>();
    c->bytes = values.size();
    c->data = std::move(values);
    c->filters = std::move(filters);
    {
        std::lock_guard lock(mutex_);
        waiting_bytes_ += waiting_bytes(c->bytes);
        given_.push_back(c);
        to_do_.push_back(std::move(c));
        // Starts a worker when more chunks are listed than workers are idle: with one worker,
        // busy, and one chunk listed, 1 > 1 - 1 starts a second if max_workers_ allows.
        if (workers_.size() < max_workers_ && to_do_.size() > workers_.size() - std::min(workers_.size(), busy_))
            workers_.emplace_back([this] { work(); });
    }
    wake_worker_.notify_one();
}

std::size_t DeflateAhead::waiting() const {
    std::lock_guard lock(mutex_);
    return given_.size();
}

bool DeflateAhead::front_ready() const {
    std::lock_guard lock(mutex_);
    return !given_.empty() && given_.front()->state == Chunk::State::done;
}

std::vector<unsigned char> DeflateAhead::take() {
    std::unique_lock lock(mutex_);
    if (given_.empty()) throw std::logic_error("DeflateAhead::take: no chunk given");
    const std::shared_ptr<Chunk> c = given_.front();
    given_.pop_front();
    // Uses the size recorded by give(), since data may by now be a stream of another length.
    waiting_bytes_ -= waiting_bytes(c->bytes);
    ++counts_.chunks;
    switch (c->state) {
    case Chunk::State::done: ++counts_.ready; break;
    case Chunk::State::working:
        ++counts_.waited;
        done_.wait(lock, [&] { return c->state == Chunk::State::done; });
        break;
    case Chunk::State::queued:
        ++counts_.own;
        c->state = Chunk::State::working;  // the worker passes it over
        // filter() calls buffer() and recycle(), which lock this same non-recursive mutex.
        lock.unlock();
        filter(*c, deflater_, planes_);
        lock.lock();
        c->state = Chunk::State::done;
        break;
    }
    lock.unlock();
    if (c->failure) std::rethrow_exception(c->failure);
    return std::move(c->data);
}

void DeflateAhead::clear() {
    std::lock_guard lock(mutex_);
    // A chunk being filtered stays alive through the worker's own pointer, and its stream is
    // dropped with it.
    given_.clear();
    to_do_.clear();
    waiting_bytes_ = 0;
}

DeflateCounts DeflateAhead::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

void DeflateAhead::work() {
    ChunkDeflater deflater;
    std::vector<unsigned char> planes;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_worker_.wait(lock, [this] { return stop_ || !to_do_.empty(); });
        if (stop_) return;
        // The newest first: the owner asks for the oldest first, and
        // filters those itself when the worker is behind.
        const std::shared_ptr<Chunk> c = std::move(to_do_.back());
        to_do_.pop_back();
        // take() leaves the chunks it filters itself in to_do_, so they turn up here already
        // working or done.
        if (c->state != Chunk::State::queued) continue;
        c->state = Chunk::State::working;
        ++busy_;
        lock.unlock();
        filter(*c, deflater, planes);
        lock.lock();
        --busy_;
        c->state = Chunk::State::done;
        done_.notify_all();
    }
}

// Outside the lock: only the thread that set the chunk working touches it.
void DeflateAhead::filter(Chunk& c, ChunkDeflater& deflater, std::vector<unsigned char>& planes) {
    try {
        const ChunkFilters& f = *c.filters;
        if (f.round) f.round(c.data);
        std::span<const unsigned char> in = c.data;
        if (f.value_bytes > 1) {
            planes.resize(c.bytes);
            shuffle_bytes(c.data, f.value_bytes, planes);
            in = planes;
        }
        std::vector<unsigned char> stream = buffer(ChunkDeflater::room(c.bytes));
        // Cuts the buffer from its full room down to the length of the stream.
        stream.resize(deflater.deflate(f.level, in, stream));
        if (stream.empty()) throw std::runtime_error("chunk stream does not fit");
        recycle(std::exchange(c.data, std::move(stream)));
    } catch (...) {
        // An exception leaving a worker thread would end the program, so it is kept for take() to
        // rethrow.
        c.failure = std::current_exception();
    }
}

}  // namespace kry
