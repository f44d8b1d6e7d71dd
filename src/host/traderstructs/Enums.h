#pragma once

#include <cstdint>

namespace kpservice {

// Kind of broker account whose quote source the terminal uses; the key of
// the quote-server tables. The values are fixed by the terminal's
// configuration files.
enum EQZBrokerType : int {
    eQZBrokerNone = 0,
    eQZBrokerFuture = 1,          // futures (futures proxy)
    eQZBrokerStock = 2,           // stocks (stock proxy)
    eQZBrokerCredit = 3,          // margin trading, quoted like stocks
    eQZBrokerGold = 4,            // gold exchange
    eQZBrokerFutureOption = 5,    // options on futures (futures proxy)
    eQZBrokerStockOption = 6,     // stock options
    eQZBrokerHK = 7,              // Hong Kong stocks
    eQZBrokerNeeq = 10,           // national equities exchange
    eQZBrokerStockConnect = 11,   // Stock Connect, quoted with Hong Kong
    eQZBrokerForeignFutureHK = 14, // foreign futures, four clearing venues
    eQZBrokerForeignFutureSG = 15,
    eQZBrokerForeignFutureUS = 16,
    eQZBrokerForeignFutureEU = 17,
    eQZBrokerForeignFutureQuote = 1001, // foreign futures, quote-only source
};

// Which price of a record an order or a calculation takes.
enum EPriceType {
    ePriceLatest = 0,       // last price
    ePriceCounterparty = 1, // best price of the other side: a buy takes side A, a sell side B
    ePriceSameSide = 2,     // best price of the own side: a buy takes side B, a sell side A
    ePriceUpperLimit = 3,   // upper price limit of the day (instrumentPrice1)
    ePriceLowerLimit = 4,   // lower price limit of the day (instrumentPrice2)
    ePricePreClose = 5,     // previous close
    ePriceSettlement = 6,   // settlement price, else previous settlement
};

// Direction of an order.
enum EOperationType {
    eOperationBuy = 0,
    eOperationSell = 1,
};

// How an order is priced on the exchange.
enum EOrderType {
    eOrderLimit = 0,  // at the given price
    eOrderMarket = 1, // at the market; the price only protects
};

// Automatic price adjustment of an order: tickOffset price steps added in
// the order's favour of being filled (a buy higher, a sell lower).
struct CAutoPriceParam {
    int32_t tickOffset = 0;
};

} // namespace kpservice
