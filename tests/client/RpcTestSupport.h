#pragma once

// A fixture base for tests that drive the client through a proxy's RPC
// client: installs one connected RPC client of a proxy kind, shows what was
// sent and answers it through the RPC client's own thread.

#include <cstdint>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "bson/bson.h"
#include "host/datasource/ProxyClient.h"
#include "host/net/RPCClient.h"

namespace rpctest {

class RpcClientTest : public ::testing::Test {
protected:
    explicit RpcClientTest(int proxyType) : m_proxyType(proxyType) {}

    // The only RPC client the terminal layer hands out from here on.
    void installRpcClient()
    {
        se::clearProxyClients();
        m_rpc = boost::make_shared<net::RPCClient>(m_proxyType, true);
        se::setProxyClient(m_proxyType, m_rpc);
    }

    void removeRpcClient()
    {
        se::clearProxyClients();
        m_rpc.reset();
    }

    std::vector<net::RPCClient::TRequest> requestsOf(const std::string& method) const
    {
        std::vector<net::RPCClient::TRequest> result;
        for (const net::RPCClient::TRequest& request : m_rpc->requests())
            if (request.method == method)
                result.push_back(request);
        return result;
    }

    // Delivers a reply and lets it run through the RPC client's thread and
    // this thread's event loop.
    void deliverAndSettle(int64_t seq, const bson::BSONObj& result,
                          const bson::BSONObj& error = bson::BSONObj())
    {
        ASSERT_TRUE(m_rpc->deliverReply(seq, result, error));
        m_rpc->waitIdle();
        QCoreApplication::processEvents();
    }

    const int m_proxyType;
    boost::shared_ptr<net::RPCClient> m_rpc;
};

}  // namespace rpctest
