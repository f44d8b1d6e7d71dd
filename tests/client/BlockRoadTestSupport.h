#pragma once

// Shared ground of the block-trade tests: a client with its block steps
// opened, the stock RPC client (proxy kind 11) playing the quote proxy, block
// replies in the proxy's two forms, and a recorder of what reaches the
// subscribers' callbacks.

#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "bson/bson.h"
#include "client/PriceRoadTestSupport.h"
#include "host/datasource/ProxyClient.h"
#include "host/net/RPCClient.h"
#include "quotedata/TerminalServices.h"
#include "quotedata/quoteBson.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace blocktest {

using roadtest::kBound;

// Proxy kind of the stock markets and of every whole-market item.
constexpr int kStockProxy = 11;

// The client with the block steps opened for tests.
class BlockClient : public Orv::COndrel {
public:
    using COndrel::getBlockQuoterMaxSeq;
    using COndrel::getBlockSubTable;
    using COndrel::nextSubscriptionId;
    using COndrel::onBlockData;
    using COndrel::slotBlockShareData;
    using COndrel::subscribeAllBlockFromNet;
    using COndrel::subscribeAllBlockRequestsForConnect;
    using COndrel::subscribeBlockFromNet;
    using COndrel::BlockRequestPtr;
    using COndrel::TBlockRequest;

    Orv::RequestBlockItemPtr item(const QString& key) const
    {
        return getBlockSubTable()->getItem(key);
    }
};

inline std::string objectPrefix(const void* self, const std::string& method)
{
    std::ostringstream out;
    out << "[" << self << "] [Orv::COndrel::" << method << "] ";
    return out.str();
}

// One block trade in the proxy's item form (sequence under "11").
inline void appendTrade(bson::BSONObjBuilder& builder, int sequence, const std::string& tag)
{
    builder.append("11", sequence);
    builder.append("0", tag);
    builder.append("2", 10.5);
    builder.append("4", 100);
}

// A reply of one block trade of code.
inline bson::BSONObj singleReply(const std::string& code, int sequence)
{
    bson::BSONObjBuilder builder;
    builder.append("1", code);
    appendTrade(builder, sequence, "t" + std::to_string(sequence));
    return builder.obj();
}

// A history reply: every sequence of code at once.
inline bson::BSONObj historyReply(const std::string& code, const std::vector<int>& sequences)
{
    bson::BSONObjBuilder header;
    header.append("S", code);
    bson::BSONArrayBuilder content;
    for (int sequence : sequences) {
        bson::BSONObjBuilder trade;
        appendTrade(trade, sequence, "t" + std::to_string(sequence));
        content.append(trade.obj());
    }
    bson::BSONObjBuilder builder;
    builder.append("HIS", 2);
    builder.append("F", header.obj());
    builder.appendArray("C", content.arr());
    return builder.obj();
}

inline bson::BSONObj errorDoc()
{
    return bson::fromjson(R"({"code": 7, "msg": "no block trades"})");
}

// What one call of a block callback brought.
struct BlockDelivery {
    kpservice::CBlockTradeDataPtr record;
    std::string market;
    int tag = 0;
    std::thread::id thread;
};

// Records the calls of any number of callbacks, each with its own tag, in
// the order they happened, from any thread.
class BlockRecorder {
public:
    Orv::BlockCallback callback(int tag)
    {
        return [this, tag](kpservice::CBlockTradeDataPtr record, const std::string& market) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deliveries.push_back({record, market, tag, std::this_thread::get_id()});
        };
    }

    std::vector<BlockDelivery> deliveries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }

    size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries.size();
    }

    bool waitForCount(size_t count) const
    {
        return qztest::waitUntil([this, count] { return this->count() >= count; }, kBound);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<BlockDelivery> m_deliveries; // GUARDED_BY(m_mutex)
};

class BlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        se::clearProxyClients();
        roadtest::setStockList(roadtest::knownInstruments());
        m_rpc = boost::make_shared<net::RPCClient>(kStockProxy, true);
        se::setProxyClient(kStockProxy, m_rpc);
        m_client.reset(new BlockClient());
    }

    void TearDown() override
    {
        m_client.reset();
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

    int64_t seqOf(const QString& key) const
    {
        const Orv::RequestBlockItemPtr found = m_client->item(key);
        return found ? found->m_seq.load() : Orv::kNoSubscription;
    }

    boost::shared_ptr<net::RPCClient> m_rpc;
    std::unique_ptr<BlockClient> m_client;
    BlockRecorder m_recorder;
};

}  // namespace blocktest
