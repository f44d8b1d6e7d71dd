// A terminal shutting the quote library down while it is busy: a client
// created, registered and initialised, a hundred instruments of several
// markets, NEEQ shares and block trades subscribed by id and by handle, the
// quota manager and a retrying proxy optimiser, prices published on four
// threads and the proxies' replies arriving; then the client, the quota
// manager, the handles and the optimiser let go in every order. No crash, no
// hang, and nothing left live at the quoter manager or the RPC clients.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "client/CGgtQuotaManager.h"
#include "client/CQuoterProxyOptimiz.h"
#include "client/LifetimeTestSupport.h"
#include "host/env/Config.h"
#include "host/env/QuotersConfig.h"
#include "host/network/NetSpeedTester.h"
#include "host/utils/LogCenter.h"
#include "support/Latch.h"
#include "support/SanitizerLane.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using namespace lifetimetest;
using qztest::JoiningThread;
using qztest::Watchdog;

constexpr std::size_t kPublisherThreads = 4;

// Market and code.
using TInstrument = std::pair<std::string, std::string>;

// A hundred instruments over the stock, Hong Kong, Stock Connect, futures
// and gold markets.
std::vector<TInstrument> hundredInstruments()
{
    std::vector<TInstrument> list;
    const auto add = [&list](const char* market, const char* prefix, int first, int count) {
        for (int i = 0; i < count; ++i)
            list.push_back({market, prefix + std::to_string(first + i)});
    };
    add("SH", "600", 100, 40);
    add("SZ", "000", 100, 30);
    add("HK", "00", 100, 10);
    add("HGT", "00", 200, 5);
    add("SF", "cu24", 10, 10);
    add("SHGE", "AU", 10, 5);
    return list;
}

// The placeholders that the quota manager subscribes.
std::vector<TInstrument> placeholders()
{
    std::vector<TInstrument> list;
    for (const char* market : {"HGT", "SGT", "HK"})
        for (const char* code : {"99999", "99998"})
            list.push_back({market, code});
    return list;
}

// The four things a terminal lets go of at shutdown.
enum EPart { eClient, eQuota, eHandles, eOptimiser };
const char* const kPartNames[] = {"client", "quota manager", "handles", "optimiser"};

std::vector<std::array<EPart, 4>> everyOrder()
{
    std::array<EPart, 4> order = {eClient, eQuota, eHandles, eOptimiser};
    std::vector<std::array<EPart, 4>> orders;
    do
        orders.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
    return orders;
}

class ShutdownUnderLoadTest : public LifetimeTest {
protected:
    void SetUp() override
    {
        m_savedServers = Orv::getQuotersConfig()->getConfig();
        m_savedDefaultAddress = Orv::getConfig()->getDefaultStockListAddress();
        // Nothing to offer the optimiser, and no speed test leaves the
        // process: a pass fails at once.
        Orv::getQuotersConfig()->setConfig(Orv::CQuoterServersParam());
        Orv::getConfig()->setDefaultStockListAddress(std::string());
        Mirt::CNetSpeedTester::setTestHookForTesting([](Mirt::CNetSpeedData* data) {
            data->success = false;
            data->errorCode = Mirt::kNetSpeedTimedOut;
        });
        LifetimeTest::SetUp();
        std::vector<kpservice::CInstrumentDetailPtr> list = lifetimeInstruments();
        for (const TInstrument& one : hundredInstruments())
            list.push_back(roadtest::instrument(one.first, one.second, 20.0));
        roadtest::setStockList(list);
        releaseClient(); // each round makes its own
    }

    void TearDown() override
    {
        LifetimeTest::TearDown();
        Mirt::CNetSpeedTester::setTestHookForTesting(Mirt::CNetSpeedTester::TestHook());
        Orv::getQuotersConfig()->setConfig(m_savedServers);
        Orv::getConfig()->setDefaultStockListAddress(m_savedDefaultAddress);
    }

    static int liveAtQuoterManager()
    {
        int live = 0;
        for (const std::vector<TInstrument>& list : {hundredInstruments(), placeholders()})
            for (const TInstrument& one : list)
                live += manager()->liveSubscriptionCount(one.first, one.second);
        return live;
    }

private:
    Orv::CQuoterServersParam m_savedServers;
    std::string m_savedDefaultAddress;
};

TEST_F(ShutdownUnderLoadTest, EveryReleaseOrderLeavesNothingLiveAndNeverHangs)
{
    const qztest::ScopedLogLevel quiet(g_KPStdLogger, qztest::kWarn);
    const int rounds = qztest::roundsForLane(200, 40, 20);
    const std::vector<std::array<EPart, 4>> orders = everyOrder();
    const std::vector<TInstrument> instruments = hundredInstruments();
    std::vector<TInstrument> published = instruments;
    for (const TInstrument& one : placeholders())
        published.push_back(one);
    // Outlives every round: a callback reaching it late finds it.
    std::atomic<long> priceCalls{0};
    const Orv::PriceCallback countPrice = [&priceCalls](Orv::CPriceDataPtr) { ++priceCalls; };
    const Orv::NeeqCallback ignoreNeeq = [](kpservice::NeeqShareDataPtr) {};
    const Orv::BlockCallback ignoreBlock = [](kpservice::CBlockTradeDataPtr, const std::string&) {};

    for (int round = 0; round < rounds; ++round) {
        const std::array<EPart, 4>& order = orders[round % orders.size()];
        std::string orderText;
        for (EPart part : order)
            orderText += std::string(orderText.empty() ? "" : ", ") + kPartNames[part];
        SCOPED_TRACE("round " + std::to_string(round) + ": " + orderText);
        const Watchdog watchdog(6 * kBound, "shutdown round " + std::to_string(round));

        registerClient();
        m_client->init(false);
        auto quota = std::make_unique<Orv::CGgtQuotaManager>();
        quota->initSub();
        std::vector<Orv::CQuoteRequestPtr> handles;
        for (std::size_t i = 0; i < instruments.size(); i += 10)
            handles.push_back(Orv::CQuoteRequest::makeRequest(
                instruments[i].first, instruments[i].second, countPrice, i % 20 == 0,
                Orv::eSubscribeTypeDefault));
        handles.push_back(Orv::CQuoteRequest::makeNeeqRequest(kNeeqKey, ignoreNeeq));
        handles.push_back(Orv::CQuoteRequest::makeBlockRequest(kBlockKey, ignoreBlock));
        handles.push_back(Orv::CQuoteRequest::makeAllmakeBlockRequest(QStringLiteral("SZ"),
                                                                      ignoreBlock, false));
        for (std::size_t i = 0; i < instruments.size(); ++i)
            m_client->subscribe(instruments[i].first, instruments[i].second, countPrice, i % 3 == 0);
        m_client->subscribeNeeq(kOtherNeeqKey, ignoreNeeq);
        m_client->subscribeNeeq(kNeeqKey, ignoreNeeq);
        m_client->subscribeBlock(QStringLiteral("SZ000001"), ignoreBlock);
        m_client->subscribeAllBlock(kBlockMarket, ignoreBlock, false);
        m_client->subscribeAllBlock(kBlockMarket, ignoreBlock, true);
        boost::shared_ptr<Orv::CQuoterProxyOptimiz> optimiser =
            boost::make_shared<Orv::CQuoterProxyOptimiz>();
        optimiser->init();
        optimiser->start(); // fails: its retry is pending
        const boost::weak_ptr<Orv::CQuoterProxyOptimiz> optimiserWatch = optimiser;

        std::atomic<bool> stop{false};
        std::vector<JoiningThread> load;
        for (std::size_t p = 0; p < kPublisherThreads; ++p)
            load.emplace_back(
                [&stop, &published, p] { publishUntil(stop, published, p, kPublisherThreads); });
        std::atomic<int> handedOver{0};
        load.emplace_back([this, &stop, &handedOver] { answerUntil(stop, handedOver); });
        // Declared after the load: a failed step stops it before the joins.
        struct TStopOnExit {
            std::atomic<bool>& stop;
            ~TStopOnExit() { stop = true; }
        } stopOnExit{stop};
        const long callsBefore = priceCalls.load();
        ASSERT_TRUE(qztest::waitUntil(
            [&] { return priceCalls.load() >= callsBefore + 100 && handedOver.load() >= 2; },
            kBound));

        for (EPart part : order) {
            switch (part) {
            case eClient:
                releaseClient();
                break;
            case eQuota:
                quota.reset();
                break;
            case eHandles:
                handles.clear();
                break;
            case eOptimiser:
                optimiser->stop();
                optimiser.reset();
                break;
            }
            QCoreApplication::processEvents();
        }

        stop = true;
        for (JoiningThread& thread : load)
            thread.join();
        manager()->waitIdle();
        settleRpc();
        ASSERT_TRUE(qztest::waitUntil([&] { return optimiserWatch.expired(); }, kBound))
            << "the optimiser is still alive";
        ASSERT_TRUE(m_neeqRpc->liveSubscriptions().empty()) << "NEEQ requests left live";
        ASSERT_TRUE(m_blockRpc->liveSubscriptions().empty()) << "block requests left live";
        ASSERT_EQ(liveAtQuoterManager(), 0) << "quoter subscriptions left live";
        m_neeqRpc->clearRequests();
        m_blockRpc->clearRequests();
        manager()->clearRecords();
        manager()->clearCache();
    }
}

}  // namespace
