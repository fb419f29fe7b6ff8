// The run's workers: every index of a loop runs once, on the workers and the
// caller, whatever the thread count; the lowest failing index's exception
// comes back; loops may be nested in tasks; work done out of turn prints
// and ends in turn.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/held_output.hpp"
#include "core/run_end.hpp"
#include "core/work_pool.hpp"

namespace kry {
namespace {

class PoolOf : public ::testing::TestWithParam<int> {
protected:
    PoolOf() { pool.start(GetParam()); }
    WorkPool pool;
};

INSTANTIATE_TEST_SUITE_P(Threads, PoolOf, ::testing::Values(1, 2, 3, 8));

TEST_P(PoolOf, EveryIndexRunsOnceOnAtMostItsThreads) {
    EXPECT_EQ(pool.threads(), GetParam());
    EXPECT_EQ(pool.has_workers(), GetParam() > 1);
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
        std::vector<std::atomic<int>> runs(n);
        std::mutex mu;
        std::set<std::thread::id> ids;
        pool.for_each(n, [&](std::size_t i) {
            ++runs[i];
            std::lock_guard lock(mu);
            ids.insert(std::this_thread::get_id());
        });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i], 1) << i;
        EXPECT_LE(ids.size(), static_cast<std::size_t>(GetParam()));
    }
}

TEST(WorkPool, WithoutWorkersTheLoopRunsOnTheCallerInOrder) {
    WorkPool pool;
    pool.start(1);
    std::vector<std::size_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    pool.for_each(5, [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST_P(PoolOf, TheLowestFailingIndexIsRethrown) {
    std::atomic<int> ran{0};
    try {
        pool.for_each(64, [&](std::size_t i) {
            ++ran;
            if (i == 17 || i == 40) throw std::runtime_error("index " + std::to_string(i));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "index 17");
    }
    // With workers every index ran; alone, the loop stopped at the first.
    EXPECT_EQ(ran, pool.has_workers() ? 64 : 18);
}

TEST_P(PoolOf, LoopsNestInTasksAndTasksFinishBeforeThePoolGoes) {
    std::atomic<int> sum{0};
    {
        WorkPool inner;
        inner.start(GetParam());
        if (inner.has_workers()) {
            for (int t = 0; t < 8; ++t)
                inner.post([&] { inner.for_each(10, [&](std::size_t i) { sum += static_cast<int>(i); }); });
        } else {
            for (int t = 0; t < 8; ++t) inner.for_each(10, [&](std::size_t i) { sum += static_cast<int>(i); });
        }
    }
    EXPECT_EQ(sum, 8 * 45);
}

// Indices print and fail out of turn; the messages and the ending come out
// as from the plain loop: those of every index before the first failing
// one, then its own, and nothing after it is done.
TEST_P(PoolOf, WorkDoneAheadPrintsAndEndsInTurn) {
    auto run = [&](WorkPool& p) {
        std::ostringstream os;
        Out out(os);
        std::vector<std::size_t> done;
        int before = 0;
        try {
            for_each_in_order(
                p, out, 40,
                [](std::size_t i, Out& o) {
                    if (i % 3 == 0) o.say("index ", static_cast<int>(i));
                    if (i == 25) {
                        o.say("index 25 fails");
                        stop_run();
                    }
                    if (i == 31) throw std::runtime_error("later failure");
                },
                [&](std::size_t i) {
                    done.push_back(i);
                    out.say("done ", static_cast<int>(i));
                },
                [&] { ++before; });
        } catch (const RunEnd& e) {
            out.say("ended ", e.status);
        }
        return std::make_tuple(os.str(), done, before);
    };
    WorkPool alone;
    const auto [text_alone, done_alone, before_alone] = run(alone);
    const auto [text, done, before] = run(pool);
    EXPECT_EQ(text, text_alone);
    EXPECT_EQ(done, done_alone);
    ASSERT_EQ(done.size(), 25u);
    EXPECT_TRUE(text.ends_with(" index 24\n done 24\n index 25 fails\n ended 1\n")) << text;
    // With workers, the hook runs before each index that printed (0, 3, ..., 24, 25).
    EXPECT_EQ(before, pool.has_workers() ? 10 : 0);
}

// A task run ahead has run when wait() returns; without workers it runs
// there, on the caller, and one never waited for does not run at all.
TEST_P(PoolOf, TaskAheadHasRunOnceWaitedFor) {
    std::vector<int> seen;
    {
        TaskAhead ahead(pool);
        for (int k = 0; k < 20; ++k) {
            ahead.begin([&seen, k] { seen.push_back(k); });
            ahead.wait();
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(k + 1));
        }
        ahead.begin([&seen] { seen.push_back(99); });
    }
    EXPECT_EQ(seen.size(), pool.has_workers() ? 21u : 20u);
}

TEST(HeldOutput, HoldsMessagesAndTheEndingUntilReleased) {
    HeldOutput held;
    EXPECT_TRUE(held.empty());
    held.run([](Out& o) {
        o.say("first");
        o.line("0fixed");
        abort_run();
    });
    EXPECT_FALSE(held.empty());
    EXPECT_TRUE(held.failed());
    std::ostringstream os;
    Out out(os);
    try {
        held.release(out);
        FAIL() << "no ending";
    } catch (const RunEnd& e) {
        EXPECT_EQ(e.status, status_abort);
    }
    EXPECT_EQ(os.str(), " first\n0fixed\n");
    EXPECT_TRUE(held.empty());
    held.release(out);  // nothing more
    EXPECT_EQ(os.str(), " first\n0fixed\n");
}

}  // namespace
}  // namespace kry
