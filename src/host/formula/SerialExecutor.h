#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "host/formula/IdleTracker.h"

namespace Orv {

// One thread that runs posted jobs one after another, in posting order.
// stop() joins it; jobs not yet run are dropped. Thread-safe.
class CSerialExecutor {
public:
    explicit CSerialExecutor(CIdleTracker& idle);
    ~CSerialExecutor(); // stop()
    CSerialExecutor(const CSerialExecutor&) = delete;
    CSerialExecutor& operator=(const CSerialExecutor&) = delete;

    void post(std::function<void()> job);
    void stop();
    bool isExecutorThread() const { return std::this_thread::get_id() == m_threadId; }

private:
    void run();

    CIdleTracker& m_idle;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs; // GUARDED_BY(m_mutex)
    bool m_stopping = false;                  // GUARDED_BY(m_mutex)
    std::mutex m_stopMutex;                   // serialises stop()
    std::thread m_thread;
    std::thread::id m_threadId;
};

} // namespace Orv
