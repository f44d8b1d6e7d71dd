#pragma once

// What a test's callbacks received, recorded from any thread.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "support/Wait.h"

namespace qztest {

// Deliveries in the order they were added. Thread-safe.
template <class Delivery>
class DeliveryLog {
public:
    void add(Delivery delivery)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deliveries.push_back(std::move(delivery));
    }

    std::vector<Delivery> deliveries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }

    std::size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries.size();
    }

    // The latest delivery; a default one when there is none.
    Delivery last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries.empty() ? Delivery() : m_deliveries.back();
    }

    bool waitForCount(std::size_t count,
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) const
    {
        return waitUntil([this, count] { return this->count() >= count; }, bound);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Delivery> m_deliveries; // GUARDED_BY(m_mutex)
};

} // namespace qztest
