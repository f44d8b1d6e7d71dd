/*
 * Runs posted jobs in order on one thread of its own and keeps the idle tracker's count in step
 * with them. post() counts a job and queues it under the mutex, run() takes the jobs one at a time
 * and calls them with the mutex free, and stop() ends that loop.
 */
#include "host/formula/SerialExecutor.h"

#include <exception>

#include "host/utils/LogFormat.h"

namespace Orv {

CSerialExecutor::CSerialExecutor(CIdleTracker& idle) : m_idle(idle)
{
    m_thread = std::thread([this] { run(); });
    m_threadId = m_thread.get_id();
}

CSerialExecutor::~CSerialExecutor() { stop(); }

void CSerialExecutor::post(std::function<void()> job)
{
    // Counted before it is queued, so a waiter on the tracker cannot see zero while the job
    // already sits in the queue.
    m_idle.add();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stopping) {
            m_jobs.push_back(std::move(job));
            m_ready.notify_one();
            return;
        }
    }
    // Refused because the executor is stopping: the count taken above is given back.
    m_idle.done();
}

void CSerialExecutor::stop()
{
    std::lock_guard<std::mutex> guard(m_stopMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_ready.notify_all();
    }
    if (!m_thread.joinable())
        return;
    if (isExecutorThread())
        m_thread.detach(); // stopped from one of its own jobs
    else
        m_thread.join();
}

void CSerialExecutor::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                // Dropped jobs count as done too, or a waitIdle() on the tracker would block for
                // ever.
                for (size_t i = 0; i < m_jobs.size(); ++i)
                    m_idle.done();
                m_jobs.clear();
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            // A failing job must not end the thread.
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[formula] status job threw: {0}", e.what());
        } catch (...) {
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[formula] status job threw");
        }
        job = nullptr; // what the job holds goes before it counts as done
        m_idle.done();
    }
}

} // namespace Orv
