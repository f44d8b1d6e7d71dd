/*
 * Turns the current stock list into a round of made-up quotes and hands them to the quoter
 * manager, either from a paced background thread or on a caller's thread. A round filters and
 * sorts the list, steps one price walk per quote key, builds the snapshots, and publishes them
 * last. The walks persist between rounds, so both ways of running a round advance the same prices.
 * Three mutexes split the work: one for rounds, one for starting and stopping, and one for the
 * flag that ends the thread's wait.
 */
#include "host/feed/SimulatedFeed.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "host/exchange/ExchangeClient.h"
#include "host/feed/PriceWalk.h"
#include "host/formula/FormulaManager.h"
#include "host/utils/Clock.h"
#include "host/utils/Hash.h"
#include "host/utils/LogFormat.h"
#include "host/utils/Markets.h"
#include "host/utils/Singleton.h"
#include "host/utils/StockKey.h"
#include "host/utils/ThreadName.h"
#include "host/vrbase/VrBase.h"

namespace Orv {

namespace {

using QuoterAllDataPtr = boost::shared_ptr<quoter::QuoterAllData>;

// splitmix64: spreads a seed and a key hash over all 64 bits, so that
// neighbouring seeds give unrelated walks.
uint64_t mixSeed(uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

// Stock Connect instruments are quoted under "HK" (their quota placeholders
// under their own market).
std::string quoteKeyOf(const kpservice::CInstrumentDetail& instrument)
{
    // An "HGT" and an "SGT" record of one code both map to the same "HK" key here and so share a
    // walk; a virtual code falls through and keeps its own market.
    if ((utils::isHGTMarket(instrument.market) || utils::isSGTMarket(instrument.market)) &&
        !kpservice::isGgtVirtualCode(instrument.code))
        return utils::qzStockKey("HK", instrument.code);
    return utils::qzStockKey(instrument.market, instrument.code);
}

// Rounds seconds to whole milliseconds, so 12.3456 gives 12346; a non-finite clock reading gives
// 0, since llround has no defined result for it.
int64_t clockMilliseconds()
{
    const double now = utils::clock();
    if (!std::isfinite(now))
        return 0;
    return static_cast<int64_t>(std::llround(now * 1000.0));
}

} // namespace

class CSimulatedFeed::Impl {
public:
    explicit Impl(const TOptions& feedOptions) : options(feedOptions) {}

    int publishRound();
    void run();
    double roundsPerSecond(int instrumentCount) const;

    const TOptions options;

    struct TWalkEntry {
        std::unique_ptr<CPriceWalk> walk;
        // Starts at 0 while roundNumber is at least 1 inside a round, so a new entry is stepped
        // before its first snapshot.
        uint64_t round = 0; // the round that last stepped it
    };

    std::mutex roundMutex;                    // serialises rounds
    std::map<std::string, TWalkEntry> walks;  // GUARDED_BY(roundMutex); by quote key
    uint64_t roundNumber = 0;                 // GUARDED_BY(roundMutex)

    std::atomic<uint64_t> rounds{0};
    std::atomic<uint64_t> snapshots{0};
    std::atomic<int> instrumentCount{0};      // of the latest round

    std::mutex controlMutex;                  // serialises start/stop
    std::thread thread;                       // GUARDED_BY(controlMutex)
    std::atomic<bool> running{false};         // written under controlMutex

    std::mutex wakeMutex;
    std::condition_variable wake;
    bool stopRequested = false;               // GUARDED_BY(wakeMutex)
};

// A positive totalRate overrides ratePerInstrument: 500 over 2000 instruments gives 0.25 rounds
// per second. An empty list counts as one instrument, which avoids dividing by zero. The finite
// check comes before the clamp because a NaN would pass through std::clamp unchanged.
double CSimulatedFeed::Impl::roundsPerSecond(int count) const
{
    double rate = options.ratePerInstrument;
    if (options.totalRate > 0.0)
        rate = options.totalRate / std::max(1, count);
    if (!std::isfinite(rate))
        rate = kMaxRoundsPerSecond;
    return std::clamp(rate, kMinRoundsPerSecond, kMaxRoundsPerSecond);
}

int CSimulatedFeed::Impl::publishRound()
{
    CExchangeClient* list = utils::CManualSingletonT<CExchangeClient>::instance();
    // Returns before any counter moves, so a call without a list is not counted as a round.
    if (list == nullptr)
        return 0;

    struct TListed {
        std::string stockKey;
        kpservice::CInstrumentDetailPtr instrument;
    };
    std::vector<TListed> listed;
    for (kpservice::CInstrumentDetailPtr& instrument : list->getInstruments()) {
        // The braced initialiser is evaluated left to right, so the key is built before the
        // pointer is moved away.
        if (instrument && !instrument->market.empty() && !instrument->code.empty())
            listed.push_back({utils::qzStockKey(instrument->market, instrument->code),
                              std::move(instrument)});
    }
    // Sorting also settles which of several records sharing a quote key comes first and so creates
    // the walk.
    std::sort(listed.begin(), listed.end(),
              [](const TListed& a, const TListed& b) { return a.stockKey < b.stockKey; });

    const int64_t timeTag = clockMilliseconds();
    std::vector<QuoterAllDataPtr> out;
    out.reserve(listed.size() + 8);
    // The returned reference points to the heap object, not into the vector, so it survives growth
    // of out.
    auto newSnapshot = [&out]() -> quoter::QuoterAllData& {
        out.push_back(boost::make_shared<quoter::QuoterAllData>());
        return *out.back();
    };

    CFormulaManager* manager = utils::CSingletonT<CFormulaManager>::instance();
    std::lock_guard<std::mutex> lock(roundMutex);
    ++roundNumber;

    std::set<std::string> published;
    // The raw pointers stay valid for the round: listed keeps the instruments alive, and the erase
    // loop runs after their last use and drops only walks not stepped in this round.
    std::map<std::string, std::pair<const kpservice::CInstrumentDetail*, const CPriceWalk*>>
        hkQuoted; // Stock Connect codes quoted under "HK", by HK stock key
    for (const TListed& entry : listed) {
        const kpservice::CInstrumentDetail& instrument = *entry.instrument;
        const std::string quoteKey = quoteKeyOf(instrument);
        TWalkEntry& slot = walks[quoteKey];
        if (!slot.walk)
            slot.walk = std::make_unique<CPriceWalk>(
                instrument, mixSeed(options.seed ^ utils::hash(quoteKey)));
        // Records sharing a quote key step the walk once per round, so the second one is filled
        // from the same price state as the first.
        if (slot.round != roundNumber) {
            slot.walk->step();
            slot.round = roundNumber;
        }
        if (options.goldDelivery && CPriceWalk::hasGoldDelivery(instrument))
            slot.walk->fillGoldDelivery(instrument, timeTag, newSnapshot());
        slot.walk->fillSnapshot(instrument, timeTag, newSnapshot());
        published.insert(entry.stockKey);
        // The keys differ only for codes moved to "HK"; emplace keeps the first source, so a code
        // listed under both "HGT" and "SGT" gets one extra HK snapshot.
        if (quoteKey != entry.stockKey)
            hkQuoted.emplace(quoteKey, std::make_pair(&instrument, slot.walk.get()));
    }
    // Needs the finished published set, as a real HK record may come later in the sorted list than
    // its Stock Connect twin.
    for (const auto& [hkKey, source] : hkQuoted) {
        if (published.count(hkKey) != 0)
            continue;
        // Works on a copy because the listed record must keep its own market.
        kpservice::CInstrumentDetail asHk = *source.first;
        asHk.market = "HK";
        source.second->fillSnapshot(asHk, timeTag, newSnapshot());
    }
    // Keeps the map from growing as the list changes; an instrument that returns later gets a new
    // walk from the same seed.
    for (auto it = walks.begin(); it != walks.end();) {
        if (it->second.round != roundNumber)
            it = walks.erase(it); // left the list
        else
            ++it;
    }

    for (const QuoterAllDataPtr& snapshot : out)
        manager->publish(snapshot);

    rounds.fetch_add(1, std::memory_order_relaxed);
    snapshots.fetch_add(out.size(), std::memory_order_relaxed);
    // run() divides totalRate by this value, so the pace follows the list from one round to the
    // next.
    instrumentCount.store(static_cast<int>(listed.size()), std::memory_order_relaxed);
    return static_cast<int>(out.size());
}

void CSimulatedFeed::Impl::run()
{
    using Clock = std::chrono::steady_clock;
    utils::setThreadName("SimulatedFeed");

    Clock::time_point next = Clock::now();
    std::unique_lock<std::mutex> lock(wakeMutex);
    while (!stopRequested) {
        // The round runs without wakeMutex, so stop() can set its flag while a round is under way.
        lock.unlock();
        publishRound();
        const auto interval = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / roundsPerSecond(instrumentCount.load())));
        lock.lock();
        // Deadlines advance by the interval rather than from the end of the round: at 2 rounds per
        // second, a round of 120 ms is followed by a wait of about 380 ms.
        next += interval;
        const Clock::time_point now = Clock::now();
        // With a 500 ms interval and a deadline of 1000, being at 1300 keeps the schedule and the
        // next round starts at once, while being at 1600 restarts it from 1600.
        if (next + interval < now)
            next = now; // fell behind (slow machine, debugger): no burst to catch up
        wake.wait_until(lock, next, [this] { return stopRequested; });
    }
}

CSimulatedFeed::CSimulatedFeed() : CSimulatedFeed(TOptions()) {}

CSimulatedFeed::CSimulatedFeed(const TOptions& options) : m_impl(std::make_unique<Impl>(options))
{
}

CSimulatedFeed::~CSimulatedFeed()
{
    // The thread works on a raw pointer to Impl, and destroying a joinable std::thread terminates
    // the process, so it must be joined first.
    stop();
}

void CSimulatedFeed::start()
{
    std::lock_guard<std::mutex> control(m_impl->controlMutex);
    if (m_impl->thread.joinable())
        return;
    // The manager is a QObject: make sure it is created on the host's
    // thread rather than on the feed's.
    utils::CSingletonT<CFormulaManager>::instance();
    {
        // Clears the flag left by an earlier stop() before the new thread exists; otherwise run()
        // would leave its loop without a round.
        std::lock_guard<std::mutex> lock(m_impl->wakeMutex);
        m_impl->stopRequested = false;
    }
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
    m_impl->running.store(true);

    const CExchangeClient* list = utils::CManualSingletonT<CExchangeClient>::instance();
    const int count = list != nullptr ? list->count() : 0;
    QZ_LOG_FMT(g_KPStdLogger, INFO,
               "[feed] simulated feed started: {0} instruments, {1:.2f} rounds/s, seed {2}.",
               count, m_impl->roundsPerSecond(count), m_impl->options.seed);
}

void CSimulatedFeed::stop()
{
    std::lock_guard<std::mutex> control(m_impl->controlMutex);
    if (!m_impl->thread.joinable())
        return;
    {
        // Setting the flag under wakeMutex keeps the thread from missing the notification between
        // testing the flag and going to sleep.
        std::lock_guard<std::mutex> lock(m_impl->wakeMutex);
        m_impl->stopRequested = true;
    }
    m_impl->wake.notify_all();
    // controlMutex stays held during the join, so a concurrent start() waits until the old thread
    // is gone.
    m_impl->thread.join();
    m_impl->running.store(false);
    QZ_LOG_FMT(g_KPStdLogger, INFO,
               "[feed] simulated feed stopped after {0} rounds, {1} snapshots.",
               m_impl->rounds.load(), m_impl->snapshots.load());
}

bool CSimulatedFeed::isRunning() const
{
    return m_impl->running.load();
}

int CSimulatedFeed::publishRound()
{
    // Steps the walks just as a round of the thread does, so calling it while the thread runs
    // moves prices on faster.
    return m_impl->publishRound();
}

double CSimulatedFeed::roundsPerSecond(int instrumentCount) const
{
    return m_impl->roundsPerSecond(instrumentCount);
}

const CSimulatedFeed::TOptions& CSimulatedFeed::options() const
{
    // The options are const for the feed's lifetime, so the reference can be read without a lock.
    return m_impl->options;
}

uint64_t CSimulatedFeed::roundCount() const
{
    return m_impl->rounds.load(std::memory_order_relaxed);
}

uint64_t CSimulatedFeed::snapshotCount() const
{
    return m_impl->snapshots.load(std::memory_order_relaxed);
}

} // namespace Orv
