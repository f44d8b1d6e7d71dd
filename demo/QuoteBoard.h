#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "quotedata/CPriceData.h"

namespace demo {

// One instrument shown by the demo.
struct TBoardRow {
    std::string market;
    std::string code;
    std::string name;        // UTF-8
    int decimals = 2;        // of its prices
    bool goldDelivery = false; // also shows its gold-delivery applications
};

// What the board last heard of one instrument.
struct TRowValues {
    bool hasPrice = false;
    double lastPrice = 0.0;
    double upDown = 0.0;
    double upDownRate = 0.0;
    int64_t volume = 0;
    int32_t updateSecond = 0;
    int32_t updateMillisecond = 0;
    uint64_t updates = 0;      // price records received

    bool hasDelivery = false;  // gold-delivery applications, level 1 of the record
    int64_t deliveryTake = 0;
    int64_t deliveryMake = 0;
};

// The latest values of the demo's subscriptions, handed from the client's
// callbacks to the thread that shows them.
//
// Thread-safety: record() may run on any thread at any time (the client
// calls subscribers on the quoter manager's threads, and on the subscribing
// thread when it serves a new subscriber from its cache); every other member
// belongs to the owner's thread. record() copies what it needs out of the
// record at once and keeps no reference to it.
class CQuoteBoard {
public:
    // Adds a row and returns its index; may be called while record() runs
    // for earlier rows.
    int addRow(const TBoardRow& row);
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const TBoardRow& row(int index) const { return m_rows[static_cast<size_t>(index)]; }

    // Notes a record for row index (a gold-delivery record, market "SHGE"
    // and data kind 11, goes to the row's delivery values). Unknown rows and
    // null records are ignored. Any thread.
    void record(int index, const Orv::CPriceDataPtr& price);

    // Takes over what was recorded since the last call and returns the rows
    // that changed, ascending.
    std::vector<int> refresh();
    const TRowValues& shown(int index) const { return m_shown[static_cast<size_t>(index)]; }
    uint64_t shownUpdates() const;

private:
    std::vector<TBoardRow> m_rows;    // owner's thread
    std::vector<TRowValues> m_shown;  // owner's thread

    mutable std::mutex m_mutex;
    std::vector<TRowValues> m_latest; // GUARDED_BY(m_mutex)
    std::vector<bool> m_changed;      // GUARDED_BY(m_mutex)
};

} // namespace demo
