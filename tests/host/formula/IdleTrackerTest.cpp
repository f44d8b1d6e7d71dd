#include "host/formula/IdleTracker.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Wait.h"

namespace {

using Orv::CIdleTracker;

constexpr std::chrono::seconds kBound(10);

TEST(IdleTracker, WaiterWakesOnlyWhenTheLastBatchIsDone)
{
    CIdleTracker idle;
    for (int i = 0; i < 5; ++i)
        idle.add();

    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        idle.waitIdle();
        woke = true;
    });

    idle.done(0); // nothing ran: nothing changes
    idle.done(3);
    idle.done(); // one still pending
    // The waiter has had every chance to return early; it must still wait.
    EXPECT_FALSE(qztest::waitUntil([&] { return woke.load(); }, std::chrono::milliseconds(50)));

    idle.done(1);
    EXPECT_TRUE(qztest::waitUntil([&] { return woke.load(); }, kBound));
    waiter.join();
    idle.waitIdle(); // idle already: returns at once
}

TEST(IdleTracker, ConcurrentBatchesBalanceOut)
{
    CIdleTracker idle;
    constexpr int kThreads = 4;
    constexpr int kBatches = 500;
    constexpr int kBatchSize = 7;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&idle] {
            for (int b = 0; b < kBatches; ++b) {
                for (int i = 0; i < kBatchSize; ++i)
                    idle.add();
                idle.done(kBatchSize);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        idle.waitIdle();
        returned = true;
    });
    EXPECT_TRUE(qztest::waitUntil([&] { return returned.load(); }, kBound));
    waiter.join();
}

// Running work of one shard queues work in another before it is done (a
// callback that publishes): the waiter must not see the gap between them.
TEST(IdleTracker, WorkHandedToAnotherShardKeepsTheWaiterWaiting)
{
    CIdleTracker idle(4);
    idle.add(1);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        idle.waitIdle();
        woke = true;
    });
    idle.add(3);
    idle.done(1, 1);
    EXPECT_FALSE(qztest::waitUntil([&] { return woke.load(); }, std::chrono::milliseconds(50)));
    idle.done(3, 1);
    EXPECT_TRUE(qztest::waitUntil([&] { return woke.load(); }, kBound));
    waiter.join();
}

// A long chain of such hand-overs races the waiter's reads of the shards.
TEST(IdleTracker, AChainAcrossShardsEndsBeforeTheWaiterReturns)
{
    constexpr int kShards = 4;
    constexpr int kHops = 200000;
    CIdleTracker idle(kShards);
    idle.add(0);
    std::atomic<bool> finished{false};
    std::atomic<bool> returnedEarly{false};
    std::thread waiter([&] {
        idle.waitIdle();
        returnedEarly = !finished.load();
    });
    std::thread chain([&] {
        for (int hop = 0; hop < kHops; ++hop) {
            idle.add((hop + 1) % kShards);
            idle.done(hop % kShards, 1);
        }
        finished = true;
        idle.done(kHops % kShards, 1);
    });
    chain.join();
    waiter.join();
    EXPECT_FALSE(returnedEarly.load());
}

}  // namespace
