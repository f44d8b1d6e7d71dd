#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/system/error_code.hpp>

namespace Orv {

// Watches, per market, the second of the latest price update and writes a
// report to the logger "KPQuoterFile" once per period (3 s by default): an
// asterisk line, then for each market in its trading time, in byte order of
// the market text, "<market> | delay | <age>| <time>" (WARN, age of 15 s or
// more) or "<market> | normal | <age>| <time>" (INFO). An empty table writes
// nothing. The timer runs on an I/O service thread owned by the monitor;
// the next pass is armed a period after the previous one ends.
//
// Thread-safety: every public operation may be called from any thread. One
// mutex guards the table and is held for a whole pass, lines included, so an
// update waits while a pass writes. The destructor waits for a running pass,
// keeps any further pass from starting and joins the thread; it must not be
// called from within a pass.
class CQuoteMarketMonitor {
public:
    static constexpr int kDefaultPeriodMs = 3000;

    // periodMs below 1 is taken as 1.
    explicit CQuoteMarketMonitor(int periodMs = kDefaultPeriodMs);
    ~CQuoteMarketMonitor();

    CQuoteMarketMonitor(const CQuoteMarketMonitor&) = delete;
    CQuoteMarketMonitor& operator=(const CQuoteMarketMonitor&) = delete;

    // Records second (seconds since the epoch) as market's latest update,
    // adding the market when it is new.
    void setLatestQuoteTime(const std::string& market, int32_t second);

    // Forgets every market.
    void clear();

    // The timer's handler: runs one pass and arms the next. A cancelled wait
    // (operation aborted) does nothing: whoever cancelled it armed a newer
    // wait or is destroying the monitor.
    void onTimer(const boost::system::error_code& error);

    // (Re)starts the wait of one period; a wait still pending is cancelled.
    // Does nothing once destruction has begun.
    void armTimer();

    // One pass on the calling thread, now, without touching the timer.
    void runPassNow();

    // Passes run so far (timer and runPassNow), empty ones included.
    uint64_t passCount() const;

    // "yyyy-mm-dd hh:mm:ss" of seconds in the terminal's zone.
    static std::string formatQuoteTime(int64_t seconds);

private:
    struct Impl;
    void runPassLocked();

    const std::unique_ptr<Impl> m_impl;
};

} // namespace Orv
