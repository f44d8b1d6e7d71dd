#include "host/formula/DeliveryPool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <limits>
#include <thread>

#include "host/formula/CpuRelax.h"
#include "host/formula/ReadyQueue.h"
#include "host/formula/SpinLock.h"
#include "host/utils/Clock.h"
#include "host/utils/Hash.h"
#include "host/utils/LogFormat.h"

namespace Orv {

namespace {

// How long an idle thread spins before it sleeps: about as long as a few
// deliveries take, so a steady stream never puts it to sleep between two
// snapshots and publishers seldom pay for a wake-up.
constexpr auto kSpin = std::chrono::microseconds(50);
// How long a thread that ran dry waits once it sees work again: the first
// snapshot of a lane costs its publisher a scheduling, the ones that follow
// within this time queue behind it at the price of a push and are taken in
// one go. Far below what a subscriber notices.
constexpr auto kGather = std::chrono::microseconds(2);
constexpr double kWarnIntervalSeconds = 60.0;
// Deliveries a thread takes from a lane at once: enough to make the lane's
// lock cheap per delivery, few enough that a slow subscriber gets to the
// newest snapshots soon (what it has not taken yet can still be merged) and
// that the other lanes of the thread wait little.
constexpr size_t kBatch = 32;
// Vectors go round between lanes, delivery threads and publishers; one that
// grew in a burst or a merge is given back instead of passed on, so that no
// lane ends up holding a burst's worth of storage.
constexpr size_t kKeptCapacity = 256;
// Delivered snapshots a lane keeps for its publisher to release.
constexpr size_t kMaxSpent = 1024;

void releaseItems(std::vector<TDeliveryItem>& items)
{
    items.clear();
    if (items.capacity() > kKeptCapacity)
        std::vector<TDeliveryItem>().swap(items);
}

enum EWorkerState : int {
    kRunning = 0,  // serving a lane (or about to look for one)
    kSpinning = 1, // idle, watching the ready lists
    kSleeping = 2  // idle, waiting to be woken
};

} // namespace

struct CDeliveryPool::Subscription {
    int64_t id = 0;
    Lane* lane = nullptr;
    // Touched only by the thread that runs the callback, and by remove()
    // once no run can be in progress or start (see endRun).
    MirrorCallback mirror;
    SeriesCallback seriesCallback;
    std::atomic<bool> active{true};
    // Set by remove() called from inside this subscription's own callback,
    // on the thread that runs it; read there once the callback returns.
    bool releaseOnReturn = false;
};

struct CDeliveryPool::Lane : TReadyNode {
    Lane(std::string k, int homeThread, size_t bound, bool isSeries)
        : key(std::move(k)), home(homeThread), series(isSeries), queue(bound)
    {
    }

    // The ready link (the base) is written by whoever queues the next lane
    // behind this one: the lane's own state starts on a line of its own.
    alignas(64) const std::string key;
    const int home;
    const bool series;

    mutable CSpinLock mutex;
    CDeliveryQueue queue;                   // GUARDED_BY(mutex)
    std::vector<TDeliveryItem> spent;       // GUARDED_BY(mutex): delivered, for the publisher to release
    std::shared_ptr<const SubList> subs;    // GUARDED_BY(mutex)
    bool scheduled = false;                 // GUARDED_BY(mutex): in a ready list or being served
    int64_t merged = 0;                     // GUARDED_BY(mutex)
    int64_t mergedSinceWarn = 0;            // GUARDED_BY(mutex)
    double lastWarn = -std::numeric_limits<double>::infinity(); // GUARDED_BY(mutex)

    // The subscription whose callback runs now (see invoke/remove).
    alignas(64) std::atomic<const Subscription*> running{nullptr};
};

struct CDeliveryPool::Worker {
    // Read by idle threads and publishers on every look; written by the
    // worker on each change of state.
    alignas(64) std::atomic<int> state{kRunning};

    // Lanes homed here that wait; pushed by publishers, popped under popLock
    // by this worker or by one that takes work from it.
    CReadyQueue ready;
    CSpinLock popLock;

    std::mutex sleepMutex;
    std::condition_variable wakeUp;
    bool wakeRequested = false; // GUARDED_BY(sleepMutex)

    // The worker's own: the deliveries it is running; keeps its capacity.
    std::vector<TDeliveryItem> batch;
    int index = 0;
    std::thread thread;
};

namespace {

// The pool whose delivery thread this is, and the subscription whose
// callback it is running.
thread_local const CDeliveryPool* t_pool = nullptr;
thread_local const void* t_invoking = nullptr;
// A publisher's scratch for what it releases after unlocking a lane; keeps
// its capacity.
thread_local std::vector<TDeliveryItem> t_release;

} // namespace

CDeliveryPool::CDeliveryPool(int threads, size_t maxQueued, CIdleTracker& idle)
    : m_idle(idle), m_maxQueued(std::max<size_t>(maxQueued, 1))
{
    const int count = std::clamp(threads, 1, 64);
    m_workers.reserve(count);
    for (int i = 0; i < count; ++i) {
        m_workers.push_back(std::make_unique<Worker>());
        m_workers.back()->index = i;
    }
    for (auto& worker : m_workers) {
        Worker* w = worker.get();
        w->thread = std::thread([this, w] { run(*w); });
    }
}

CDeliveryPool::~CDeliveryPool() { stop(); }

void CDeliveryPool::stop()
{
    std::lock_guard<std::mutex> guard(m_stopMutex);
    m_stopping.store(true);
    for (auto& worker : m_workers)
        wake(*worker);
    for (auto& worker : m_workers) {
        if (!worker->thread.joinable())
            continue;
        if (worker->thread.get_id() == std::this_thread::get_id())
            worker->thread.detach(); // stopped from its own callback: cannot join itself
        else
            worker->thread.join();
    }
}

int CDeliveryPool::threadCount() const { return static_cast<int>(m_workers.size()); }

int CDeliveryPool::threadOf(const std::string& key) const
{
    return static_cast<int>(utils::hash(key) % m_workers.size());
}

bool CDeliveryPool::isPoolThread() const { return t_pool == this; }

// --- Lanes and subscriptions -------------------------------------------------

CDeliveryPool::Lane& CDeliveryPool::lane(const std::string& key, bool series)
{
    std::lock_guard<std::mutex> lock(m_laneMutex);
    auto& lanes = series ? m_seriesLanes : m_mirrorLanes;
    std::unique_ptr<Lane>& slot = lanes[key];
    if (!slot)
        slot = std::make_unique<Lane>(key, threadOf(key), series ? 0 : m_maxQueued, series);
    return *slot;
}

CDeliveryPool::Lane* CDeliveryPool::findLane(const std::string& key, bool series) const
{
    std::lock_guard<std::mutex> lock(m_laneMutex);
    const auto& lanes = series ? m_seriesLanes : m_mirrorLanes;
    auto it = lanes.find(key);
    return it == lanes.end() ? nullptr : it->second.get();
}

CDeliveryPool::Lane& CDeliveryPool::mirrorLane(const std::string& key) { return lane(key, false); }

void CDeliveryPool::addMirror(int64_t id, Lane& lane, MirrorCallback callback)
{
    auto sub = std::make_shared<Subscription>();
    sub->id = id;
    sub->lane = &lane;
    sub->mirror = std::move(callback);
    add(sub);
}

void CDeliveryPool::addSeries(int64_t id, const std::string& key, SeriesCallback callback)
{
    auto sub = std::make_shared<Subscription>();
    sub->id = id;
    sub->lane = &lane(key, true);
    sub->seriesCallback = std::move(callback);
    add(sub);
}

void CDeliveryPool::add(const std::shared_ptr<Subscription>& sub)
{
    {
        std::lock_guard<std::mutex> lock(m_idMutex);
        m_byId[sub->id] = sub;
    }
    Lane& lane = *sub->lane;
    auto next = std::make_shared<SubList>();
    std::shared_ptr<const SubList> old; // dropped outside the lock
    std::lock_guard<CSpinLock> lock(lane.mutex);
    if (lane.subs) {
        next->reserve(lane.subs->size() + 1);
        *next = *lane.subs;
    }
    next->push_back(sub);
    old = std::move(lane.subs);
    lane.subs = std::move(next);
}

bool CDeliveryPool::remove(int64_t id)
{
    std::shared_ptr<Subscription> sub;
    {
        std::lock_guard<std::mutex> lock(m_idMutex);
        auto it = m_byId.find(id);
        if (it == m_byId.end())
            return false;
        sub = std::move(it->second);
        m_byId.erase(it);
    }
    Lane& lane = *sub->lane;
    std::shared_ptr<const SubList> oldList; // dropped outside the lock
    {
        auto next = std::make_shared<SubList>();
        std::lock_guard<CSpinLock> lock(lane.mutex);
        if (lane.subs) {
            next->reserve(lane.subs->size());
            for (const auto& s : *lane.subs)
                if (s != sub)
                    next->push_back(s);
        }
        oldList = std::move(lane.subs);
        if (!next->empty())
            lane.subs = std::move(next);
    }
    // After this store no run of the callback starts (invoke checks it after
    // announcing itself in lane.running), so only a run already announced
    // can be in progress.
    sub->active.store(false);
    if (t_invoking == sub.get()) {
        sub->releaseOnReturn = true; // called from inside it: invoke releases it
        return true;
    }
    if (lane.running.load() == sub.get()) {
        std::unique_lock<std::mutex> lock(m_cancelMutex);
        m_cancelWaiters.fetch_add(1);
        m_cancelEnded.wait(lock, [&] { return lane.running.load() != sub.get(); });
        m_cancelWaiters.fetch_sub(1);
    }
    // Released here, with no lock held: their destructors may call back into us.
    MirrorCallback mirror;
    SeriesCallback series;
    mirror.swap(sub->mirror);
    series.swap(sub->seriesCallback);
    return true;
}

// --- Publishing ----------------------------------------------------------------

void CDeliveryPool::deliverMirror(Lane& lane, const boost::shared_ptr<quoter::QuoterAllData>& snapshot)
{
    TDeliveryItem item;
    item.snapshot = snapshot;
    deliver(lane, std::move(item));
}

void CDeliveryPool::deliverSeries(const std::string& key, std::shared_ptr<const TSeriesBatch> batch)
{
    Lane* lane = findLane(key, true);
    if (!lane)
        return;
    TDeliveryItem item;
    item.batch = std::move(batch);
    deliver(*lane, std::move(item));
}

void CDeliveryPool::deliver(Lane& lane, TDeliveryItem&& item)
{
    if (m_stopping.load(std::memory_order_relaxed))
        return;
    std::vector<TDeliveryItem>& release = t_release;
    bool schedule = false;
    TMergeNote note;
    {
        std::lock_guard<CSpinLock> lock(lane.mutex);
        if (!lane.spent.empty())
            release.swap(lane.spent); // the lane gets the empty storage
        if (lane.subs) {
            const size_t merged = lane.queue.push(std::move(item), release);
            if (merged > 0)
                note = noteMerge(lane, merged);
            if (!lane.scheduled) {
                lane.scheduled = true;
                m_idle.add(lane.home);
                schedule = true;
            }
        }
    }
    releaseItems(release); // on the publishing thread, which most likely made them
    if (note.warn)
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[formula] subscribers of {0} fall behind: {1} queued snapshots merged into "
                   "the latest ({2} in all)",
                   lane.key, note.sinceWarn, note.total);
    if (schedule)
        makeReady(lane);
}

// Called with lane.mutex held. A line is due at most once a minute per lane.
CDeliveryPool::TMergeNote CDeliveryPool::noteMerge(Lane& lane, size_t merged)
{
    lane.merged += static_cast<int64_t>(merged);
    lane.mergedSinceWarn += static_cast<int64_t>(merged);
    m_mergedTotal.fetch_add(static_cast<int64_t>(merged), std::memory_order_relaxed);
    TMergeNote note;
    const double now = utils::clock();
    if (now - lane.lastWarn < kWarnIntervalSeconds)
        return note;
    note.warn = true;
    note.sinceWarn = lane.mergedSinceWarn;
    note.total = lane.merged;
    lane.lastWarn = now;
    lane.mergedSinceWarn = 0;
    return note;
}

// --- Scheduling ----------------------------------------------------------------

void CDeliveryPool::makeReady(Lane& lane)
{
    Worker& home = *m_workers[static_cast<size_t>(lane.home)];
    home.ready.push(&lane);
    wakeFor(home);
}

void CDeliveryPool::wakeFor(Worker& home)
{
    const int homeState = home.state.load();
    if (homeState == kSpinning)
        return; // takes it at once
    if (homeState == kSleeping) {
        wake(home);
        return;
    }
    // The home thread is busy, maybe in a slow callback: a free thread
    // takes the lane. One that spins finds it by itself.
    Worker* sleeper = nullptr;
    for (auto& worker : m_workers) {
        if (worker.get() == &home)
            continue;
        const int state = worker->state.load();
        if (state == kSpinning)
            return;
        if (state == kSleeping && !sleeper)
            sleeper = worker.get();
    }
    if (sleeper)
        wake(*sleeper);
}

void CDeliveryPool::wake(Worker& worker)
{
    {
        std::lock_guard<std::mutex> lock(worker.sleepMutex);
        worker.wakeRequested = true;
    }
    worker.wakeUp.notify_one();
}

CDeliveryPool::Lane* CDeliveryPool::popReady(Worker& worker)
{
    if (!worker.ready.nonEmpty())
        return nullptr;
    std::lock_guard<CSpinLock> lock(worker.popLock);
    return static_cast<Lane*>(worker.ready.pop());
}

// Only from threads that are busy: an idle home thread takes its own lanes.
CDeliveryPool::Lane* CDeliveryPool::steal(const Worker& thief)
{
    const size_t count = m_workers.size();
    for (size_t i = 1; i < count; ++i) {
        Worker& victim = *m_workers[(static_cast<size_t>(thief.index) + i) % count];
        if (victim.state.load() != kRunning || !victim.ready.nonEmpty())
            continue;
        if (Lane* lane = popReady(victim))
            return lane;
    }
    return nullptr;
}

bool CDeliveryPool::workVisible(const Worker& worker) const
{
    if (ownWorkVisible(worker))
        return true;
    for (const auto& other : m_workers)
        if (other.get() != &worker && other->state.load() == kRunning && other->ready.nonEmpty())
            return true;
    return false;
}

bool CDeliveryPool::ownWorkVisible(const Worker& worker) const
{
    return m_stopping.load(std::memory_order_relaxed) || worker.ready.nonEmpty();
}

bool CDeliveryPool::spinForWork(const Worker& worker) const
{
    // Mostly the thread's own ready list: reading the other threads' lines
    // on every turn would slow down the publishers that write them. The
    // clock is read on every turn: under a hypervisor a pause may cost a
    // great deal more than on bare metal.
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (unsigned turn = 1;; ++turn) {
        if (ownWorkVisible(worker) || (turn % 8 == 0 && workVisible(worker)))
            break;
        if (std::chrono::steady_clock::now() >= until) {
            if (!workVisible(worker))
                return false;
            break;
        }
        cpuRelax();
    }
    gather();
    return true;
}

void CDeliveryPool::gather() const
{
    const auto until = std::chrono::steady_clock::now() + kGather;
    while (std::chrono::steady_clock::now() < until && !m_stopping.load(std::memory_order_relaxed))
        cpuRelax();
}

void CDeliveryPool::sleep(Worker& worker)
{
    std::unique_lock<std::mutex> lock(worker.sleepMutex);
    worker.state.store(kSleeping);
    if (!workVisible(worker)) {
        worker.wakeUp.wait(lock, [&] {
            return worker.wakeRequested || m_stopping.load(std::memory_order_relaxed);
        });
    }
    worker.wakeRequested = false;
    worker.state.store(kSpinning);
}

void CDeliveryPool::run(Worker& worker)
{
    t_pool = this;
    for (;;) {
        if (m_stopping.load(std::memory_order_relaxed))
            return;
        Lane* lane = popReady(worker);
        if (!lane)
            lane = steal(worker);
        if (lane) {
            worker.state.store(kRunning);
            serve(worker, *lane);
            continue;
        }
        worker.state.store(kSpinning);
        if (!spinForWork(worker))
            sleep(worker);
    }
}

// --- Delivery ------------------------------------------------------------------

void CDeliveryPool::serve(Worker& worker, Lane& lane)
{
    std::vector<TDeliveryItem>& batch = worker.batch;
    for (;;) {
        std::shared_ptr<const SubList> subs;
        {
            std::lock_guard<CSpinLock> lock(lane.mutex);
            lane.queue.take(batch, kBatch);
            subs = lane.subs;
        }
        if (subs)
            for (const TDeliveryItem& item : batch)
                for (const auto& sub : *subs)
                    invoke(lane, *sub, item);
        subs.reset();
        bool more = false;
        {
            std::lock_guard<CSpinLock> lock(lane.mutex);
            // The publisher takes them back on its next publish (see deliver),
            // also when a whole backlog drains before it publishes again; past
            // kMaxSpent they go here.
            if (!lane.series && lane.spent.size() + batch.size() <= kMaxSpent) {
                if (lane.spent.empty())
                    lane.spent.swap(batch);
                else
                    std::move(batch.begin(), batch.end(), std::back_inserter(lane.spent));
            }
            more = !lane.queue.empty();
            if (!more)
                lane.scheduled = false;
        }
        releaseItems(batch);
        if (!more) {
            m_idle.done(lane.home, 1); // counted when the lane was scheduled
            return;
        }
        // More came meanwhile: go on with it unless other lanes wait for
        // this thread, which then come first.
        if (ownWorkVisible(worker)) {
            makeReady(lane);
            return;
        }
    }
}

void CDeliveryPool::invoke(Lane& lane, Subscription& sub, const TDeliveryItem& item)
{
    lane.running.store(&sub);
    if (!sub.active.load()) {
        endRun(lane);
        return;
    }
    t_invoking = &sub;
    try {
        if (item.batch) {
            if (sub.seriesCallback)
                sub.seriesCallback(item.batch->first, item.batch->second, item.batch->records);
        } else if (sub.mirror) {
            sub.mirror(item.snapshot);
        }
    } catch (const std::exception& e) {
        // A subscriber's failure must not stop the deliveries of others.
        QZ_LOG_FMT(g_KPStdLogger, WARN, "[formula] subscriber {0} of {1} threw: {2}", sub.id,
                   lane.key, e.what());
    } catch (...) {
        QZ_LOG_FMT(g_KPStdLogger, WARN, "[formula] subscriber {0} of {1} threw", sub.id, lane.key);
    }
    t_invoking = nullptr;
    MirrorCallback mirror;
    SeriesCallback series;
    if (sub.releaseOnReturn) {
        mirror.swap(sub.mirror);
        series.swap(sub.seriesCallback);
    }
    endRun(lane);
    // mirror and series go here, with no lock held.
}

// Sequentially consistent with remove(): a cancel either sees the run over
// or is counted in m_cancelWaiters and woken.
void CDeliveryPool::endRun(Lane& lane)
{
    lane.running.store(nullptr);
    if (m_cancelWaiters.load() > 0) {
        std::lock_guard<std::mutex> lock(m_cancelMutex);
        m_cancelEnded.notify_all();
    }
}

// --- Queries -------------------------------------------------------------------

int CDeliveryPool::liveCount(const std::string& key, bool series) const
{
    Lane* lane = findLane(key, series);
    if (!lane)
        return 0;
    std::lock_guard<CSpinLock> lock(lane->mutex);
    return lane->subs ? static_cast<int>(lane->subs->size()) : 0;
}

int CDeliveryPool::liveMirrorCount(const std::string& key) const { return liveCount(key, false); }

int CDeliveryPool::liveSeriesCount(const std::string& key) const { return liveCount(key, true); }

int64_t CDeliveryPool::mergedCount(const std::string& key) const
{
    Lane* lane = findLane(key, false);
    if (!lane)
        return 0;
    std::lock_guard<CSpinLock> lock(lane->mutex);
    return lane->merged;
}

int64_t CDeliveryPool::mergedCount() const { return m_mergedTotal.load(std::memory_order_relaxed); }

} // namespace Orv
