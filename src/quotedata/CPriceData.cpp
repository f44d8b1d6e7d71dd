/*
 * Implements the quote client's price record as a thin layer over the terminal's record. Copying,
 * reset and setPriceData write the fields, while the price getters hand the record to
 * CPriceDataHelper, which holds the selection rules. Those getters go through self(), so a shared
 * pointer must own the record before they are called; the date, comparison, log-price and copy
 * members work without an owner.
 */
#include "quotedata/CPriceData.h"

#include <boost/make_shared.hpp>

#include "host/utils/Time.h"
#include "host/vrdata/PriceDataHelper.h"

namespace Orv {

using kpservice::kNoInt;
using kpservice::kNoPrice;

// The base class of enable_shared_from_this is deliberately default-built in
// every copy: a copy is a new record with no owner yet.
CPriceData::CPriceData(const CPriceData& other)
    : kpservice::CPriceData(other), boost::enable_shared_from_this<CPriceData>()
{
}

// Delegates to the copy constructor, so the moved-from record keeps all its values.
CPriceData::CPriceData(CPriceData&& other) : CPriceData(static_cast<const CPriceData&>(other))
{
}

CPriceData& CPriceData::operator=(const CPriceData& other)
{
    // Assigns the base part alone, which leaves the self-reference of this object untouched.
    kpservice::CPriceData::operator=(other);
    return *this;
}

CPriceData& CPriceData::operator=(CPriceData&& other)
{
    // The cast to a const reference selects the base's copy assignment, so the source is left
    // unchanged here too.
    kpservice::CPriceData::operator=(static_cast<const kpservice::CPriceData&>(other));
    return *this;
}

CPriceData::~CPriceData() = default;

void CPriceData::reset()
{
    // The fields are listed one by one, so a value field added to the base record keeps its old
    // content until it is added here.
    sourceTag = kNoInt;
    lastPrice = kNoPrice;
    upDown = kNoPrice;
    upDownRate = kNoPrice;
    averagePrice = kNoPrice;
    volume = kNoInt;
    amount = kNoPrice;
    preClose = kNoPrice;
    preSettlement = kNoPrice;
    auxPrice1 = kNoPrice;
    stockStatus = kNoPrice;
    settlementPrice = kNoPrice;
    quotePrice1 = kNoPrice;
    quotePrice2 = kNoPrice;
    quotePrice3 = kNoPrice;
    rawLastPrice = kNoPrice;
    instrumentPrice1 = kNoPrice;
    instrumentPrice2 = kNoPrice;
    extraValue = kNoPrice;
    auxPrice2 = kNoPrice;
    updateMillisecond = kNoInt;
    levels.fill(kpservice::CPriceLevel());
    auxPrice3 = kNoPrice;
    dataKind = kNoPrice;
    dataFlag = kNoInt;
    auxWord = 0;
    auxPairs.fill(kpservice::CPriceAuxPair());
    // From here on compareByUpdateTime sorts the record as time 0, until a new second is set.
    updateSecond = kNoInt;
}

int CPriceData::getUpdateDate() const
{
    // The converted time is one number of the form yyyymmddhhmmss, too large for a 32-bit int, so
    // the division comes before the narrowing: 20300102093005 gives 20300102.
    return static_cast<int>(utils::secondsToTime(static_cast<int64_t>(updateSecond)) / 1000000);
}

int CPriceData::getUpdateTime() const
{
    // The remainder drops leading zeros: 20300102093005 gives 93005, which is 09:30:05.
    return static_cast<int>(utils::secondsToTime(static_cast<int64_t>(updateSecond)) % 1000000);
}

bool CPriceData::compareByUpdateTime(const boost::shared_ptr<kpservice::CPriceData>& a,
                                     const boost::shared_ptr<kpservice::CPriceData>& b)
{
    auto key = [](const boost::shared_ptr<kpservice::CPriceData>& record) {
        return (!record || record->updateSecond == kNoInt) ? 0 : record->updateSecond;
    };
    // Two records with equal keys, two null ones included, are neither before the other, which is
    // what a sort needs from its comparison.
    return key(a) < key(b);
}

double CPriceData::getPriceForOrder(kpservice::EPriceType priceType,
                                    kpservice::EOperationType operation,
                                    kpservice::EOrderType orderType, int level,
                                    boost::shared_ptr<kpservice::CAutoPriceParam> autoParam,
                                    double tick) const
{
    // self() makes a temporary owner, so the record stays alive during the call. The same holds
    // for the two getters below.
    return kpservice::CPriceDataHelper::getPriceForOrder(self(), priceType, operation, orderType,
                                                         level, autoParam, tick);
}

double CPriceData::getPriceForCalc(kpservice::EPriceType priceType,
                                   kpservice::EOperationType operation,
                                   kpservice::EOrderType orderType, int level,
                                   boost::shared_ptr<kpservice::CAutoPriceParam> autoParam,
                                   double tick) const
{
    return kpservice::CPriceDataHelper::getPriceForCalc(self(), priceType, operation, orderType,
                                                        level, autoParam, tick);
}

double CPriceData::getOriginPrice(kpservice::EPriceType priceType,
                                  kpservice::EOperationType operation) const
{
    return kpservice::CPriceDataHelper::getOriginPrice(self(), priceType, operation);
}

double CPriceData::getLogPrice() const
{
    // Exact comparisons: a NaN is a value and is returned as it is.
    if (lastPrice != kNoPrice)
        return lastPrice;
    // Only the exact no-value mark moves on to the next candidate. Unlike with
    // CPriceDataHelper::hasValue, a last price of 0 has already been returned above.
    if (levels[0].sideAPrice != kNoPrice)
        return levels[0].sideAPrice;
    if (levels[0].sideBPrice != kNoPrice)
        return levels[0].sideBPrice;
    return preClose;
}

const CPriceDataPtr CPriceData::self() const
{
    // In a const method shared_from_this() yields a pointer to const, but the helper takes a
    // pointer to a mutable record, hence the cast. Callers thus get write access even from a const
    // record.
    return boost::const_pointer_cast<CPriceData>(shared_from_this());
}

void CPriceData::setPriceData(boost::shared_ptr<kpservice::CPriceData> price)
{
    if (!price)
        return; // nothing to copy; the record keeps its values
    setPriceData(*price);
}

void CPriceData::setPriceData(const kpservice::CPriceData& source)
{
    // A base assignment would also overwrite the texts, sourceTag and auxWord, so the quote values
    // are copied singly. A new quote field has to be added here as well as in reset().
    lastPrice = source.lastPrice;
    upDown = source.upDown;
    upDownRate = source.upDownRate;
    averagePrice = source.averagePrice;
    volume = source.volume;
    amount = source.amount;
    preClose = source.preClose;
    preSettlement = source.preSettlement;
    auxPrice1 = source.auxPrice1;
    stockStatus = source.stockStatus;
    settlementPrice = source.settlementPrice;
    quotePrice1 = source.quotePrice1;
    quotePrice2 = source.quotePrice2;
    quotePrice3 = source.quotePrice3;
    rawLastPrice = source.rawLastPrice;
    instrumentPrice1 = source.instrumentPrice1;
    instrumentPrice2 = source.instrumentPrice2;
    extraValue = source.extraValue;
    auxPrice2 = source.auxPrice2;
    updateMillisecond = source.updateMillisecond;
    levels = source.levels;
    auxPrice3 = source.auxPrice3;
    dataKind = source.dataKind;
    dataFlag = source.dataFlag;
    auxPairs = source.auxPairs;
    updateSecond = source.updateSecond;
}

}  // namespace Orv
