#pragma once

// One-shot signals between a test and the threads it drives, and a guard
// that turns a deadlock into a failed program instead of a hung one.
//
// Neither runs an event loop while it waits: a callback running inside the
// application's event loop may wait on a latch without being re-entered by
// the next queued delivery.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace qztest {

// Closed until open(); stays open. Thread-safe.
class Latch {
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

    bool isOpen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

    // True as soon as the latch is open, false once bound has passed.
    bool wait(std::chrono::milliseconds bound) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_opened.wait_for(lock, bound, [this] { return m_open; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_opened;
    bool m_open = false; // GUARDED_BY(m_mutex)
};

// Ends the program with a message when it is still alive after bound: a
// step that must not deadlock is scoped by one, so that a deadlock shows as
// a failed test within a bound, not as a hang.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds bound, std::string what)
        : m_thread([this, bound, what = std::move(what)] {
              if (m_done.wait(bound))
                  return;
              std::fprintf(stderr, "[ watchdog ] %s: still running after %lld ms\n", what.c_str(),
                           static_cast<long long>(bound.count()));
              std::fflush(stderr);
              std::abort();
          })
    {
    }

    ~Watchdog()
    {
        m_done.open();
        m_thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    Latch m_done;
    std::thread m_thread;
};

// A thread that is joined when it goes, so that a failed assertion leaving
// the test early does not end the program.
class JoiningThread {
public:
    JoiningThread() = default;
    template <class Work, class = std::enable_if_t<
                              !std::is_same<std::decay_t<Work>, JoiningThread>::value>>
    explicit JoiningThread(Work work) : m_thread(std::move(work))
    {
    }
    JoiningThread(JoiningThread&&) = default;
    JoiningThread& operator=(JoiningThread&& other)
    {
        join();
        m_thread = std::move(other.m_thread);
        return *this;
    }
    ~JoiningThread() { join(); }

    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

} // namespace qztest
