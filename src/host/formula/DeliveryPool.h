#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/formula/IdleTracker.h"
#include "host/quoter/QuoterData.h"

namespace Orv {

// A batch of time-series records for the subscribers of one series.
struct TSeriesBatch {
    int first = 0;
    int second = 0;
    std::vector<boost::shared_ptr<quoter::QuoterBase>> records;
};

// The delivery threads of the quoter manager and the subscriptions they
// serve. A key (instrument or series) always belongs to the same thread, so
// deliveries of one key run in the order they were queued; keys of
// different threads run in parallel.
//
// Subscribers of a key are an immutable list replaced on every change
// (copy on write): a delivery takes the current list with one short lock
// and calls the callbacks with no lock held. remove() waits for a running
// callback of the subscription unless it is called on that subscription's
// own delivery thread (from inside a callback); see CFormulaManager.
// Thread-safe.
class CDeliveryPool {
public:
    using MirrorCallback =
        boost::function<void(const boost::shared_ptr<quoter::QuoterAllData>&)>;
    using SeriesCallback = boost::function<void(
        int, int, const std::vector<boost::shared_ptr<quoter::QuoterBase>>&)>;

    // threads is clamped to 1..64. idle counts every queued delivery.
    CDeliveryPool(int threads, CIdleTracker& idle);
    ~CDeliveryPool(); // stop()
    CDeliveryPool(const CDeliveryPool&) = delete;
    CDeliveryPool& operator=(const CDeliveryPool&) = delete;

    // Joins every thread; deliveries still queued are dropped. Idempotent.
    void stop();

    void addMirror(int64_t id, const std::string& key, MirrorCallback callback);
    void addSeries(int64_t id, const std::string& key, SeriesCallback callback);
    // Ends subscription id; false when it is unknown (already removed).
    bool remove(int64_t id);

    void deliverMirror(const std::string& key,
                       const boost::shared_ptr<quoter::QuoterAllData>& snapshot);
    void deliverSeries(const std::string& key, std::shared_ptr<const TSeriesBatch> batch);

    int threadCount() const;
    int threadOf(const std::string& key) const;
    // True on one of the pool's delivery threads.
    bool isPoolThread() const;
    int liveMirrorCount(const std::string& key) const;
    int liveSeriesCount(const std::string& key) const;

private:
    struct Subscription;
    struct Task;
    struct Worker;
    using SubList = std::vector<std::shared_ptr<Subscription>>;

    void add(const std::shared_ptr<Subscription>& sub);
    void enqueue(Worker& worker, Task&& task);
    void run(Worker& worker);
    // Waits a little for work before the worker goes to sleep; true when some came.
    bool spinForWork(const Worker& worker) const;
    void deliver(Worker& worker, const Task& task);
    void invoke(Worker& worker, Subscription& sub, const Task& task);

    CIdleTracker& m_idle;
    std::vector<std::unique_ptr<Worker>> m_workers; // fixed after construction

    mutable std::mutex m_idMutex;
    std::unordered_map<int64_t, std::shared_ptr<Subscription>> m_byId; // GUARDED_BY(m_idMutex)

    std::mutex m_stopMutex; // serialises stop()
};

} // namespace Orv
