#pragma once

#include <array>
#include <cstdint>
#include <string>

// Records of the quoter library: the full quote snapshot of one instrument
// and the small records of time-series subscriptions. Plain values; a
// snapshot handed out by the quoter manager is shared read-only
// (boost::shared_ptr) and never changed after it was published.

namespace quoter {

// Latest full quote of one instrument.
struct QuoterAllData {
    std::string market;
    std::string code;

    int64_t timeTag = 0;          // snapshot time, milliseconds since the epoch
    double lastPrice = 0.0;
    double amount = 0.0;
    int64_t volume = 0;
    int64_t unitVolume = 0;       // volume in the unit of the average-price rule, 0 when not given
    int64_t stockStatus = 0;      // trading status; 1 means stopped
    int32_t dataFlag = 0;
    double preSettlement = 0.0;
    double dataKind = 0.0;        // kind of data; 11.0 for the price kind the client treats specially
    double quotePrice1 = 0.0;
    double quotePrice2 = 0.0;
    double quotePrice3 = 0.0;
    // Raw 64 bits. The client's price record keeps it in a double, bit for
    // bit (std::memcpy), so it is an unsigned integer here rather than a number.
    uint64_t extraValue = 0;
    double settlementPrice = 0.0;
    double preClose = 0.0;
    std::array<double, 5> sideAPrices{};   // first order-book side, level 1 first
    std::array<double, 5> sideBPrices{};   // second side, level 1 first
    std::array<int64_t, 5> sideAVolumes{};
    std::array<int64_t, 5> sideBVolumes{};
};

// One record of a time series (a bar or a tick); series of other shapes
// derive from it.
struct QuoterBase {
    virtual ~QuoterBase() = default;

    int64_t timeTag = 0;  // milliseconds since the epoch
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    int64_t volume = 0;
    double amount = 0.0;
};

// What a time-series subscription is about. The market comes first: the
// client takes the proxy kind from it.
struct TSMetaInfo {
    std::string market;
    std::string code;
    std::string metaName;  // name of the series (e.g. "kline")
    int32_t period = 0;    // bar length in seconds, 0 for ticks
};

// The span of a time-series subscription: four 64-bit bounds and a step.
struct TRegionInfo {
    int64_t startTime = 0;   // milliseconds since the epoch
    int64_t startCount = 0;  // records before startTime, 0 for none
    int64_t endTime = 0;     // milliseconds since the epoch
    int64_t endCount = 0;    // records after endTime, 0 for none
    int32_t step = 0;
};

// Which data a time-series subscription wants (history, live updates or both,
// as bits). Built implicitly from a plain number so that callers may pass 3.
struct DataDemand {
    DataDemand(int32_t bits = 0) : value(bits) {}

    int32_t value;
};

inline bool operator==(const TSMetaInfo& a, const TSMetaInfo& b)
{
    return a.market == b.market && a.code == b.code && a.metaName == b.metaName &&
           a.period == b.period;
}

} // namespace quoter
