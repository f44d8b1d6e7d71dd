#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Orv {

// Counts queued work across threads so that a test can wait until nothing
// is left. add() before queuing, done() after the work ran. Thread-safe.
//
// The count is split into shards, one per delivery thread, so that threads
// of different shards never write the same cache line. Each shard word
// holds its pending count (low half) and the number of add() calls so far
// (high half); waitIdle() reads every shard twice and sees the manager idle
// only when both reads find nothing pending and no add() in between. Work
// that running work queues is added before the running work is done, so
// nothing can slip between the two reads unseen.
class CIdleTracker {
public:
    explicit CIdleTracker(int shards = 1)
        : m_count(std::max(shards, 1)), m_shards(new Shard[static_cast<size_t>(m_count)])
    {
    }

    void add(int shard = 0) { m_shards[index(shard)].word.fetch_add(kOneAdd + 1); }

    // Marks `count` pieces of work (of shard 0, or of shard) as run at once:
    // a thread that runs a batch touches the shared count once, not once per
    // piece.
    void done(int64_t count = 1) { done(0, count); }
    void done(int shard, int64_t count)
    {
        if (count <= 0)
            return;
        const uint64_t before = m_shards[index(shard)].word.fetch_sub(static_cast<uint64_t>(count));
        // Sequentially consistent with the waiter's count and check.
        if ((before & kPendingMask) == static_cast<uint64_t>(count) && m_waiters.load() > 0) {
            // Taking the mutex orders this wake-up after a waiter's check.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_idle.notify_all();
        }
    }

    void waitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiters.fetch_add(1);
        m_idle.wait(lock, [this] { return idle(); });
        m_waiters.fetch_sub(1);
    }

private:
    static constexpr uint64_t kOneAdd = uint64_t(1) << 32;
    static constexpr uint64_t kPendingMask = kOneAdd - 1;

    struct alignas(64) Shard {
        std::atomic<uint64_t> word{0};
    };

    size_t index(int shard) const
    {
        return static_cast<size_t>(shard >= 0 && shard < m_count ? shard : 0);
    }

    bool idle() const
    {
        std::unique_ptr<uint64_t[]> first(new uint64_t[static_cast<size_t>(m_count)]);
        for (int i = 0; i < m_count; ++i) {
            first[i] = m_shards[i].word.load();
            if ((first[i] & kPendingMask) != 0)
                return false;
        }
        for (int i = 0; i < m_count; ++i)
            if (m_shards[i].word.load() != first[i])
                return false;
        return true;
    }

    const int m_count;
    std::unique_ptr<Shard[]> m_shards;
    std::atomic<int> m_waiters{0};
    std::mutex m_mutex; // pairs with m_idle
    std::condition_variable m_idle;
};

} // namespace Orv
