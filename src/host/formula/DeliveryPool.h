#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/formula/DeliveryQueue.h"
#include "host/formula/IdleTracker.h"
#include "host/quoter/QuoterData.h"

namespace Orv {

// The delivery threads of the quoter manager and the subscriptions they
// serve.
//
// Every key (instrument or series) has a lane: its subscribers and a queue
// of its deliveries. A lane with work waits in the ready list of its home
// thread (hash of the key) and is served by one thread at a time, so its
// deliveries run in order and never at once; the home thread takes it when
// it is free, and any other free thread takes it while the home thread is
// busy, so no lane waits behind another lane's slow callback while a thread
// is free. Idle threads spin on memory for a short while, then sleep until
// a publisher wakes them. A thread that ran dry and sees work again waits
// a couple of microseconds before it takes it (gather), so that a steady
// stream is taken a few snapshots at a time, not each with a scheduling.
//
// A thread takes a few deliveries of a lane at a time. An instrument's queue
// is bounded (maxQueued): beyond it the queued snapshots are merged into the
// newest one, counted, and logged as one WARN line per instrument and minute
// while it goes on.
//
// The last delivered batch of a lane waits there until the instrument's next
// publish, which releases it on the publishing thread, the one that made the
// snapshots: freeing them on a delivery thread would fight with the
// publisher over its allocator arena.
//
// Subscribers of a lane are an immutable list replaced on every change
// (copy on write). remove() waits for a running callback of the
// subscription unless it is called from inside that callback; see
// CFormulaManager. Thread-safe. Lanes live as long as the pool.
class CDeliveryPool {
public:
    using MirrorCallback =
        boost::function<void(const boost::shared_ptr<quoter::QuoterAllData>&)>;
    using SeriesCallback = boost::function<void(
        int, int, const std::vector<boost::shared_ptr<quoter::QuoterBase>>&)>;

    // The lane of one key; opaque outside the pool.
    struct Lane;

    // threads is clamped to 1..64; maxQueued (> 0) bounds each instrument's
    // queue. idle counts every lane with work, in the shard of its home
    // thread (idle should have one shard per thread).
    CDeliveryPool(int threads, size_t maxQueued, CIdleTracker& idle);
    ~CDeliveryPool(); // stop()
    CDeliveryPool(const CDeliveryPool&) = delete;
    CDeliveryPool& operator=(const CDeliveryPool&) = delete;

    // Joins every thread; deliveries still queued are dropped. Idempotent.
    void stop();

    // The lane of an instrument, made on first use.
    Lane& mirrorLane(const std::string& key);
    void addMirror(int64_t id, Lane& lane, MirrorCallback callback);
    void addSeries(int64_t id, const std::string& key, SeriesCallback callback);
    // Ends subscription id; false when it is unknown (already removed).
    bool remove(int64_t id);

    // Queues snapshot for the subscribers of lane; nothing when it has none.
    void deliverMirror(Lane& lane, const boost::shared_ptr<quoter::QuoterAllData>& snapshot);
    void deliverSeries(const std::string& key, std::shared_ptr<const TSeriesBatch> batch);

    int threadCount() const;
    // The home thread of key.
    int threadOf(const std::string& key) const;
    // True on one of the pool's delivery threads.
    bool isPoolThread() const;
    int liveMirrorCount(const std::string& key) const;
    int liveSeriesCount(const std::string& key) const;
    // Snapshots merged away so far, of one instrument or of all.
    int64_t mergedCount(const std::string& key) const;
    int64_t mergedCount() const;

private:
    struct Subscription;
    struct Worker;
    using SubList = std::vector<std::shared_ptr<Subscription>>;

    Lane& lane(const std::string& key, bool series);
    Lane* findLane(const std::string& key, bool series) const;
    int liveCount(const std::string& key, bool series) const;
    void add(const std::shared_ptr<Subscription>& sub);
    void deliver(Lane& lane, TDeliveryItem&& item);
    struct TMergeNote {
        bool warn = false; // a WARN line is due
        int64_t sinceWarn = 0;
        int64_t total = 0;
    };
    TMergeNote noteMerge(Lane& lane, size_t merged);

    // Scheduling: a lane with work goes to its home thread's ready list.
    void makeReady(Lane& lane);
    void wakeFor(Worker& home);
    void wake(Worker& worker);
    Lane* popReady(Worker& worker);
    Lane* steal(const Worker& thief);
    bool ownWorkVisible(const Worker& worker) const;
    bool workVisible(const Worker& worker) const;
    bool spinForWork(const Worker& worker) const;
    void gather() const; // see kGather
    void sleep(Worker& worker);

    void run(Worker& worker);
    void serve(Worker& worker, Lane& lane);
    void invoke(Lane& lane, Subscription& sub, const TDeliveryItem& item);
    void endRun(Lane& lane);

    CIdleTracker& m_idle;
    const size_t m_maxQueued;
    std::vector<std::unique_ptr<Worker>> m_workers; // fixed after construction
    std::atomic<bool> m_stopping{false};
    std::atomic<int64_t> m_mergedTotal{0};

    mutable std::mutex m_laneMutex;
    std::unordered_map<std::string, std::unique_ptr<Lane>> m_mirrorLanes; // GUARDED_BY(m_laneMutex)
    std::unordered_map<std::string, std::unique_ptr<Lane>> m_seriesLanes; // GUARDED_BY(m_laneMutex)

    mutable std::mutex m_idMutex;
    std::unordered_map<int64_t, std::shared_ptr<Subscription>> m_byId; // GUARDED_BY(m_idMutex)

    // A cancel that must wait for a running callback sleeps here.
    std::mutex m_cancelMutex;
    std::condition_variable m_cancelEnded;
    std::atomic<int> m_cancelWaiters{0};

    std::mutex m_stopMutex; // serialises stop()
};

} // namespace Orv
