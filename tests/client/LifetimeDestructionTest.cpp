// The ends of the client and of the quota manager: once their destruction
// has returned, nothing of theirs is live at the quoter manager or at the
// RPC clients, and no delivery reaches them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <gtest/gtest.h>

#include "client/CGgtQuotaManager.h"
#include "client/LifetimeTestSupport.h"
#include "support/Latch.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using namespace lifetimetest;
using qztest::JoiningThread;
using qztest::Latch;
using qztest::Watchdog;
using MirrorCall = Orv::CFormulaManager::TMirrorCall;

// Every subscribeMirrorQuoter id of market/code the manager was given.
std::vector<int64_t> mirrorIdsOf(const std::string& market, const std::string& code)
{
    std::vector<int64_t> ids;
    for (const MirrorCall& call : manager()->mirrorCalls())
        if (call.subscribe && call.market == market && call.code == code)
            ids.push_back(call.id);
    return ids;
}

// Matches on the code alone, whatever the market or id, so a caller must watch a code that nothing
// else cancels in the meantime.
bool unsubscribeOfCodeSeen(const std::string& code)
{
    for (const MirrorCall& call : manager()->mirrorCalls())
        if (!call.subscribe && call.code == code)
            return true;
    return false;
}

// Both levels are added up over the whole capture, so one reading says little; callers compare the
// totals before and after a call.
std::size_t warningsAndErrors(const qztest::LogCapture& capture)
{
    return capture.messages(qztest::kWarn).size() + capture.messages(qztest::kError).size();
}

// Requests without a seq field are passed over, and the set folds repeats, so count(seq) is 1
// however often a seq was cancelled.
std::set<int64_t> cancelledSeqs(const net::RPCClient& rpc)
{
    std::set<int64_t> seqs;
    for (const net::RPCClient::TRequest& request : rpc.requests())
        if (request.method == "unsubscribe" && request.params.hasField("seq"))
            seqs.insert(request.params.getField("seq").numberLong());
    return seqs;
}

using ClientDestructionTest = LifetimeTest;

// --- The client ------------------------------------------------------------------------------

TEST_F(ClientDestructionTest, SubscriptionsMadeWhileItGoesGetTheNeutralResultAndStayNowhere)
{
    const Watchdog watchdog(3 * kBound, "the client's destruction");
    qztest::LogCapture capture;
    // A copy of the pointer, because releaseClient() sets m_client to null while the callback
    // still has to call the client that is being destroyed.
    Orv::COndrel* const client = m_client;
    Latch armed;
    Latch inDelivery;
    Latch subscribed;
    struct TInner {
        const char* family;
        int64_t id = 0;
        std::size_t lines = 0; // warnings and errors it logged
    };
    // Entry i belongs to subscribeInner[i]. The id starts at 0, so a call that never ran cannot
    // pass for one that returned -100.
    std::vector<TInner> inner = {{"price"}, {"NEEQ"}, {"block"}, {"whole-market block"}};
    // These keys differ from the outer subscription's SH 600000. The wait for an unsubscribe of
    // 600000 and the later count for SZ 000001 therefore each see one side only.
    const std::vector<std::function<int64_t()>> subscribeInner = {
        [client] { return client->subscribe("SZ", "000001", Orv::PriceCallback(), false); },
        [client] { return client->subscribeNeeq(kOtherNeeqKey, Orv::NeeqCallback()); },
        [client] { return client->subscribeBlock(QStringLiteral("SZ000001"), Orv::BlockCallback()); },
        [client] { return client->subscribeAllBlock(QStringLiteral("SZ"), Orv::BlockCallback(), false); },
    };

    // Its callback subscribes while the destructor waits for this very
    // delivery to end.
    client->subscribe(kPriceMarket, kPriceCode,
                      [&](Orv::CPriceDataPtr) {
                          // Calls that come before arming, such as one made while subscribing, are
                          // ignored, and so is a further call once the first has started the
                          // scenario.
                          if (!armed.isOpen() || inDelivery.isOpen())
                              return;
                          inDelivery.open();
                          // Destruction has begun once the holder let go;
                          // the destructor is under way once it cancels this
                          // item (or, when it first waits for the delivery,
                          // a moment later).
                          if (!qztest::waitUntil([] { return ClientHolder::instance() == nullptr; },
                                                 kBound))
                              return;
                          // The result is dropped on purpose: if no unsubscribe shows up within
                          // kGrace, the inner subscriptions are tried all the same.
                          qztest::waitUntil([] { return unsubscribeOfCodeSeen(kPriceCode); }, kGrace);
                          for (std::size_t i = 0; i < inner.size(); ++i) {
                              // The difference between the two readings ties the logged lines to
                              // this one subscription: with 2 before and 3 after, lines is 1.
                              const std::size_t before = warningsAndErrors(capture);
                              inner[i].id = subscribeInner[i]();
                              inner[i].lines = warningsAndErrors(capture) - before;
                          }
                          // Opened last, so an open latch means that all four inner calls have
                          // returned and their results are stored.
                          subscribed.open();
                      },
                      false);
    armed.open();
    manager()->publish(roadtest::snapshot(kPriceMarket, kPriceCode, 7.5));
    // The release must not start before the callback is running; otherwise the destructor might
    // find no delivery to wait for and the test would show nothing.
    ASSERT_TRUE(inDelivery.wait(kBound));

    releaseClient();

    // The latch is only looked at, not waited for: it must be open as soon as the release returns,
    // which shows that the destructor outlasted the callback. It also stays closed if the callback
    // gave up waiting for the holder to let go.
    ASSERT_TRUE(subscribed.isOpen()) << "the destructor did not cancel the running item first";
    for (const TInner& call : inner) {
        SCOPED_TRACE(call.family);
        EXPECT_EQ(call.id, -100);
        EXPECT_GE(call.lines, 1u) << "the refusal is not logged";
    }
    manager()->waitIdle();
    EXPECT_EQ(manager()->liveSubscriptionCount("SZ", "000001"), 0)
        << "a quoter subscription is bound to the destroyed client";
    EXPECT_TRUE(m_neeqRpc->liveSubscriptions().empty());
    EXPECT_TRUE(m_blockRpc->liveSubscriptions().empty());

    // A subscription left bound to the destroyed client would now run its
    // dispatch on freed memory.
    manager()->publish(roadtest::snapshot("SZ", "000001", 11.5));
    // publish() returns before its deliveries have run, so this wait keeps any dispatch they cause
    // inside this test.
    manager()->waitIdle();
    // Withdraws whatever the manager was given for this key, so that nothing stays bound there for
    // later tests. With no such subscription the list is empty and the loop does nothing.
    for (int64_t id : mirrorIdsOf("SZ", "000001"))
        manager()->unsubMirrorQuoter(kStockProxy, id, "SZ", "000001", false);
}

TEST_F(ClientDestructionTest, EndsEveryLiveNeeqAndBlockRequest)
{
    const Orv::BlockCallback block = [](kpservice::CBlockTradeDataPtr, const std::string&) {};
    m_client->subscribeNeeq(kNeeqKey, Orv::NeeqCallback());
    m_client->subscribeNeeq(kOtherNeeqKey, Orv::NeeqCallback());
    m_client->subscribeBlock(kBlockKey, block);
    m_client->subscribeAllBlock(QStringLiteral("SZ"), block, false);
    // A forced whole-market subscription puts the earlier item aside: both
    // stay live.
    m_client->subscribeAllBlock(kBlockMarket, block, false);
    m_client->subscribeAllBlock(kBlockMarket, block, true);
    // The seqs are noted while the requests are live, since after the release these lists should
    // be empty and could no longer say what had to be cancelled.
    const std::vector<int64_t> neeqLive = m_neeqRpc->liveSubscriptions();
    const std::vector<int64_t> blockLive = m_blockRpc->liveSubscriptions();
    ASSERT_EQ(neeqLive.size(), 2u);
    // Four block requests: one for the instrument, one for the whole SZ market, and two for SH,
    // the plain one and the forced one. The exact sizes also keep the loops below from passing
    // over empty lists.
    ASSERT_EQ(blockLive.size(), 4u);

    releaseClient();

    EXPECT_TRUE(m_neeqRpc->liveSubscriptions().empty());
    EXPECT_TRUE(m_blockRpc->liveSubscriptions().empty());
    const std::set<int64_t> neeqCancelled = cancelledSeqs(*m_neeqRpc);
    const std::set<int64_t> blockCancelled = cancelledSeqs(*m_blockRpc);
    // An empty live list alone does not show how the requests ended; here each seq must also
    // appear in an unsubscribe sent to its own proxy.
    for (int64_t seq : neeqLive)
        EXPECT_EQ(neeqCancelled.count(seq), 1u) << "NEEQ request " << seq;
    for (int64_t seq : blockLive)
        EXPECT_EQ(blockCancelled.count(seq), 1u) << "block request " << seq;
}

// --- The quota manager -----------------------------------------------------------------------

// A quota placeholder shared by the manager and another forced subscriber;
// one delivery of it calls both, in id order.
class QuotaDestructionTest : public LifetimeTest {
protected:
    static boost::shared_ptr<quoter::QuoterAllData> quota()
    {
        const auto data = roadtest::snapshot("HGT", "99999", 1.0);
        data->sideBVolumes[0] = 10;
        data->sideBVolumes[1] = 20;
        return data;
    }

    // Subscribes with force, so the id returned has to be cancelled with force as well, as both
    // tests do. The callback drops the data and only reports the call.
    int64_t subscribeOther(const std::function<void()>& onCall)
    {
        return m_client->subscribe("HGT", "99999", [onCall](Orv::CPriceDataPtr) { onCall(); },
                                   true);
    }
};

TEST_F(QuotaDestructionTest, DestructionWaitsForADeliveryOfItsPlaceholderUnderWay)
{
    struct Case {
        const char* name;
        bool otherFirst; // the other subscriber is called before the manager
    };
    for (const Case& c : {Case{"delivery in the other subscriber, the manager next", true},
                          Case{"delivery in the manager's own signal", false}}) {
        SCOPED_TRACE(c.name);
        const Watchdog watchdog(4 * kBound, "the quota manager's destruction");
        manager()->clearCache();
        Latch armed;
        Latch inDelivery;
        Latch destroyed;
        // Lets one call alone start the destruction. The armed latch is tested first, so a call
        // before arming returns without using up this flag.
        std::atomic<bool> first{true};
        std::atomic<bool> returnedWhileDelivering{false};
        auto* quotaManager = new Orv::CGgtQuotaManager();
        JoiningThread destroyer;

        // Runs inside the delivery: the manager goes on another thread, and
        // a sound destruction waits for this call to end.
        const std::function<void()> blockDelivery = [&] {
            if (!armed.isOpen() || !first.exchange(false))
                return;
            inDelivery.open();
            // The delete needs a thread of its own because this one is inside the delivery; a
            // delete from within the delivery is the next test's case.
            destroyer = JoiningThread([&] {
                delete quotaManager;
                destroyed.open();
            });
            // Expected to time out: the destructor should still be waiting for this call. After
            // kGrace the callback returns, which lets the delivery end and the destruction finish.
            returnedWhileDelivering = destroyed.wait(kGrace);
            // Said here: the rest of this delivery may call the freed manager.
            if (returnedWhileDelivering)
                ADD_FAILURE() << "the manager was destroyed while a delivery that calls it was "
                                 "running";
        };
        int64_t other = 0;
        // The order of subscribing sets the ids and with them the order of calls. Subscribed
        // before initSub(), the other is called first and blocks while the manager's call is still
        // to come; in the second case the manager's own signal blocks.
        if (c.otherFirst)
            other = subscribeOther(blockDelivery);
        else
            QObject::connect(quotaManager, &Orv::CGgtQuotaManager::sigUpdateGgtStockStatus,
                             [&blockDelivery](const Orv::CPriceDataPtr&) { blockDelivery(); });
        quotaManager->initSub();
        if (!c.otherFirst)
            other = subscribeOther([] {});
        // Armed only when both subscriptions stand, so a delivery set off by subscribing cannot
        // start the destruction early.
        armed.open();

        manager()->publish(quota());
        ASSERT_TRUE(inDelivery.wait(kBound));
        ASSERT_TRUE(destroyed.wait(kBound));
        destroyer.join();
        manager()->waitIdle();

        // The other subscriber shares the placeholder and would keep it live, so it goes first; a
        // count of 0 then shows that the manager left nothing behind on this key.
        m_client->unsubscribe(other, true);
        manager()->waitIdle();
        EXPECT_EQ(manager()->liveSubscriptionCount("HGT", "99999"), 0);
    }
}

TEST_F(QuotaDestructionTest, DestructionInsideItsOwnDeliveryReturns)
{
    const Watchdog watchdog(2 * kBound, "the quota manager destroyed by its own delivery");
    Latch armed;
    Latch destroyed;
    auto* quotaManager = new Orv::CGgtQuotaManager();
    QObject::connect(quotaManager, &Orv::CGgtQuotaManager::sigUpdateGgtStockStatus,
                     [&](const Orv::CPriceDataPtr&) {
                         if (!armed.isOpen() || destroyed.isOpen())
                             return;
                         // Runs on the delivering thread, inside the manager's own signal. A
                         // destructor that waited here for the delivery to end would be waiting
                         // for itself and never return.
                         delete quotaManager;
                         destroyed.open();
                     });
    quotaManager->initSub();
    // Subscribed after initSub(), so its id is higher and the same delivery still has this
    // subscriber to call once the manager is gone.
    const int64_t other = subscribeOther([] {});
    armed.open();

    manager()->publish(quota());
    ASSERT_TRUE(destroyed.wait(kBound));
    manager()->waitIdle();
    m_client->unsubscribe(other, true);
    manager()->waitIdle();
    // Goes through all six placeholders, three markets by two codes, and not just the HGT 99999
    // that was published.
    for (const char* market : {"HGT", "SGT", "HK"})
        for (const char* code : {"99999", "99998"})
            EXPECT_EQ(manager()->liveSubscriptionCount(market, code), 0) << market << code;
}

}  // namespace
