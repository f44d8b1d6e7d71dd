// Subscribers coming and going on many threads while the quoter manager
// delivers numbered snapshots on its own: nobody subscribed misses a
// snapshot published after its subscribe returned, and no quoter
// subscription outlives the subscribers of its item.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/PriceRoadTestSupport.h"
#include "host/utils/LogCenter.h"
#include "support/TestLogging.h"

namespace {

using namespace roadtest;

constexpr int kKeys = 6;
constexpr int kSubscriberThreads = 8;
constexpr int kOperationsPerThread = 2000;
constexpr int kPublisherThreads = 2;
// Publishers wait while this many of their snapshots are still undelivered.
constexpr int64_t kMaxBacklog = 64;
constexpr int kHeldPerThread = 6;

std::string codeOf(int key)
{
    return std::to_string(603000 + key);
}

// One subscription made by a subscriber thread.
struct Subscriber {
    int key = 0;
    bool force = false;
    int64_t id = 0;
    // The key's publish counter right after subscribe returned: every
    // snapshot numbered above it must arrive while subscribed.
    int64_t mark = 0;
    bool live = true;
    // The first price may be served at once, on the subscribing thread, as
    // the item's own record, which delivery threads write meanwhile: it is
    // neither read nor counted (it is older than the mark anyway).
    std::thread::id subscribingThread;

    std::mutex mutex;
    // Numbers received, as ranges [first, last]; deliveries of one key keep
    // their order, so a sound run has few of them.
    std::vector<std::pair<int64_t, int64_t>> runs; // GUARDED_BY(mutex)

    void receive(int64_t number)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!runs.empty() && number >= runs.back().first && number <= runs.back().second + 1)
            runs.back().second = std::max(runs.back().second, number);
        else
            runs.emplace_back(number, number);
    }

    // Numbers of [from, to] never received.
    int64_t missingIn(int64_t from, int64_t to)
    {
        std::vector<std::pair<int64_t, int64_t>> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        int64_t missing = 0;
        int64_t next = from;
        for (const auto& run : sorted) {
            if (run.second < next)
                continue;
            if (run.first > to)
                break;
            if (run.first > next)
                missing += run.first - next;
            next = run.second + 1;
        }
        if (next <= to)
            missing += to - next + 1;
        return missing;
    }

    int64_t highest()
    {
        int64_t result = 0;
        for (const auto& run : runs)
            result = std::max(result, run.second);
        return result;
    }
};

class StressTest : public PriceRoadTest {
protected:
    void SetUp() override
    {
        PriceRoadTest::SetUp();
        std::vector<kpservice::CInstrumentDetailPtr> list;
        for (int key = 0; key < kKeys; ++key)
            list.push_back(instrument("SH", codeOf(key)));
        setStockList(list);
    }
};

TEST_F(StressTest, EverySubscriberGetsEverySnapshotAfterItsSubscribeAndNothingLeaks)
{
    // Thousands of subscribe and snapshot lines would only slow the run.
    qztest::ScopedLogLevel quiet(g_KPStdLogger, qztest::kWarn);

    unsigned seed = std::random_device()();
    if (const char* fixed = std::getenv("QZ_STRESS_SEED"))
        seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    std::printf("[ stress   ] seed %u (set QZ_STRESS_SEED to repeat)\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    RecordProperty("seed", std::to_string(seed));

    std::atomic<int64_t> published[kKeys];
    std::atomic<int64_t> delivered[kKeys];
    std::vector<int64_t> sinks;
    for (int key = 0; key < kKeys; ++key) {
        published[key] = 0;
        delivered[key] = 0;
        // Counts deliveries of the key for the publishers' pacing.
        std::atomic<int64_t>* count = &delivered[key];
        sinks.push_back(manager()->subscribeMirrorQuoter(
            11, "SH", codeOf(key), false,
            [count](const Orv::CFormulaManager::QuoterAllDataPtr& data) { count->store(data->volume); }));
    }

    std::atomic<bool> stopPublishing{false};
    std::vector<std::thread> publishers;
    for (int p = 0; p < kPublisherThreads; ++p) {
        publishers.emplace_back([&, p] {
            // Each key has one publisher, so its numbers go out in order.
            const auto publishRound = [&] {
                for (int key = p; key < kKeys; key += kPublisherThreads) {
                    while (published[key].load() - delivered[key].load() > kMaxBacklog &&
                           !stopPublishing.load())
                        std::this_thread::yield();
                    const int64_t number = published[key].load() + 1;
                    // Counted before it is published: a subscriber whose mark
                    // is below it subscribed before it went out.
                    published[key].store(number);
                    manager()->publish(snapshot("SH", codeOf(key), 10.0 + key,
                                                kMorningSecond + static_cast<int32_t>(number),
                                                number));
                }
            };
            while (!stopPublishing.load())
                publishRound();
            publishRound(); // after the last subscribe returned
        });
    }

    std::mutex allMutex;
    std::vector<std::shared_ptr<Subscriber>> all; // GUARDED_BY(allMutex)
    std::vector<std::thread> subscribers;
    for (int t = 0; t < kSubscriberThreads; ++t) {
        subscribers.emplace_back([&, t] {
            std::mt19937 random(seed + static_cast<unsigned>(t));
            std::vector<std::shared_ptr<Subscriber>> held;
            for (int op = 0; op < kOperationsPerThread; ++op) {
                const bool subscribeNow =
                    held.empty() || (static_cast<int>(held.size()) < kHeldPerThread && random() % 2 == 0);
                if (subscribeNow) {
                    const auto sub = std::make_shared<Subscriber>();
                    sub->key = static_cast<int>(random() % kKeys);
                    sub->force = random() % 2 == 0;
                    sub->subscribingThread = std::this_thread::get_id();
                    const std::shared_ptr<Subscriber> keep = sub;
                    sub->id = m_client->subscribe(
                        "SH", codeOf(sub->key),
                        [keep](Orv::CPriceDataPtr price) {
                            if (price && std::this_thread::get_id() != keep->subscribingThread)
                                keep->receive(price->volume);
                        },
                        sub->force);
                    sub->mark = published[sub->key].load();
                    held.push_back(sub);
                    std::lock_guard<std::mutex> lock(allMutex);
                    all.push_back(sub);
                } else {
                    const size_t which = random() % held.size();
                    const std::shared_ptr<Subscriber> sub = held[which];
                    held.erase(held.begin() + static_cast<long>(which));
                    m_client->unsubscribe(sub->id, sub->force);
                    std::lock_guard<std::mutex> lock(sub->mutex);
                    sub->live = false;
                }
            }
        });
    }
    for (std::thread& thread : subscribers)
        thread.join();
    stopPublishing = true;
    for (std::thread& thread : publishers)
        thread.join();
    manager()->waitIdle();

    int64_t lastOf[kKeys];
    for (int key = 0; key < kKeys; ++key)
        lastOf[key] = published[key].load();

    int checkedLive = 0;
    for (const std::shared_ptr<Subscriber>& sub : all) {
        std::lock_guard<std::mutex> lock(sub->mutex);
        SCOPED_TRACE("id " + std::to_string(sub->id) + " key " + codeOf(sub->key) +
                     (sub->force ? " forced" : "") + " mark " + std::to_string(sub->mark));
        // A cancelled subscriber is checked up to the last snapshot it got:
        // deliveries of a key keep their order, so it got every earlier one
        // published after its mark.
        const int64_t upTo = sub->live ? lastOf[sub->key] : std::max(sub->mark, sub->highest());
        ASSERT_EQ(sub->missingIn(sub->mark + 1, upTo), 0)
            << (sub->live ? "live" : "cancelled") << " subscriber, up to " << upTo;
        if (sub->live)
            ++checkedLive;
    }
    std::printf("[ stress   ] %zu subscriptions, %d still live, %lld snapshots\n", all.size(),
                checkedLive,
                static_cast<long long>(std::accumulate(lastOf, lastOf + kKeys, int64_t(0))));

    int itemsWithSubscribers = 0;
    for (bool force : {false, true}) {
        for (const Orv::RequestItemPtr& item : m_client->getSubTable(force)->getItems()) {
            const bool hasSubscribers = !item->isEmpty();
            EXPECT_EQ(item->m_seq.load() != Orv::kNoSubscription, hasSubscribers)
                << Mirt::toStdString(item->m_code) << (force ? " forced" : "");
            if (hasSubscribers)
                ++itemsWithSubscribers;
        }
    }
    int liveAtManager = 0;
    for (int key = 0; key < kKeys; ++key)
        liveAtManager += manager()->liveSubscriptionCount("SH", codeOf(key));
    EXPECT_EQ(liveAtManager - kKeys, itemsWithSubscribers) << "besides the pacing sinks";

    for (int64_t sink : sinks)
        manager()->unsubMirrorQuoter(11, sink, "SH", std::string(), false);
    for (const std::shared_ptr<Subscriber>& sub : all)
        if (sub->live)
            m_client->unsubscribe(sub->id, sub->force);
    int leftover = 0;
    for (int key = 0; key < kKeys; ++key)
        leftover += manager()->liveSubscriptionCount("SH", codeOf(key));
    EXPECT_EQ(leftover, 0);
}

}  // namespace
