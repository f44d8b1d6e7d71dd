/*
 * Tests a feed that makes up quote snapshots for the instruments of the stock list and publishes
 * them through the quoter manager. The fixture installs the sample list and the manager as
 * singletons; a test then runs rounds by calling publishRound() itself or through the feed's own
 * thread. Results are read from the manager's cache, or from a Collector subscribed to one
 * instrument. What counts as correct depends on the instrument's shape, which shapeOf() derives
 * from its static record. The cache can be checked as soon as publishRound() returns, but a
 * Collector needs waitIdle() first, because callbacks run on the manager's threads.
 */
#include "host/feed/SimulatedFeed.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "host/exchange/ExchangeClient.h"
#include "host/feed/PriceWalk.h"
#include "host/formula/FormulaManager.h"
#include "host/utils/Clock.h"
#include "host/utils/Markets.h"
#include "host/utils/Singleton.h"
#include "host/vrbase/VrBase.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using Orv::CExchangeClient;
using Orv::CFormulaManager;
using Orv::CPriceWalk;
using Orv::CSimulatedFeed;
using SnapshotPtr = boost::shared_ptr<quoter::QuoterAllData>;

namespace {

// Prices and limits count as present only when strictly above this, so a zero or a tiny rounding
// residue is treated as no value.
constexpr double kPresent = 1e-5;
constexpr double kTestNow = 1725000000.123; // 2024-08-30 14:40:00.123 UTC+8
// The same instant as kTestNow in whole milliseconds, the unit of timeTag. The two must be changed
// together, since the clock is set from one and the snapshots are compared with the other.
constexpr int64_t kTestNowMs = 1725000000123;

// Snapshots that reached one subscription of the quoter manager, with the
// thread they arrived on.
class Collector {
public:
    // The returned function captures this, so the collector has to outlive its subscription.
    CFormulaManager::MirrorCallback callback()
    {
        return [this](const SnapshotPtr& snapshot) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_snapshots.push_back(snapshot);
            m_threads.insert(std::this_thread::get_id());
        };
    }
    // Returns a copy made under the lock, so the caller can walk through it while deliveries go
    // on. The pointers in it still share the snapshot objects.
    std::vector<SnapshotPtr> snapshots() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_snapshots;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_snapshots.size();
    }
    std::set<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SnapshotPtr> m_snapshots;   // GUARDED_BY(m_mutex)
    std::set<std::thread::id> m_threads;    // GUARDED_BY(m_mutex)
};

enum class EShape { eTraded, eSuspended, eQuota, eUnpriced };

// The order of the tests matters: quota codes are sorted out first whatever their price, then
// instruments without a reference price, and the stop flag is read last. A stopped instrument
// without a reference price is therefore eUnpriced, and its last price is expected to be 0.
EShape shapeOf(const kpservice::CInstrumentDetail& instrument)
{
    const bool stockConnectMarket = utils::isHKMarket(instrument.market) ||
                                    utils::isHGTMarket(instrument.market) ||
                                    utils::isSGTMarket(instrument.market);
    if (stockConnectMarket && kpservice::isGgtVirtualCode(instrument.code))
        return EShape::eQuota;
    // The negated comparison also sends a NaN reference price to eUnpriced, which a plain "<="
    // would let through.
    if (!(CPriceWalk::referencePrice(instrument) > kPresent))
        return EShape::eUnpriced;
    return instrument.stopFlag >= 1 ? EShape::eSuspended : EShape::eTraded;
}

// instrumentPrice1 is the upper limit and instrumentPrice2 the lower one. A limit that is not
// present does not bind, so with both missing any price passes.
bool withinLimits(double price, const kpservice::CInstrumentDetail& instrument)
{
    // Tolerance for floating-point rounding: with an upper limit of 11.0, a price of 11.0000000005
    // passes and 11.01 does not.
    const double slack = 1e-9;
    if (instrument.instrumentPrice1 > kPresent && price > instrument.instrumentPrice1 + slack)
        return false;
    if (instrument.instrumentPrice2 > kPresent && price < instrument.instrumentPrice2 - slack)
        return false;
    return true;
}

// The book of a traded snapshot: side B strictly below the last price and
// falling, side A strictly above and rising, a level present only when the
// one before it is, present levels with volume and within the day limits.
void expectSaneBook(const quoter::QuoterAllData& snapshot,
                    const kpservice::CInstrumentDetail& instrument)
{
    SCOPED_TRACE(instrument.market + instrument.code);
    // An index has no book: both sides have to be empty at all five levels, and the check after
    // the loop does not apply to it.
    const bool isIndex = instrument.securityCategory == kpservice::eSecurityCategoryIndex;
    for (int k = 0; k < 5; ++k) {
        const double bid = snapshot.sideBPrices[k];
        const double ask = snapshot.sideAPrices[k];
        if (bid > 0.0) {
            EXPECT_FALSE(isIndex);
            EXPECT_LT(bid, snapshot.lastPrice);
            EXPECT_GT(snapshot.sideBVolumes[k], 0);
            EXPECT_TRUE(withinLimits(bid, instrument)) << bid;
            if (k > 0) {
                EXPECT_LT(bid, snapshot.sideBPrices[k - 1]);
            }
        } else {
            // An absent level has no volume and is followed by another absent one, which rules out
            // gaps. A side with levels 0, 1 and 3 fails at k = 2, because the price at level 3 is
            // not 0.
            EXPECT_EQ(snapshot.sideBVolumes[k], 0);
            if (k + 1 < 5) {
                EXPECT_EQ(snapshot.sideBPrices[k + 1], 0.0);
            }
        }
        if (ask > 0.0) {
            EXPECT_FALSE(isIndex);
            EXPECT_GT(ask, snapshot.lastPrice);
            EXPECT_GT(snapshot.sideAVolumes[k], 0);
            EXPECT_TRUE(withinLimits(ask, instrument)) << ask;
            if (k > 0) {
                EXPECT_GT(ask, snapshot.sideAPrices[k - 1]);
            }
        } else {
            EXPECT_EQ(snapshot.sideAVolumes[k], 0);
            if (k + 1 < 5) {
                EXPECT_EQ(snapshot.sideAPrices[k + 1], 0.0);
            }
        }
    }
    // One side may be empty, for instance side A when the last price sits at the upper limit and
    // no higher price is allowed, but not both.
    if (!isIndex) {
        EXPECT_TRUE(snapshot.sideBPrices[0] > 0.0 || snapshot.sideAPrices[0] > 0.0);
    }
}

// Checks one cached snapshot against the static record of its instrument. A failed EXPECT does not
// end the function, so one call can report several deviations.
void expectSaneSnapshot(const quoter::QuoterAllData& snapshot,
                        const kpservice::CInstrumentDetail& instrument)
{
    SCOPED_TRACE(instrument.market + instrument.code);
    EXPECT_EQ(snapshot.preClose, instrument.preClose);
    EXPECT_EQ(snapshot.preSettlement, instrument.preSettlement);
    // What the cache holds after a round must be an ordinary snapshot. A gold-delivery one has
    // dataKind 11 and would fail here if it were published last.
    EXPECT_EQ(snapshot.dataKind, 0.0);
    EXPECT_EQ(snapshot.unitVolume, 0);
    switch (shapeOf(instrument)) {
    case EShape::eTraded:
        EXPECT_EQ(snapshot.stockStatus, 0);
        EXPECT_GT(snapshot.lastPrice, kPresent);
        EXPECT_TRUE(withinLimits(snapshot.lastPrice, instrument)) << snapshot.lastPrice;
        EXPECT_GT(snapshot.volume, 0);
        EXPECT_GT(snapshot.amount, 0.0);
        EXPECT_LE(snapshot.quotePrice3, snapshot.lastPrice); // low
        EXPECT_GE(snapshot.quotePrice2, snapshot.lastPrice); // high
        expectSaneBook(snapshot, instrument);
        break;
    case EShape::eSuspended:
        EXPECT_EQ(snapshot.stockStatus, 1);
        EXPECT_EQ(snapshot.lastPrice, CPriceWalk::referencePrice(instrument));
        EXPECT_EQ(snapshot.volume, 0);
        EXPECT_EQ(snapshot.sideBPrices[0], 0.0);
        EXPECT_EQ(snapshot.sideAPrices[0], 0.0);
        break;
    case EShape::eQuota:
        EXPECT_EQ(snapshot.lastPrice, 0.0);
        // For a quota record side B is not a book: volume 0 is a positive amount and volume 1 a
        // part of it, between 0 and that amount. The test over many rounds also requires volume 1
        // not to rise.
        EXPECT_GT(snapshot.sideBVolumes[0], 0);
        EXPECT_GE(snapshot.sideBVolumes[1], 0);
        EXPECT_LE(snapshot.sideBVolumes[1], snapshot.sideBVolumes[0]);
        break;
    case EShape::eUnpriced:
        EXPECT_EQ(snapshot.lastPrice, 0.0);
        EXPECT_EQ(snapshot.volume, 0);
        break;
    }
}

// Gives each test a freshly loaded stock list and the manager singleton. A failed assertion in
// SetUp() keeps the test body from running, so bodies can use both pointers without checking them.
class SimulatedFeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* list = new CExchangeClient;
        ASSERT_TRUE(list->loadFromFile(QString(QZ_SOURCE_DIR) + "/data/stocklist.json"));
        // The list is installed only after it has been loaded, so users of the singleton do not
        // meet a half-filled one.
        ASSERT_TRUE(utils::CManualSingletonT<CExchangeClient>::initInstance(list));
        m_list = list;
        m_manager = utils::CSingletonT<CFormulaManager>::instance();
    }

    void TearDown() override
    {
        // The replaced clock is shared by the whole process, so it is reset after each test,
        // including one that ended early at an assertion.
        utils::resetClock();
        utils::CSingletonT<CFormulaManager>::release();
        utils::CManualSingletonT<CExchangeClient>::release();
    }

    std::vector<kpservice::CInstrumentDetailPtr> instruments() const
    {
        return m_list->getInstruments();
    }

    // Gives an empty pointer when nothing has been cached for the instrument.
    SnapshotPtr cached(const std::string& market, const std::string& code) const
    {
        return m_manager->getQuoterAllDataFromCache(market, code);
    }

    // Both objects belong to their singletons and not to the fixture. A test that releases one of
    // them must not use its pointer afterwards.
    CExchangeClient* m_list = nullptr;
    CFormulaManager* m_manager = nullptr;
};

TEST_F(SimulatedFeedTest, OneRoundPublishesEveryInstrumentWithSaneValues)
{
    // With the clock standing still, each snapshot of the round has to carry kTestNowMs exactly,
    // which also checks the conversion from seconds to milliseconds.
    utils::setClockForTesting([] { return kTestNow; });
    CSimulatedFeed feed;

    const int published = feed.publishRound();

    // The sample list adds two gold-delivery snapshots (Au(T+D), Ag(T+D)) and
    // the HK quote of HGT 00941, which has no HK record of its own.
    EXPECT_EQ(published, m_list->count() + 3);
    EXPECT_EQ(feed.roundCount(), 1u);
    EXPECT_EQ(feed.snapshotCount(), static_cast<uint64_t>(published));
    for (const kpservice::CInstrumentDetailPtr& instrument : instruments()) {
        const SnapshotPtr snapshot = cached(instrument->market, instrument->code);
        ASSERT_TRUE(snapshot) << instrument->market << instrument->code;
        EXPECT_EQ(snapshot->timeTag, kTestNowMs);
        expectSaneSnapshot(*snapshot, *instrument);
    }

    const SnapshotPtr hkQuote = cached("HK", "00941");
    ASSERT_TRUE(hkQuote);
    EXPECT_GT(hkQuote->lastPrice, kPresent);
    // Stock Connect codes share the walk of their HK quote.
    EXPECT_EQ(cached("HGT", "00700")->lastPrice, cached("HK", "00700")->lastPrice);
    EXPECT_EQ(cached("SGT", "00700")->volume, cached("HK", "00700")->volume);
}

TEST_F(SimulatedFeedTest, GoldDeliverySnapshotComesBeforeTheOrdinaryOne)
{
    // The manager lives through both passes while the collector and the feed are made anew, so
    // each pass cancels its subscription before the collector goes.
    for (const bool goldDelivery : {true, false}) {
        SCOPED_TRACE(goldDelivery);
        Collector collector;
        const int64_t id =
            m_manager->subscribeMirrorQuoter(13, "SHGE", "Au(T+D)", false, collector.callback());
        CSimulatedFeed::TOptions options;
        options.goldDelivery = goldDelivery;
        CSimulatedFeed feed(options);

        feed.publishRound();
        // Callbacks may still be pending when publishRound() returns, so the collected list is
        // complete only after this wait.
        m_manager->waitIdle();

        const std::vector<SnapshotPtr> received = collector.snapshots();
        ASSERT_EQ(received.size(), goldDelivery ? 2u : 1u);
        if (goldDelivery) {
            EXPECT_EQ(received[0]->dataKind, 11.0);
            EXPECT_GT(received[0]->sideBVolumes[0], 0);
            EXPECT_GT(received[0]->sideAVolumes[0], 0);
            // Both snapshots have to come from the same step of the walk; the delivery snapshot
            // must not advance the price.
            EXPECT_EQ(received[0]->lastPrice, received[1]->lastPrice);
        }
        EXPECT_EQ(received.back()->dataKind, 0.0);
        EXPECT_EQ(cached("SHGE", "Au(T+D)")->dataKind, 0.0);
        // An ordinary gold contract has no delivery data.
        EXPECT_EQ(cached("SHGE", "Au99.99")->dataKind, 0.0);
        m_manager->unsubMirrorQuoter(13, id, "SHGE", "Au(T+D)", false);
    }
}

TEST_F(SimulatedFeedTest, ManyRoundsStayWithinLimitsWithGrowingVolume)
{
    // Time is kept in whole milliseconds and turned into seconds only for the clock, so the 300
    // steps of 500 ms add up without rounding.
    std::atomic<int64_t> nowMs{kTestNowMs};
    utils::setClockForTesting([&nowMs] { return static_cast<double>(nowMs.load()) / 1000.0; });
    CSimulatedFeed feed;
    const std::vector<kpservice::CInstrumentDetailPtr> list = instruments();
    std::map<std::string, quoter::QuoterAllData> previous;
    std::map<std::string, std::set<double>> prices;

    for (int round = 0; round < 300; ++round) {
        nowMs += 500;
        feed.publishRound();
        for (const kpservice::CInstrumentDetailPtr& instrument : list) {
            const std::string key = instrument->market + instrument->code;
            const SnapshotPtr snapshot = cached(instrument->market, instrument->code);
            ASSERT_TRUE(snapshot) << key;
            ASSERT_EQ(snapshot->timeTag, nowMs.load());
            expectSaneSnapshot(*snapshot, *instrument);
            const auto before = previous.find(key);
            // The first round has nothing to compare with. From the second on, volume and amount
            // may not fall, the low may not rise and the high may not fall.
            if (before != previous.end()) {
                EXPECT_GE(snapshot->volume, before->second.volume) << key;
                EXPECT_GE(snapshot->amount, before->second.amount) << key;
                if (shapeOf(*instrument) == EShape::eQuota) {
                    EXPECT_LE(snapshot->sideBVolumes[1], before->second.sideBVolumes[1]) << key;
                }
                EXPECT_LE(snapshot->quotePrice3, before->second.quotePrice3) << key;
                EXPECT_GE(snapshot->quotePrice2, before->second.quotePrice2) << key;
            }
            previous[key] = *snapshot;
            prices[key].insert(snapshot->lastPrice);
        }
        if (HasFailure())
            return; // one round's report is enough
    }
    for (const kpservice::CInstrumentDetailPtr& instrument : list) {
        if (shapeOf(*instrument) == EShape::eTraded) {
            // More than two distinct prices in 300 rounds show a walk and not a flip between two
            // values. The other shapes are left out, as their price is meant to stand still.
            EXPECT_GT(prices[instrument->market + instrument->code].size(), 2u)
                << instrument->market << instrument->code << " never moved";
        }
    }
}

TEST_F(SimulatedFeedTest, EqualSeedsRepeatTheWalkWhateverElseTheListHolds)
{
    struct TPoint {
        double lastPrice;
        int64_t volume;
        bool operator==(const TPoint& other) const
        {
            return lastPrice == other.lastPrice && volume == other.volume;
        }
    };
    // Each call builds a new feed, so the walk starts again from the seed. The clock is not fixed
    // here, so equal results also mean that price and volume do not depend on the time of the run.
    auto walkOf = [this](uint64_t seed) {
        CSimulatedFeed::TOptions options;
        options.seed = seed;
        CSimulatedFeed feed(options);
        std::vector<TPoint> points;
        for (int round = 0; round < 40; ++round) {
            feed.publishRound();
            const SnapshotPtr snapshot = cached("SH", "600000");
            points.push_back({snapshot->lastPrice, snapshot->volume});
        }
        return points;
    };

    const std::vector<TPoint> first = walkOf(7);
    EXPECT_TRUE(walkOf(7) == first);
    EXPECT_FALSE(walkOf(8) == first);

    // A list holding only this instrument gives it the same day.
    m_list->replaceList({m_list->getInstrument("SH", "600000")});
    // If the instruments drew from one common random sequence, removing the others would shift the
    // draws of this one and the walk would differ.
    EXPECT_TRUE(walkOf(7) == first);
}

TEST_F(SimulatedFeedTest, WithoutStockListNothingIsPublished)
{
    utils::CManualSingletonT<CExchangeClient>::release();
    m_list = nullptr;
    CSimulatedFeed feed;

    EXPECT_EQ(feed.publishRound(), 0);
    EXPECT_FALSE(cached("SH", "600000"));
}

TEST_F(SimulatedFeedTest, RoundRateFollowsTheOptions)
{
    struct TCase {
        double ratePerInstrument;
        double totalRate;
        int instruments;
        double roundsPerSecond;
    };
    // Without a total rate, the rate per instrument is the round rate, since a round goes through
    // the whole list. A positive total rate takes precedence and is divided by the list size: 96 /
    // 48 = 2 and 12 / 48 = 0.25 rounds a second. An empty list divides by 1, which gives 100. The
    // last two rows show the result held between the lower and the upper bound.
    const TCase cases[] = {
        {2.0, 0.0, 48, 2.0},     // per instrument
        {2.0, 96.0, 48, 2.0},    // total rate spread over the list
        {2.0, 12.0, 48, 0.25},
        {2.0, 100.0, 0, 100.0},  // empty list: as one instrument
        {0.0, 0.0, 48, CSimulatedFeed::kMinRoundsPerSecond},
        {1e9, 0.0, 48, CSimulatedFeed::kMaxRoundsPerSecond},
    };
    for (const TCase& c : cases) {
        CSimulatedFeed::TOptions options;
        options.ratePerInstrument = c.ratePerInstrument;
        options.totalRate = c.totalRate;
        const CSimulatedFeed feed(options);
        EXPECT_DOUBLE_EQ(feed.roundsPerSecond(c.instruments), c.roundsPerSecond)
            << c.ratePerInstrument << " " << c.totalRate << " " << c.instruments;
    }
}

TEST_F(SimulatedFeedTest, ThreadedFeedReachesSubscribersUntilStopped)
{
    Collector collector;
    const int64_t id =
        m_manager->subscribeMirrorQuoter(11, "SH", "600000", false, collector.callback());
    CSimulatedFeed::TOptions options;
    options.ratePerInstrument = 50.0;
    CSimulatedFeed feed(options);

    feed.start();
    EXPECT_TRUE(feed.isRunning());
    EXPECT_TRUE(qztest::waitUntil([&] { return collector.count() >= 20; }, 10s));
    // The feed is stopped before waitIdle(); if it still ran, new rounds could start after the
    // wait and the two counts would not match.
    feed.stop();
    EXPECT_FALSE(feed.isRunning());
    m_manager->waitIdle();

    // Every round of the thread reached the subscriber once, on the
    // manager's delivery threads; none came after stop() returned.
    EXPECT_EQ(collector.count(), feed.roundCount());
    EXPECT_EQ(collector.threads().count(std::this_thread::get_id()), 0u);
    const std::vector<SnapshotPtr> received = collector.snapshots();
    for (size_t i = 1; i < received.size(); ++i) {
        // Equal neighbours are allowed, because two rounds can fall into the same millisecond.
        EXPECT_GE(received[i]->timeTag, received[i - 1]->timeTag);
        EXPECT_GE(received[i]->volume, received[i - 1]->volume);
    }
    m_manager->unsubMirrorQuoter(11, id, "SH", "600000", false);
}

TEST_F(SimulatedFeedTest, StartAndStopAreIdempotentAndTheFeedRestarts)
{
    CSimulatedFeed::TOptions options;
    options.ratePerInstrument = 200.0;
    CSimulatedFeed feed(options);
    feed.stop(); // never started: nothing to do

    feed.start();
    feed.start();
    EXPECT_TRUE(qztest::waitUntil([&] { return feed.roundCount() >= 3; }, 10s));
    feed.stop();
    feed.stop();
    // Read after stop() has returned, so no round of the first run is left and any further growth
    // comes from the restarted thread.
    const uint64_t afterFirstRun = feed.roundCount();

    feed.start();
    EXPECT_TRUE(qztest::waitUntil([&] { return feed.roundCount() > afterFirstRun; }, 10s));
    // Left running: the destructor stops and joins it.
}

TEST_F(SimulatedFeedTest, RoundsFromSeveralThreadsDoNotInterfere)
{
    CSimulatedFeed::TOptions options;
    options.ratePerInstrument = 200.0;
    CSimulatedFeed feed(options);
    feed.start();
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&feed] {
            for (int i = 0; i < 50; ++i)
                feed.publishRound();
        });
    for (std::thread& caller : callers)
        caller.join();
    feed.stop();
    m_manager->waitIdle();

    // The callers alone make 3 * 50 = 150 rounds. The feed's own thread adds an unknown number, so
    // only a lower bound can be checked.
    EXPECT_GE(feed.roundCount(), 150u);
    const std::vector<kpservice::CInstrumentDetailPtr> list = instruments();
    for (const kpservice::CInstrumentDetailPtr& instrument : list) {
        const SnapshotPtr snapshot = cached(instrument->market, instrument->code);
        ASSERT_TRUE(snapshot);
        // A snapshot mixed from two rounds would show up here, for example as a last price above
        // the recorded high.
        expectSaneSnapshot(*snapshot, *instrument);
    }
}

} // namespace
