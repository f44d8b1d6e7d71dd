#include "host/formula/DeliveryQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Orv::CDeliveryQueue;
using Orv::TDeliveryItem;

TDeliveryItem item(int64_t timeTag)
{
    TDeliveryItem result;
    result.snapshot.reset(new quoter::QuoterAllData);
    result.snapshot->timeTag = timeTag;
    return result;
}

std::vector<int64_t> tags(const std::vector<TDeliveryItem>& items)
{
    std::vector<int64_t> out;
    for (const TDeliveryItem& i : items)
        out.push_back(i.snapshot->timeTag);
    return out;
}

// Taking a few at a time while more come in keeps the order, however the
// queue's storage is reused underneath.
TEST(DeliveryQueue, PartialTakesKeepTheOrderAcrossReuse)
{
    CDeliveryQueue queue;
    std::vector<TDeliveryItem> merged;
    std::vector<int64_t> seen;
    int64_t next = 0;
    for (int round = 0; round < 50; ++round) {
        for (int k = 0; k < (round % 5) + 3; ++k)
            queue.push(item(next++), merged);
        std::vector<TDeliveryItem> out;
        queue.take(out, static_cast<size_t>(round % 4 + 1));
        for (int64_t t : tags(out))
            seen.push_back(t);
    }
    while (!queue.empty()) {
        std::vector<TDeliveryItem> out;
        queue.take(out, 3);
        for (int64_t t : tags(out))
            seen.push_back(t);
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(next));
    for (int64_t i = 0; i < next; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    EXPECT_TRUE(merged.empty()); // no bound: nothing merged
}

// At the bound the queued items go out for release and the newest stays;
// items already taken are not touched.
TEST(DeliveryQueue, TheBoundMergesTheQueuedIntoTheNewest)
{
    CDeliveryQueue queue(4);
    std::vector<TDeliveryItem> merged;
    for (int64_t t = 0; t < 4; ++t)
        EXPECT_EQ(queue.push(item(t), merged), 0u);
    std::vector<TDeliveryItem> taken;
    queue.take(taken, 1); // 0 is being delivered
    EXPECT_EQ(queue.push(item(4), merged), 0u);
    EXPECT_EQ(queue.push(item(5), merged), 4u); // 1..4 merged into 5
    EXPECT_EQ(tags(merged), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(tags(taken), std::vector<int64_t>{0});
    EXPECT_EQ(queue.size(), 1u);
    std::vector<TDeliveryItem> rest;
    queue.take(rest, 10);
    EXPECT_EQ(tags(rest), std::vector<int64_t>{5});
}

} // namespace
