#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "host/traderstructs/Enums.h"
#include "host/traderstructs/PriceData.h"

namespace kpservice {

// Price selection on a price record. Stateless; every function is safe from
// any thread (the record itself must not be written meanwhile).
//
// A price "has a value" when it is not within 1e-5 of kNoPrice and its
// absolute value exceeds 1e-5. Every function answers kNoPrice when it
// finds no price (a null record included).
class CPriceDataHelper {
public:
    // The raw price that priceType names, level 1 of the book, no fallback:
    // latest = lastPrice; counterparty = levels[0].sideAPrice for a buy,
    // sideBPrice for a sell; same side = the opposite; upper / lower limit =
    // instrumentPrice1 / instrumentPrice2; previous close = preClose;
    // settlement = settlementPrice, else preSettlement. Without a value: kNoPrice.
    static double getOriginPrice(const boost::shared_ptr<CPriceData>& record,
                                 EPriceType priceType, EOperationType operation);

    // The price used to value an order (amounts, buying power):
    //  1. the price that priceType names, for counterparty and same side at
    //     book level `level` (1..5; out of range counts as 1);
    //  2. without a value: lastPrice, then preClose;
    //  3. autoParam (when given) and tick > 0: tickOffset steps of tick
    //     added, a buy upward, a sell downward.
    // orderType is not used.
    static double getPriceForCalc(const boost::shared_ptr<CPriceData>& record,
                                  EPriceType priceType, EOperationType operation,
                                  EOrderType orderType, int level,
                                  boost::shared_ptr<CAutoPriceParam> autoParam, double tick);

    // The price put on an order:
    //  - market order: the limit of the day in the order's direction (upper
    //    for a buy, lower for a sell) when it has a value, else as a limit
    //    order;
    //  - limit order: getPriceForCalc, rounded to the nearest multiple of
    //    tick when tick > 0, then kept within the lower and upper limits
    //    that have a value.
    static double getPriceForOrder(const boost::shared_ptr<CPriceData>& record,
                                   EPriceType priceType, EOperationType operation,
                                   EOrderType orderType, int level,
                                   boost::shared_ptr<CAutoPriceParam> autoParam, double tick);

    // True when currentSecond (a market's newest update, seconds since the
    // epoch) is a new update after previousSecond: it is a real time (above
    // 0 and not kNoInt) and later than previousSecond.
    static bool isNewPriceSecond(int32_t previousSecond, int32_t currentSecond);

    // True when price has a value (see the class comment).
    static bool hasValue(double price);
};

} // namespace kpservice
