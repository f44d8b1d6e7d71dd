#pragma once

#include "host/utils/HostExport.h"

#include <atomic>
#include <mutex>

// The holders are exported so that their static pointer is one object per
// process; this holds only when T is visible too (see HostExport.h).

namespace utils {

// Singleton whose object is made by its owner and handed over explicitly;
// classes may derive from it (it holds no data in the object).
// instance() is null until initInstance() and again after release().
// initInstance() takes ownership of the first non-null pointer it is given;
// while an object is held a further initInstance() is ignored: it returns
// false and the pointer passed stays the caller's (nothing is deleted).
// Thread-safe: instance() is one atomic load; initInstance() and release()
// are serialised. Releasing while other threads still use the object is the
// owner's fault, as with any owner.
template <class T>
class QZ_HOST_API CManualSingletonT {
public:
    static T* instance() { return s_pInstance.load(std::memory_order_acquire); }

    static bool initInstance(T* p)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (p == nullptr || s_pInstance.load(std::memory_order_relaxed) != nullptr)
            return false;
        s_pInstance.store(p, std::memory_order_release);
        return true;
    }

    // Deletes the held object (outside the lock, so its destructor may use
    // the holder); instance() is null from the moment release() begins.
    static void release()
    {
        T* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            old = s_pInstance.exchange(nullptr, std::memory_order_acq_rel);
        }
        delete old;
    }

protected:
    CManualSingletonT() = default;
    ~CManualSingletonT() = default;

private:
    static inline std::atomic<T*> s_pInstance{nullptr};
    static inline std::mutex s_mutex; // serialises initInstance/release
};

// Singleton created (default-constructed) on first use and kept until
// release(); after release() the next instance() creates a fresh object.
// An object never released lives to the end of the process and is not
// destroyed at exit: its destructor would run during static destruction,
// after the loggers, Qt objects and threads it may still use are gone.
// Thread-safe: concurrent first calls create exactly one object; once it
// exists instance() is one atomic load. T's constructor must not call
// instance() of the same T.
template <class T>
class QZ_HOST_API CSingletonT {
public:
    static T* instance()
    {
        T* p = s_pInstance.load(std::memory_order_acquire);
        if (p != nullptr)
            return p;
        std::lock_guard<std::mutex> lock(s_mutex);
        p = s_pInstance.load(std::memory_order_relaxed);
        if (p == nullptr) {
            p = new T();
            s_pInstance.store(p, std::memory_order_release);
        }
        return p;
    }

    static void release()
    {
        T* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            old = s_pInstance.exchange(nullptr, std::memory_order_acq_rel);
        }
        delete old;
    }

protected:
    CSingletonT() = default;
    ~CSingletonT() = default;

private:
    static inline std::atomic<T*> s_pInstance{nullptr};
    static inline std::mutex s_mutex; // serialises creation/release
};

} // namespace utils
