#include "deflate/deflate_ahead.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "deflate/byte_planes.hpp"

namespace kry {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes field_bytes(std::size_t n, float phase) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = 250.0f + 30.0f * std::sin(static_cast<float>(i) * 0.07f + phase) + 0.01f * static_cast<float>(i % 7);
    Bytes b(n * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Zeroes the lowest byte of every float: a stand-in for a rounding.
void drop_low_bytes(std::span<unsigned char> b) {
    for (std::size_t i = 0; i < b.size(); i += 4) b[i] = 0;
}

// What the filters make of `values`, done here on one thread.
Bytes expected_stream(Bytes values, const ChunkFilters& f) {
    if (f.round) f.round(values);
    Bytes planes(values.size());
    shuffle_bytes(values, f.value_bytes, planes);
    ChunkDeflater d;
    Bytes s(ChunkDeflater::room(planes.size()));
    s.resize(d.deflate(f.level, planes, s));
    return s;
}

std::shared_ptr<const ChunkFilters> filters(int level, bool round) {
    return std::make_shared<const ChunkFilters>(
        ChunkFilters{level, 4, round ? std::function<void(std::span<unsigned char>)>(drop_low_bytes) : nullptr});
}

// However the owner and one or several workers share the work, the streams
// come back in the order the chunks were given, each what the filters make
// of it, and the waiting memory never passes its bound.
class DeflateAheadWorkers : public ::testing::TestWithParam<int> {};

TEST_P(DeflateAheadWorkers, StreamsComeBackInOrderAsTheFiltersMakeThem) {
    const std::size_t chunk_values = 64 * 1024;  // 256 KiB chunks
    const std::size_t bound = 6 * waiting_bytes(chunk_values * 4);
    DeflateAhead ahead(bound, GetParam());
    const auto rounded = filters(1, true), plain = filters(6, false);
    std::vector<Bytes> given;
    std::vector<Bytes> taken;
    for (int k = 0; k < 40; ++k) {
        Bytes v = field_bytes(chunk_values, static_cast<float>(k));
        given.push_back(v);
        while (!ahead.has_room(v.size())) taken.push_back(ahead.take());
        EXPECT_LE(ahead.waiting(), 5u);
        Bytes b = ahead.buffer(v.size());
        std::copy(v.begin(), v.end(), b.begin());
        ahead.give(std::move(b), k % 3 ? rounded : plain);
    }
    while (ahead.waiting() > 0) taken.push_back(ahead.take());
    ASSERT_EQ(taken.size(), given.size());
    for (std::size_t k = 0; k < given.size(); ++k)
        EXPECT_EQ(taken[k], expected_stream(given[k], k % 3 ? *rounded : *plain)) << k;
    const DeflateCounts c = ahead.counts();
    EXPECT_EQ(c.chunks, given.size());
    EXPECT_EQ(c.ready + c.waited + c.own, c.chunks);
}

INSTANTIATE_TEST_SUITE_P(Workers, DeflateAheadWorkers, ::testing::Values(1, 2, 4));

// A latch a chunk's filter waits on, saying when it has begun.
struct Gate {
    std::promise<void> begun, open;
    std::shared_future<void> opened = open.get_future().share();
    std::shared_ptr<const ChunkFilters> filters() {
        return std::make_shared<const ChunkFilters>(ChunkFilters{1, 4, [this](std::span<unsigned char>) {
                                                                      begun.set_value();
                                                                      opened.wait();
                                                                  }});
    }
};

// The worker takes the newest chunk; the owner waits for one the worker is
// deflating, takes one it has finished, and deflates one the worker has not
// begun itself.
TEST(DeflateAhead, OwnerWaitsTakesOrDeflatesItselfAsTheWorkerStands) {
    DeflateAhead ahead;
    Gate x, b;
    const auto plain = filters(1, false);
    ahead.give(field_bytes(4096, 0), x.filters());
    x.begun.get_future().wait();  // the worker is on x
    ahead.give(field_bytes(4096, 1), plain);          // a
    ahead.give(field_bytes(4096, 2), b.filters());    // b, the newest: the worker's next
    auto take_x = std::async(std::launch::async, [&] { return ahead.take(); });
    // take() counts the wait before it waits.
    for (int i = 0; i < 30000 && ahead.counts().waited == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    x.open.set_value();
    take_x.get();
    b.begun.get_future().wait();  // the worker is on b
    EXPECT_EQ(ahead.take(), expected_stream(field_bytes(4096, 1), *plain));  // a, by the owner
    b.open.set_value();
    for (int i = 0; i < 30000 && !ahead.front_ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(ahead.front_ready());
    ahead.take();  // b, ready
    const DeflateCounts c = ahead.counts();
    EXPECT_EQ(c.chunks, 3u);
    EXPECT_EQ(c.waited, 1u);
    EXPECT_EQ(c.own, 1u);
    EXPECT_EQ(c.ready, 1u);
}

TEST(DeflateAhead, AFailedFilterIsRethrownForItsChunkOnly) {
    DeflateAhead ahead;
    const auto failing = std::make_shared<const ChunkFilters>(
        ChunkFilters{1, 4, [](std::span<unsigned char>) { throw std::runtime_error("no rounding"); }});
    const auto plain = filters(1, false);
    ahead.give(field_bytes(1024, 0), failing);
    ahead.give(field_bytes(1024, 1), plain);
    EXPECT_THROW(ahead.take(), std::runtime_error);
    EXPECT_EQ(ahead.take(), expected_stream(field_bytes(1024, 1), *plain));
}

TEST(DeflateAhead, ClearDropsWhatWaits) {
    DeflateAhead ahead;
    for (int k = 0; k < 5; ++k) ahead.give(field_bytes(4096, static_cast<float>(k)), filters(1, false));
    ahead.clear();
    EXPECT_EQ(ahead.waiting(), 0u);
    EXPECT_FALSE(ahead.front_ready());
    EXPECT_THROW(ahead.take(), std::logic_error);
    ahead.give(field_bytes(4096, 9), filters(1, false));
    EXPECT_EQ(ahead.take(), expected_stream(field_bytes(4096, 9), *filters(1, false)));
}

}  // namespace
}  // namespace kry
