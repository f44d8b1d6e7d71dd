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
#include "client/RpcRequest.h"
#include "client/RpcTestSupport.h"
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
class BlockRecorder : public qztest::DeliveryLog<BlockDelivery> {
public:
    Orv::BlockCallback callback(int tag)
    {
        return [this, tag](kpservice::CBlockTradeDataPtr record, const std::string& market) {
            add({record, market, tag, std::this_thread::get_id()});
        };
    }
};

class BlockTest : public rpctest::RpcClientTest {
protected:
    BlockTest() : RpcClientTest(kStockProxy) {}

    void SetUp() override
    {
        roadtest::setStockList(roadtest::knownInstruments());
        installRpcClient();
        m_client.reset(new BlockClient());
    }

    void TearDown() override
    {
        m_client.reset();
        removeRpcClient();
    }

    int64_t seqOf(const QString& key) const
    {
        const Orv::RequestBlockItemPtr found = m_client->item(key);
        return found ? found->m_seq.load() : Orv::kNoSubscription;
    }

    std::unique_ptr<BlockClient> m_client;
    BlockRecorder m_recorder;
};

}  // namespace blocktest
