/*
 * Pins how a market code is mapped to a proxy kind for quotes and for trades, and the numeric
 * values of the kinds.
 */
#include "host/datasource/ProxyType.h"

#include <gmock/gmock.h>

namespace {

struct Case {
    const char* market;
    int expected;
};

// One row per rule of the table, plus the fall-through cases.
const Case kCases[] = {
    {"SH", se::PROXY_STOCK},        {"SZ", se::PROXY_STOCK},
    {"BJ", se::PROXY_STOCK},        {"", se::PROXY_STOCK},
    {"XX", se::PROXY_STOCK},        {"sh", se::PROXY_STOCK},
    {"SF", se::PROXY_FUTURE},       {"IF", se::PROXY_FUTURE},
    {"DFO", se::PROXY_FUTURE},      {"SHSO", se::PROXY_STOCK_OPTION},
    {"SHGE", se::PROXY_GOLD},       {"HGT", se::PROXY_HK},
    {"SGT", se::PROXY_HK},          {"HK", se::PROXY_HK},
    {"NEEQ", se::PROXY_NEEQ},       {"WP", se::PROXY_FOREIGN_FUTURE},
    {"YSWP", se::PROXY_FOREIGN_FUTURE},
};

} // namespace

// Unknown and empty codes are expected to fall back to the stock kind.
TEST(ProxyTypeTest, MarketsMapToTheirQuoteProxyKind)
{
    for (const Case& c : kCases)
        EXPECT_EQ(se::getQuoteProxyType(c.market), c.expected) << c.market;
}

TEST(ProxyTypeTest, TradeKindFollowsTheSameTableAndIgnoresTheSecondText)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(se::getTradeProxyType(c.market, ""), c.expected) << c.market;
        // For a market such as SF a second text of "SH" must not pull the result from futures to
        // stock.
        EXPECT_EQ(se::getTradeProxyType(c.market, "SH"), c.expected) << c.market;
    }
}

// The table above compares by name and would still pass if the kinds were renumbered; these
// literals catch that.
TEST(ProxyTypeTest, KindsKeepTheirNumbers)
{
    EXPECT_EQ(se::PROXY_STOCK_ALT, 0);
    EXPECT_EQ(se::PROXY_FUTURE_ALT, 1);
    EXPECT_EQ(se::PROXY_FUTURE_LEGACY, 10);
    EXPECT_EQ(se::PROXY_NEEQ, 15);
    EXPECT_EQ(se::PROXY_HK, 17);
    EXPECT_EQ(se::PROXY_FOREIGN_FUTURE, 20);
    EXPECT_EQ(se::PROXY_STOCK_LIST, 21);
}
