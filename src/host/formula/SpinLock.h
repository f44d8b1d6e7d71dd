#pragma once

#include <atomic>
#include <thread>

#include "host/formula/CpuRelax.h"

namespace Orv {

// A lock for sections of a few dozen instructions that publishers and
// delivery threads take on every snapshot. A contended std::mutex puts the
// waiter to sleep in the kernel and makes the owner wake it with a system
// call, which costs far more than such a section; this one spins on memory
// instead and yields only when the owner seems to have lost its processor.
// Not recursive. Meets the Lockable requirements (std::lock_guard).
class CSpinLock {
public:
    void lock()
    {
        int spins = 0;
        while (m_locked.exchange(true, std::memory_order_acquire)) {
            while (m_locked.load(std::memory_order_relaxed)) {
                if (++spins < kSpinsBeforeYield)
                    cpuRelax();
                else
                    std::this_thread::yield();
            }
        }
    }

    bool try_lock()
    {
        return !m_locked.load(std::memory_order_relaxed) &&
               !m_locked.exchange(true, std::memory_order_acquire);
    }

    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    static constexpr int kSpinsBeforeYield = 128;
    std::atomic<bool> m_locked{false};
};

} // namespace Orv
