/*
 * Keeps the newest snapshot of each instrument, hands snapshots and series batches to a delivery
 * pool, and tracks the connection state of each proxy kind. A published snapshot first replaces
 * the cached one under its shard's lock, then goes to the instrument's lane once that lock is
 * free; series batches go straight to the pool and are not cached. Connection changes run as tasks
 * on m_status, which update the state before they emit the signal. The pool and m_status count
 * their work in one idle tracker, which is what waitIdle() waits on. Both must be stopped before
 * the state they use goes away.
 */
#include "host/formula/FormulaManager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/datasource/ProxyConns.h"
#include "host/datasource/ProxyType.h"
#include "host/formula/DeliveryPool.h"
#include "host/formula/IdleTracker.h"
#include "host/formula/SerialExecutor.h"
#include "host/formula/SpinLock.h"
#include "host/utils/Hash.h"
#include "host/utils/LogFormat.h"
#include "host/utils/Singleton.h"

namespace Orv {

namespace {

// The bar keeps pairs apart that would otherwise join to the same text: ("A", "BC") gives "A|BC"
// and ("AB", "C") gives "AB|C". Cache and pool both look instruments up by this key, so a change
// here moves both together.
std::string instrumentKey(const std::string& market, const std::string& code)
{
    std::string key;
    key.reserve(market.size() + code.size() + 1);
    key += market;
    key += '|';
    key += code;
    return key;
}

// Only these four fields tell series apart: market "SH", code "600000", name "K" and period 60
// give "SH|600000|K|60". Metas that differ elsewhere share one lane and get the same batches.
std::string seriesKey(const quoter::TSMetaInfo& meta)
{
    return meta.market + '|' + meta.code + '|' + meta.metaName + '|' + std::to_string(meta.period);
}

// The one kind getQuoterConnectedNum() leaves out; isConnected() and getQuoterDetail() still
// answer for it.
constexpr int kStockListProxy = 21;

} // namespace

// No method holds two of these locks at once, so there is no lock order to keep. Hold to that when
// adding code: calls into the pool and into CProxyConns are made after the lock is released.
class CFormulaManager::Impl {
public:
    // The clamp repeats the pool's own, so that the tracker has one shard per delivery thread: 0
    // gives one of each, 100 gives 64 of each.
    Impl(CFormulaManager& owner, int threads)
        : m_owner(owner), m_idle(std::clamp(threads, 1, 64)),
          m_pool(threads, static_cast<size_t>(kMaxQueuedSnapshots), m_idle),
          m_status(m_idle)
    {
    }

    // What the manager knows of one instrument: its latest snapshot and,
    // once it was subscribed, its delivery lane (which lives as long as the
    // pool), so that a publish finds both with one look-up.
    struct CacheEntry {
        // Null while the instrument was subscribed but not yet published, and again after
        // clearCache().
        QuoterAllDataPtr snapshot;
        // Set by subscribeMirrorQuoter() and not reset when the last subscriber leaves; the pool
        // queues nothing for a lane without subscribers.
        CDeliveryPool::Lane* lane = nullptr;
        // Points into the latestByMarket of the same shard, so it must be reset under the same
        // lock whenever that map is cleared.
        int64_t* latest = nullptr; // its market's slot in latestByMarket, once known
    };

    // Sharded so that publishers of different instruments rarely meet on
    // one lock (a spinning one: it is held for a look-up) or one cache line.
    struct alignas(64) CacheShard {
        mutable CSpinLock mutex;
        std::unordered_map<std::string, CacheEntry> entries;     // GUARDED_BY(mutex)
        // Highest timeTag per market among this shard's instruments only. A market's instruments
        // are spread over the shards, so its true latest time is the maximum over all of them.
        std::unordered_map<std::string, int64_t> latestByMarket; // GUARDED_BY(mutex)
    };
    static constexpr size_t kCacheShards = 64;

    // One per proxy kind. Address and connected change in status tasks, while param and latencyMs
    // are set directly on the calling thread.
    struct ConnectionState {
        se::LoginParam param;
        std::string address; // "host:port" while known
        bool connected = false;
        // Stays -1 until setQuoterLatency() is called.
        int64_t latencyMs = -1;
    };

    // Keeps call for the tests while they ask for the records (setRecordCalls).
    template <class Call>
    void record(std::vector<Call>& calls, Call call)
    {
        // Flag and vector are handled under one lock, so once setRecordCalls(false) has switched
        // the flag off no late call can slip in.
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (m_recordCalls)
            calls.push_back(std::move(call));
    }

    // The shard depends on the key alone, so an entry and the market slot it points to stay in the
    // same shard for good.
    CacheShard& shardOf(const std::string& key) { return m_cache[utils::hash(key) % kCacheShards]; }
    const CacheShard& shardOf(const std::string& key) const
    {
        return m_cache[utils::hash(key) % kCacheShards];
    }


    // Status-thread side: a connection moved (an empty address keeps the
    // known one). Mirrored into CProxyConns, where the datasource side reads it.
    void applyState(int proxyType, const std::string& address, bool connected)
    {
        // Old and new address are copied out under the lock, so that CProxyConns is called without
        // it.
        std::string previous;
        std::string current;
        bool wasConnected = false;
        {
            std::lock_guard<std::mutex> lock(m_connMutex);
            // Makes the entry when the kind is new, so even a log-out of a kind never connected
            // leaves a disconnected one behind.
            ConnectionState& state = m_connections[proxyType];
            previous = state.address;
            wasConnected = state.connected;
            if (!address.empty())
                state.address = address;
            state.connected = connected;
            current = state.address;
        }
        se::CProxyConns* conns = utils::CSingletonT<se::CProxyConns>::instance();
        // Moving from a connected "a:1" to "b:2" first marks "a:1" as down; otherwise it would
        // stay connected in CProxyConns beside the new one.
        if (wasConnected && !previous.empty() && previous != current)
            conns->setConnected(proxyType, previous, false);
        // Without any known address there is nothing to mirror, but the state kept here has
        // changed all the same.
        if (!current.empty())
            conns->setConnected(proxyType, current, connected);
    }

    void emitStatus(int proxyTag, int code, const std::string& address)
    {
        // Called from m_status tasks only, so a directly connected receiver runs on the status
        // thread and holds up the status changes queued behind it.
        Q_EMIT m_owner.sigRegisterStatusCallBack(proxyTag, code, address);
    }

    // Emits CONNECTING and then, with auto-connect on, CONNECTED, or LOGIN_FAILED when the address
    // is empty or the port is 0. The change happens in a posted task, so the caller may return
    // before any of it is visible.
    void connect(const se::LoginParam& param)
    {
        QZ_LOG_FMT(g_KPStdLogger, INFO, "[formula] connect proxy kind {0}: {1}", param.proxyType,
                   param.describe());
        bool autoConnect = false;
        {
            // Auto-connect is read now, not in the task: a later setAutoConnect() does not change
            // a connect that is already queued.
            std::lock_guard<std::mutex> lock(m_connMutex);
            m_connections[param.proxyType].param = param;
            autoConnect = m_autoConnect;
        }
        m_status.post([this, param, autoConnect] {
            const std::string address = param.fullAddress();
            // Marks the kind as down first, so a change of server also takes the old address down
            // before the new one comes up.
            applyState(param.proxyType, address, false);
            emitStatus(param.proxyType, QUOTER_STATUS_CONNECTING, address);
            // The kind then stays at CONNECTING until feedStatus() or a further call moves it on.
            if (!autoConnect)
                return;
            if (param.address.empty() || param.port == 0) {
                emitStatus(param.proxyType, QUOTER_STATUS_LOGIN_FAILED, address);
                return;
            }
            applyState(param.proxyType, address, true);
            emitStatus(param.proxyType, QUOTER_STATUS_CONNECTED, address);
        });
    }

    CFormulaManager& m_owner;
    CIdleTracker m_idle; // before the threads that count on it
    CDeliveryPool m_pool;
    CSerialExecutor m_status;
    // Declared after m_pool and so destroyed before it: the lane pointers in the entries never
    // outlive the lanes.
    std::array<CacheShard, kCacheShards> m_cache;
    // Shared by snapshot and series subscriptions, because the pool removes by id alone. It is
    // incremented before use, so the first id is 1 and 0 is not handed out at the start.
    std::atomic<int64_t> m_nextId{0};

    mutable std::mutex m_connMutex;
    std::map<int, ConnectionState> m_connections; // GUARDED_BY(m_connMutex)
    bool m_autoConnect = true;                    // GUARDED_BY(m_connMutex)

    // Guards the whole-quote settings as well as the call records.
    mutable std::mutex m_recordMutex;
    bool m_recordCalls = false;                                        // GUARDED_BY(m_recordMutex)
    std::vector<se::LoginParam> m_initConfigs;                         // GUARDED_BY(m_recordMutex)
    std::vector<se::LoginParam> m_changedServers;                      // GUARDED_BY(m_recordMutex)
    std::vector<int> m_loggedOut;                                      // GUARDED_BY(m_recordMutex)
    std::vector<TMirrorCall> m_mirrorCalls;                            // GUARDED_BY(m_recordMutex)
    std::vector<int> m_resubWholeQuote;                                // GUARDED_BY(m_recordMutex)
    boost::shared_ptr<kpservice::CWholeQuotedivision> m_wholeQuote;    // GUARDED_BY(m_recordMutex)
    int m_liteWholeQuoteLevel = 0;                                     // GUARDED_BY(m_recordMutex)
    int m_extendCompactQuoteData = 0;                                  // GUARDED_BY(m_recordMutex)
};

CFormulaManager::CFormulaManager(int deliveryThreads, QObject* parent)
    : QObject(parent)
{
    // Qt can queue a signal to another thread only when its argument types are registered, so this
    // comes before the threads that may emit.
    registerStdStringMetaType();
    m_impl = std::make_unique<Impl>(*this, deliveryThreads);
}

CFormulaManager::~CFormulaManager()
{
    // No thread may emit or call back while the object goes away.
    m_impl->m_status.stop();
    // Waits for running callbacks and drops queued deliveries. Left to Impl's own destructor it
    // would come after m_cache was destroyed, while a callback might still read the cache.
    m_impl->m_pool.stop();
}

// --- Snapshots ---------------------------------------------------------------

int64_t CFormulaManager::subscribeMirrorQuoter(int proxyType, const std::string& market,
                                               const std::string& code, bool force,
                                               MirrorCallback callback)
{
    const int64_t id = ++m_impl->m_nextId;
    const std::string key = instrumentKey(market, code);
    CDeliveryPool::Lane& lane = m_impl->m_pool.mirrorLane(key);
    // From here on the callback may run on a delivery thread, even before the caller has its id.
    m_impl->m_pool.addMirror(id, lane, std::move(callback));
    {
        Impl::CacheShard& shard = m_impl->shardOf(key);
        std::lock_guard<CSpinLock> lock(shard.mutex);
        // publish() stores the snapshot and reads the lane under this same lock, so each snapshot
        // is either in the cache by now or sent to the lane. A subscriber that also wants the
        // current state should therefore read the cache after subscribing, not before.
        shard.entries[key].lane = &lane;
    }
    m_impl->record(m_impl->m_mirrorCalls, TMirrorCall{true, proxyType, id, market, code, force});
    return id;
}

// The id alone decides what is removed; the other arguments serve the record and the log. The pool
// waits for a running callback unless called from inside it, so the caller must not hold a lock
// which that callback needs.
void CFormulaManager::unsubMirrorQuoter(int proxyType, int64_t id, const std::string& market,
                                        const std::string& code, bool force)
{
    m_impl->record(m_impl->m_mirrorCalls, TMirrorCall{false, proxyType, id, market, code, force});
    if (!m_impl->m_pool.remove(id))
        QZ_LOG_FMT(g_KPStdLogger, DEBUG, "[formula] unsubscribe of unknown id {0} ({1}{2})", id,
                   market, code);
}

CFormulaManager::QuoterAllDataPtr
CFormulaManager::getQuoterAllDataFromCache(const std::string& market, const std::string& code) const
{
    const std::string key = instrumentKey(market, code);
    const Impl::CacheShard& shard = m_impl->shardOf(key);
    std::lock_guard<CSpinLock> lock(shard.mutex);
    // Uses find, so that asking for an unknown instrument adds no entry. Null means unknown or not
    // yet published. The result is the object the subscribers share, not a copy.
    auto it = shard.entries.find(key);
    return it == shard.entries.end() ? QuoterAllDataPtr() : it->second.snapshot;
}

// Null is ignored. The lock does not cover the delivery, so cache and queue are sure to agree on
// the order only while one thread at a time publishes an instrument.
void CFormulaManager::publish(const QuoterAllDataPtr& snapshot)
{
    if (!snapshot)
        return;
    const std::string key = instrumentKey(snapshot->market, snapshot->code);
    CDeliveryPool::Lane* lane = nullptr;
    {
        Impl::CacheShard& shard = m_impl->shardOf(key);
        QuoterAllDataPtr previous; // the old snapshot may be the last reference: free it unlocked
        // Declared after previous and so destroyed before it: the lock is already free when the
        // old snapshot drops its reference.
        std::lock_guard<CSpinLock> lock(shard.mutex);
        Impl::CacheEntry& entry = shard.entries[key];
        previous.swap(entry.snapshot);
        entry.snapshot = snapshot;
        lane = entry.lane;
        // The market is looked up once per entry; later publishes go through the pointer. A new
        // slot starts at 0 and only rises: after 100, a snapshot with timeTag 90 still replaces
        // the cached one, but the latest time stays 100.
        if (!entry.latest) // elements of an unordered_map stay where they are
            entry.latest = &shard.latestByMarket[snapshot->market];
        *entry.latest = std::max(*entry.latest, snapshot->timeTag);
    }
    // Null when the instrument was never subscribed. Using the lane unlocked is fine because lanes
    // live as long as the pool.
    if (lane)
        m_impl->m_pool.deliverMirror(*lane, snapshot);
}

// --- Time series -------------------------------------------------------------

int64_t CFormulaManager::subscribeQuoter(int /*proxyType*/, const quoter::TSMetaInfo& meta,
                                         const quoter::TRegionInfo& /*region*/,
                                         const quoter::DataDemand& /*demand*/,
                                         bool /*withHistory*/, bool /*withUpdates*/,
                                         SeriesCallback callback)
{
    const int64_t id = ++m_impl->m_nextId;
    m_impl->m_pool.addSeries(id, seriesKey(meta), std::move(callback));
    return id;
}

// The id is enough to find the subscription; unlike unsubMirrorQuoter(), an unknown one is passed
// over without a log line.
void CFormulaManager::unsubQuoter(int64_t id, const quoter::TSMetaInfo& /*meta*/)
{
    m_impl->m_pool.remove(id);
}

void CFormulaManager::publishSeries(const quoter::TSMetaInfo& meta, int first, int second,
                                    const std::vector<QuoterBasePtr>& records)
{
    // One batch is shared read-only by all subscribers of the series. It is not kept, so a later
    // subscriber does not get it.
    auto batch = std::make_shared<TSeriesBatch>();
    batch->first = first;
    batch->second = second;
    // Copies the pointers, not the records: the caller may reuse its vector but still shares the
    // records with the subscribers.
    batch->records = records;
    m_impl->m_pool.deliverSeries(seriesKey(meta), std::move(batch));
}

// --- Connections -------------------------------------------------------------

void CFormulaManager::setInitClientConfig(const se::LoginParam& param)
{
    m_impl->record(m_impl->m_initConfigs, param);
    m_impl->connect(param);
}

void CFormulaManager::changeServer(const se::LoginParam& param)
{
    m_impl->record(m_impl->m_changedServers, param);
    m_impl->connect(param);
}

void CFormulaManager::testLoginOut(int proxyType)
{
    m_impl->record(m_impl->m_loggedOut, proxyType);
    QZ_LOG_FMT(g_KPStdLogger, INFO, "[formula] log out proxy kind {0}", proxyType);
    // The raw pointer stays valid in the task because the destructor stops m_status before m_impl
    // is released.
    Impl* impl = m_impl.get();
    impl->m_status.post([impl, proxyType] {
        std::string address;
        {
            // The lock ends with this block, since applyState() takes the same mutex, which is not
            // recursive. An unknown kind leaves the address empty, and LOGGED_OUT is still
            // emitted.
            std::lock_guard<std::mutex> lock(impl->m_connMutex);
            auto it = impl->m_connections.find(proxyType);
            if (it != impl->m_connections.end())
                address = it->second.address;
        }
        impl->applyState(proxyType, address, false);
        impl->emitStatus(proxyType, QUOTER_STATUS_LOGGED_OUT, address);
    });
}

// Tells the state after the last status task that ran; directly after changeServer() it may still
// be the old one until waitIdle() returns.
bool CFormulaManager::isConnected(int proxyType) const
{
    std::lock_guard<std::mutex> lock(m_impl->m_connMutex);
    auto it = m_impl->m_connections.find(proxyType);
    return it != m_impl->m_connections.end() && it->second.connected;
}

int CFormulaManager::getQuoterConnectedNum() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_connMutex);
    int count = 0;
    // With kinds 3, 7 and 21 connected this gives 2.
    for (const auto& entry : m_impl->m_connections)
        if (entry.first != kStockListProxy && entry.second.connected)
            ++count;
    return count;
}

// Gives 0 for a market without snapshots. If one shard holds 100 for the market and another 120,
// the result is 120. Shards are locked in turn, so a publish meanwhile may or may not be counted.
int64_t CFormulaManager::getLatestQuoteTime(const std::string& market) const
{
    int64_t latest = 0;
    for (const Impl::CacheShard& shard : m_impl->m_cache) {
        std::lock_guard<CSpinLock> lock(shard.mutex);
        auto it = shard.latestByMarket.find(market);
        if (it != shard.latestByMarket.end())
            latest = std::max(latest, it->second);
    }
    return latest;
}

// For an unknown kind the connection fields keep their defaults, but the quote time is still
// gathered.
se::QuoterDetail CFormulaManager::getQuoterDetail(int proxyType) const
{
    se::QuoterDetail detail;
    detail.proxyType = proxyType;
    {
        std::lock_guard<std::mutex> lock(m_impl->m_connMutex);
        auto it = m_impl->m_connections.find(proxyType);
        if (it != m_impl->m_connections.end()) {
            detail.address = it->second.address;
            detail.connected = it->second.connected;
            detail.latencyMs = it->second.latencyMs;
        }
    }
    for (const Impl::CacheShard& shard : m_impl->m_cache) {
        std::lock_guard<CSpinLock> lock(shard.mutex);
        // A kind may serve several markets; the newest time among them all wins.
        for (const auto& market : shard.latestByMarket)
            if (se::getQuoteProxyType(market.first) == proxyType)
                detail.lastQuoteTime = std::max(detail.lastQuoteTime, market.second);
    }
    return detail;
}

// --- Whole-quote settings ----------------------------------------------------

void CFormulaManager::setWholeQuote(boost::shared_ptr<kpservice::CWholeQuotedivision> division)
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    m_impl->m_wholeQuote.swap(division); // the old one goes when division does, unlocked
}

void CFormulaManager::setLiteWholeQuoteLevel(int level)
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    m_impl->m_liteWholeQuoteLevel = level;
}

void CFormulaManager::setExtendCompactQuoteData(int value)
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    m_impl->m_extendCompactQuoteData = value;
}

void CFormulaManager::resubWholeQuote(int proxyType)
{
    m_impl->record(m_impl->m_resubWholeQuote, proxyType);
}

// --- Host and test entries ---------------------------------------------------

void CFormulaManager::reportStatus(int proxyTag, int code, const std::string& address)
{
    Impl* impl = m_impl.get();
    impl->m_status.post([impl, proxyTag, code, address] { impl->emitStatus(proxyTag, code, address); });
}

void CFormulaManager::feedStatus(int proxyType, int code, const std::string& address)
{
    Impl* impl = m_impl.get();
    // Address is captured by value, as the caller's string may be gone when the task runs. The
    // state is set before the signal, so a receiver that asks isConnected() sees the new one.
    impl->m_status.post([impl, proxyType, code, address] {
        switch (code) {
        case QUOTER_STATUS_CONNECTED:
        case QUOTER_STATUS_RECONNECTED:
            impl->applyState(proxyType, address, true);
            break;
        case QUOTER_STATUS_LOST:
        case QUOTER_STATUS_LOGIN_FAILED:
        case QUOTER_STATUS_LOGGED_OUT:
        case QUOTER_STATUS_CONNECTING:
            impl->applyState(proxyType, address, false);
            break;
        // Other codes leave the state alone but are still emitted below.
        default:
            break;
        }
        impl->emitStatus(proxyType, code, address);
    });
}

void CFormulaManager::setAutoConnect(bool autoConnect)
{
    std::lock_guard<std::mutex> lock(m_impl->m_connMutex);
    m_impl->m_autoConnect = autoConnect;
}

void CFormulaManager::setQuoterLatency(int proxyType, int64_t latencyMs)
{
    std::lock_guard<std::mutex> lock(m_impl->m_connMutex);
    // Makes an entry for a kind not yet connected; it counts as disconnected and has no address.
    m_impl->m_connections[proxyType].latencyMs = latencyMs;
}

void CFormulaManager::waitIdle()
{
    // The running callback or task counts as work itself, so on these threads the call returns at
    // once and promises nothing about idleness.
    if (m_impl->m_pool.isPoolThread() || m_impl->m_status.isExecutorThread())
        return; // would wait for itself
    m_impl->m_idle.waitIdle();
}

int CFormulaManager::deliveryThreadCount() const { return m_impl->m_pool.threadCount(); }

// Gives the home thread; a delivery may still run on another one that is free while the home
// thread is busy.
int CFormulaManager::deliveryThreadOf(const std::string& market, const std::string& code) const
{
    return m_impl->m_pool.threadOf(instrumentKey(market, code));
}

int64_t CFormulaManager::mergedSnapshotCount(const std::string& market, const std::string& code) const
{
    return m_impl->m_pool.mergedCount(instrumentKey(market, code));
}

int64_t CFormulaManager::mergedSnapshotCount() const { return m_impl->m_pool.mergedCount(); }

void CFormulaManager::setRecordCalls(bool record)
{
    {
        std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
        m_impl->m_recordCalls = record;
    }
    // Comes after the block because clearRecords() takes the same mutex. With the flag already
    // off, nothing is added after the clearing.
    if (!record)
        clearRecords();
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording. The other record getters do the same.
std::vector<se::LoginParam> CFormulaManager::initClientConfigs() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    return m_impl->m_initConfigs;
}

std::vector<se::LoginParam> CFormulaManager::changedServers() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    return m_impl->m_changedServers;
}

std::vector<int> CFormulaManager::loggedOutKinds() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    return m_impl->m_loggedOut;
}

std::vector<CFormulaManager::TMirrorCall> CFormulaManager::mirrorCalls() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    return m_impl->m_mirrorCalls;
}

int CFormulaManager::liveSubscriptionCount(const std::string& market, const std::string& code) const
{
    return m_impl->m_pool.liveMirrorCount(instrumentKey(market, code));
}

int CFormulaManager::liveSeriesSubscriptionCount(const quoter::TSMetaInfo& meta) const
{
    return m_impl->m_pool.liveSeriesCount(seriesKey(meta));
}

boost::shared_ptr<kpservice::CWholeQuotedivision> CFormulaManager::wholeQuote() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    return m_impl->m_wholeQuote;
}

int CFormulaManager::liteWholeQuoteLevel() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    return m_impl->m_liteWholeQuoteLevel;
}

int CFormulaManager::extendCompactQuoteData() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    return m_impl->m_extendCompactQuoteData;
}

std::vector<int> CFormulaManager::resubWholeQuoteKinds() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    return m_impl->m_resubWholeQuote;
}

// Empties the call lists only; the whole-quote settings and the recording flag stay.
void CFormulaManager::clearRecords()
{
    std::lock_guard<std::mutex> lock(m_impl->m_recordMutex);
    m_impl->m_initConfigs.clear();
    m_impl->m_changedServers.clear();
    m_impl->m_loggedOut.clear();
    m_impl->m_mirrorCalls.clear();
    m_impl->m_resubWholeQuote.clear();
}

// Subscriptions go on: only snapshots and latest times are dropped. Shards are cleared in turn, so
// a publish meanwhile can fill one that is already done.
void CFormulaManager::clearCache()
{
    std::vector<QuoterAllDataPtr> old; // released unlocked
    for (Impl::CacheShard& shard : m_impl->m_cache) {
        std::lock_guard<CSpinLock> lock(shard.mutex);
        for (auto it = shard.entries.begin(); it != shard.entries.end();) {
            old.push_back(std::move(it->second.snapshot));
            // Must happen under the same lock as the clear below, or the next publish would write
            // through a pointer to a destroyed slot.
            it->second.latest = nullptr;
            // Only subscribeMirrorQuoter() sets the lane, so erasing such an entry would cut its
            // present subscribers off from every later publish.
            if (it->second.lane) // keeps the way to its lane
                ++it;
            else
                it = shard.entries.erase(it);
        }
        shard.latestByMarket.clear();
    }
}

} // namespace Orv
