// Subscribers of every family come and go on many threads, by id and by
// handle, on shared keys, while the quoter manager delivers prices on its
// threads and the proxies' replies reach the client's thread: no callback is
// ever called once its cancel has returned, and nothing is left live.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/LifetimeTestSupport.h"
#include "host/utils/LogCenter.h"
#include "support/Latch.h"
#include "support/SanitizerLane.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using namespace lifetimetest;
using qztest::JoiningThread;

// With up to eight subscriptions held by each of eight threads, at most 64 are live at once,
// crowded onto two keys per family.
constexpr int kSubscriberThreads = 8;
constexpr int kPublisherThreads = 2;
constexpr int kHeldPerThread = 8;

// What every subscription's callback checks.
struct TProbe {
    // Shared by the subscriber and its callback, so a late call can still read it after the
    // subscriber has dropped its record.
    std::atomic<bool> cancelled{false};
};

// Calls per family, and those that came after the subscriber's cancel had
// returned.
struct TTally {
    std::atomic<long> calls{0};
    std::atomic<long> late{0};
};

using LifetimeStressTest = LifetimeTest;

TEST_F(LifetimeStressTest, NoCallbackRunsAfterItsCancelReturnedInAnyFamily)
{
    const qztest::ScopedLogLevel quiet(g_KPStdLogger, qztest::kWarn);
    // Subscribers go on for this long; the sanitizers slow every step, so
    // fewer steps fit there.
    const std::chrono::milliseconds duration(qztest::roundsForLane(3000, 2000, 2000));
    unsigned seed = std::random_device()();
    // A set variable replaces the random seed; text that is not a number gives 0. The seed repeats
    // each thread's random draws, not the way the threads interleave.
    if (const char* fixed = std::getenv("QZ_STRESS_SEED"))
        seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    std::printf("[ stress   ] seed %u (set QZ_STRESS_SEED to repeat)\n", seed);
    RecordProperty("seed", std::to_string(seed));

    const std::vector<TFamily> families = allFamilies();
    // Sized once and never resized: the callbacks keep pointers to the elements, and atomics could
    // not be moved anyway.
    std::vector<TTally> tallies(families.size());
    std::atomic<bool> stop{false};

    // Prices of every key on two threads, and the proxies' replies.
    std::vector<std::pair<std::string, std::string>> priceKeys;
    for (const auto& key : kPriceKeys)
        priceKeys.emplace_back(key.first, key.second);
    std::vector<JoiningThread> sources;
    // Both publishers start at key 0 with step 1, so each sends every key and the same instrument
    // is published from two threads.
    for (int p = 0; p < kPublisherThreads; ++p)
        sources.emplace_back([&stop, &priceKeys] { publishUntil(stop, priceKeys, 0, 1); });
    std::atomic<int> handedOver{0};
    sources.emplace_back([this, &stop, &handedOver] { answerUntil(stop, handedOver); });

    std::atomic<int> subscribersDone{0};
    std::vector<JoiningThread> subscribers;
    for (int t = 0; t < kSubscriberThreads; ++t) {
        subscribers.emplace_back([&, t] {
            // Each thread has its own generator, so none is shared: seed 100 gives the threads
            // seeds 100 to 107.
            std::mt19937 random(seed + static_cast<unsigned>(t));
            struct THeldProbe {
                THeld held;
                std::shared_ptr<TProbe> probe;
            };
            std::vector<THeldProbe> held;
            const auto cancel = [](THeldProbe& one) {
                // The order matters: the flag goes up only after the cancel has returned. Set
                // earlier, it would count calls that were rightly still running during the cancel.
                one.held.cancel();
                one.probe->cancelled = true;
            };
            const auto deadline = std::chrono::steady_clock::now() + duration;
            while (std::chrono::steady_clock::now() < deadline) {
                // With nothing held it subscribes, with eight held it cancels, and in between
                // either is equally likely, so the number held keeps moving between 0 and 8.
                if (held.empty() ||
                    (static_cast<int>(held.size()) < kHeldPerThread && random() % 2 == 0)) {
                    const std::size_t which = random() % families.size();
                    const auto probe = std::make_shared<TProbe>();
                    TTally* tally = &tallies[which];
                    const int key = static_cast<int>(random() % kKeysPerFamily);
                    const bool forced = random() % 4 == 0;
                    held.push_back({subscribe(families[which],
                                              [probe, tally] {
                                                  // The flag is read inside the call. A cancel that
                                                  // waits for running callbacks cannot raise it
                                                  // meanwhile, so finding it set means that the cancel
                                                  // had returned too soon.
                                                  ++tally->calls;
                                                  if (probe->cancelled.load())
                                                      ++tally->late;
                                              },
                                              key, forced),
                                    probe});
                } else {
                    const std::size_t which = random() % held.size();
                    cancel(held[which]);
                    held.erase(held.begin() + static_cast<long>(which));
                }
            }
            // What is still held at the deadline is cancelled before the thread reports itself
            // done, so a full count of subscribers means that no subscription is held any more.
            for (THeldProbe& one : held)
                cancel(one);
            ++subscribersDone;
        });
    }

    const bool finished = qztest::waitUntil(
        [&] { return subscribersDone.load() == kSubscriberThreads; }, duration + kBound);
    // Set only after the wait, so deliveries go on through the last cancels. It is set after a
    // timeout too, or the source threads would never end.
    stop = true;
    for (JoiningThread& thread : subscribers)
        thread.join();
    for (JoiningThread& thread : sources)
        thread.join();
    // Asserted after the joins, because a failure leaves the test at once and the threads use its
    // local variables.
    ASSERT_TRUE(finished);
    // Deliveries and replies still queued run here, so a late call among them is counted before
    // the tallies are read.
    manager()->waitIdle();
    settleRpc();

    for (std::size_t i = 0; i < families.size(); ++i) {
        SCOPED_TRACE(families[i].name);
        std::printf("[ stress   ] %-18s %7ld calls, %ld after cancel\n", families[i].name,
                    tallies[i].calls.load(), tallies[i].late.load());
        EXPECT_EQ(tallies[i].late.load(), 0) << "calls after the cancel had returned";
    }
    for (const auto& key : kPriceKeys)
        EXPECT_EQ(manager()->liveSubscriptionCount(key.first, key.second), 0)
            << key.first << key.second;
    EXPECT_TRUE(m_neeqRpc->liveSubscriptions().empty());
    EXPECT_TRUE(m_blockRpc->liveSubscriptions().empty());
}

}  // namespace
