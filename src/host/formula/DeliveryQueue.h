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
// thread, oldest first. A delivery thread takes them all at once by
// swapping vectors, so that its lock is held for a constant time however
// long the queue, and the vectors keep their storage as they go round
// (queue, delivery thread, publisher): a steady stream allocates nothing
// per item.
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

    // Hands every queued item, oldest first, to out, which must be empty;
    // the queue keeps out's storage.
    void takeAll(std::vector<TDeliveryItem>& out) { m_items.swap(out); }

    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }

private:
    size_t m_bound;
    std::vector<TDeliveryItem> m_items;
};

} // namespace Orv
