#include "quotedata/CallGate.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace Orv {

namespace {

// The gates this thread holds a pass of, innermost last; a drain on this
// thread does not wait for them. Passes nest (a callback subscribing from
// inside a delivery), so the list stays a few entries long and lives in a
// plain thread-local array: every delivery enters and leaves gates, and a
// thread-local without a constructor costs no initialisation check per use.
// Deeper nesting spills over into a vector, which goes with its last entry.
class THeldPasses {
public:
    void push(const CCallGate* gate)
    {
        if (m_count < kInline) {
            m_inline[m_count++] = gate;
            return;
        }
        spill().push_back(gate);
        ++m_count;
    }

    // Forgets the innermost pass of `gate`, if any.
    void remove(const CCallGate* gate)
    {
        // Passes mostly end innermost first.
        if (m_count != 0 && m_count <= kInline && m_inline[m_count - 1] == gate) {
            --m_count;
            return;
        }
        for (uint32_t i = m_count; i-- > 0;) {
            if (at(i) != gate)
                continue;
            for (uint32_t k = i + 1; k < m_count; ++k)
                at(k - 1) = at(k);
            --m_count;
            if (m_count >= kInline)
                m_spilled->pop_back();
            if (m_count <= kInline && m_spilled) {
                delete m_spilled;
                m_spilled = nullptr;
            }
            return;
        }
    }

    uint32_t count(const CCallGate* gate) const
    {
        uint32_t found = 0;
        for (uint32_t i = 0; i < m_count; ++i)
            found += at(i) == gate ? 1 : 0;
        return found;
    }

private:
    static constexpr uint32_t kInline = 16;

    const CCallGate*& at(uint32_t i) { return i < kInline ? m_inline[i] : (*m_spilled)[i - kInline]; }
    const CCallGate* at(uint32_t i) const
    {
        return i < kInline ? m_inline[i] : (*m_spilled)[i - kInline];
    }
    std::vector<const CCallGate*>& spill()
    {
        if (!m_spilled)
            m_spilled = new std::vector<const CCallGate*>();
        return *m_spilled;
    }

    const CCallGate* m_inline[kInline];
    uint32_t m_count;
    std::vector<const CCallGate*>* m_spilled; // entries from kInline on, or null
};

static_assert(std::is_trivially_default_constructible<THeldPasses>::value &&
                  std::is_trivially_destructible<THeldPasses>::value,
              "a thread-local with neither constructor nor destructor needs no guard");

// Zero-initialised before any use on each thread; no destructor is needed:
// passes are scoped, so a thread ends with none held.
thread_local THeldPasses t_heldPasses;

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
    return t_heldPasses.count(this) != 0;
}

bool CCallGate::enter()
{
    uint64_t state = m_state.load(std::memory_order_relaxed);
    do {
        if (state & kShut)
            return false;
    } while (!m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                            std::memory_order_relaxed));
    t_heldPasses.push(this);
    return true;
}

void CCallGate::leave()
{
    t_heldPasses.remove(this);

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
    const uint64_t own = t_heldPasses.count(this);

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
