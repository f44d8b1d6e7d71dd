/*
 * Follows block-trade replies from the RPC client through COndrel to the subscribers' callbacks,
 * the trade cache and the highest sequence held per stock key. That sequence is the point from
 * which a request sent again resumes. Most tests subscribe, let the stock RPC client deliver a
 * made-up reply under the request's number and then compare deliveries, cache and request state.
 * Some call onBlockData or slotBlockShareData directly to reach states that a real exchange would
 * hardly produce on demand. A subscription to a single key calls its callback once at once, so
 * delivery counts start from there.
 */
#include <atomic>
#include <chrono>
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

// The sequence number is the key of each entry in items, so the trade itself need not be looked
// at.
std::vector<int> sequencesOf(const kpservice::CBlockTradeDataPtr& record)
{
    std::vector<int> result;
    for (const auto& entry : record->items)
        result.push_back(entry.first);
    return result;
}

// Recovers the sequence from the trade's tag, for example 7 from "t7". It works only for trades
// tagged the way singleReply and historyReply do it, as std::stoi throws when no number follows
// the first character.
std::vector<int> cachedSequences(const QList<kpservice::CBlockTradeDataItem>& cache)
{
    std::vector<int> result;
    for (const kpservice::CBlockTradeDataItem& item : cache)
        result.push_back(std::stoi(item.field0.substr(1))); // "t<sequence>"
    return result;
}

class BlockRepliesTest : public BlockTest {
protected:
    // Subscribes kKey with two callbacks and drops their immediate calls.
    void subscribeTwice()
    {
        m_first = m_client->subscribeBlock(kKey, m_recorder.callback(1));
        m_second = m_client->subscribeBlock(kKey, m_recorder.callback(2));
        // Both calls have already happened when subscribeBlock returns. Later counts build on
        // these 2: one reply to both callbacks makes 4, the next one 6.
        ASSERT_EQ(m_recorder.count(), 2u);
        // Both callbacks hang on the one item of kKey, so a single request number serves them
        // both.
        m_seq = seqOf(kKey);
    }

    int64_t m_first = 0;
    int64_t m_second = 0;
    int64_t m_seq = kNoSubscription;
};

// --- Delivery ----------------------------------------------------------------------------------

TEST_F(BlockRepliesTest, ReplyReachesEveryCallbackOnTheClientThreadInIdOrder)
{
    subscribeTwice();
    ASSERT_TRUE(m_rpc->deliverReply(m_seq, singleReply("600000", 3)));
    ASSERT_TRUE(m_recorder.waitForCount(4));

    const std::vector<BlockDelivery> got = m_recorder.deliveries();
    EXPECT_EQ(got[2].tag, 1);
    EXPECT_EQ(got[3].tag, 2);
    for (size_t i : {2u, 3u}) {
        // The callbacks run on the thread that made the client, which is the test's own, whichever
        // thread the reply came in on.
        EXPECT_EQ(got[i].thread, std::this_thread::get_id());
        EXPECT_EQ(got[i].market, "SH");
        EXPECT_EQ(got[i].record, got[2].record) << "one shared record";
    }
    ASSERT_EQ(sequencesOf(got[2].record), std::vector<int>{3});
    // The reply names only the code 600000; the stock key has the market put in front.
    EXPECT_EQ(got[2].record->items.at(3).stockKey, kKeyText);
    EXPECT_EQ(m_client->item(kKey)->getData(), got[2].record);
    // A good reply leaves the request live, so more replies can follow under the same number.
    EXPECT_EQ(seqOf(kKey), m_seq);
}

TEST_F(BlockRepliesTest, OnlyItemsAboveTheHeldMaximumEnterTheCacheAndTheResumePoint)
{
    subscribeTwice();
    deliverAndSettle(m_seq, singleReply("600000", 6));
    ASSERT_TRUE(m_recorder.waitForCount(4));
    EXPECT_EQ(m_client->getBlockQuoterMaxSeq(kKeyText), 6);

    // The maximum held is 6, so 5 stays out of the cache and 7 enters and becomes the new maximum.
    // The subscribers still get both.
    deliverAndSettle(m_seq, historyReply("600000", {5, 7}));
    ASSERT_TRUE(m_recorder.waitForCount(6));
    EXPECT_EQ(sequencesOf(m_recorder.deliveries()[5].record), (std::vector<int>{5, 7}))
        << "the subscribers see every item of the record";
    EXPECT_EQ(cachedSequences(m_client->getBlockDataCache()), (std::vector<int>{6, 7}));
    EXPECT_EQ(m_client->getBlockQuoterMaxSeq(kKeyText), 7);
    // A key without any trade held reports 0.
    EXPECT_EQ(m_client->getBlockQuoterMaxSeq("SH600519"), 0);
    // The answer turns true for a market once one of its trades is cached. The market name is
    // compared with case, and SZ has had no trade.
    EXPECT_TRUE(m_client->bMarketShouldIncrementSubBlockData(QStringLiteral("SH")));
    EXPECT_FALSE(m_client->bMarketShouldIncrementSubBlockData(QStringLiteral("sh")));
    EXPECT_FALSE(m_client->bMarketShouldIncrementSubBlockData(QStringLiteral("SZ")));

    // A request sent again resumes after the highest sequence held.
    m_rpc->clearRequests();
    m_client->subscribeBlockFromNet(m_client->item(kKey));
    const std::vector<net::RPCClient::TRequest> resent = requestsOf("subscribeByCount");
    ASSERT_EQ(resent.size(), 1u);
    // Code and highest sequence held, so the proxy can go on after 7.
    EXPECT_EQ(resent[0].params.getField("seq").String(), "600000:7");
    EXPECT_TRUE(
        resent[0].params.binaryEqual(Orv::genBlockTradeParam(Orv::lookUpInstrument(kKey), 7)));
}

TEST_F(BlockRepliesTest, WholeMarketRequestResumesEveryKeyOfItsMarket)
{
    m_client->subscribeAllBlock(QStringLiteral("SH"), m_recorder.callback(1), false);
    m_client->subscribeAllBlock(QStringLiteral("SZ"), m_recorder.callback(2), false);
    const int64_t sh = seqOf(QStringLiteral("SH"));
    deliverAndSettle(sh, singleReply("600000", 7));
    deliverAndSettle(sh, singleReply("600519", 3));
    deliverAndSettle(seqOf(QStringLiteral("SZ")), singleReply("000001", 2));
    // Three replies make three deliveries, so subscribing to a whole market brought no immediate
    // call here.
    ASSERT_TRUE(m_recorder.waitForCount(3));
    EXPECT_EQ(m_recorder.deliveries()[2].market, "SZ");

    m_rpc->clearRequests();
    m_client->subscribeAllBlockFromNet(QStringLiteral("SH"), m_client->item(QStringLiteral("SH")));
    const std::vector<net::RPCClient::TRequest> resent = requestsOf("subscribeByCount");
    ASSERT_EQ(resent.size(), 1u);
    // The whole-market form ends each pair with a comma, the last one too, unlike the form for a
    // single key. The SZ trade 000001:2 must not appear.
    EXPECT_EQ(resent[0].params.getField("seq").String(), "600000:7,600519:3,");
}

// --- Replies that deliver nothing ------------------------------------------------------------------

TEST_F(BlockRepliesTest, ReplyWithAnErrorEndsTheRequestAndDeliversNothing)
{
    subscribeTwice();
    qztest::LogCapture capture;
    // The result could be decoded, but the error document beside it decides: the trade is neither
    // delivered nor cached, and the request is over.
    deliverAndSettle(m_seq, singleReply("600000", 4), errorDoc());
    EXPECT_EQ(seqOf(kKey), kNoSubscription);
    EXPECT_TRUE(capture.messages(qztest::kWarn).empty()) << "the result itself was decodable";

    // Later replies of the ended request are not delivered either.
    deliverAndSettle(m_seq, singleReply("600000", 5));
    EXPECT_EQ(m_recorder.count(), 2u);
    EXPECT_TRUE(m_client->getBlockDataCache().isEmpty());
    EXPECT_EQ(m_client->getBlockQuoterMaxSeq(kKeyText), 0);
    EXPECT_FALSE(m_client->bMarketShouldIncrementSubBlockData(QStringLiteral("SH")));

    // The next send makes a new request.
    m_client->subscribeBlockFromNet(m_client->item(kKey));
    EXPECT_NE(seqOf(kKey), kNoSubscription);
    // A different number shows that this is a new request and not the ended one revived.
    EXPECT_NE(seqOf(kKey), m_seq);
}

TEST_F(BlockRepliesTest, UndecodableOrEmptyRepliesAreDroppedAndKeepTheRequest)
{
    struct Case {
        const char* name;
        bson::BSONObj result;
        bool warned;
    };
    // The first two rows decode but hold no usable trade, so they are dropped silently. The other
    // three cannot be decoded and must be logged. None of the five may end the request.
    const Case cases[] = {
        {"no trades in history", historyReply("600000", {}), false},
        {"trade without sequence", bson::fromjson(R"({"1": "600000", "0": "x"})"), false},
        {"history of wrong shape", bson::fromjson(R"({"HIS": 2, "C": [1]})"), true},
        {"no code", bson::fromjson(R"({"0": "x", "11": 3})"), true},
        {"empty", bson::BSONObj(), true},
    };
    subscribeTwice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qztest::LogCapture capture;
        deliverAndSettle(m_seq, c.result);
        // The replies come without an error document, so the message ends with the text of an
        // empty one. The prefix holds the client's address, which ties the warning to this object.
        const std::string warning = objectPrefix(m_client.get(), "onBlockData") + "[quoter] " +
                                    kKeyText + " parse Block data error : " + c.result.toString() +
                                    ", error msg: " + bson::BSONObj().toString();
        EXPECT_EQ(capture.contains(qztest::kWarn, warning), c.warned);
        EXPECT_EQ(seqOf(kKey), m_seq);
    }
    // A good reply still gets through afterwards, so nothing was held back.
    deliverAndSettle(m_seq, singleReply("600000", 9));
    // 2 immediate calls plus 2 for this reply, so none of the five rows above was delivered.
    ASSERT_TRUE(m_recorder.waitForCount(4));
    EXPECT_EQ(sequencesOf(m_recorder.deliveries()[2].record), std::vector<int>{9});
    EXPECT_EQ(cachedSequences(m_client->getBlockDataCache()), std::vector<int>{9});
}

TEST_F(BlockRepliesTest, AFailingReplyEndsOnlyItsOwnRequest)
{
    m_client->subscribeBlock(kKey, m_recorder.callback(1));
    const Orv::RequestBlockItemPtr item = m_client->item(kKey);
    // Replaces the real request number with a known one, so that the table can set older and equal
    // numbers against it.
    item->m_seq.store(42);

    struct Case {
        const char* name;
        int64_t requestSeq; // kPending: emitSubscribe has not returned yet
        int64_t itemSeqAfter;
        int64_t requestSeqAfter;
    };
    using Request = Orv::TRpcRequest;
    // Only a request whose number equals the item's may clear the item. With 41 against 42 the
    // failure belongs to an older request, and the live one must survive it. With kPending the
    // number is not known yet, so the request itself is marked kFailedEarly and the item keeps 42.
    const Case cases[] = {
        {"a newer request is live", 41, 42, 41},
        {"its own request is live", 42, kNoSubscription, 42},
        {"before its sequence is known", Request::kPending, 42, Request::kFailedEarly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item->m_seq.store(42);
        const Orv::RpcRequestPtr request = boost::make_shared<Request>();
        request->seq.store(c.requestSeq);
        // Calls the handler directly, because the RPC client could not deliver a reply for these
        // made-up numbers.
        m_client->onBlockData(singleReply("600000", 1), errorDoc(), false, "SH", item, request);
        EXPECT_EQ(item->m_seq.load(), c.itemSeqAfter);
        EXPECT_EQ(request->seq.load(), c.requestSeqAfter);
        EXPECT_TRUE(request->ended.load());
    }

    // Without a request, the item's live request ends whatever it is.
    item->m_seq.store(42);
    m_client->onBlockData(singleReply("600000", 1), errorDoc(), false, "SH", item);
    EXPECT_EQ(item->m_seq.load(), kNoSubscription);
    // Runs anything still queued, so the count below would show a delivery that was merely late.
    // The 1 is the immediate call made on subscribing.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_recorder.count(), 1u);
}

// --- The slot's own rules --------------------------------------------------------------------------

TEST_F(BlockRepliesTest, TradesWithoutStockKeyReachSubscribersButNeverTheCache)
{
    m_client->subscribeBlock(kKey, m_recorder.callback(1));
    const Orv::RequestBlockItemPtr item = m_client->item(kKey);
    const auto record = boost::make_shared<kpservice::CBlockTradeData>();
    // Trade 3 is left without a stock key and trade 4 gets one, so the cache must take 4 alone
    // while the subscriber receives the whole record.
    record->items[3].field0 = "t3";
    record->items[4].field0 = "t4";
    record->items[4].stockKey = kKeyText;

    m_client->slotBlockShareData(record, true, "SH", item);
    // No waiting is needed, since the slot calls the callbacks before it returns.
    ASSERT_EQ(m_recorder.count(), 2u);
    EXPECT_EQ(m_recorder.deliveries()[1].record, record);
    EXPECT_EQ(cachedSequences(m_client->getBlockDataCache()), std::vector<int>{4});
    EXPECT_EQ(m_client->getBlockQuoterMaxSeq(""), 0);
    EXPECT_TRUE(m_client->bMarketShouldIncrementSubBlockData(QStringLiteral("SH")));

    // Null arguments change nothing.
    m_client->slotBlockShareData(kpservice::CBlockTradeDataPtr(), false, "SZ", item);
    // The record is valid here and only the item is null, yet SZ must not be marked and the cache
    // must not grow.
    m_client->slotBlockShareData(record, false, "SZ", Orv::RequestBlockItemPtr());
    EXPECT_EQ(m_recorder.count(), 2u);
    EXPECT_FALSE(m_client->bMarketShouldIncrementSubBlockData(QStringLiteral("SZ")));
    EXPECT_EQ(m_client->getBlockDataCache().size(), 1);
}

TEST_F(BlockRepliesTest, ACallbackMayLeaveAndSubscribeAgainWhileBeingCalled)
{
    // Declared ahead of the call because the lambda refers to it. It is still 0 during the
    // immediate call, which happens before subscribeBlock returns its id.
    int64_t own = 0;
    int calls = 0;
    own = m_client->subscribeBlock(kKey, [&](kpservice::CBlockTradeDataPtr, const std::string&) {
        // The first call is the immediate one, when own is not yet known, so the swap waits for
        // the second, which the reply causes.
        if (++calls == 2) {
            m_client->unsubscribeBlock(own);
            m_client->subscribeBlock(kKey, m_recorder.callback(9));
        }
    });
    const int64_t seq = seqOf(kKey);
    deliverAndSettle(seq, singleReply("600000", 1));
    ASSERT_TRUE(qztest::waitUntil([&] { return calls == 2; }, kBound));
    // Exactly one call: the newcomer is served when it subscribes and must not be called again by
    // the delivery still in progress.
    EXPECT_EQ(m_recorder.count(), 1u) << "the newcomer got the record at once";
    EXPECT_FALSE(m_client->item(kKey)->hasCallback(own));
}

// --- Threads ------------------------------------------------------------------------------------

TEST_F(BlockRepliesTest, QueriesOnOtherThreadsWhileRepliesAreRecorded)
{
    constexpr int kReplies = 200;
    subscribeTwice();
    std::atomic<bool> done{false};
    std::atomic<int> lastSeen{0};
    // Reads through the three query methods while the main thread handles replies. A thread
    // sanitizer or a falling maximum would reveal missing locking.
    std::thread reader([&] {
        while (!done.load()) {
            const int held = m_client->getBlockQuoterMaxSeq(kKeyText);
            // The held maximum may lag behind the replies but must not go back between two reads.
            EXPECT_GE(held, lastSeen.load()) << "only ever raised";
            lastSeen.store(held);
            const QList<kpservice::CBlockTradeDataItem> cache = m_client->getBlockDataCache();
            EXPECT_LE(cache.size(), kReplies);
            m_client->bMarketShouldIncrementSubBlockData(QStringLiteral("SH"));
        }
    });
    for (int sequence = 1; sequence <= kReplies; ++sequence)
        ASSERT_TRUE(m_rpc->deliverReply(m_seq, singleReply("600000", sequence)));
    // The outcome is kept and asserted after the join, because a failing ASSERT returns at once
    // and destroying a std::thread that is still joinable ends the program. The target is 2 + 2 *
    // 200 = 402 calls.
    const bool arrived = m_recorder.waitForCount(2 + 2 * kReplies);
    done.store(true);
    reader.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(m_client->getBlockQuoterMaxSeq(kKeyText), kReplies);
    EXPECT_EQ(m_client->getBlockDataCache().size(), kReplies);
}

TEST_F(BlockRepliesTest, TheClientsDestructionEndsItsRequestsSoNoReplyFindsIt)
{
    m_client->subscribeBlock(kKey, m_recorder.callback(1));
    const int64_t seq = seqOf(kKey);
    // This shared pointer keeps the item alive beyond the client, so its request number can still
    // be read at the end.
    const Orv::RequestBlockItemPtr item = m_client->item(kKey);
    m_client.reset();

    qztest::LogCapture capture;
    // Returns false because the client's destructor has already ended the request, so the reply
    // finds no live subscription and no callback can touch the destroyed client.
    EXPECT_FALSE(m_rpc->deliverReply(seq, singleReply("600000", 1))) << "no longer live";
    EXPECT_TRUE(m_rpc->liveSubscriptions().empty());
    m_rpc->waitIdle();
    // Runs whatever might still be queued on this thread before the count is checked. The single
    // call is again the one made on subscribing.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_recorder.count(), 1u);
    EXPECT_EQ(item->m_seq.load(), Orv::kNoSubscription);
    EXPECT_TRUE(capture.messages(qztest::kWarn).empty());
}

}  // namespace
