#pragma once

// The latest update second accepted for each market, keyed by the hash of
// the market text. Entries are never removed and only ever grow.
//
// Every snapshot of a market asks whether it brings a new second, from
// every delivery thread, and nearly always the answer is no: that question
// is answered from atomics with no lock and no write, so snapshots of one
// market on several threads do not queue behind each other. Accepting a
// new second (about once a second per market) takes the table's mutex.
//
// Thread-safety: every operation is safe from any thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace Orv {

class CLatestSecondTable {
public:
    // Offers `current` as the market's new second. accept(previous, current)
    // says whether it is new (previous is 0 for a market without entry); it
    // must reject whatever it rejected against a smaller previous, which any
    // rule of the form "greater than previous" does. When it accepts,
    // onAccepted(previous, current) runs under the table's mutex, so that
    // what it writes comes once per accepted second and in order, and then
    // current becomes the entry. Returns whether current was accepted.
    template <class Accept, class OnAccepted>
    bool advance(uint64_t marketHash, int32_t current, Accept&& accept, OnAccepted&& onAccepted)
    {
        const Slot* seen = findSlot(marketHash);
        // A stale read only sees a smaller entry: what it rejects, the
        // entry itself would reject too.
        if (!accept(seen ? seen->second.load(std::memory_order_acquire) : 0, current))
            return false;

        std::lock_guard<std::mutex> lock(m_mutex);
        Slot* slot = findOrInsertSlotLocked(marketHash);
        if (slot == nullptr)
            return advanceOverflowLocked(marketHash, current, accept, onAccepted);
        const int32_t previous = slot->second.load(std::memory_order_relaxed);
        if (!accept(previous, current))
            return false;
        onAccepted(previous, current);
        slot->second.store(current, std::memory_order_release);
        return true;
    }

    // The market's entry, 0 when it has none.
    int32_t get(uint64_t marketHash) const
    {
        if (const Slot* slot = findSlot(marketHash))
            return slot->second.load(std::memory_order_acquire);
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::map<uint64_t, int32_t>::const_iterator entry = m_overflow.find(marketHash);
        return entry == m_overflow.end() ? 0 : entry->second;
    }

private:
    // Far more than the markets a terminal quotes; any beyond go to
    // m_overflow, behind the mutex.
    static constexpr std::size_t kSlotCount = 256;

    struct Slot {
        std::atomic<bool> used{false}; // set once, after key
        std::atomic<uint64_t> key{0};
        std::atomic<int32_t> second{0};
    };

    // Linear probing from the hash's home slot; slots are taken in probe
    // order and never given back, so a free slot ends the search.
    const Slot* findSlot(uint64_t marketHash) const
    {
        for (std::size_t probe = 0; probe < kSlotCount; ++probe) {
            const Slot& slot = m_slots[(marketHash + probe) % kSlotCount];
            if (!slot.used.load(std::memory_order_acquire))
                return nullptr;
            if (slot.key.load(std::memory_order_relaxed) == marketHash)
                return &slot;
        }
        return nullptr;
    }

    // Null when every slot is taken by other markets.
    Slot* findOrInsertSlotLocked(uint64_t marketHash)
    {
        for (std::size_t probe = 0; probe < kSlotCount; ++probe) {
            Slot& slot = m_slots[(marketHash + probe) % kSlotCount];
            if (!slot.used.load(std::memory_order_relaxed)) {
                slot.key.store(marketHash, std::memory_order_relaxed);
                slot.used.store(true, std::memory_order_release);
                return &slot;
            }
            if (slot.key.load(std::memory_order_relaxed) == marketHash)
                return &slot;
        }
        return nullptr;
    }

    template <class Accept, class OnAccepted>
    bool advanceOverflowLocked(uint64_t marketHash, int32_t current, Accept& accept,
                               OnAccepted& onAccepted)
    {
        const std::map<uint64_t, int32_t>::const_iterator entry = m_overflow.find(marketHash);
        const int32_t previous = entry == m_overflow.end() ? 0 : entry->second;
        if (!accept(previous, current))
            return false;
        onAccepted(previous, current);
        m_overflow[marketHash] = current;
        return true;
    }

    mutable std::mutex m_mutex;          // serialises acceptances and slot inserts
    std::array<Slot, kSlotCount> m_slots; // written under m_mutex, read without it
    std::map<uint64_t, int32_t> m_overflow; // GUARDED_BY(m_mutex)
};

}  // namespace Orv
