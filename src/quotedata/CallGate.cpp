#include "quotedata/CallGate.h"

#include <algorithm>
#include <vector>

namespace Orv {

namespace {

// The gates this thread holds a pass of, innermost last; a drain on this
// thread does not wait for them. Passes nest (a callback subscribing from
// inside a delivery), so the list stays a few entries long.
std::vector<const CCallGate*>& passesOfThisThread()
{
    thread_local std::vector<const CCallGate*> held;
    return held;
}

}  // namespace

CCallGate::TPass::TPass(CCallGate& gate) : m_gate(gate.enter() ? &gate : nullptr) {}

CCallGate::TPass::TPass(TPass&& other) noexcept : m_gate(other.m_gate)
{
    other.m_gate = nullptr;
}

CCallGate::TPass::~TPass()
{
    end();
}

void CCallGate::TPass::end()
{
    if (m_gate)
        m_gate->leave();
    m_gate = nullptr;
}

bool CCallGate::isOpen() const
{
    return (m_state.load(std::memory_order_acquire) & kShut) == 0;
}

int CCallGate::passes() const
{
    return static_cast<int>(m_state.load(std::memory_order_acquire) & kPassMask);
}

bool CCallGate::heldHere() const
{
    const std::vector<const CCallGate*>& held = passesOfThisThread();
    return std::find(held.begin(), held.end(), this) != held.end();
}

bool CCallGate::enter()
{
    uint64_t state = m_state.load(std::memory_order_relaxed);
    do {
        if (state & kShut)
            return false;
    } while (!m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                            std::memory_order_relaxed));
    passesOfThisThread().push_back(this);
    return true;
}

void CCallGate::leave()
{
    std::vector<const CCallGate*>& held = passesOfThisThread();
    const std::vector<const CCallGate*>::reverse_iterator mine =
        std::find(held.rbegin(), held.rend(), this);
    if (mine != held.rend())
        held.erase(std::next(mine).base());

    uint64_t state = m_state.load(std::memory_order_relaxed);
    while ((state & kWaiterMask) == 0) {
        if (m_state.compare_exchange_weak(state, state - 1, std::memory_order_release,
                                          std::memory_order_relaxed))
            return;
    }
    // Somebody drains: leave where the drainer looks, so that once it sees
    // this pass gone, this thread is done with the gate.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.fetch_sub(1, std::memory_order_release);
    m_passLeft.notify_all();
}

void CCallGate::shut()
{
    m_state.fetch_or(kShut, std::memory_order_acq_rel);
}

void CCallGate::drain()
{
    const std::vector<const CCallGate*>& held = passesOfThisThread();
    const uint64_t own = static_cast<uint64_t>(std::count(held.begin(), held.end(), this));

    std::unique_lock<std::mutex> lock(m_mutex);
    m_state.fetch_add(kOneWaiter, std::memory_order_acq_rel);
    m_passLeft.wait(lock, [this, own] {
        return (m_state.load(std::memory_order_acquire) & kPassMask) <= own;
    });
    m_state.fetch_sub(kOneWaiter, std::memory_order_acq_rel);
}

void CCallGate::close()
{
    shut();
    drain();
}

void CCallGate::reopen()
{
    m_state.fetch_and(~kShut, std::memory_order_acq_rel);
}

}  // namespace Orv
