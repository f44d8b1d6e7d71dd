#pragma once

#include <string>

namespace se {

// Kinds of quote proxy. The numbers are what travels between the terminal's
// libraries (status reports, login parameters, broker mappings), so they are
// fixed; the names are ours.
enum EProxyType {
    PROXY_STOCK_ALT = 0,       // connected alternative that can serve stocks (11)
    PROXY_FUTURE_ALT = 1,      // connected alternative that can serve futures (12)
    PROXY_FUTURE_LEGACY = 10,  // older futures kind; never offered as a proxy address
    PROXY_STOCK = 11,          // Shanghai, Shenzhen, Beijing and every unnamed market
    PROXY_FUTURE = 12,         // futures and futures options
    PROXY_GOLD = 13,           // gold exchange
    PROXY_STOCK_OPTION = 14,   // stock options
    PROXY_NEEQ = 15,           // national equities exchange (NEEQ)
    PROXY_NEEQ_EXTRA = 16,     // second NEEQ kind
    PROXY_HK = 17,             // Hong Kong and Stock Connect
    PROXY_HK_EXTRA = 18,       // second Hong Kong kind
    PROXY_FUTURE_EXTRA = 19,   // second futures kind
    PROXY_FOREIGN_FUTURE = 20, // foreign futures ("WP", "YSWP")
    PROXY_STOCK_LIST = 21      // the stock-list client
};

// Proxy kind that serves the quotes of market. First matching row wins:
//   futures market or futures-option market         -> 12
//   stock-option market                             -> 14
//   gold market                                     -> 13
//   HGT or SGT (Stock Connect) market               -> 17
//   NEEQ market                                     -> 15
//   "WP", "YSWP" or a foreign-futures market        -> 20
//   Hong Kong market                                -> 17
//   anything else (stocks, Beijing, unknown, empty) -> 11
// The predicates are those of host/utils/Markets.h.
int getQuoteProxyType(const std::string& market);

// Proxy kind of market for trading-side requests (NEEQ share data, block
// trades). The same table as getQuoteProxyType; second is accepted for the
// callers' sake and not used (every caller passes an empty text).
int getTradeProxyType(const std::string& market, const std::string& second);

} // namespace se
