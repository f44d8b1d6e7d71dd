/*
 * Drives one table of latest seconds per market, first step by step, then with more markets than
 * slots, then from several threads. Each test offers seconds through advance, passing the
 * acceptance rule and a callback that receives the previous and the new second. The callbacks'
 * records are then compared with advance's return values or with what get reports, so the return
 * value, the stored entry and the callback must agree.
 */
#include "client/LatestSecondTable.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Orv::CLatestSecondTable;

// A market without an entry is presented as previous 0, so second 0 is refused even on a first
// offer.
bool greaterThanPrevious(int32_t previous, int32_t current)
{
    return current > 0 && current > previous;
}

// One callback invocation; ElementsAre compares these through operator==.
struct Accepted {
    int32_t previous;
    int32_t current;
    bool operator==(const Accepted& other) const
    {
        return previous == other.previous && current == other.current;
    }
};

TEST(LatestSecondTable, AcceptsOnlyWhatTheRuleCallsNewAndKeepsTheLatest)
{
    CLatestSecondTable table;
    std::vector<Accepted> accepted;
    const auto offer = [&](uint64_t market, int32_t second) {
        return table.advance(market, second, greaterThanPrevious,
                             [&](int32_t previous, int32_t current) {
                                 accepted.push_back({previous, current});
                             });
    };
    struct Case {
        uint64_t market;
        int32_t second;
        bool accepted;
        int32_t entryAfter;
    };
    // The rows share one table and run in order, so each expectation depends on the rows above.
    // The last row shows that market 263 left market 7 alone: 102 is still judged against 101.
    const Case cases[] = {
        {7, 0, false, 0},     // rejected against the missing entry
        {7, 100, true, 100},  // first second of the market
        {7, 100, false, 100}, // the same second again
        {7, 99, false, 100},  // an older one
        {7, 101, true, 101},
        {8, 50, true, 50}, // another market has its own entry
        {7 + 256, 10, true, 10}, // same home slot as market 7
        {7, 102, true, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.market << " " << c.second);
        EXPECT_EQ(offer(c.market, c.second), c.accepted);
        EXPECT_EQ(table.get(c.market), c.entryAfter);
    }
    // Refused offers must not reach the callback: eight rows leave five records, in the order of
    // the offers across all markets.
    EXPECT_THAT(accepted, testing::ElementsAre(Accepted{0, 100}, Accepted{100, 101},
                                               Accepted{0, 50}, Accepted{0, 10},
                                               Accepted{101, 102}));
    // Asking for a market never offered yields 0.
    EXPECT_EQ(table.get(12345), 0);
}

TEST(LatestSecondTable, MarketsBeyondTheSlotsKeepEntriesOfTheirOwn)
{
    CLatestSecondTable table;
    constexpr uint64_t kMarkets = 600; // more than the table has slots
    int calls = 0;
    const auto count = [&calls](int32_t, int32_t) { ++calls; };
    // The offer is market + 1 because market 0 would otherwise offer second 0, which the rule
    // refuses.
    for (uint64_t market = 0; market < kMarkets; ++market)
        EXPECT_TRUE(table.advance(market, static_cast<int32_t>(market + 1), greaterThanPrevious, count));
    // Starts only after all markets are in, so an entry lost or shared on the way would show here
    // as a repeat accepted or a wrong latest second.
    for (uint64_t market = 0; market < kMarkets; ++market) {
        EXPECT_FALSE(table.advance(market, static_cast<int32_t>(market + 1), greaterThanPrevious, count));
        EXPECT_TRUE(table.advance(market, static_cast<int32_t>(market + 2), greaterThanPrevious, count));
        EXPECT_EQ(table.get(market), static_cast<int32_t>(market + 2));
    }
    // One acceptance per market in each loop, 1200 in total; the refused repeats add none.
    EXPECT_EQ(calls, static_cast<int>(2 * kMarkets));
}

// Threads offering overlapping runs of seconds for a few markets: every
// second is accepted at most once, in increasing order per market, and the
// entry ends at the highest second offered.
TEST(LatestSecondTable, ConcurrentOffersAcceptEachSecondOnceAndInOrder)
{
    CLatestSecondTable table;
    constexpr int kThreads = 6;
    constexpr int kMarkets = 3;
    constexpr int32_t kLastSecond = 4000;
    std::mutex logMutex;
    std::vector<std::vector<Accepted>> log(kMarkets); // GUARDED_BY(logMutex)
    std::atomic<bool> go{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Holds the early threads until all are created, so that their runs overlap.
            while (!go.load())
                std::this_thread::yield();
            for (int32_t second = 1; second <= kLastSecond; ++second) {
                // Threads three apart offer the same seconds to the same market: second 10 reaches
                // market 1 from thread 0 at step 10 and from thread 3 at step 13.
                const int market = (second + t) % kMarkets;
                // Each thread runs a little behind or ahead of the others.
                const int32_t offered = std::max(1, second - t);
                table.advance(static_cast<uint64_t>(market) * 1000003u, offered, greaterThanPrevious,
                              [&, market](int32_t previous, int32_t current) {
                                  // The lock keeps the vectors intact but does not order the
                                  // acceptances; the chain checked below also needs advance to run
                                  // a market's callbacks in the order it accepted them.
                                  std::lock_guard<std::mutex> lock(logMutex);
                                  log[static_cast<size_t>(market)].push_back({previous, current});
                              });
            }
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();

    for (int market = 0; market < kMarkets; ++market) {
        SCOPED_TRACE(market);
        // Read without the mutex, which is sound because every writer has been joined.
        const std::vector<Accepted>& accepted = log[static_cast<size_t>(market)];
        ASSERT_FALSE(accepted.empty());
        EXPECT_EQ(accepted.front().previous, 0);
        for (size_t i = 1; i < accepted.size(); ++i) {
            // An unbroken chain from 0 rules out a second accepted twice or a callback logged out
            // of turn.
            EXPECT_EQ(accepted[i].previous, accepted[i - 1].current);
            EXPECT_GT(accepted[i].current, accepted[i].previous);
        }
        EXPECT_EQ(table.get(static_cast<uint64_t>(market) * 1000003u), accepted.back().current);
        // Thread 0 alone ends by offering 3998, 3999 and 4000 to markets 2, 0 and 1, so no market
        // can finish below 3998.
        EXPECT_GE(accepted.back().current, kLastSecond - 2);
    }
}

}  // namespace
