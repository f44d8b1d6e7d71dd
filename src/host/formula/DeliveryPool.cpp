#include "host/formula/DeliveryPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>

#include "host/utils/Hash.h"
#include "host/utils/LogFormat.h"

namespace Orv {

struct CDeliveryPool::Subscription {
    int64_t id = 0;
    std::string key;
    int worker = 0;
    bool series = false;
    // Only the thread that sees running == this or active == false under
    // Worker::runMutex may touch the callbacks.
    MirrorCallback mirror;
    SeriesCallback seriesCallback;
    bool active = true;           // GUARDED_BY(Worker::runMutex)
    bool releaseOnReturn = false; // GUARDED_BY(Worker::runMutex): cancelled from inside its callback
};

struct CDeliveryPool::Task {
    std::string key;
    boost::shared_ptr<quoter::QuoterAllData> snapshot; // set for an instrument
    std::shared_ptr<const TSeriesBatch> batch;         // set for a series
};

struct CDeliveryPool::Worker {
    std::mutex queueMutex;
    std::condition_variable queueReady;
    std::vector<Task> queue; // GUARDED_BY(queueMutex)
    bool stopping = false;   // GUARDED_BY(queueMutex)
    bool sleeping = false;   // GUARDED_BY(queueMutex): waiting on queueReady
    // A hint for the spinning worker: set with the queue, cleared when it is
    // taken; the queue itself is only read under queueMutex.
    std::atomic<bool> hasWork{false};

    std::mutex runMutex;
    std::condition_variable runEnded;
    const Subscription* running = nullptr; // GUARDED_BY(runMutex)
    int waiters = 0;                       // GUARDED_BY(runMutex)

    mutable std::mutex subsMutex;
    std::unordered_map<std::string, std::shared_ptr<const SubList>> mirrorSubs; // GUARDED_BY(subsMutex)
    std::unordered_map<std::string, std::shared_ptr<const SubList>> seriesSubs; // GUARDED_BY(subsMutex)

    std::thread thread;
    std::thread::id threadId; // written before the pool is handed out
};

CDeliveryPool::CDeliveryPool(int threads, CIdleTracker& idle) : m_idle(idle)
{
    const int count = std::clamp(threads, 1, 64);
    m_workers.reserve(count);
    for (int i = 0; i < count; ++i)
        m_workers.push_back(std::make_unique<Worker>());
    for (auto& worker : m_workers) {
        Worker* w = worker.get();
        w->thread = std::thread([this, w] { run(*w); });
        w->threadId = w->thread.get_id();
    }
}

CDeliveryPool::~CDeliveryPool() { stop(); }

void CDeliveryPool::stop()
{
    std::lock_guard<std::mutex> guard(m_stopMutex);
    for (auto& worker : m_workers) {
        std::lock_guard<std::mutex> lock(worker->queueMutex);
        worker->stopping = true;
        worker->queueReady.notify_all();
    }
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

bool CDeliveryPool::isPoolThread() const
{
    const auto self = std::this_thread::get_id();
    return std::any_of(m_workers.begin(), m_workers.end(),
                       [self](const auto& w) { return w->threadId == self; });
}

void CDeliveryPool::addMirror(int64_t id, const std::string& key, MirrorCallback callback)
{
    auto sub = std::make_shared<Subscription>();
    sub->id = id;
    sub->key = key;
    sub->mirror = std::move(callback);
    add(sub);
}

void CDeliveryPool::addSeries(int64_t id, const std::string& key, SeriesCallback callback)
{
    auto sub = std::make_shared<Subscription>();
    sub->id = id;
    sub->key = key;
    sub->series = true;
    sub->seriesCallback = std::move(callback);
    add(sub);
}

void CDeliveryPool::add(const std::shared_ptr<Subscription>& sub)
{
    sub->worker = threadOf(sub->key);
    {
        std::lock_guard<std::mutex> lock(m_idMutex);
        m_byId[sub->id] = sub;
    }
    Worker& w = *m_workers[sub->worker];
    std::lock_guard<std::mutex> lock(w.subsMutex);
    auto& slot = sub->series ? w.seriesSubs[sub->key] : w.mirrorSubs[sub->key];
    auto next = std::make_shared<SubList>();
    if (slot) {
        next->reserve(slot->size() + 1);
        *next = *slot;
    }
    next->push_back(sub);
    slot = std::move(next);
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
    Worker& w = *m_workers[sub->worker];
    std::shared_ptr<const SubList> oldList; // dropped outside the lock
    {
        std::lock_guard<std::mutex> lock(w.subsMutex);
        auto& subs = sub->series ? w.seriesSubs : w.mirrorSubs;
        auto it = subs.find(sub->key);
        if (it != subs.end()) {
            auto next = std::make_shared<SubList>();
            next->reserve(it->second->size());
            for (const auto& s : *it->second)
                if (s != sub)
                    next->push_back(s);
            oldList = std::move(it->second);
            if (next->empty())
                subs.erase(it);
            else
                it->second = std::move(next);
        }
    }
    // Released after the locks: their destructors may call back into us.
    MirrorCallback mirror;
    SeriesCallback series;
    {
        std::unique_lock<std::mutex> lock(w.runMutex);
        sub->active = false;
        if (std::this_thread::get_id() != w.threadId) {
            ++w.waiters;
            w.runEnded.wait(lock, [&] { return w.running != sub.get(); });
            --w.waiters;
        }
        // On the delivery thread itself the callback either is not running
        // or is our caller; in that case invoke() releases it on return.
        if (w.running == sub.get()) {
            sub->releaseOnReturn = true;
        } else {
            mirror.swap(sub->mirror);
            series.swap(sub->seriesCallback);
        }
    }
    return true;
}

void CDeliveryPool::deliverMirror(const std::string& key,
                                  const boost::shared_ptr<quoter::QuoterAllData>& snapshot)
{
    Task task;
    task.key = key;
    task.snapshot = snapshot;
    enqueue(*m_workers[threadOf(key)], std::move(task));
}

void CDeliveryPool::deliverSeries(const std::string& key, std::shared_ptr<const TSeriesBatch> batch)
{
    Task task;
    task.key = key;
    task.batch = std::move(batch);
    enqueue(*m_workers[threadOf(key)], std::move(task));
}

void CDeliveryPool::enqueue(Worker& worker, Task&& task)
{
    m_idle.add();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(worker.queueMutex);
        if (worker.stopping) {
            m_idle.done();
            return;
        }
        worker.queue.push_back(std::move(task));
        worker.hasWork.store(true, std::memory_order_relaxed);
        wake = worker.sleeping;
    }
    // A worker that is spinning or running sees the queue without a wake-up;
    // only a sleeping one costs the publisher a system call.
    if (wake)
        worker.queueReady.notify_one();
}

bool CDeliveryPool::spinForWork(const Worker& worker) const
{
    // About as long as a few deliveries take: a steady stream then never
    // puts the worker to sleep between two snapshots.
    constexpr auto kSpin = std::chrono::microseconds(50);
    const auto until = std::chrono::steady_clock::now() + kSpin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (worker.hasWork.load(std::memory_order_relaxed))
                return true;
            std::this_thread::yield();
        }
    } while (std::chrono::steady_clock::now() < until);
    return worker.hasWork.load(std::memory_order_relaxed);
}

void CDeliveryPool::run(Worker& worker)
{
    // Swapped with the queue so that both keep their capacity: a steady
    // stream of deliveries allocates nothing here.
    std::vector<Task> batch;
    for (;;) {
        spinForWork(worker);
        {
            std::unique_lock<std::mutex> lock(worker.queueMutex);
            worker.sleeping = true;
            worker.queueReady.wait(lock, [&] { return worker.stopping || !worker.queue.empty(); });
            worker.sleeping = false;
            if (worker.stopping) {
                m_idle.done(static_cast<int64_t>(worker.queue.size()));
                worker.queue.clear();
                return;
            }
            batch.swap(worker.queue);
            worker.hasWork.store(false, std::memory_order_relaxed);
        }
        for (const Task& task : batch)
            deliver(worker, task);
        const int64_t delivered = static_cast<int64_t>(batch.size());
        batch.clear();
        m_idle.done(delivered);
    }
}

void CDeliveryPool::deliver(Worker& worker, const Task& task)
{
    std::shared_ptr<const SubList> subs;
    {
        std::lock_guard<std::mutex> lock(worker.subsMutex);
        const auto& map = task.batch ? worker.seriesSubs : worker.mirrorSubs;
        auto it = map.find(task.key);
        if (it == map.end())
            return;
        subs = it->second;
    }
    for (const auto& sub : *subs)
        invoke(worker, *sub, task);
}

void CDeliveryPool::invoke(Worker& worker, Subscription& sub, const Task& task)
{
    {
        std::lock_guard<std::mutex> lock(worker.runMutex);
        if (!sub.active)
            return;
        worker.running = &sub;
    }
    try {
        if (task.batch) {
            if (sub.seriesCallback)
                sub.seriesCallback(task.batch->first, task.batch->second, task.batch->records);
        } else if (sub.mirror) {
            sub.mirror(task.snapshot);
        }
    } catch (const std::exception& e) {
        // A subscriber's failure must not stop the deliveries of others.
        QZ_LOG_FMT(g_KPStdLogger, WARN, "[formula] subscriber {0} of {1} threw: {2}", sub.id,
                   sub.key, e.what());
    } catch (...) {
        QZ_LOG_FMT(g_KPStdLogger, WARN, "[formula] subscriber {0} of {1} threw", sub.id, sub.key);
    }
    MirrorCallback mirror;
    SeriesCallback series;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(worker.runMutex);
        worker.running = nullptr;
        if (sub.releaseOnReturn) {
            mirror.swap(sub.mirror);
            series.swap(sub.seriesCallback);
        }
        wake = worker.waiters > 0;
    }
    if (wake)
        worker.runEnded.notify_all();
}

int CDeliveryPool::liveMirrorCount(const std::string& key) const
{
    const Worker& w = *m_workers[threadOf(key)];
    std::lock_guard<std::mutex> lock(w.subsMutex);
    auto it = w.mirrorSubs.find(key);
    return it == w.mirrorSubs.end() ? 0 : static_cast<int>(it->second->size());
}

int CDeliveryPool::liveSeriesCount(const std::string& key) const
{
    const Worker& w = *m_workers[threadOf(key)];
    std::lock_guard<std::mutex> lock(w.subsMutex);
    auto it = w.seriesSubs.find(key);
    return it == w.seriesSubs.end() ? 0 : static_cast<int>(it->second->size());
}

} // namespace Orv
