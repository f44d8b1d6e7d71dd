/*
 * Exercises the process-wide table that maps a proxy kind to its RPC client: lookup, replacement,
 * removal and clearing.
 */
#include "host/datasource/ProxyClient.h"

#include <gmock/gmock.h>

#include "host/net/RPCClient.h"

TEST(ProxyClientTest, ClientsAreHandedOutByKind)
{
    // The table outlives a single test, so it is emptied first and again at the end.
    se::clearProxyClients();
    EXPECT_FALSE(se::getProxyClient(15)); // none configured

    auto neeq = boost::shared_ptr<net::RPCClient>(new net::RPCClient(15));
    auto stock = boost::shared_ptr<net::RPCClient>(new net::RPCClient(11));
    se::setProxyClient(15, neeq);
    se::setProxyClient(11, stock);
    EXPECT_EQ(se::getProxyClient(15), neeq);
    EXPECT_EQ(se::getProxyClient(11), stock);
    EXPECT_FALSE(se::getProxyClient(12));

    // Replacing or removing leaves holders of the old client with a live one.
    auto replacement = boost::shared_ptr<net::RPCClient>(new net::RPCClient(15));
    // The shared pointer keeps the replaced client usable after the table has dropped it.
    boost::shared_ptr<net::RPCClient> held = se::getProxyClient(15);
    se::setProxyClient(15, replacement);
    EXPECT_EQ(se::getProxyClient(15), replacement);
    EXPECT_EQ(held->proxyType(), 15);
    // Storing an empty pointer removes the entry of that kind.
    se::setProxyClient(15, boost::shared_ptr<net::RPCClient>());
    EXPECT_FALSE(se::getProxyClient(15));

    se::clearProxyClients();
    EXPECT_FALSE(se::getProxyClient(11));
}
