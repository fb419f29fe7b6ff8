// Fields written by the workers: each file gets its fields in the order
// queued, exactly as a direct write would lay them out; after a failed
// write nothing more reaches any file; the queue does not hold more than
// its bound. Each case runs on the caller alone and on pools of workers.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "recio/background_writes.hpp"
#include "recio/record_io.hpp"
#include "recio_test_util.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using test::Bytes;

std::array<unsigned char, label_bytes> label_of(int32_t step) {
    std::array<unsigned char, label_bytes> b{};
    encode_label(test::make_label("GRID", step, "ST", 1, 2, 1, 0, 1), b.data());
    return b;
}

// The bytes a direct RecordWriter gives for these fields.
Bytes direct_image(const std::vector<std::pair<int32_t, Bytes>>& fields) {
    Bytes b;
    for (const auto& [step, data] : fields) {
        const auto lab = label_of(step);
        test::append_record(b, Bytes(lab.begin(), lab.end()));
        test::append_record(b, data);
    }
    return b;
}

class BackgroundWritesOn : public ::testing::TestWithParam<int> {
protected:
    BackgroundWritesOn() { pool.start(GetParam()); }
    WorkPool pool;
};

INSTANTIATE_TEST_SUITE_P(Threads, BackgroundWritesOn, ::testing::Values(1, 2, 4, 8));

TEST_P(BackgroundWritesOn, FilesGetTheirFieldsInOrderAsDirectWritesWould) {
    test::TempDir dir;
    RecordWriter a((dir / "a").string()), b((dir / "b").string());
    std::vector<std::pair<int32_t, Bytes>> to_a, to_b;
    std::vector<Bytes> queued_data, inspected;  // `inspected`: the writer's, read after finish()
    {
        // A bound below one field: every field waits for the one before.
        BackgroundWrites bg(pool, 100);
        for (int32_t step = 1; step <= 50; ++step) {
            // Sizes around the writer's buffer, which gathers small records.
            Bytes data(static_cast<std::size_t>(step) * 1500 + 3);
            std::iota(data.begin(), data.end(), static_cast<unsigned char>(step));
            auto& list = step % 3 == 0 ? to_b : to_a;
            list.emplace_back(step, data);
            // Only the first bytes the label asks for are written.
            Bytes queued = data;
            queued.resize(data.size() + 16, 0xEE);
            queued_data.push_back(data);
            bg.write_field(step % 3 == 0 ? b : a, label_of(step), queued, data.size(),
                           [&inspected](std::span<const unsigned char> d) { inspected.emplace_back(d.begin(), d.end()); });
        }
        bg.finish();
        EXPECT_FALSE(bg.failure());
    }
    // Each field's data record went through `inspect`, in the order queued.
    EXPECT_EQ(inspected, queued_data);
    ASSERT_TRUE(a.close() && b.close());
    EXPECT_EQ(test::read_bytes(dir / "a"), direct_image(to_a));
    EXPECT_EQ(test::read_bytes(dir / "b"), direct_image(to_b));
}

// With room for many fields, inspections run side by side with the writes
// and with each other: each sees its own field's data once.
TEST_P(BackgroundWritesOn, EachFieldIsInspectedOnceBesideItsWrite) {
    test::TempDir dir;
    RecordWriter w((dir / "f").string());
    std::vector<std::pair<int32_t, Bytes>> fields;
    constexpr int n = 200;
    std::vector<Bytes> inspected(n + 1);
    std::vector<int> times(n + 1, 0);
    {
        BackgroundWrites bg(pool, std::size_t{64} << 20);
        for (int32_t step = 1; step <= n; ++step) {
            // Small fields, inspected by the writing worker, and large ones,
            // inspected by workers of their own.
            Bytes data(static_cast<std::size_t>(step % 7) * (step % 2 ? 4000 : 200000) + 16,
                       static_cast<unsigned char>(step));
            fields.emplace_back(step, data);
            bg.write_field(w, label_of(step), data, data.size(), [&inspected, &times, step](std::span<const unsigned char> d) {
                inspected[static_cast<std::size_t>(step)].assign(d.begin(), d.end());
                ++times[static_cast<std::size_t>(step)];
            });
        }
        bg.finish();
        EXPECT_FALSE(bg.failure());
    }
    for (int32_t step = 1; step <= n; ++step) {
        EXPECT_EQ(times[static_cast<std::size_t>(step)], 1) << step;
        EXPECT_EQ(inspected[static_cast<std::size_t>(step)], fields[static_cast<std::size_t>(step - 1)].second) << step;
    }
    ASSERT_TRUE(w.close());
    EXPECT_EQ(test::read_bytes(dir / "f"), direct_image(fields));
}

TEST_P(BackgroundWritesOn, NothingIsWrittenAfterAFailure) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full is missing";
    test::TempDir dir;
    RecordWriter good((dir / "good").string()), full("/dev/full");
    BackgroundWrites bg(pool, std::size_t{1} << 20);
    Bytes big(RecordWriter::buffer_size * 2, 1);  // written at once, so it fails at once
    Bytes first(10, 2);
    bg.write_field(good, label_of(1), first, first.size());
    bg.write_field(full, label_of(2), big, big.size());
    Bytes later(10, 3);
    bool inspected = false;
    // Work on the field is still done, though its write is not.
    bg.write_field(good, label_of(3), later, later.size(), [&](std::span<const unsigned char>) { inspected = true; });
    bg.finish();
    EXPECT_TRUE(inspected);
    const auto failed = bg.failure();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->writer, &full);
    EXPECT_TRUE(failed->in_data);
    EXPECT_EQ(full.error_text(), std::strerror(ENOSPC));
    ASSERT_TRUE(good.close());
    EXPECT_EQ(test::read_bytes(dir / "good"), direct_image({{1, Bytes(10, 2)}}));
}

TEST_P(BackgroundWritesOn, QueuedFieldsAreWrittenBeforeDestruction) {
    test::TempDir dir;
    RecordWriter w((dir / "f").string());
    {
        BackgroundWrites bg(pool, std::size_t{1} << 20);
        for (int32_t step = 1; step <= 3; ++step) {
            Bytes data(100, static_cast<unsigned char>(step));
            bg.write_field(w, label_of(step), data, data.size());
        }
    }
    ASSERT_TRUE(w.close());
    EXPECT_EQ(test::read_bytes(dir / "f"),
              direct_image({{1, Bytes(100, 1)}, {2, Bytes(100, 2)}, {3, Bytes(100, 3)}}));
}

}  // namespace
}  // namespace kry
