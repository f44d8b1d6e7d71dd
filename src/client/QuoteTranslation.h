#pragma once

// Turning the quoter manager's full quote snapshot into the client's price
// record, and the rules around it that need no client object: the market a
// Stock Connect instrument is cached and cancelled under, and the change
// recomputed when an instrument brings new reference prices.
//
// All functions are pure over their arguments (the predicates they call
// consult the current stock list and clock only) and safe on any thread;
// the caller owns the record it passes and keeps others off it meanwhile.

#include <string>

#include <QString>

#include "host/exchange/InstrumentDetail.h"
#include "host/quoter/QuoterData.h"
#include "quotedata/CPriceData.h"
#include "quotedata/TInstrumentFacts.h"

namespace Orv {

// The market under which the quoter manager keeps (and cancels) the quotes
// of an instrument: its own market, except that a Shanghai Stock Connect
// instrument that is also traded and quoted through a Shenzhen-side pair of
// flags (a bit of 0x3 and a bit of 0xC set) is kept under "SGT".
std::string quoterCacheMarket(const kpservice::CInstrumentDetail& instrument);

// Fills `price` from `snapshot` and `instrument`, market by market (base
// price, change and rate, average price). Fields the translation does not
// name keep what `price` held. itemStockKey is the stock key of the request
// item the snapshot is for, empty when there is none: the keys "HK99999" and
// "HK99998" report the market "HK". With calcUpDownRateBySettlePrice the
// futures change is measured against the previous settlement price instead
// of the previous close. A null instrument leaves `price` untouched.
void translateSnapshot(CPriceData& price, const quoter::QuoterAllData& snapshot,
                       const kpservice::CInstrumentDetailPtr& instrument,
                       const QString& itemStockKey, bool calcUpDownRateBySettlePrice);
// The same with the instrument's facts resolved beforehand
// (resolveInstrumentFacts of the instrument and the item's stock key).
void translateSnapshot(CPriceData& price, const quoter::QuoterAllData& snapshot,
                       const kpservice::CInstrumentDetail& instrument,
                       const TInstrumentFacts& facts, bool calcUpDownRateBySettlePrice);

// An instrument listed today (a first-day listing of stock-list type 1062,
// 1173 or 1117, or an additional issue, with today's listing date): its
// flag-true subscription brings nothing the flag-false one does not.
bool isListedToday(const kpservice::CInstrumentDetailPtr& instrument);

// Recomputes the reference prices, change and change rate of a record held
// for `instrument` after the instrument changed (a new stock list), against
// the base a snapshot takes under the same setting (bySettlement as
// calcUpDownRateBySettlePrice); the last price stays unless it has no value,
// then it becomes the previous close. Nothing happens when either pointer is
// null.
void calcPriceChange(CPriceDataPtr& price, kpservice::CInstrumentDetailPtr& instrument,
                     bool bySettlement);

// Measures the change and change rate of a futures, gold or stock-option
// record against the instrument's previous settlement price (bySettlement)
// or its previous close, as a snapshot under that setting does; a record
// without last price gets no change. Records of the markets a snapshot
// always measures against the close (futures options among them) are left
// as they are.
void rebaseChange(CPriceData& price, const kpservice::CInstrumentDetail& instrument,
                  bool bySettlement);

}  // namespace Orv
