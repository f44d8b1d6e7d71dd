#include "host/formula/ReadyQueue.h"

#include "host/formula/CpuRelax.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Orv::CReadyQueue;
using Orv::TReadyNode;

struct Node : TReadyNode {
    int id = 0;
};

TEST(ReadyQueue, PopsInPushOrderAndReusesNodes)
{
    CReadyQueue queue;
    EXPECT_FALSE(queue.nonEmpty());
    EXPECT_EQ(queue.pop(), nullptr);
    std::vector<Node> nodes(3);
    for (int round = 0; round < 2; ++round) { // a popped node may be pushed again
        for (Node& node : nodes)
            queue.push(&node);
        EXPECT_TRUE(queue.nonEmpty());
        for (Node& node : nodes)
            EXPECT_EQ(queue.pop(), &node);
        EXPECT_FALSE(queue.nonEmpty());
        EXPECT_EQ(queue.pop(), nullptr);
    }
}

// Pushers race the pops of the last node. Whenever the queue says it is
// empty, every push finished before the question must have been popped: a
// delivery thread that went to sleep on a wrong "empty" would leave a lane
// behind. Every node comes out exactly once.
TEST(ReadyQueue, ConcurrentPushersLoseNothingAndEmptyMeansEmpty)
{
    constexpr int kPushers = 4;
    constexpr int kPerPusher = 20000;
    CReadyQueue queue;
    std::vector<Node> nodes(kPushers * kPerPusher);
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i].id = static_cast<int>(i);
    std::atomic<int> pushed{0};
    std::vector<std::thread> pushers;
    for (int p = 0; p < kPushers; ++p)
        pushers.emplace_back([&, p] {
            for (int i = 0; i < kPerPusher; ++i) {
                queue.push(&nodes[static_cast<size_t>(p * kPerPusher + i)]);
                pushed.fetch_add(1);
                // Slower than the poppers, so that the queue often holds its
                // last node when a push comes in.
                for (int k = 0; k < (i % 7) * 20; ++k)
                    Orv::cpuRelax();
            }
        });

    std::mutex popLock; // two poppers, as a delivery thread and a thief
    std::vector<int> seen(nodes.size(), 0);
    std::atomic<int> popped{0};
    std::atomic<bool> wrongEmpty{false};
    const auto popper = [&] {
        while (popped.load() < static_cast<int>(nodes.size())) {
            const int finishedPushes = pushed.load();
            std::lock_guard<std::mutex> lock(popLock);
            if (TReadyNode* node = queue.pop()) {
                ++seen[static_cast<size_t>(static_cast<Node*>(node)->id)];
                popped.fetch_add(1);
            }
            // Asked between pops, as an idle thread asks at any time.
            if (!queue.nonEmpty() && popped.load() < finishedPushes)
                wrongEmpty = true;
        }
    };
    std::thread thief(popper);
    popper();
    thief.join();
    for (std::thread& t : pushers)
        t.join();
    EXPECT_FALSE(wrongEmpty.load());
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], 1) << i;
    EXPECT_FALSE(queue.nonEmpty());
}

} // namespace
