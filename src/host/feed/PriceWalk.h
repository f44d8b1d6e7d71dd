#pragma once

#include <array>
#include <cstdint>
#include <random>

#include "host/exchange/InstrumentDetail.h"
#include "host/quoter/QuoterData.h"
#include "host/utils/HostExport.h"

namespace Orv {

// The simulated trading day of one quoted instrument: a random walk of the
// last price in tick steps around the instrument's reference price (previous
// settlement for futures, options and gold, previous close otherwise), held
// inside its day limits, with the cumulative volume and amount of the trades
// and the day's open, high and low.
//
// What a snapshot carries depends on the instrument:
// - a traded instrument: the walk's price, a five-level book around it
//   (side B below the last price, side A above, levels beyond the day
//   limits left empty; indices have no book);
// - a suspended one (stopFlag >= 1): stockStatus 1 and its reference price,
//   no trades and no book;
// - a Stock Connect quota placeholder (code "99999" / "99998" of "HK",
//   "HGT", "SGT"): no price; level 1 of side B holds the day's quota and
//   level 2 what is left of it (both in units of 10,000 CNY);
// - any other instrument without a reference price: an empty snapshot.
//
// A walk is a plain value, not thread-safe; the feed serialises its use.
// Equal instruments and equal seeds give equal walks.
class QZ_HOST_API CPriceWalk {
public:
    CPriceWalk(const kpservice::CInstrumentDetail& instrument, uint64_t seed);

    // One trade step: maybe a price move, some volume (none while suspended).
    void step();

    // Fills the ordinary snapshot of instrument (market, code and reference
    // prices from instrument, everything traded from the walk).
    void fillSnapshot(const kpservice::CInstrumentDetail& instrument, int64_t timeTag,
                      quoter::QuoterAllData& snapshot) const;

    // Whether the instrument has gold-delivery data (SHGE deferred-delivery
    // contracts such as "Au(T+D)"), and that snapshot: dataKind 11, the last
    // price, and the day's delivery applications as level-1 volumes (side B
    // to take delivery, side A to make it).
    static bool hasGoldDelivery(const kpservice::CInstrumentDetail& instrument);
    void fillGoldDelivery(const kpservice::CInstrumentDetail& instrument, int64_t timeTag,
                          quoter::QuoterAllData& snapshot) const;

    double lastPrice() const { return m_last; }
    double tick() const { return m_tick; }
    double referencePrice() const { return m_reference; }
    double upperLimit() const { return m_upper; }
    double lowerLimit() const { return m_lower; }

    // The price step of an instrument quoted around price.
    static double tickSize(const kpservice::CInstrumentDetail& instrument, double price);
    // The price the walk moves around: 0 when the instrument has none.
    static double referencePrice(const kpservice::CInstrumentDetail& instrument);

private:
    enum EKind { eTraded, eSuspended, eQuota, eUnpriced };

    // Prices are kept on the tick grid as the nearest double of their
    // decimal value (3684 / 10.0 rather than 3684 * 0.1).
    double roundToTick(double price) const;
    double clampToLimits(double price) const;
    void trade(double price, int64_t lots);

    std::mt19937_64 m_rng;
    EKind m_kind = eUnpriced;
    bool m_hasBook = true;
    int32_t m_volumeMultiple = 1;
    double m_reference = 0.0;
    double m_tick = 0.01;
    int m_tickExponent = -2; // m_tick == 10^m_tickExponent
    double m_upper = 0.0; // highest price allowed (inclusive)
    double m_lower = 0.0; // lowest price allowed (inclusive, > 0)
    int64_t m_ticksPerMove = 1;
    int64_t m_maxLotsPerStep = 10;

    double m_last = 0.0;
    double m_open = 0.0;
    double m_high = 0.0;
    double m_low = 0.0;
    int64_t m_volume = 0;
    double m_amount = 0.0;
    std::array<int64_t, 5> m_bookVolumesB{};
    std::array<int64_t, 5> m_bookVolumesA{};

    int64_t m_quotaTotal = 0;
    int64_t m_quotaLeft = 0;
    int64_t m_deliveryTake = 0;
    int64_t m_deliveryMake = 0;
};

} // namespace Orv
