#pragma once

// What the price road needs to know of a request item's instrument on every
// snapshot and what never changes while the item keeps that instrument: the
// market rules that apply to it, its security category and fund kind, and
// the market its records report. Resolved once, when the item is given its
// instrument, instead of once per snapshot.
//
// Values, safe to copy and read on any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

#include "host/exchange/InstrumentDetail.h"

namespace Orv {

// Gold-delivery prices come as snapshots of this market (and data kind 11).
constexpr std::string_view kGoldDeliveryMarket = "SHGE";

struct TInstrumentFacts {
    // Which reference price the change of a snapshot is measured against.
    enum EChangeRule : uint8_t {
        // futures, stock options and gold: the previous settlement price or
        // close, and the snapshot's own settlement price
        eChangeSettled,
        // foreign futures: the record's previous close
        eChangeForeignFuture,
        // every other market: the instrument's previous close
        eChangeClose,
    };

    EChangeRule changeRule = eChangeClose;
    // A stock market: a stock without trade price shows its best bid or ask.
    bool stockMarket = false;
    // A fund that settles at its net value (a LOF with a previous
    // settlement price, or a Shenzhen ETF) carries it as settlement base.
    bool fundSettles = false;
    // kpservice::securityCategoryOf the instrument.
    int32_t securityCategory = 0;
    // A Shanghai or Shenzhen bond or repo: its volume counts lots of ten.
    bool exchangeLots = false;
    // HGT or SGT: its snapshots also reach the Stock Connect twin item,
    // the one filed under twinKey in the item's table: the item's own key
    // for a quota placeholder, else the instrument's code under "HGT" (for
    // an HGT instrument) or "SGT". Empty for other markets.
    bool stockConnect = false;
    QString twinKey;
    // The stock key is a Stock Connect quota placeholder ("HK99999",
    // "HK99998"): records report the market "HK".
    bool reportsHK = false;
    // The market the records report is kGoldDeliveryMarket, so a snapshot
    // may be a gold-delivery price.
    bool reportsGoldDelivery = false;
    // utils::hash of the market the records report.
    uint64_t reportedMarketHash = 0;
};

// The stock keys of the Stock Connect quota placeholders, which are quoted
// and reported as Hong Kong codes.
bool isQuotaPlaceholderKey(const QString& stockKey);

// The two Stock Connect markets, HGT (via Shanghai) and SGT (via Shenzhen).
bool isStockConnectMarket(const std::string& market);

// Futures, stock options and gold are measured against the previous
// settlement price while the client's setting asks for it (eChangeSettled);
// every other market always against a previous close.
bool changeFollowsSettlementSetting(const std::string& market);

// The facts of `instrument` for the request item of `stockKey`.
TInstrumentFacts resolveInstrumentFacts(const kpservice::CInstrumentDetail& instrument,
                                        const QString& stockKey);

}  // namespace Orv
