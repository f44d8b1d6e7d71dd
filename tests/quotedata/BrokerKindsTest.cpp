// Broker types <-> proxy kinds: both tables in full, every other value to its
// default, and the round trips the status slot relies on.

#include <climits>
#include <map>

#include <gtest/gtest.h>

#include "quotedata/quoteBson.h"

namespace {

using kpservice::EQZBrokerType;

int proxyOf(int brokerType) { return Orv::getProxyType(static_cast<EQZBrokerType>(brokerType)); }
int brokerOf(int proxyType) { return static_cast<int>(Orv::getBrokerType(proxyType)); }

const std::map<int, int>& proxyByBroker()
{
    static const std::map<int, int> table = {{1, 12},  {2, 11},  {3, 11},  {4, 13},   {5, 12},
                                             {6, 14},  {7, 17},  {10, 15}, {11, 17},  {14, 20},
                                             {15, 20}, {16, 20}, {17, 20}, {1001, 20}};
    return table;
}

const std::map<int, int>& brokerByProxy()
{
    static const std::map<int, int> table = {{1, 1},  {10, 1},  {12, 1},  {13, 4},
                                             {14, 6}, {15, 10}, {16, 10}, {17, 7},
                                             {18, 11}, {19, 5}, {20, 1001}};
    return table;
}

TEST(BrokerKindsTest, ProxyTypeFollowsTheTableAndDefaultsTo10000)
{
    for (int broker = -50; broker <= 1050; ++broker) {
        const auto row = proxyByBroker().find(broker);
        const int expected = row == proxyByBroker().end() ? 10000 : row->second;
        EXPECT_EQ(proxyOf(broker), expected) << "broker type " << broker;
    }
}

TEST(BrokerKindsTest, ProxyTypeOfTheListedUnknownBrokerTypes)
{
    for (int broker : {INT_MIN, -1, 0, 8, 9, 12, 13, 18, 1000, 1002, INT_MAX})
        EXPECT_EQ(proxyOf(broker), 10000) << "broker type " << broker;
    EXPECT_EQ(proxyOf(1001), 20);
}

TEST(BrokerKindsTest, BrokerTypeFollowsTheTableAndDefaultsToStocks)
{
    for (int proxy = -50; proxy <= 1050; ++proxy) {
        const auto row = brokerByProxy().find(proxy);
        const int expected = row == brokerByProxy().end() ? 2 : row->second;
        EXPECT_EQ(brokerOf(proxy), expected) << "proxy kind " << proxy;
    }
    for (int proxy : {INT_MIN, -1, 0, 11, 21, 10000, INT_MAX})
        EXPECT_EQ(brokerOf(proxy), 2) << "proxy kind " << proxy;
    EXPECT_EQ(brokerOf(20), 1001);
}

TEST(BrokerKindsTest, RoundTripsAndTheOnesThatDoNotComeBack)
{
    for (int broker : {1, 4, 6, 7, 10, 1001})
        EXPECT_EQ(brokerOf(proxyOf(broker)), broker) << "broker type " << broker;
    for (int broker : {14, 15, 16, 17})
        EXPECT_EQ(brokerOf(proxyOf(broker)), 1001) << "broker type " << broker;
    // Stock Connect is quoted by the Hong Kong proxy and comes back as Hong Kong.
    EXPECT_EQ(proxyOf(11), 17);
    EXPECT_EQ(brokerOf(17), 7);
    // Stocks and credit share kind 11, which only the default row maps back.
    EXPECT_EQ(brokerOf(proxyOf(2)), 2);
    EXPECT_EQ(brokerOf(proxyOf(3)), 2);
    // Futures options come back as futures.
    EXPECT_EQ(brokerOf(proxyOf(5)), 1);
}

}  // namespace
