#pragma once

// Shared ground of the lifetime tests: a registered client over a stock list
// of prices, NEEQ shares and the quota placeholders, the NEEQ (kind 15) and
// stock (kind 11) RPC clients playing the quote proxy, and the four ways a
// caller holds a subscription of one key (price, NEEQ share data, one
// instrument's block trades, a whole market's block trades), each either by
// id or by handle.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "bson/bson.h"
#include "client/BlockRoadTestSupport.h"
#include "client/COndrel.h"
#include "client/CQuoteRequest.h"
#include "client/PriceRoadTestSupport.h"
#include "host/datasource/ProxyClient.h"
#include "host/net/RPCClient.h"
#include "support/Latch.h"
#include "support/Wait.h"

namespace lifetimetest {

using ClientHolder = utils::CManualSingletonT<Orv::COndrel>;
using roadtest::kBound;
using roadtest::manager;

constexpr int kNeeqProxy = 15;
constexpr int kStockProxy = 11;

// How long a test lets a release that should be waiting show that it
// returned instead. A sound release waits for the delivery under way, so
// the test must go on without it after this; an unsound one returns within
// microseconds.
constexpr std::chrono::milliseconds kGrace(500);

// The keys the families share: the first of each is a family's shared key.
const char* const kPriceMarket = "SH";
const char* const kPriceCode = "600000";
const QString kNeeqKey = QStringLiteral("NEEQ430001");
const QString kOtherNeeqKey = QStringLiteral("NEEQ430002");
const QString kBlockKey = QStringLiteral("SH600000");
const QString kBlockMarket = QStringLiteral("SH");
// The keys a family may use; subscribe takes an index into them.
const std::pair<const char*, const char*> kPriceKeys[] = {{kPriceMarket, kPriceCode},
                                                          {"SZ", "000001"}};
const QString kNeeqKeys[] = {kNeeqKey, kOtherNeeqKey};
const QString kBlockKeys[] = {kBlockKey, QStringLiteral("SZ000001")};
const QString kBlockMarkets[] = {kBlockMarket, QStringLiteral("SZ")};
constexpr int kKeysPerFamily = 2;

// The known instruments, the NEEQ shares and every quota placeholder.
inline std::vector<kpservice::CInstrumentDetailPtr> lifetimeInstruments()
{
    std::vector<kpservice::CInstrumentDetailPtr> list = roadtest::knownInstruments();
    list.push_back(roadtest::instrument("NEEQ", "430001", 2.5));
    list.push_back(roadtest::instrument("NEEQ", "430002", 3.5));
    for (const char* market : {"HGT", "SGT", "HK"})
        for (const char* code : {"99999", "99998"})
            list.push_back(roadtest::instrument(market, code, 1.0));
    return list;
}

// A NEEQ reply whose record carries time.
inline bson::BSONObj neeqTick(int32_t time)
{
    bson::BSONObjBuilder data;
    data.append("time", time);
    bson::BSONObjBuilder content;
    content.append("data", data.obj());
    bson::BSONObjBuilder reply;
    reply.append("C", content.obj());
    return reply.obj();
}

inline bool isUnsubscribeOf(const net::RPCClient::TRequest& request, int64_t seq)
{
    return request.method == "unsubscribe" && request.params.hasField("seq") &&
           request.params.getField("seq").numberLong() == seq;
}

// What a caller holds of one subscription; cancel() ends it (releasing the
// handle, or cancelling the id) and returns when the library returns.
struct THeld {
    int64_t id = 0;
    std::function<void()> cancel;
};

// A way of subscribing the shared key of a family.
struct TFamily {
    enum EKind { ePrice, eNeeq, eBlock, eMarketBlock };
    const char* name;
    EKind kind;
    bool byHandle;
};

inline std::vector<TFamily> allFamilies()
{
    return {
        {"Price", TFamily::ePrice, false},        {"PriceHandle", TFamily::ePrice, true},
        {"Neeq", TFamily::eNeeq, false},          {"NeeqHandle", TFamily::eNeeq, true},
        {"Block", TFamily::eBlock, false},        {"BlockHandle", TFamily::eBlock, true},
        {"MarketBlock", TFamily::eMarketBlock, false},
        {"MarketBlockHandle", TFamily::eMarketBlock, true},
    };
}

inline void PrintTo(const TFamily& family, std::ostream* out)
{
    *out << family.name;
}

inline std::string familyName(const ::testing::TestParamInfo<TFamily>& info)
{
    return info.param.name;
}

// A registered client over lifetimeInstruments(), both RPC clients
// connected and a quiet quoter manager. The client is released by TearDown
// unless the test released it. subscribe and deliver may run on any thread
// while the client lives; the rest on the test's (the client's) thread.
class LifetimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager()->waitIdle();
        manager()->clearRecords();
        manager()->clearCache();
        roadtest::proxyConns()->clear();
        roadtest::setStockList(lifetimeInstruments());
        se::clearProxyClients();
        m_neeqRpc = boost::make_shared<net::RPCClient>(kNeeqProxy, true);
        m_blockRpc = boost::make_shared<net::RPCClient>(kStockProxy, true);
        se::setProxyClient(kNeeqProxy, m_neeqRpc);
        se::setProxyClient(kStockProxy, m_blockRpc);
        registerClient();
    }

    void TearDown() override
    {
        manager()->waitIdle();
        ClientHolder::release();
        settleRpc();
        se::clearProxyClients();
        m_neeqRpc.reset();
        m_blockRpc.reset();
        manager()->waitIdle();
        manager()->clearRecords();
        manager()->clearCache();
    }

    // A new client registered in place of none.
    void registerClient()
    {
        m_client = new Orv::COndrel();
        ASSERT_TRUE(ClientHolder::initInstance(m_client));
    }

    void releaseClient()
    {
        ClientHolder::release();
        m_client = nullptr;
    }

    // Lets every reply queued at the RPC clients run, and their deliveries
    // on this thread.
    void settleRpc()
    {
        m_neeqRpc->waitIdle();
        m_blockRpc->waitIdle();
        QCoreApplication::processEvents();
    }

    // Subscribes the family's shared key (or its key-th key, 0 to
    // kKeysPerFamily - 1); onCall runs at every call of the subscriber's
    // callback, on whatever thread makes it. forced applies to a whole
    // market.
    THeld subscribe(const TFamily& family, const std::function<void()>& onCall, int key = 0,
                    bool forced = false)
    {
        const char* const market = kPriceKeys[key].first;
        const char* const code = kPriceKeys[key].second;
        const Orv::PriceCallback price = [onCall](Orv::CPriceDataPtr) { onCall(); };
        const Orv::NeeqCallback neeq = [onCall](kpservice::NeeqShareDataPtr) { onCall(); };
        const Orv::BlockCallback block = [onCall](kpservice::CBlockTradeDataPtr,
                                                  const std::string&) { onCall(); };
        Orv::COndrel* client = m_client;
        THeld held;
        if (family.byHandle) {
            Orv::CQuoteRequestPtr handle;
            switch (family.kind) {
            case TFamily::ePrice:
                handle = Orv::CQuoteRequest::makeRequest(market, code, price, false,
                                                         Orv::eSubscribeTypeDefault);
                break;
            case TFamily::eNeeq:
                handle = Orv::CQuoteRequest::makeNeeqRequest(kNeeqKeys[key], neeq);
                break;
            case TFamily::eBlock:
                handle = Orv::CQuoteRequest::makeBlockRequest(kBlockKeys[key], block);
                break;
            case TFamily::eMarketBlock:
                handle = Orv::CQuoteRequest::makeAllmakeBlockRequest(kBlockMarkets[key], block,
                                                                      forced);
                break;
            }
            EXPECT_TRUE(handle);
            held.id = handle ? handle->subId() : 0;
            const auto holder = std::make_shared<Orv::CQuoteRequestPtr>(handle);
            held.cancel = [holder] { holder->reset(); };
            return held;
        }
        switch (family.kind) {
        case TFamily::ePrice:
            held.id = client->subscribe(market, code, price, false);
            held.cancel = [client, id = held.id] { client->unsubscribe(id, false); };
            break;
        case TFamily::eNeeq:
            held.id = client->subscribeNeeq(kNeeqKeys[key], neeq);
            held.cancel = [client, id = held.id] { client->unsubscribeNeeq(id); };
            break;
        case TFamily::eBlock:
            held.id = client->subscribeBlock(kBlockKeys[key], block);
            held.cancel = [client, id = held.id] { client->unsubscribeBlock(id); };
            break;
        case TFamily::eMarketBlock:
            held.id = client->subscribeAllBlock(kBlockMarkets[key], block, forced);
            held.cancel = [client, id = held.id] { client->unsubscribeBlock(id); };
            break;
        }
        EXPECT_GT(held.id, 0);
        return held;
    }

    // Makes one delivery of the family's key start (number n, rising);
    // returns before it has run.
    void deliver(const TFamily& family, int n)
    {
        switch (family.kind) {
        case TFamily::ePrice:
            manager()->publish(roadtest::snapshot(kPriceMarket, kPriceCode, 10.0 + n,
                                                  roadtest::kMorningSecond + n, n));
            break;
        case TFamily::eNeeq:
            EXPECT_TRUE(m_neeqRpc->deliverReply(liveSeqAt(*m_neeqRpc), neeqTick(100000 + n)));
            break;
        case TFamily::eBlock:
        case TFamily::eMarketBlock:
            EXPECT_TRUE(
                m_blockRpc->deliverReply(liveSeqAt(*m_blockRpc), blocktest::singleReply("600000", n)));
            break;
        }
    }

    // Waits until every delivery started so far has run to its end.
    void settle(const TFamily& family)
    {
        if (family.kind == TFamily::ePrice)
            manager()->waitIdle();
        else
            settleRpc();
    }

    // Publishes a snapshot of every instrument of keys from first on, in
    // steps of step, round after round until stop; each round is delivered
    // before the next goes out. Run it on a thread of its own.
    static void publishUntil(const std::atomic<bool>& stop,
                             const std::vector<std::pair<std::string, std::string>>& keys,
                             std::size_t first, std::size_t step)
    {
        for (int n = 1; !stop.load(); ++n) {
            for (std::size_t i = first; i < keys.size(); i += step)
                manager()->publish(roadtest::snapshot(keys[i].first, keys[i].second,
                                                      10.0 + n % 7, roadtest::kMorningSecond + n,
                                                      n));
            manager()->waitIdle();
        }
    }

    // Answers every live request of both proxies, round after round until
    // stop; each round has been delivered on this (the client's) thread
    // before the next goes out, and handedOver counts the rounds that have.
    // Run it on a thread of its own while this thread runs its event loop.
    void answerUntil(const std::atomic<bool>& stop, std::atomic<int>& handedOver)
    {
        for (int n = 1; !stop.load(); ++n) {
            for (int64_t seq : m_neeqRpc->liveSubscriptions())
                m_neeqRpc->deliverReply(seq, neeqTick(100000 + n));
            for (int64_t seq : m_blockRpc->liveSubscriptions())
                m_blockRpc->deliverReply(seq, blocktest::singleReply("600000", n));
            m_neeqRpc->waitIdle();
            m_blockRpc->waitIdle();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&handedOver, n] { handedOver = n; },
                Qt::QueuedConnection);
            while (handedOver.load() < n && !stop.load())
                std::this_thread::yield();
        }
    }

    // The one live request of a proxy (each test keeps one per proxy).
    static int64_t liveSeqAt(const net::RPCClient& rpc)
    {
        const std::vector<int64_t> live = rpc.liveSubscriptions();
        EXPECT_EQ(live.size(), 1u);
        return live.empty() ? -1 : live.back();
    }

    Orv::COndrel* m_client = nullptr; // owned by the holder
    boost::shared_ptr<net::RPCClient> m_neeqRpc;
    boost::shared_ptr<net::RPCClient> m_blockRpc;
};

}  // namespace lifetimetest
