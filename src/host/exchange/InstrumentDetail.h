#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "host/utils/HostExport.h"

namespace kpservice {

// Bits of CInstrumentDetail::stockConnectFlags. The low pair says through
// which Stock Connect channel a southbound instrument is tradable, the next
// pair which channel quotes it; an HGT instrument with a bit in both pairs is
// quoted under "SGT".
enum EStockConnectFlag : uint32_t {
    eStockConnectTradeShanghai = 0x1,
    eStockConnectTradeShenzhen = 0x2,
    eStockConnectQuoteShanghai = 0x4,
    eStockConnectQuoteShenzhen = 0x8,
};

// Bits of CInstrumentDetail::kindFlags: facts of the stock list that code
// rules alone cannot tell.
enum EInstrumentKindFlag : uint32_t {
    eInstrumentKindLof = 0x1,             // listed open-ended fund
    eInstrumentKindEtf = 0x2,             // exchange-traded fund
    eInstrumentKindAdditionalIssue = 0x4, // listed today through an additional issue
    eInstrumentKindFutureOption = 0x8,    // option on a futures contract
};

// Security categories (bits 52-57 of kpservice::genSecu).
enum ESecurityCategory : int32_t {
    eSecurityCategoryUnknown = 0,
    eSecurityCategoryStock = 1,
    eSecurityCategoryIndex = 2,
    eSecurityCategoryFund = 3,
    eSecurityCategoryBond = 4, // quoted in lots of ten
    eSecurityCategoryWarrant = 5,
    eSecurityCategoryRepo = 6, // quoted in lots of ten
    eSecurityCategoryFuture = 7,
    eSecurityCategoryOption = 8,
    eSecurityCategoryGold = 9,
};

// One instrument of the terminal's stock list.
//
// Records handed out by the stock list are shared and immutable: a new list
// brings new records, so readers on any thread may keep and read one without
// a lock. Build a record fully before sharing it.
//
// Defaults (a record built in code): texts empty; volumeMultiple 1 (so that
// divisions by it stay finite); prices 0.0, which the client reads as "not
// present" (|x| <= 1e-5); priceThreshold 1e-5, so a last price within 1e-5
// of zero counts as "no trade price"; every flag and number 0.
struct QZ_HOST_API CInstrumentDetail {
    std::string market;    // market text, e.g. "SH" (see utils/Markets.h)
    std::string code;      // instrument code within its market, e.g. "600000"
    std::string name;      // display name, UTF-8
    std::string extraText; // free text the terminal shows beside the name
    std::string dateText;  // listing date "yyyyMMdd"; empty when unknown

    int32_t volumeMultiple = 1;    // contract multiplier / shares per quoted unit
    double priceThreshold = 1e-5;  // a price at or below it is "no price"
    double preClose = 0.0;         // previous close
    double instrumentPrice1 = 0.0; // upper price limit of the day
    double instrumentPrice2 = 0.0; // lower price limit of the day
    double preSettlement = 0.0;    // previous settlement price

    uint32_t stockConnectFlags = 0; // EStockConnectFlag bits

    int32_t stopFlag = 0;         // 1 or more: trading suspended
    int32_t typeNumber = 0;       // stock-list type number, e.g. 1062 (0: none)
    int32_t securityCategory = 0; // ESecurityCategory value
    uint32_t kindFlags = 0;       // EInstrumentKindFlag bits

    // One-line dump of every field, for log lines.
    std::string toString() const;
};

typedef boost::shared_ptr<CInstrumentDetail> CInstrumentDetailPtr;
typedef boost::shared_ptr<const CInstrumentDetail> CInstrumentDetailConstPtr;

} // namespace kpservice
