/*
 * Exercises the client's block-trade subscriptions against a recording RPC client, m_rpc, that
 * keeps the requests it is given and the seqs still live. Subscribers join by instrument
 * (subscribeBlock) or by market (subscribeAllBlock). Both draw ids from one counter and both leave
 * through unsubscribeBlock. Subscribers of a key share an item, whose m_seq names its live request
 * or holds kNoSubscription. The first arrival sends, the last departure cancels, and replies are
 * fed in by seq and collected in m_recorder under the tag given to callback().
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "client/BlockRoadTestSupport.h"

namespace {

using namespace blocktest;
using Orv::kNoSubscription;

const QString kKey = QStringLiteral("SH600000");
const std::string kKeyText = "SH600000";
const QString kMarket = QStringLiteral("SH");

// Checks for the field before reading it, so a request without a seq simply compares as false.
bool isUnsubscribeOf(const net::RPCClient::TRequest& request, int64_t seq)
{
    return request.method == "unsubscribe" && request.params.hasField("seq") &&
           request.params.getField("seq").numberLong() == seq;
}

// --- Per-instrument subscriptions ------------------------------------------------------------

TEST_F(BlockTest, KeysTheStockListDoesNotHoldAreRefusedWithoutTakingAnId)
{
    // An unknown code, an empty key and a bare market prefix all take the same path: a warning
    // that ends with the key as given, and -100 instead of an id.
    for (const char* key : {"SH999999", "", "SH"}) {
        SCOPED_TRACE(key);
        qztest::LogCapture capture;
        EXPECT_EQ(m_client->subscribeBlock(QString::fromUtf8(key), m_recorder.callback(0)), -100);
        EXPECT_TRUE(capture.contains(qztest::kWarn,
                                     objectPrefix(m_client.get(), "subscribeBlock") +
                                         "[quoter] invalid Block code : " + key));
    }
    EXPECT_EQ(m_recorder.count(), 0u);
    EXPECT_TRUE(m_rpc->requests().empty());
    // nextSubscriptionId() itself takes an id, so this check comes last. The answer 1 shows that
    // the three refusals left the counter at its start.
    EXPECT_EQ(m_client->nextSubscriptionId(), 1) << "no id was taken";
}

TEST_F(BlockTest, FirstSubscriberSendsOnceAndIsCalledAtOnceWithAnEmptyRecord)
{
    // The capture opens before the call, so the two empty-log checks at the end cover the whole
    // subscription.
    qztest::LogCapture capture;
    const int64_t id = m_client->subscribeBlock(kKey, m_recorder.callback(1));
    EXPECT_EQ(id, 1);

    // Read without waiting: the callback has to run inside subscribeBlock, on the caller's thread,
    // as the thread check below confirms.
    ASSERT_EQ(m_recorder.count(), 1u);
    const BlockDelivery first = m_recorder.deliveries()[0];
    // The record has to exist even though nothing has arrived. A callback gets a
    // default-constructed record here, not a null pointer.
    ASSERT_TRUE(first.record);
    EXPECT_EQ(*first.record, kpservice::CBlockTradeData());
    EXPECT_EQ(first.market, "SH");
    EXPECT_EQ(first.thread, std::this_thread::get_id());

    const std::vector<net::RPCClient::TRequest> sent = m_rpc->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "subscribeByCount");
    // The comparison is binary, so field order and field types count as well as values. The 0 is
    // the resume argument of a first request, which goes with the absence of a seq field checked
    // next.
    EXPECT_TRUE(
        sent[0].params.binaryEqual(Orv::genBlockTradeParam(Orv::lookUpInstrument(kKey), 0)));
    EXPECT_FALSE(sent[0].params.hasField("seq")) << "nothing to resume from yet";
    const Orv::RequestBlockItemPtr item = m_client->item(kKey);
    ASSERT_TRUE(item);
    // The item must hold the seq of the request just sent, because both the routing of replies and
    // the later cancel depend on it.
    EXPECT_EQ(item->m_seq.load(), sent[0].seq);
    EXPECT_EQ(item->m_proxyType.load(), kStockProxy);
    EXPECT_TRUE(item->getInstrument());
    EXPECT_TRUE(capture.messages(qztest::kError).empty());
    EXPECT_TRUE(capture.messages(qztest::kWarn).empty());
}

TEST_F(BlockTest, SecondSubscriberSendsNothingAndIsServedTheLastRecord)
{
    m_client->subscribeBlock(kKey, m_recorder.callback(1));
    // Delivery 0 was the immediate empty record, so the reply becomes delivery 1 and the wait is
    // for a count of 2.
    deliverAndSettle(seqOf(kKey), singleReply("600000", 4));
    ASSERT_TRUE(m_recorder.waitForCount(2));
    const kpservice::CBlockTradeDataPtr delivered = m_recorder.deliveries()[1].record;

    qztest::LogCapture capture;
    const int64_t id = m_client->subscribeBlock(kKey, m_recorder.callback(2));
    EXPECT_EQ(id, 2);
    // The request list was not cleared, so a size of 1 is still the first subscriber's request.
    EXPECT_EQ(m_rpc->requests().size(), 1u);
    EXPECT_TRUE(capture.contains(qztest::kDebug,
                                 objectPrefix(m_client.get(), "subscribeBlock") + "[quoter] " +
                                     kKeyText + " already subscribed (sub_id = 2), do not subscribe."));
    // No wait is needed, since a newcomer is served during its own subscribeBlock call. The three
    // deliveries are the empty record, the reply, and that reply's record again for tag 2.
    ASSERT_EQ(m_recorder.count(), 3u);
    const BlockDelivery served = m_recorder.deliveries()[2];
    EXPECT_EQ(served.tag, 2);
    // Pointer equality: both subscribers hold the same object, so a callback that changed the
    // record would change it for the others too.
    EXPECT_EQ(served.record, delivered) << "the same shared record, not a copy";
    EXPECT_EQ(served.market, "SH");
}

TEST_F(BlockTest, LastLeaverCancelsOnceAlsoWhenDisconnectedAndANewcomerSendsAgain)
{
    const int64_t first = m_client->subscribeBlock(kKey, m_recorder.callback(1));
    const int64_t second = m_client->subscribeBlock(kKey, m_recorder.callback(2));
    // Read before anyone leaves, because the cancel resets the item's seq to kNoSubscription and
    // the value would be gone.
    const int64_t live = seqOf(kKey);
    m_rpc->setConnected(false);

    m_client->unsubscribeBlock(first);
    EXPECT_TRUE(requestsOf("unsubscribe").empty()) << "a subscriber is left";
    m_client->unsubscribeBlock(second);
    // Leaving twice with the same id must have no effect. A second cancel would make the list
    // below two long.
    m_client->unsubscribeBlock(second);

    const std::vector<net::RPCClient::TRequest> cancels = requestsOf("unsubscribe");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_TRUE(isUnsubscribeOf(cancels[0], live));
    // The reset is what lets the next newcomer send. With a stale seq left here, the item would
    // pass for subscribed and no request would go out.
    EXPECT_EQ(seqOf(kKey), kNoSubscription);
    EXPECT_TRUE(m_rpc->liveSubscriptions().empty());

    m_rpc->setConnected(true);
    m_client->subscribeBlock(kKey, m_recorder.callback(3));
    EXPECT_EQ(requestsOf("subscribeByCount").size(), 2u);
    EXPECT_NE(seqOf(kKey), kNoSubscription);
    // The item is reused for the key, but the callbacks of the two who left are gone, so tag 3 is
    // counted alone.
    EXPECT_EQ(m_client->item(kKey)->count(), 1);
}

TEST_F(BlockTest, WithoutAConnectedClientNothingIsSentAndNothingLogged)
{
    struct Case {
        const char* name;
        bool installed;
    };
    for (const Case& c : {Case{"no client", false}, Case{"disconnected", true}}) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture for each case, so ids start again at 1 and the request list is
        // empty. Tearing down first keeps the calls paired with those the framework makes around
        // the test body.
        TearDown();
        SetUp();
        if (c.installed)
            m_rpc->setConnected(false);
        else
            se::setProxyClient(kStockProxy, boost::shared_ptr<net::RPCClient>());

        qztest::LogCapture capture;
        // Subscribing succeeds without a connection: the ids 1 and 2 are handed out and the items
        // are kept, while their seqs stay at kNoSubscription.
        EXPECT_EQ(m_client->subscribeBlock(kKey, m_recorder.callback(1)), 1);
        EXPECT_EQ(m_client->subscribeAllBlock(kMarket, m_recorder.callback(2), false), 2);
        EXPECT_TRUE(m_rpc->requests().empty());
        EXPECT_EQ(seqOf(kKey), kNoSubscription);
        EXPECT_EQ(seqOf(kMarket), kNoSubscription);
        EXPECT_TRUE(m_client->item(kKey)->getInstrument()) << "resolved all the same";
        EXPECT_TRUE(capture.messages(qztest::kWarn).empty());
        EXPECT_TRUE(capture.messages(qztest::kError).empty());
    }
}

TEST_F(BlockTest, ItemsThatCannotBeResolvedAreLoggedAndNotSent)
{
    // The list now holds just "600001" with an empty market. Looking it up succeeds but yields an
    // instrument that cannot be used, which is a different failure from "SH999999", which is not
    // found at all.
    roadtest::setStockList({roadtest::instrument("", "600001")});
    const Orv::RequestBlockItemPtr unknown =
        boost::make_shared<Orv::TRequestBlockItem>(QStringLiteral("SH999999"));
    const Orv::RequestBlockItemPtr noMarket =
        boost::make_shared<Orv::TRequestBlockItem>(QStringLiteral("600001"));

    qztest::LogCapture capture;
    // The order of these four calls is the order in which the errors are checked below.
    m_client->subscribeBlockFromNet(Orv::RequestBlockItemPtr());
    m_client->subscribeBlockFromNet(unknown);
    m_client->subscribeBlockFromNet(noMarket);
    m_client->subscribeAllBlockFromNet(kMarket, Orv::RequestBlockItemPtr());

    const std::string fromNet = objectPrefix(m_client.get(), "subscribeBlockFromNet");
    const std::vector<std::string> errors = capture.messages(qztest::kError);
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], fromNet + "[quoter] fail : reqPtr = 0");
    EXPECT_EQ(errors[1], fromNet + "[quoter] SH999999 fail : null stockinfo");
    // rfind with position 0 is a prefix test. The text after "stockinfo = " is left open.
    EXPECT_EQ(errors[2].rfind(fromNet + "[quoter] 600001 fail : stockinfo = ", 0), 0u) << errors[2];
    EXPECT_EQ(errors[3],
              objectPrefix(m_client.get(), "subscribeAllBlockFromNet") + "[quoter] fail : reqPtr = 0");
    EXPECT_TRUE(m_rpc->requests().empty());
    // The lookup found an entry, yet the item must not keep it, or it would look resolved later.
    EXPECT_FALSE(noMarket->getInstrument());

    // A subscriber of such a key keeps an id and its immediate empty record.
    EXPECT_EQ(m_client->subscribeBlock(QStringLiteral("600001"), m_recorder.callback(1)), 1);
    EXPECT_EQ(m_recorder.count(), 1u);
    EXPECT_EQ(seqOf(QStringLiteral("600001")), kNoSubscription);
}

TEST_F(BlockTest, IdsThisFamilyDoesNotHoldAreIgnoredSilently)
{
    m_client->subscribeBlock(kKey, m_recorder.callback(1));
    // The first subscriber has id 1, so this takes 2: a valid id from the shared counter that no
    // block item holds.
    const int64_t foreignId = m_client->nextSubscriptionId(); // as another family takes one
    qztest::LogCapture capture;
    // Besides the foreign id, the list has one never handed out, the refusal value -100 that a
    // caller may pass back unchecked, and 0.
    for (int64_t id : {foreignId, int64_t(999), int64_t(-100), int64_t(0)})
        m_client->unsubscribeBlock(id);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_TRUE(requestsOf("unsubscribe").empty());
    EXPECT_EQ(m_client->item(kKey)->count(), 1);
}

// --- Whole-market subscriptions -----------------------------------------------------------------

TEST_F(BlockTest, WholeMarketSendsItsMarketRequestAndCallsNothingAtOnce)
{
    const int64_t id = m_client->subscribeAllBlock(kMarket, m_recorder.callback(1), false);
    EXPECT_EQ(id, 1);
    // Unlike a per-instrument subscriber, a whole-market one gets no immediate empty record. Its
    // first call comes with a reply.
    EXPECT_EQ(m_recorder.count(), 0u);
    const std::vector<net::RPCClient::TRequest> sent = m_rpc->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "subscribeByCount");
    EXPECT_TRUE(sent[0].params.binaryEqual(Orv::genAllBlockTradeParam("SH", {})));
    EXPECT_EQ(seqOf(kMarket), sent[0].seq);

    // Any market text is taken, even an empty one.
    EXPECT_EQ(m_client->subscribeAllBlock(QString(), m_recorder.callback(2), false), 2);
    EXPECT_TRUE(m_client->item(QString()));
}

TEST_F(BlockTest, WholeMarketAlreadySubscribedSendsNothingUnlessItsSubscribersLeft)
{
    const int64_t first = m_client->subscribeAllBlock(kMarket, m_recorder.callback(1), false);
    {
        qztest::LogCapture capture;
        EXPECT_EQ(m_client->subscribeAllBlock(kMarket, m_recorder.callback(2), false), 2);
        // The whole-market message carries the fixed text "XXXXXX" where the per-instrument one
        // has its key.
        EXPECT_TRUE(capture.contains(
            qztest::kDebug, objectPrefix(m_client.get(), "subscribeAllBlock") +
                                "[quoter] XXXXXX already subscribed (sub_id = 2), do not subscribe."));
        EXPECT_EQ(requestsOf("subscribeByCount").size(), 1u);
    }
    // Whole-market ids leave through the same call as per-instrument ones. The item stays under
    // its key with no subscribers and no live seq.
    m_client->unsubscribeBlock(first);
    m_client->unsubscribeBlock(2);
    EXPECT_EQ(seqOf(kMarket), kNoSubscription);

    m_client->subscribeAllBlock(kMarket, m_recorder.callback(3), false);
    EXPECT_EQ(requestsOf("subscribeByCount").size(), 2u) << "an item without subscribers is sent again";
    EXPECT_NE(seqOf(kMarket), kNoSubscription);
}

TEST_F(BlockTest, ForcedWholeMarketGetsAnItemOfItsOwnAndEarlierSubscribersStayServed)
{
    const int64_t earlierId = m_client->subscribeAllBlock(kMarket, m_recorder.callback(1), false);
    // This pointer is the test's own hold on the first item. After the forced call, item(kMarket)
    // returns a different one.
    const Orv::RequestBlockItemPtr earlier = m_client->item(kMarket);
    const int64_t earlierSeq = earlier->m_seq.load();

    // Forcing does not join the existing item. It puts a new item with its own request under the
    // key, leaving two live requests for one market.
    const int64_t forcedId = m_client->subscribeAllBlock(kMarket, m_recorder.callback(2), true);
    const Orv::RequestBlockItemPtr forced = m_client->item(kMarket);
    ASSERT_NE(forced, earlier);
    EXPECT_EQ(forced->count(), 1);
    EXPECT_TRUE(forced->hasCallback(forcedId));
    ASSERT_EQ(requestsOf("subscribeByCount").size(), 2u);
    EXPECT_EQ(forced->m_seq.load(), requestsOf("subscribeByCount")[1].seq);
    EXPECT_EQ(earlier->m_seq.load(), earlierSeq) << "the earlier request stays live";

    // Each request reaches its own subscribers.
    deliverAndSettle(earlierSeq, singleReply("600000", 1));
    deliverAndSettle(forced->m_seq.load(), singleReply("600519", 1));
    ASSERT_TRUE(m_recorder.waitForCount(2));
    const std::vector<BlockDelivery> got = m_recorder.deliveries();
    EXPECT_EQ(got[0].tag, 1);
    EXPECT_EQ(got[0].record->items.begin()->second.stockKey, "SH600000");
    EXPECT_EQ(got[1].tag, 2);
    EXPECT_EQ(got[1].record->items.begin()->second.stockKey, "SH600519");

    // The earlier subscriber can still leave, which ends the earlier request.
    m_client->unsubscribeBlock(earlierId);
    // The id is found although its item is no longer the one under the key, and just that item's
    // request is cancelled.
    EXPECT_EQ(earlier->count(), 0);
    const std::vector<net::RPCClient::TRequest> cancels = requestsOf("unsubscribe");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_TRUE(isUnsubscribeOf(cancels[0], earlierSeq));
    EXPECT_EQ(earlier->m_seq.load(), kNoSubscription);
    EXPECT_NE(forced->m_seq.load(), kNoSubscription);
}

TEST_F(BlockTest, ForcingOverAnItemWithoutSubscribersEndsItsRequest)
{
    const int64_t id = m_client->subscribeAllBlock(kMarket, m_recorder.callback(1), false);
    const int64_t earlierSeq = seqOf(kMarket);
    m_rpc->setConnected(false);
    // The cancel is recorded in spite of the lost connection, so the item is left with no
    // subscribers and kNoSubscription.
    m_client->unsubscribeBlock(id); // cancelled: the client exists
    m_rpc->setConnected(true);
    ASSERT_EQ(requestsOf("unsubscribe").size(), 1u);

    m_client->subscribeAllBlock(kMarket, m_recorder.callback(2), true);
    EXPECT_EQ(requestsOf("unsubscribe").size(), 1u) << "nothing live to end";
    // Exactly one request is live after forcing, and it belongs to the item now under the key.
    EXPECT_EQ(m_rpc->liveSubscriptions(), std::vector<int64_t>{seqOf(kMarket)});
    EXPECT_NE(seqOf(kMarket), earlierSeq);
}

// --- Connection coming up ---------------------------------------------------------------------

TEST_F(BlockTest, ConnectionSendsEveryStockMarketAgainAndLeavesInstruments)
{
    m_client->subscribeAllBlock(QStringLiteral("SH"), m_recorder.callback(1), false);
    m_client->subscribeAllBlock(QStringLiteral("SZ"), m_recorder.callback(2), false);
    m_client->subscribeAllBlock(QStringLiteral("BJ"), m_recorder.callback(3), false);
    m_client->subscribeAllBlock(QStringLiteral("HK"), m_recorder.callback(4), false);
    m_client->subscribeBlock(kKey, m_recorder.callback(5));
    // An "SZ" item without subscribers is sent again too.
    m_client->unsubscribeBlock(2);
    // Leaving has cancelled the "SZ" request, so this sends it directly, giving an item that has a
    // live request but no subscribers.
    m_client->subscribeAllBlockFromNet(QStringLiteral("SZ"), m_client->item(QStringLiteral("SZ")));

    std::map<QString, int64_t> before;
    for (const QString& key : {QStringLiteral("SH"), QStringLiteral("SZ"), QStringLiteral("BJ"),
                               QStringLiteral("HK"), kKey})
        before[key] = seqOf(key);
    // Cleared after the old seqs are noted, so that sent[0] below is the first request of the
    // connection pass.
    m_rpc->clearRequests();

    m_client->subscribeAllBlockRequestsForConnect(kpservice::eQZBrokerStock);

    const std::vector<net::RPCClient::TRequest> sent = m_rpc->requests();
    // Three stock markets with two requests each, a cancel of the old seq followed by a new
    // subscription.
    ASSERT_EQ(sent.size(), 6u);
    // In key order: "BJ", "SH", "SZ" ("HK" is no stock market), each
    // cancelled and sent again.
    EXPECT_TRUE(isUnsubscribeOf(sent[0], before[QStringLiteral("BJ")]));
    EXPECT_EQ(sent[1].method, "subscribeByCount");
    EXPECT_TRUE(sent[1].params.binaryEqual(Orv::genAllBlockTradeParam("BJ", {})));
    EXPECT_TRUE(isUnsubscribeOf(sent[2], before[QStringLiteral("SH")]));
    EXPECT_TRUE(sent[3].params.binaryEqual(Orv::genAllBlockTradeParam("SH", {})));
    EXPECT_TRUE(isUnsubscribeOf(sent[4], before[QStringLiteral("SZ")]));
    EXPECT_TRUE(sent[5].params.binaryEqual(Orv::genAllBlockTradeParam("SZ", {})));

    EXPECT_EQ(seqOf(QStringLiteral("BJ")), sent[1].seq);
    EXPECT_EQ(seqOf(QStringLiteral("SH")), sent[3].seq);
    EXPECT_EQ(seqOf(QStringLiteral("SZ")), sent[5].seq);
    // The "HK" item and the instrument item keep the seqs they had before the pass.
    EXPECT_EQ(seqOf(QStringLiteral("HK")), before[QStringLiteral("HK")]);
    EXPECT_EQ(seqOf(kKey), before[kKey]);
}

TEST_F(BlockTest, ConnectionSendsNothingWhileTheClientCannotSend)
{
    m_client->subscribeAllBlock(kMarket, m_recorder.callback(1), false);
    const int64_t live = seqOf(kMarket);
    m_rpc->clearRequests();
    m_rpc->setConnected(false);
    m_client->subscribeAllBlockRequestsForConnect(kpservice::eQZBrokerStock);
    EXPECT_TRUE(m_rpc->requests().empty());
    // The old seq must survive. Had the pass cancelled or reset it without being able to send, the
    // item would have lost its request.
    EXPECT_EQ(seqOf(kMarket), live);
}

// --- Concurrency ------------------------------------------------------------------------------

// Subscribers of one key arriving and leaving on several threads: whenever
// the dust settles, an item with subscribers has exactly one live request and
// an item without has none.
TEST_F(BlockTest, ConcurrentArrivalsAndDeparturesNeverLoseOrLeakTheRequest)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    // Atomic because the callbacks run on the subscribing threads at the same time.
    std::atomic<int> calls{0};
    const Orv::BlockCallback counting = [&calls](kpservice::CBlockTradeDataPtr,
                                                 const std::string&) { ++calls; };
    // The keeper holds kKey throughout, so that item never empties, while "SZ000001" has no keeper
    // and can fall to zero and be sent again many times.
    const int64_t keeper = m_client->subscribeBlock(kKey, counting);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable changes while the threads run. counting
        // may be a reference, as it outlives the joins.
        threads.emplace_back([this, &counting, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Threads with even and odd t use opposite keys in the same round, and each thread
                // alternates between the two.
                const QString key = (round + t) % 2 == 0 ? kKey : QStringLiteral("SZ000001");
                const int64_t id = m_client->subscribeBlock(key, counting);
                // Rounds 0, 3, up to 57 add 20 whole-market subscribers per thread. They never
                // leave, so the market request has to be live at the end.
                if (round % 3 == 0)
                    m_client->subscribeAllBlock(kMarket, counting, false);
                m_client->unsubscribeBlock(id);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // One call for the keeper and 4 * 60 for the threads make 241. Whole-market arrivals add
    // nothing, as they are not called at once, and no reply is delivered here.
    EXPECT_EQ(calls.load(), 1 + kThreads * kRounds) << "each per-instrument newcomer served once";
    const Orv::RequestBlockItemPtr kept = m_client->item(kKey);
    const Orv::RequestBlockItemPtr other = m_client->item(QStringLiteral("SZ000001"));
    EXPECT_EQ(kept->count(), 1);
    EXPECT_EQ(other->count(), 0);
    EXPECT_EQ(other->m_seq.load(), kNoSubscription);
    // Two live requests are expected in all. A third would be a leaked one and a missing one a
    // lost one. Sorting matters because vectors compare in order.
    std::vector<int64_t> expected{kept->m_seq.load(), seqOf(kMarket)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(m_rpc->liveSubscriptions(), expected);

    // The last leaver must still cancel after all the contention.
    m_client->unsubscribeBlock(keeper);
    EXPECT_EQ(kept->m_seq.load(), kNoSubscription);
}

}  // namespace
