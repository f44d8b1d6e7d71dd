/*
 * Turns a price record, a price kind and a trade direction into one price, or kNoPrice when none
 * is found. getOriginPrice stops at the raw field, getPriceForCalc adds the book level, the
 * fallbacks and the tick offset, and getPriceForOrder takes that result and then rounds and clamps
 * it. All of them pick the field through namedPrice and judge it with hasValue. No state is kept
 * between calls.
 */
#include "host/vrdata/PriceDataHelper.h"

#include <cmath>

namespace kpservice {

namespace {

// Every operation other than eOperationSell counts as a buy, so a new enum value would take the
// buy side here.
bool isBuy(EOperationType operation)
{
    return operation != eOperationSell;
}

int levelIndex(int level)
{
    // Level 1 gives index 0 and level 5 index 4; 0, -1 or 6 fall back to index 0, which keeps the
    // array access in namedPrice within bounds.
    return (level >= 1 && level <= CPriceData::kLevelCount) ? level - 1 : 0;
}

// The price priceType names at book level index (0-based), no fallback.
double namedPrice(const CPriceData& record, EPriceType priceType, EOperationType operation,
                  int index)
{
    const CPriceLevel& level = record.levels[static_cast<std::size_t>(index)];
    switch (priceType) {
    case ePriceLatest:
        return record.lastPrice;
    case ePriceCounterparty:
        return isBuy(operation) ? level.sideAPrice : level.sideBPrice;
    case ePriceSameSide:
        return isBuy(operation) ? level.sideBPrice : level.sideAPrice;
    case ePriceUpperLimit:
        return record.instrumentPrice1;
    case ePriceLowerLimit:
        return record.instrumentPrice2;
    case ePricePreClose:
        return record.preClose;
    case ePriceSettlement:
        return CPriceDataHelper::hasValue(record.settlementPrice) ? record.settlementPrice
                                                                  : record.preSettlement;
    }
    // Reached only for an EPriceType value that none of the cases names.
    return kNoPrice;
}

double valueOrNoPrice(double price)
{
    return CPriceDataHelper::hasValue(price) ? price : kNoPrice;
}

} // namespace

bool CPriceDataHelper::hasValue(double price)
{
    // The sign does not matter: -0.5 has a value, 0 has none. A NaN fails the first comparison and
    // so has no value either.
    return std::fabs(price) > 1e-5 && !(std::fabs(price - kNoPrice) <= 1e-5);
}

double CPriceDataHelper::getOriginPrice(const boost::shared_ptr<CPriceData>& record,
                                        EPriceType priceType, EOperationType operation)
{
    if (!record)
        return kNoPrice;
    return valueOrNoPrice(namedPrice(*record, priceType, operation, 0));
}

double CPriceDataHelper::getPriceForCalc(const boost::shared_ptr<CPriceData>& record,
                                         EPriceType priceType, EOperationType operation,
                                         EOrderType /*orderType*/, int level,
                                         boost::shared_ptr<CAutoPriceParam> autoParam,
                                         double tick)
{
    if (!record)
        return kNoPrice;
    double price = namedPrice(*record, priceType, operation, levelIndex(level));
    if (!hasValue(price))
        price = record->lastPrice;
    if (!hasValue(price))
        price = record->preClose;
    if (!hasValue(price))
        return kNoPrice;
    // tick > 0 already rejects a NaN; isfinite keeps out infinity.
    if (autoParam && tick > 0 && std::isfinite(tick)) {
        const double offset = autoParam->tickOffset * tick;
        // With tickOffset 2 and tick 0.01, a price of 10.00 becomes 10.02 for a buy and 9.98 for a
        // sell.
        price += isBuy(operation) ? offset : -offset;
    }
    return price;
}

double CPriceDataHelper::getPriceForOrder(const boost::shared_ptr<CPriceData>& record,
                                          EPriceType priceType, EOperationType operation,
                                          EOrderType orderType, int level,
                                          boost::shared_ptr<CAutoPriceParam> autoParam,
                                          double tick)
{
    if (!record)
        return kNoPrice;
    const double upper = record->instrumentPrice1;
    const double lower = record->instrumentPrice2;
    if (orderType == eOrderMarket) {
        const double limit = isBuy(operation) ? upper : lower;
        if (hasValue(limit))
            return limit;
    }
    double price = getPriceForCalc(record, priceType, operation, orderType, level,
                                   std::move(autoParam), tick);
    if (price == kNoPrice)
        return kNoPrice;
    // 10.013 at tick 0.01 is 1001.3 steps, rounded to 1001, giving 10.01.
    if (tick > 0 && std::isfinite(tick))
        price = std::round(price / tick) * tick;
    // Clamping comes after rounding, as rounding could step past a limit. A clamped price is the
    // limit itself, whether or not it is a multiple of tick.
    if (hasValue(upper) && price > upper)
        price = upper;
    if (hasValue(lower) && price < lower)
        price = lower;
    return price;
}

bool CPriceDataHelper::isNewPriceSecond(int32_t previousSecond, int32_t currentSecond)
{
    return currentSecond > 0 && currentSecond != kNoInt && currentSecond > previousSecond;
}

} // namespace kpservice
