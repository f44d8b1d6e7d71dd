#pragma once

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <memory>
#include <vector>

#include "host/quoter/QuoterData.h"

namespace Orv {

// A batch of time-series records for the subscribers of one series.
struct TSeriesBatch {
    int first = 0;
    int second = 0;
    std::vector<boost::shared_ptr<quoter::QuoterBase>> records;
};

// One queued delivery: a snapshot of an instrument or a batch of a series.
struct TDeliveryItem {
    boost::shared_ptr<quoter::QuoterAllData> snapshot;
    std::shared_ptr<const TSeriesBatch> batch;
};

// The deliveries of one instrument or series that wait for a delivery
// thread, oldest first. A delivery thread takes a few at a time, so that
// what a slow subscriber has not seen yet stays in the queue, where the
// bound applies; taking all of them costs one swap of vectors. The storage
// is kept as it goes round (queue, delivery thread, publisher): a steady
// stream allocates nothing per item.
//
// With a bound, the queue never holds more than that many items: the push
// that would go beyond moves every queued item out and keeps only the new
// one. That is a valid merge only for full images (instrument snapshots),
// so series queues are built without a bound.
//
// Not thread-safe: its owner locks.
class CDeliveryQueue {
public:
    // bound 0: no bound.
    explicit CDeliveryQueue(size_t bound = 0) : m_bound(bound) {}

    // Appends item. When the bound is reached, the queued items are first
    // appended to merged (for the caller to release outside its lock);
    // returns how many that were.
    size_t push(TDeliveryItem&& item, std::vector<TDeliveryItem>& merged);

    // Hands up to max items, oldest first, to out, which must be empty.
    void take(std::vector<TDeliveryItem>& out, size_t max);

    size_t size() const { return m_items.size() - m_head; }
    bool empty() const { return size() == 0; }

private:
    size_t m_bound;
    std::vector<TDeliveryItem> m_items; // the queue is [m_head, end)
    size_t m_head = 0;                  // items before it were taken
};

} // namespace Orv
