/*
 * Checks the NEEQ subscription path of COndrel against an RPC client under test control, from
 * filing a subscriber through replies and resends to the client's destruction. Subscribers of one
 * key share an item, whose m_seq holds the sequence number of the live request, or kNoSubscription
 * when none is live. The fixture installs the instrument list and the RPC client before it builds
 * the client. Tests then feed replies by sequence number and compare the requests sent, the log
 * lines and the recorded callbacks. Subscribing calls back on the calling thread, while records
 * from replies arrive on the client's thread, so tests wait for those.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iomanip>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "bson/bson.h"
#include "client/PriceRoadTestSupport.h"
#include "client/RpcTestSupport.h"
#include "host/datasource/ProxyClient.h"
#include "host/net/RPCClient.h"
#include "quotedata/TerminalServices.h"
#include "quotedata/quoteBson.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using Orv::kNoSubscription;
using roadtest::kBound;
using roadtest::StartLine;

const QString kKey = QStringLiteral("NEEQ430001");
const QString kOtherKey = QStringLiteral("NEEQ430002");
// The text of kKey for building expected log lines; the two must change together.
const std::string kKeyText = "NEEQ430001";

// The client with the NEEQ steps opened for tests.
class NeeqClient : public Orv::COndrel {
public:
    using COndrel::getNeeqSubTable;
    using COndrel::nextSubscriptionId;
    using COndrel::subscribeNeeqFromNet;

    void onNeeqData(const bson::BSONObj& result, const bson::BSONObj& error, bool flag,
                    Orv::RequestNeeqItemPtr item)
    {
        COndrel::onNeeqData(result, error, flag, item);
    }

    // Hands out the shared item itself, so a test can hold it and watch m_seq change through later
    // calls. The item stays in the table after its last subscriber leaves.
    Orv::RequestNeeqItemPtr item(const QString& key) const
    {
        return getNeeqSubTable()->getItem(key);
    }
};

// Builds the start of an expected log line, down to the address of the logging object. The address
// goes through a stream as a pointer, so a line logged by another client instance does not match.
std::string objectPrefix(const void* self, const std::string& method)
{
    std::ostringstream out;
    out << "[" << self << "] [Orv::COndrel::" << method << "] ";
    return out.str();
}

// Builds a reply with a single entry in allItems, giving the record and the entry the same time.
// The price is always written with three decimals, so 1.0 becomes 1.000; a plain stream would
// write 1, which the JSON parser would read as an integer.
bson::BSONObj neeqReply(int32_t time, double price)
{
    std::ostringstream json;
    json << R"({"C": {"data": {"date": 20231115, "time": )" << time
         << R"(, "code": "430001", "allItems": [{"seq": 1, "time": )" << time
         << R"(, "price": )" << std::fixed << std::setprecision(3) << price << R"(, "volume": 1000, "direction": 1, "remark": "r"}]}}})";
    return bson::fromjson(json.str());
}

bson::BSONObj errorDoc()
{
    return bson::fromjson(R"({"code": 7, "msg": "no such instrument"})");
}

// What one call of a NEEQ callback brought.
struct NeeqDelivery {
    // Kept as the shared pointer, so tests can compare identity as well as content.
    kpservice::NeeqShareDataPtr record;
    int tag = 0;
    std::thread::id thread;
};

// Records the calls of any number of callbacks, each with its own tag, in
// the order they happened, from any thread.
class NeeqRecorder : public qztest::DeliveryLog<NeeqDelivery> {
public:
    // The returned callback captures this recorder by pointer, so the recorder must outlive every
    // call the client can still make to it.
    Orv::NeeqCallback callback(int tag)
    {
        return [this, tag](kpservice::NeeqShareDataPtr record) {
            add({record, tag, std::this_thread::get_id()});
        };
    }
};

class NeeqTest : public rpctest::RpcClientTest {
protected:
    // 15 is the proxy type these tests work with: items are expected to carry it in m_proxyType,
    // and the RPC client is set and resends are asked for under the same number.
    NeeqTest() : RpcClientTest(15) {}

    void SetUp() override
    {
        // The two NEEQ instruments join the known ones before the client exists, so kKey and
        // kOtherKey can be looked up. NEEQ999999 is left out on purpose and serves as the unknown
        // code.
        std::vector<kpservice::CInstrumentDetailPtr> list = roadtest::knownInstruments();
        list.push_back(roadtest::instrument("NEEQ", "430001", 2.5));
        list.push_back(roadtest::instrument("NEEQ", "430002", 3.5));
        roadtest::setStockList(list);
        installRpcClient();
        m_client.reset(new NeeqClient());
    }

    void TearDown() override
    {
        // The client goes first, while the RPC client is still installed, because its destruction
        // ends the requests it has live. This also drops its callbacks before m_recorder is
        // destroyed.
        m_client.reset();
        removeRpcClient();
    }

    std::unique_ptr<NeeqClient> m_client;
    NeeqRecorder m_recorder;
};

// --- Subscribing ----------------------------------------------------------------------------

TEST_F(NeeqTest, KeysThatAreNotNeeqAreRefusedWithoutTakingAnId)
{
    // Three kinds of refusal: a NEEQ code missing from the instrument list, a key of another
    // market, and an empty key.
    for (const char* key : {"NEEQ999999", "SH600000", ""}) {
        SCOPED_TRACE(key);
        qztest::LogCapture capture;
        EXPECT_EQ(m_client->subscribeNeeq(QString::fromUtf8(key), m_recorder.callback(0)), -100);
        EXPECT_TRUE(capture.contains(qztest::kWarn,
                                     objectPrefix(m_client.get(), "subscribeNeeq") +
                                         "[quoter] invalid neeq code : " + key));
    }
    EXPECT_EQ(m_recorder.count(), 0u);
    EXPECT_TRUE(m_rpc->requests().empty());
    // The first id a client gives out is 1, so getting 1 here shows that the three refusals used
    // none up.
    EXPECT_EQ(m_client->nextSubscriptionId(), 1);
}

TEST_F(NeeqTest, FirstSubscriberSendsOnceAndIsCalledAtOnceWithAnEmptyRecord)
{
    qztest::LogCapture capture;
    const int64_t id = m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    EXPECT_EQ(id, 1);

    // No waiting here: the first call happens inside subscribeNeeq, on the caller's thread, before
    // any reply exists. The record is therefore a non-null pointer to default values, and
    // callbacks must cope with that.
    ASSERT_EQ(m_recorder.count(), 1u);
    const NeeqDelivery first = m_recorder.deliveries()[0];
    ASSERT_TRUE(first.record);
    EXPECT_EQ(*first.record, kpservice::NeeqShareData());
    EXPECT_EQ(first.thread, std::this_thread::get_id());

    const std::vector<net::RPCClient::TRequest> sent = m_rpc->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "subscribeByCount");
    const Orv::RequestNeeqItemPtr item = m_client->item(kKey);
    ASSERT_TRUE(item);
    // binaryEqual compares the encoded bytes, so field order and number types must match too, not
    // just the values.
    EXPECT_TRUE(sent[0].params.binaryEqual(
        Orv::genLatestPriceParam(5000, Orv::lookUpInstrument(kKey))));
    // The item must hold the sequence number of the request just sent, since unsubscribing and
    // resending use it to cancel that request.
    EXPECT_EQ(item->m_seq.load(), sent[0].seq);
    EXPECT_EQ(item->m_proxyType.load(), 15);
    EXPECT_TRUE(item->getInstrument());
    EXPECT_TRUE(capture.contains(qztest::kInfo,
                                 objectPrefix(m_client.get(), "subscribeNeeqFromNet") + "[quoter] " +
                                     kKeyText + " subscribe, seq = " +
                                     std::to_string(sent[0].seq) + "."));
}

TEST_F(NeeqTest, LaterSubscriberSendsNothingAndGetsTheLastRecordAtOnce)
{
    m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    const int64_t seq = m_client->item(kKey)->m_seq.load();
    deliverAndSettle(seq, neeqReply(100000, 2.6));
    // Two calls are expected: the empty record at subscription, then this reply, which is why the
    // record is read at index 1.
    ASSERT_TRUE(m_recorder.waitForCount(2));
    const kpservice::NeeqShareDataPtr delivered = m_recorder.deliveries()[1].record;
    EXPECT_EQ(delivered->time, 100000);
    ASSERT_EQ(delivered->allItems.size(), 1u);
    EXPECT_DOUBLE_EQ(delivered->allItems[0].price, 2.6);

    qztest::LogCapture capture;
    const int64_t second = m_client->subscribeNeeq(kKey, m_recorder.callback(2));
    EXPECT_EQ(second, 2);
    EXPECT_EQ(m_rpc->requests().size(), 1u);
    EXPECT_TRUE(capture.contains(qztest::kDebug, "[quoter] " + kKeyText +
                                                     " already subscribed (sub_id = 2), do not "
                                                     "subscribe."));
    // Again without waiting, as the stored record is handed over during the subscribe call.
    ASSERT_EQ(m_recorder.count(), 3u);
    EXPECT_EQ(m_recorder.deliveries()[2].tag, 2);
    // Compares pointers: the newcomer gets the same record object that the first subscriber got,
    // not a copy or a fresh decode.
    EXPECT_EQ(m_recorder.deliveries()[2].record, delivered);
    EXPECT_EQ(m_client->item(kKey)->m_seq.load(), seq);
}

TEST_F(NeeqTest, EveryRecordReachesAllSubscribersOnTheClientThreadInIdOrder)
{
    // Filed out of id order on purpose: the walk is by id, not by arrival.
    m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    m_client->subscribeNeeq(kKey, Orv::NeeqCallback()); // empty: kept, never called
    m_client->subscribeNeeq(kKey, m_recorder.callback(3));
    const int64_t seq = m_client->item(kKey)->m_seq.load();
    // This is 2: tags 1 and 3 each got a record while subscribing, and the empty callback records
    // nothing.
    const size_t before = m_recorder.count();

    std::atomic<bool> fromOtherThread{false};
    std::thread feeder([&] {
        EXPECT_TRUE(m_rpc->deliverReply(seq, neeqReply(100001, 2.7), bson::BSONObj(), true));
        EXPECT_TRUE(m_rpc->deliverReply(seq, neeqReply(100002, 2.8)));
        fromOtherThread = true;
    });
    // Joining first means both replies are handed over before this thread waits. The callbacks
    // must run on this thread, so none can run during the join.
    feeder.join();
    ASSERT_TRUE(fromOtherThread.load());
    // Two records times two callable subscribers makes four more calls.
    ASSERT_TRUE(m_recorder.waitForCount(before + 4));

    const std::vector<NeeqDelivery> all = m_recorder.deliveries();
    ASSERT_EQ(all.size(), before + 4);
    // The first record goes to every subscriber before the second goes to anyone: 100001 to tags 1
    // and 3, then 100002 to tags 1 and 3.
    const int expectedTags[] = {1, 3, 1, 3};
    const int32_t expectedTimes[] = {100001, 100001, 100002, 100002};
    for (size_t i = 0; i < 4; ++i) {
        const NeeqDelivery& d = all[before + i];
        EXPECT_EQ(d.tag, expectedTags[i]);
        EXPECT_EQ(d.record->time, expectedTimes[i]);
        EXPECT_EQ(d.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(all[before].record, all[before + 1].record); // shared, not copied
    // The item keeps the latest record, which is what a later subscriber would be given at once.
    EXPECT_EQ(m_client->item(kKey)->getData(), all[before + 3].record);
}

// --- Unsubscribing --------------------------------------------------------------------------

TEST_F(NeeqTest, LastLeaverSendsOneUnsubscribeAndANewcomerSendsAgain)
{
    const int64_t a = m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    const int64_t b = m_client->subscribeNeeq(kKey, m_recorder.callback(2));
    const Orv::RequestNeeqItemPtr item = m_client->item(kKey);
    // Copied now, because m_seq falls back to kNoSubscription when the last subscriber leaves, and
    // the cancel must be checked against the old number.
    const int64_t seq = item->m_seq.load();

    qztest::LogCapture capture;
    m_client->unsubscribeNeeq(a);
    // Subscriber b is still there, so the request must stay live and unchanged.
    EXPECT_TRUE(requestsOf("unsubscribe").empty());
    EXPECT_EQ(item->m_seq.load(), seq);
    m_client->unsubscribeNeeq(b);
    m_client->unsubscribeNeeq(b); // already gone: only a debug line

    const std::vector<net::RPCClient::TRequest> cancels = requestsOf("unsubscribe");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_TRUE(cancels[0].params.binaryEqual(Orv::genUnsubscribeParam(seq)));
    EXPECT_EQ(item->m_seq.load(), kNoSubscription);
    EXPECT_TRUE(m_rpc->liveSubscriptions().empty());
    EXPECT_TRUE(capture.contains(qztest::kInfo,
                                 objectPrefix(m_client.get(), "unsubscribeNeeq") + "[quoter] " +
                                     kKeyText + " unsubscribe, seq = " + std::to_string(seq) +
                                     "."));
    EXPECT_TRUE(capture.contains(qztest::kDebug, "unsubscribe sub_id " + std::to_string(b) +
                                                     ", but not in m_id2CodeNeeqMap, return."));

    // A reply still in flight for the ended request is not delivered.
    EXPECT_FALSE(m_rpc->deliverReply(seq, neeqReply(100003, 2.9)));

    const size_t before = m_recorder.count();
    m_client->subscribeNeeq(kKey, m_recorder.callback(3));
    const std::vector<net::RPCClient::TRequest> subscribes = requestsOf("subscribeByCount");
    // The list covers the whole test: one request from the first subscriber and one from the
    // newcomer. The second must carry a new sequence number, or late replies to the cancelled
    // request could pass for replies to the new one.
    ASSERT_EQ(subscribes.size(), 2u);
    EXPECT_NE(subscribes[1].seq, seq);
    EXPECT_EQ(item->m_seq.load(), subscribes[1].seq);
    // The emptied item is used again rather than replaced, so pointers to it held elsewhere stay
    // valid.
    EXPECT_EQ(m_client->item(kKey), item);
    EXPECT_EQ(m_recorder.count(), before + 1); // the item's record, at once
}

TEST_F(NeeqTest, IdsThisFamilyDoesNotHoldAreOnlyLogged)
{
    // A price subscription on the same client gives an id that is live, but belongs to another
    // family.
    const int64_t priceId =
        m_client->subscribe("SH", "600000", Orv::PriceCallback(), false);
    m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    qztest::LogCapture capture;
    // The live price id, an id not given out here, and -100, which a refused subscribeNeeq
    // returns. A caller that passes a failed result straight to unsubscribeNeeq thus causes only a
    // debug line.
    for (int64_t id : {priceId, int64_t(77), int64_t(-100)}) {
        m_client->unsubscribeNeeq(id);
        EXPECT_TRUE(capture.contains(qztest::kDebug,
                                     objectPrefix(m_client.get(), "unsubscribeNeeq") +
                                         "unsubscribe sub_id " + std::to_string(id) +
                                         ", but not in m_id2CodeNeeqMap, return."));
    }
    EXPECT_TRUE(requestsOf("unsubscribe").empty());
    // The NEEQ request must survive all three calls.
    EXPECT_NE(m_client->item(kKey)->m_seq.load(), kNoSubscription);
    m_client->unsubscribe(priceId, false);
}

// --- Failed replies and resending -----------------------------------------------------------

struct BadReplyCase {
    const char* name;
    bson::BSONObj result;
    bson::BSONObj error;
    // Whether the parse warning is expected; the test also checks that it is absent when this is
    // false.
    bool parseWarning;
};

TEST_F(NeeqTest, ErrorOrUndecodableReplyDeliversNothingAndEndsTheRequest)
{
    const BadReplyCase cases[] = {
        {"error document", neeqReply(100000, 2.6), errorDoc(), false},
        {"no content", bson::fromjson(R"({"X": 1})"), bson::BSONObj(), true},
        {"content not a document", bson::fromjson(R"({"C": 5})"), bson::BSONObj(), true},
        {"data not a document", bson::fromjson(R"({"C": {"data": "x"}})"), bson::BSONObj(), true},
    };
    m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    const Orv::RequestNeeqItemPtr item = m_client->item(kKey);
    for (const BadReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one item. Each begins with the live request that the previous round's
        // resend left behind, and the first with the one from subscribeNeeq.
        const int64_t seq = item->m_seq.load();
        ASSERT_NE(seq, kNoSubscription);
        const size_t before = m_recorder.count();
        m_rpc->clearRequests();

        qztest::LogCapture capture;
        deliverAndSettle(seq, c.result, c.error);
        EXPECT_EQ(m_recorder.count(), before);
        EXPECT_EQ(item->m_seq.load(), kNoSubscription);
        EXPECT_EQ(capture.contains(qztest::kWarn,
                                   objectPrefix(m_client.get(), "onNeeqData") + "[quoter] " +
                                       kKeyText + " parse neeq data error : "),
                  c.parseWarning);
        // Later replies of the failed request are not delivered either.
        deliverAndSettle(seq, neeqReply(100001, 2.7));
        EXPECT_EQ(m_recorder.count(), before);

        // The proxy coming back sends the item again, with nothing to cancel.
        m_client->subscribeNeeqFromNetAll(15);
        const std::vector<net::RPCClient::TRequest> sent = m_rpc->requests();
        // Exactly one request, because m_seq was already kNoSubscription. Resending a live item
        // takes two, a cancel and a subscribe.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "subscribeByCount");
        EXPECT_EQ(item->m_seq.load(), sent[0].seq);

        deliverAndSettle(sent[0].seq, neeqReply(100002, 2.8));
        ASSERT_TRUE(m_recorder.waitForCount(before + 1));
        EXPECT_EQ(m_recorder.deliveries().back().record->time, 100002);
    }
}

// Once an item is sent again, m_seq belongs to the new request. If a late failure of the old one
// reset it, the item would look unsent while its new request was still live, and nothing would
// cancel that request later.
TEST_F(NeeqTest, LateFailureOfAnOldRequestLeavesTheNewOneLive)
{
    m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    const Orv::RequestNeeqItemPtr item = m_client->item(kKey);
    const int64_t old = item->m_seq.load();
    deliverAndSettle(old, neeqReply(100000, 2.6), errorDoc());
    m_client->subscribeNeeqFromNetAll(15);
    const int64_t current = item->m_seq.load();
    ASSERT_NE(current, kNoSubscription);
    ASSERT_NE(current, old);

    // Both kinds of failure are tried on the old number, an error document and an undecodable
    // reply.
    deliverAndSettle(old, neeqReply(100000, 2.6), errorDoc());
    deliverAndSettle(old, bson::fromjson(R"({"X": 1})"));
    EXPECT_EQ(item->m_seq.load(), current);
}

TEST_F(NeeqTest, ResendAllCancelsALiveRequestFirstAndOnlyForTheNeeqTag)
{
    m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    m_client->subscribeNeeq(kOtherKey, m_recorder.callback(2));
    const Orv::RequestNeeqItemPtr item = m_client->item(kKey);
    const Orv::RequestNeeqItemPtr other = m_client->item(kOtherKey);
    // An item of another proxy kind is never resent from here.
    other->m_proxyType = 11;
    const int64_t seq = item->m_seq.load();

    // None of these is 15, so nothing may go out. 11 matters most: it equals the type just given
    // to the other item, and even that item must not be sent.
    for (int tag : {0, 11, 12, 16, 21}) {
        SCOPED_TRACE(tag);
        m_rpc->clearRequests();
        qztest::LogCapture capture;
        m_client->subscribeNeeqFromNetAll(tag);
        EXPECT_TRUE(m_rpc->requests().empty());
        EXPECT_TRUE(capture.contains(qztest::kInfo,
                                     objectPrefix(m_client.get(), "subscribeNeeqFromNetAll") +
                                         "[quoter] subscribeNeeqFromNet all."));
        EXPECT_EQ(item->m_seq.load(), seq);
    }

    m_rpc->clearRequests();
    m_client->subscribeNeeqFromNetAll(15);
    const std::vector<net::RPCClient::TRequest> sent = m_rpc->requests();
    // Both requests belong to kKey. The item for kOtherKey has a subscriber too, but its type is
    // now 11, so it adds neither a cancel nor a subscribe.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "unsubscribe");
    EXPECT_TRUE(sent[0].params.binaryEqual(Orv::genUnsubscribeParam(seq)));
    EXPECT_EQ(sent[1].method, "subscribeByCount");
    EXPECT_TRUE(sent[1].params.binaryEqual(
        Orv::genLatestPriceParam(5000, Orv::lookUpInstrument(kKey))));
    EXPECT_EQ(item->m_seq.load(), sent[1].seq);
}

TEST_F(NeeqTest, ItemsWithoutSubscribersAreNotResent)
{
    // The item stays in the table with no subscribers, so a resend has to skip it; otherwise it
    // would open a request that nobody wants and no unsubscribe would end.
    const int64_t id = m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    m_client->unsubscribeNeeq(id);
    m_rpc->clearRequests();
    m_client->subscribeNeeqFromNetAll(15);
    EXPECT_TRUE(m_rpc->requests().empty());
    EXPECT_EQ(m_client->item(kKey)->m_seq.load(), kNoSubscription);
}

// --- No connection, no instrument ----------------------------------------------------------

TEST_F(NeeqTest, WithoutAConnectedClientTheSubscriberIsFiledAndSentWhenTheProxyComesUp)
{
    struct Case {
        const char* name;
        bool installClient;
    };
    for (const Case c : {Case{"not connected", true}, Case{"no client", false}}) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture by hand for each case, so that the client starts with no items and
        // its first id is 1 again.
        TearDown();
        SetUp();
        m_rpc->setConnected(false);
        if (!c.installClient)
            se::setProxyClient(15, boost::shared_ptr<net::RPCClient>());

        qztest::LogCapture capture;
        NeeqRecorder recorder;
        EXPECT_EQ(m_client->subscribeNeeq(kKey, recorder.callback(1)), 1);
        // The first call with the empty record does not depend on a connection.
        EXPECT_EQ(recorder.count(), 1u);
        EXPECT_TRUE(m_rpc->requests().empty());
        const Orv::RequestNeeqItemPtr item = m_client->item(kKey);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->count(), 1);
        // The subscriber is counted although nothing was sent. That pairing is what lets the later
        // resend pick the item up.
        EXPECT_EQ(item->m_seq.load(), kNoSubscription);
        EXPECT_TRUE(capture.contains(qztest::kInfo,
                                     "[quoter] " + kKeyText + " subscribe, seq = -100."));

        m_rpc->setConnected(true);
        // Puts the RPC client back for the case that removed it; in the other case it sets the
        // same one again.
        se::setProxyClient(15, m_rpc);
        m_client->subscribeNeeqFromNetAll(15);
        ASSERT_EQ(requestsOf("subscribeByCount").size(), 1u);
        EXPECT_EQ(item->m_seq.load(), requestsOf("subscribeByCount")[0].seq);
    }
}

TEST_F(NeeqTest, SendingAnItemWithoutInstrumentLogsAndSendsNothing)
{
    qztest::LogCapture capture;
    m_client->subscribeNeeqFromNet(Orv::RequestNeeqItemPtr());
    // How a null pointer is printed depends on the standard library, so the expected text is made
    // the same way instead of being spelled out.
    std::ostringstream null;
    null << static_cast<const void*>(nullptr);
    EXPECT_TRUE(capture.contains(qztest::kError,
                                 objectPrefix(m_client.get(), "subscribeNeeqFromNet") +
                                     "[quoter] fail : reqPtr = " + null.str()));

    // Made directly, outside the client's table, because subscribeNeeq would refuse this key
    // before an item was ever sent.
    const Orv::RequestNeeqItemPtr unknown =
        boost::make_shared<Orv::TRequestNeeqItem>(QStringLiteral("NEEQ999999"));
    m_client->subscribeNeeqFromNet(unknown);
    EXPECT_TRUE(capture.contains(qztest::kError, "[quoter] NEEQ999999 fail : null stockinfo"));
    EXPECT_EQ(unknown->m_seq.load(), kNoSubscription);
    EXPECT_TRUE(m_rpc->requests().empty());
}

TEST_F(NeeqTest, OnNeeqDataIgnoresANullItemAndEndsTheItemOnError)
{
    // Must return without touching the null item; no subscriber exists yet, so nothing is
    // recorded.
    m_client->onNeeqData(neeqReply(1, 1.0), bson::BSONObj(), false, Orv::RequestNeeqItemPtr());
    m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    const Orv::RequestNeeqItemPtr item = m_client->item(kKey);
    ASSERT_NE(item->m_seq.load(), kNoSubscription);
    m_client->onNeeqData(neeqReply(1, 1.0), errorDoc(), false, item);
    EXPECT_EQ(item->m_seq.load(), kNoSubscription);

    // On the client's own thread the record is delivered at once.
    m_client->onNeeqData(neeqReply(100500, 3.0), bson::BSONObj(), false, item);
    ASSERT_EQ(m_recorder.count(), 2u);
    EXPECT_EQ(m_recorder.deliveries()[1].record->time, 100500);
}

// --- Concurrency and lifetime ---------------------------------------------------------------

TEST_F(NeeqTest, NewcomerRacingTheLastLeaverAlwaysKeepsALiveRequest)
{
    int64_t held = m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    const Orv::RequestNeeqItemPtr item = m_client->item(kKey);
    for (int round = 0; round < 200; ++round) {
        StartLine start;
        // A plain integer is enough: the arriver writes it, and it is read only after the join.
        int64_t newcomer = 0;
        std::thread leaver([&] {
            start.arriveAndWait();
            m_client->unsubscribeNeeq(held);
        });
        std::thread arriver([&] {
            start.arriveAndWait();
            newcomer = m_client->subscribeNeeq(kKey, m_recorder.callback(2));
        });
        leaver.join();
        arriver.join();
        const int64_t seq = item->m_seq.load();
        ASSERT_NE(seq, kNoSubscription) << "round " << round;
        // Comparing the whole list catches a request left uncancelled as well as an m_seq that
        // names a request no longer live.
        ASSERT_EQ(m_rpc->liveSubscriptions(), std::vector<int64_t>{seq}) << "round " << round;
        // The newcomer becomes the only subscriber, so each round starts with a last leaver again.
        held = newcomer;
    }
    m_client->unsubscribeNeeq(held);
    EXPECT_TRUE(m_rpc->liveSubscriptions().empty());
}

TEST_F(NeeqTest, NewcomerDuringDeliveriesGetsEveryRecordOnce)
{
    m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    const int64_t seq = m_client->item(kKey)->m_seq.load();
    constexpr int kReplies = 200;
    NeeqRecorder newcomer;
    std::thread feeder([&] {
        for (int i = 0; i < kReplies; ++i)
            m_rpc->deliverReply(seq, neeqReply(100000 + i, 2.0));
    });
    std::thread arriver([&] {
        // Joins while the deliveries run (bounded: it joins anyway).
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        // A count of 20 is the call at subscription plus 19 replies, so the newcomer joins when
        // the item already holds a real record instead of the empty one.
        while (m_recorder.count() < 20 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        m_client->subscribeNeeq(kKey, newcomer.callback(2));
    });
    // This wait must come before the joins. Deliveries run on this thread, and the arriver waits
    // for 20 of them, so joining it first would stall until its deadline. The target is 201: 200
    // replies plus the call at subscription.
    const bool allDelivered = qztest::waitUntil(
        [&] { return m_recorder.count() >= static_cast<size_t>(kReplies + 1); }, kBound);
    feeder.join();
    arriver.join();
    ASSERT_TRUE(allDelivered);

    // Its first call may come after a delivery that overtook it on the
    // client's thread; what counts is that no record is lost or repeated.
    std::vector<int32_t> times;
    for (const NeeqDelivery& d : newcomer.deliveries())
        times.push_back(d.record->time);
    ASSERT_FALSE(times.empty());
    std::sort(times.begin(), times.end());
    // Sorted times must rise by exactly 1: a lost record leaves a step of 2, a repeated one a step
    // of 0. A newcomer whose first record is 100019 must see each time from there to 100199.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i], times[i - 1] + 1) << "at " << i;
    EXPECT_EQ(times.back(), 100000 + kReplies - 1);
}

TEST_F(NeeqTest, CallbacksRunWithNoLockOfTheClientHeld)
{
    // Each callback lets another thread use the client and waits for it: a
    // lock held around the callback would keep that thread out.
    std::atomic<int> served{0};
    const auto useFromOtherThread = [this, &served](kpservice::NeeqShareDataPtr) {
        std::atomic<bool> done{false};
        std::thread other([&] {
            // Another key with an empty callback, so this nested subscription does not call back
            // into the function that is waiting for it.
            const int64_t id = m_client->subscribeNeeq(kOtherKey, Orv::NeeqCallback());
            m_client->unsubscribeNeeq(id);
            done = true;
        });
        EXPECT_TRUE(qztest::waitUntil([&] { return done.load(); }, kBound));
        other.join();
        ++served;
    };
    m_client->subscribeNeeq(kKey, useFromOtherThread);
    // The call made while subscribing is the first of two paths covered; the reply fed next
    // exercises the second, the delivery on the client's thread.
    EXPECT_EQ(served.load(), 1);
    deliverAndSettle(m_client->item(kKey)->m_seq.load(), neeqReply(100000, 2.6));
    EXPECT_TRUE(qztest::waitUntil([&] { return served.load() == 2; }, kBound));
}

TEST_F(NeeqTest, TheClientsDestructionEndsItsRequestWhileRepliesArrive)
{
    m_client->subscribeNeeq(kKey, m_recorder.callback(1));
    const int64_t seq = m_client->item(kKey)->m_seq.load();
    // Keep the RPC client replying while the client goes.
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        while (!stop.load())
            m_rpc->deliverReply(seq, neeqReply(100000, 2.6));
    });
    // At least two replies have been delivered besides the call at subscription, so the client is
    // destroyed in the middle of the stream.
    ASSERT_TRUE(m_recorder.waitForCount(3));
    m_client.reset();
    // The request ended with the client: nothing is queued for it any more.
    EXPECT_FALSE(m_rpc->deliverReply(seq, neeqReply(100001, 2.7)));
    EXPECT_TRUE(m_rpc->liveSubscriptions().empty());
    stop = true;
    feeder.join();
    // Lets the RPC client finish, then runs whatever is still queued for this thread. Such
    // leftovers now run with the client gone and must not touch it.
    m_rpc->waitIdle();
    QCoreApplication::processEvents();
}

TEST_F(NeeqTest, GetQuoterDetailIsTheQuoterManagersAnswer)
{
    // The expected answer is asked for by the number 15 and the client's by se::PROXY_NEEQ, so
    // this also ties the constant to the type used throughout the fixture.
    const se::QuoterDetail expected = roadtest::manager()->getQuoterDetail(15);
    const se::QuoterDetail got = m_client->getQuoterDetail(se::PROXY_NEEQ);
    EXPECT_EQ(got.proxyType, expected.proxyType);
    EXPECT_EQ(got.address, expected.address);
    EXPECT_EQ(got.connected, expected.connected);
}

}  // namespace
