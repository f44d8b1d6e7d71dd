/*
 * Checks how a price is chosen from a quote record, in three stages that build on each other.
 * getOriginPrice reads the field a price type names, getPriceForCalc adds book levels, fallbacks
 * and tick offsets, and getPriceForOrder applies rounding and the price limits. Tests start from
 * the same record and change single fields to force a fallback. A final test covers which
 * timestamps count as newer.
 */
#include "host/vrdata/PriceDataHelper.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace kpservice {
namespace {

// last 10.0, close 9.8, bid 9.99 / 9.98, ask 10.01 / 10.02, limits 10.78 / 8.82.
CPriceDataPtr makeRecord()
{
    // A new record on each call, so a test may alter its copy freely. Only two book levels are
    // filled; the level 3 case relies on the rest being empty.
    auto r = boost::make_shared<CPriceData>();
    r->lastPrice = 10.0;
    r->preClose = 9.8;
    // sideB holds the bids and sideA the asks, so a buyer's counterparty price is sideA.
    r->levels[0].sideBPrice = 9.99;
    r->levels[0].sideAPrice = 10.01;
    r->levels[1].sideBPrice = 9.98;
    r->levels[1].sideAPrice = 10.02;
    // The first of these is the upper limit and the second the lower, 10% either side of the
    // previous close: 9.8 * 1.1 = 10.78 and 9.8 * 0.9 = 8.82.
    r->instrumentPrice1 = 10.78;
    r->instrumentPrice2 = 8.82;
    r->settlementPrice = kNoPrice;
    r->preSettlement = 9.7;
    return r;
}

struct OriginCase {
    EPriceType type;
    EOperationType operation;
    double expected;
};

TEST(PriceDataHelper, OriginPriceTakesTheNamedFieldAtLevelOne)
{
    // Counterparty and same side swap with the operation: a buy meets the ask at 10.01 and a sell
    // the bid at 9.99.
    const OriginCase cases[] = {
        {ePriceLatest, eOperationBuy, 10.0},         {ePriceCounterparty, eOperationBuy, 10.01},
        {ePriceCounterparty, eOperationSell, 9.99},  {ePriceSameSide, eOperationBuy, 9.99},
        {ePriceSameSide, eOperationSell, 10.01},     {ePriceUpperLimit, eOperationSell, 10.78},
        {ePriceLowerLimit, eOperationBuy, 8.82},     {ePricePreClose, eOperationBuy, 9.8},
        {ePriceSettlement, eOperationBuy, 9.7}, // no settlement yet: previous settlement
    };
    const CPriceDataPtr r = makeRecord();
    for (const OriginCase& c : cases)
        EXPECT_EQ(CPriceDataHelper::getOriginPrice(r, c.type, c.operation), c.expected)
            << "type " << c.type << " operation " << c.operation;
}

TEST(PriceDataHelper, OriginPriceWithoutValueIsNoPrice)
{
    const CPriceDataPtr r = makeRecord();
    // Zero counts as a missing price, just like kNoPrice. No fallback happens at this stage; that
    // is left to getPriceForCalc.
    r->levels[0].sideAPrice = 0.0;
    EXPECT_EQ(CPriceDataHelper::getOriginPrice(r, ePriceCounterparty, eOperationBuy), kNoPrice);
    EXPECT_EQ(CPriceDataHelper::getOriginPrice(CPriceDataPtr(), ePriceLatest, eOperationBuy),
              kNoPrice);
}

struct CalcCase {
    const char* what;
    EPriceType type;
    EOperationType operation;
    // Counted from one, so level 1 is levels[0].
    int level;
    int tickOffset; // < 0: no auto-price parameter
    double tick;
    double expected;
};

TEST(PriceDataHelper, PriceForCalcRules)
{
    // The offset moves toward a quicker fill: two ticks of 0.01 turn 10.0 into 10.02 for a buy and
    // 9.98 for a sell. Level 9 does not exist and is read as level 1, whereas level 3 exists but
    // is empty, so the last price steps in.
    const CalcCase cases[] = {
        {"latest", ePriceLatest, eOperationBuy, 1, -1, 0.01, 10.0},
        {"counterparty level 2 buy", ePriceCounterparty, eOperationBuy, 2, -1, 0.01, 10.02},
        {"counterparty level 2 sell", ePriceCounterparty, eOperationSell, 2, -1, 0.01, 9.98},
        {"level out of range is level 1", ePriceCounterparty, eOperationBuy, 9, -1, 0.01, 10.01},
        {"empty level 3 falls back to last", ePriceCounterparty, eOperationBuy, 3, -1, 0.01, 10.0},
        {"two ticks up for a buy", ePriceLatest, eOperationBuy, 1, 2, 0.01, 10.02},
        {"two ticks down for a sell", ePriceLatest, eOperationSell, 1, 2, 0.01, 9.98},
        {"offset without tick is ignored", ePriceLatest, eOperationBuy, 1, 2, 0.0, 10.0},
    };
    const CPriceDataPtr r = makeRecord();
    for (const CalcCase& c : cases) {
        // A negative offset stands for a null parameter, which keeps "no parameter" apart from an
        // offset of zero.
        const auto param = c.tickOffset < 0 ? boost::shared_ptr<CAutoPriceParam>()
                                            : boost::make_shared<CAutoPriceParam>();
        if (param)
            param->tickOffset = c.tickOffset;
        // Compared with a small tolerance because adding ticks of 0.01 is not exact in binary.
        EXPECT_DOUBLE_EQ(CPriceDataHelper::getPriceForCalc(r, c.type, c.operation, eOrderLimit,
                                                           c.level, param, c.tick),
                         c.expected)
            << c.what;
    }
}

TEST(PriceDataHelper, PriceForCalcFallsBackToLastThenPreviousClose)
{
    // The changes to this record add up, removing one source at a time: without the ask the last
    // price 10.0 is used, without that the previous close 9.8, and then nothing is left.
    const CPriceDataPtr r = makeRecord();
    r->levels[0].sideAPrice = kNoPrice;
    EXPECT_EQ(CPriceDataHelper::getPriceForCalc(r, ePriceCounterparty, eOperationBuy, eOrderLimit,
                                                1, nullptr, 0.01),
              10.0);
    r->lastPrice = 0.0;
    EXPECT_EQ(CPriceDataHelper::getPriceForCalc(r, ePriceCounterparty, eOperationBuy, eOrderLimit,
                                                1, nullptr, 0.01),
              9.8);
    r->preClose = kNoPrice;
    EXPECT_EQ(CPriceDataHelper::getPriceForCalc(r, ePriceCounterparty, eOperationBuy, eOrderLimit,
                                                1, nullptr, 0.01),
              kNoPrice);
}

TEST(PriceDataHelper, MarketOrderTakesTheLimitInItsDirection)
{
    const CPriceDataPtr r = makeRecord();
    EXPECT_EQ(CPriceDataHelper::getPriceForOrder(r, ePriceLatest, eOperationBuy, eOrderMarket, 1,
                                                 nullptr, 0.01),
              10.78);
    EXPECT_EQ(CPriceDataHelper::getPriceForOrder(r, ePriceLatest, eOperationSell, eOrderMarket, 1,
                                                 nullptr, 0.01),
              8.82);
    // Only the upper limit is removed, so the buy falls back to the ask at 10.01.
    r->instrumentPrice1 = kNoPrice; // no limit known: priced like a limit order
    EXPECT_DOUBLE_EQ(CPriceDataHelper::getPriceForOrder(r, ePriceCounterparty, eOperationBuy,
                                                        eOrderMarket, 1, nullptr, 0.01),
                     10.01);
}

TEST(PriceDataHelper, LimitOrderIsRoundedToTheTickAndKeptWithinTheLimits)
{
    const CPriceDataPtr r = makeRecord();
    // Lies between two ticks; the nearest is 10.00.
    r->lastPrice = 10.004;
    EXPECT_DOUBLE_EQ(CPriceDataHelper::getPriceForOrder(r, ePriceLatest, eOperationBuy,
                                                        eOrderLimit, 1, nullptr, 0.01),
                     10.0);
    auto param = boost::make_shared<CAutoPriceParam>();
    // 200 ticks are 2.00, enough to pass either limit: about 12.00 for the buy is cut to 10.78,
    // and about 8.00 for the sell is raised to 8.82.
    param->tickOffset = 200;
    EXPECT_DOUBLE_EQ(CPriceDataHelper::getPriceForOrder(r, ePriceLatest, eOperationBuy,
                                                        eOrderLimit, 1, param, 0.01),
                     10.78);
    EXPECT_DOUBLE_EQ(CPriceDataHelper::getPriceForOrder(r, ePriceLatest, eOperationSell,
                                                        eOrderLimit, 1, param, 0.01),
                     8.82);
    // Without a record the result stays kNoPrice; the offset is not applied to the marker.
    EXPECT_EQ(CPriceDataHelper::getPriceForOrder(CPriceDataPtr(), ePriceLatest, eOperationSell,
                                                 eOrderLimit, 1, param, 0.01),
              kNoPrice);
}

TEST(PriceDataHelper, NewPriceSecondMustBeARealLaterTime)
{
    // A previous second of 0 accepts a real time as the first one. Equal or earlier seconds are
    // refused, as are zero, negative values and the kNoInt marker, even when nothing came before.
    struct Case {
        int32_t previous;
        int32_t current;
        bool expected;
    } const cases[] = {
        {0, 1700000000, true},           {1700000000, 1700000001, true},
        {1700000000, 1700000000, false}, {1700000001, 1700000000, false},
        {0, 0, false},                   {0, -5, false},
        {0, kNoInt, false},              {1700000000, kNoInt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPriceDataHelper::isNewPriceSecond(c.previous, c.current), c.expected)
            << c.previous << " -> " << c.current;
}

} // namespace
} // namespace kpservice
