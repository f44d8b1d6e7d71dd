#pragma once

// The one way this library ends a lifetime that other threads may be
// calling into: every call that reaches a callback, a reply handler or the
// client itself is a pass through a gate, and whoever ends what the passes
// reach shuts the gate and waits for the passes under way.
//
//   CCallGate::TPass pass(gate);
//   if (!pass)
//       return;        // shut: what the gate guards is going or gone
//   ...work...         // the gate's closer waits until this scope ends
//
// Once close() (or shut() then drain()) returns, no pass is under way and
// none starts again until reopen(). A pass held by the thread that drains
// cannot be waited for (a cancel made from inside the very callback it
// ends): drain() waits for every other pass and returns while that one is
// still running. So never drain while holding a lock that a pass takes.
//
// Cost: entering and leaving an open gate are one compare-and-swap each and
// a note in a small thread-local list; the mutex is taken only while
// somebody drains.
//
// Thread-safety: every member is safe from any thread. A pass must end on
// the thread that made it. The gate must outlive its passes and drainers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "quotedata/QuoteExport.h"

namespace Orv {

class QUOTE_API CCallGate {
public:
    // One pass through the gate, or none when it was shut (then false).
    class QUOTE_API TPass {
    public:
        explicit TPass(CCallGate& gate);
        TPass(TPass&& other) noexcept;
        ~TPass();
        TPass(const TPass&) = delete;
        TPass& operator=(const TPass&) = delete;
        TPass& operator=(TPass&&) = delete;

        explicit operator bool() const { return m_gate != nullptr; }
        // Leaves the gate before the pass goes out of scope.
        void end();

    private:
        CCallGate* m_gate;
    };

    CCallGate() = default;
    CCallGate(const CCallGate&) = delete;
    CCallGate& operator=(const CCallGate&) = delete;

    bool isOpen() const;
    // Passes under way now (any thread).
    int passes() const;
    // Whether the calling thread holds a pass.
    bool heldHere() const;

    // No pass starts from now on; does not wait.
    void shut();
    // Waits until no pass is under way but the calling thread's own.
    void drain();
    // shut, then drain.
    void close();
    // Lets passes through again after shut or close.
    void reopen();

private:
    bool enter();
    void leave();

    static constexpr uint64_t kShut = uint64_t(1) << 63;
    static constexpr uint64_t kOneWaiter = uint64_t(1) << 32;
    static constexpr uint64_t kWaiterMask = (kShut - 1) & ~(kOneWaiter - 1);
    static constexpr uint64_t kPassMask = kOneWaiter - 1;

    // Bit 63: shut; bits 32-62: threads draining; bits 0-31: passes.
    std::atomic<uint64_t> m_state{0};
    // A pass leaves under m_mutex while anybody drains, so a drainer that
    // sees the last pass gone knows that pass touches the gate no more.
    std::mutex m_mutex;
    std::condition_variable m_passLeft; // notified under m_mutex
};

}  // namespace Orv
