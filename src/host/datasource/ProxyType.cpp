/*
 * Chooses the proxy kind for a market through a chain of tests where the first match wins, so
 * their order matters if two tests accept the same market.
 */
#include "host/datasource/ProxyType.h"

#include "host/utils/Markets.h"

namespace se {

int getQuoteProxyType(const std::string& market)
{
    if (utils::isFutureMarket(market) || utils::isFutureOptionMarket(market))
        return PROXY_FUTURE;
    if (utils::isStockOptionMarket(market))
        return PROXY_STOCK_OPTION;
    if (utils::isGoldMarket(market))
        return PROXY_GOLD;
    if (utils::isHGTMarket(market) || utils::isSGTMarket(market))
        return PROXY_HK;
    if (utils::isNew3BoardMarket(market))
        return PROXY_NEEQ;
    if (market == "WP" || market == "YSWP" || utils::isForeignFuture(market))
        return PROXY_FOREIGN_FUTURE;
    if (utils::isHKMarket(market))
        return PROXY_HK;
    // Unrecognised markets end up here too, without an error.
    return PROXY_STOCK;
}

int getTradeProxyType(const std::string& market, const std::string& /*second*/)
{
    // Trades take the quote proxy's kind; the second argument has no influence.
    return getQuoteProxyType(market);
}

} // namespace se
