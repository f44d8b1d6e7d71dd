#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Orv {

// Counts queued work across threads so that a test can wait until nothing
// is left. add() before queuing, done() after the work ran. Thread-safe.
class CIdleTracker {
public:
    void add() { m_pending.fetch_add(1, std::memory_order_relaxed); }

    // Marks `count` pieces of work as run at once: a thread that runs a
    // batch touches the shared count once, not once per piece.
    void done(int64_t count = 1)
    {
        if (count <= 0)
            return;
        if (m_pending.fetch_sub(count, std::memory_order_acq_rel) == count) {
            // Taking the mutex orders this wake-up after a waiter's check.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_idle.notify_all();
        }
    }

    void waitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_pending.load(std::memory_order_acquire) == 0; });
    }

private:
    std::atomic<int64_t> m_pending{0};
    std::mutex m_mutex; // pairs with m_idle
    std::condition_variable m_idle;
};

} // namespace Orv
