/*
 * Subscribes and unsubscribes through the client and checks three sides of it: the calls that
 * reach the quoter manager, the state of the request item, and the records that reach the
 * callbacks. An item is found by its key, market plus code, and by the force flag. Its first
 * subscriber makes it send, and `m_seq` then holds the manager's id until the last one leaves.
 * Published snapshots arrive on the manager's threads, so a test has to settle or wait before it
 * reads a recorder. The manager's records pile up within a test, which is why checks take the last
 * call or clear the records first.
 */
#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/PriceRoadTestSupport.h"
#include "host/utils/LogCenter.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using namespace roadtest;
using Orv::kNoSubscription;

// Builds the start of a log line that names the object and the method, as in "[address]
// [Orv::COndrel::subscribeFromNetAll] ". The object is taken as a void pointer so that the stream
// prints its address.
std::string objectPrefix(const void* self, const std::string& method)
{
    std::ostringstream out;
    out << "[" << self << "] [" << method << "] ";
    return out.str();
}


using SubscribeTest = PriceRoadTest;

// --- A subscription and its first subscriber ------------------------------------------------

TEST_F(SubscribeTest, FirstSubscriberSendsOnceAndReceivesTranslatedRecordsOnManagerThreads)
{
    const auto recorder = PriceRecorder::make();
    const int64_t id = subscribe("SH", "600000", recorder);
    EXPECT_EQ(id, 1);

    // The item is keyed by "SH600000", but the manager is given market and code separately.
    const std::vector<MirrorCall> calls = subscribeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].market, "SH");
    EXPECT_EQ(calls[0].code, "600000");
    EXPECT_EQ(calls[0].proxyType, 11);
    EXPECT_FALSE(calls[0].force);
    const Orv::RequestItemPtr item = m_client->item("SH600000", false);
    ASSERT_TRUE(item);
    // The item keeps the id the manager gave the subscription. Cancelling needs it later.
    EXPECT_EQ(item->m_seq.load(), calls[0].id);
    EXPECT_EQ(recorder->count(), 0u) << "nothing known yet, so nothing delivered at once";

    manager()->publish(snapshot("SH", "600000", 7.5, kMorningSecond, 1200));
    manager()->publish(snapshot("SH", "600000", 7.6, kMorningSecond + 1, 1300));
    // The two snapshots are published without a pause, so the test waits for both. It stops here
    // if they do not come, because the checks below read the second delivery.
    ASSERT_TRUE(recorder->waitForCount(2));

    const std::vector<Delivery> got = recorder->deliveries();
    EXPECT_EQ(got[0].market, "SH");
    EXPECT_EQ(got[0].code, "600000");
    EXPECT_DOUBLE_EQ(got[0].lastPrice, 7.5);
    EXPECT_EQ(got[0].volume, 1200);
    EXPECT_DOUBLE_EQ(got[1].lastPrice, 7.6);
    for (const Delivery& delivery : got) {
        // Deliveries run on a thread other than the one that subscribed, so a real callback must
        // be ready to be called from elsewhere.
        EXPECT_NE(delivery.thread, std::this_thread::get_id());
        // Each snapshot gets a record of its own; the item keeps its own.
        EXPECT_NE(delivery.record, item->getPriceData());
    }
    EXPECT_NE(got[0].record, got[1].record);
    // The item's own record has moved on to the second snapshot, while the first delivery still
    // shows 7.5: delivered records are not overwritten later.
    EXPECT_DOUBLE_EQ(item->getPriceData()->lastPrice, 7.6);
}

TEST_F(SubscribeTest, SecondSubscriberSendsNothingAndIsServedAtOnceWithACopyOfTheItemsRecord)
{
    const auto first = PriceRecorder::make();
    const auto second = PriceRecorder::make();
    subscribe("SH", "600000", first);
    // Settling first matters: only once the item has its price can the next subscriber be served
    // from it.
    publishAndSettle(snapshot("SH", "600000", 7.5));
    ASSERT_EQ(first->count(), 1u);

    const int64_t secondId = subscribe("SH", "600000", second);

    EXPECT_EQ(subscribeCalls().size(), 1u);
    const Orv::RequestItemPtr item = m_client->item("SH600000", false);
    EXPECT_EQ(item->count(), 2);
    // No waiting is needed before this check, because the immediate call is made on the
    // subscribing thread inside `subscribe`.
    ASSERT_EQ(second->count(), 1u) << "served before subscribe returned";
    const Delivery immediate = second->last();
    EXPECT_EQ(immediate.thread, std::this_thread::get_id());
    // A record of its own: delivery threads write the item's record while
    // the subscriber may still be reading this one.
    EXPECT_NE(immediate.record, item->getPriceData());
    EXPECT_DOUBLE_EQ(immediate.lastPrice, 7.5);
    EXPECT_EQ(immediate.record->code, "600000");

    publishAndSettle(snapshot("SH", "600000", 7.7, kMorningSecond + 1));
    EXPECT_EQ(first->count(), 2u);
    EXPECT_EQ(second->count(), 2u);
    EXPECT_GT(secondId, 1);
}

// Having an item is not enough for an immediate call. As long as no price has come, a later
// subscriber gets nothing, not an empty record.
TEST_F(SubscribeTest, ItemWithoutPriceServesNoImmediateCall)
{
    const auto first = PriceRecorder::make();
    const auto second = PriceRecorder::make();
    subscribe("SH", "600000", first);
    subscribe("SH", "600000", second);
    EXPECT_EQ(first->count(), 0u);
    EXPECT_EQ(second->count(), 0u);
}

TEST_F(SubscribeTest, FirstSubscriberIsServedFromTheManagersCache)
{
    // No item exists yet when this snapshot goes out, so the price served below can only have been
    // kept by the manager.
    publishAndSettle(snapshot("SH", "600000", 7.3));
    const auto recorder = PriceRecorder::make();
    subscribe("SH", "600000", recorder);
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_DOUBLE_EQ(recorder->last().lastPrice, 7.3);
    EXPECT_EQ(recorder->last().thread, std::this_thread::get_id());
}

// --- Leaving ------------------------------------------------------------------------------------

TEST_F(SubscribeTest, LastSubscriberLeavingCancelsAndTheNextOneSendsAgain)
{
    const auto a = PriceRecorder::make();
    const auto b = PriceRecorder::make();
    const int64_t idA = subscribe("SH", "600000", a);
    const int64_t idB = subscribe("SH", "600000", b);
    const Orv::RequestItemPtr item = m_client->item("SH600000", false);
    // The id is saved now because the last unsubscribe resets `m_seq`, and the cancel call is
    // compared with it afterwards.
    const int64_t seq = item->m_seq.load();

    m_client->unsubscribe(idA, false);
    EXPECT_TRUE(unsubCalls().empty()) << "another subscriber remains";
    EXPECT_EQ(item->m_seq.load(), seq);

    m_client->unsubscribe(idB, false);
    const std::vector<MirrorCall> cancels = unsubCalls();
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].id, seq);
    EXPECT_EQ(cancels[0].market, "SH");
    EXPECT_EQ(cancels[0].code, "600000");
    EXPECT_EQ(cancels[0].proxyType, 11);
    EXPECT_FALSE(cancels[0].force);
    // The mark for no subscription is what tells the item to send again when the next subscriber
    // comes.
    EXPECT_EQ(item->m_seq.load(), kNoSubscription);
    EXPECT_EQ(manager()->liveSubscriptionCount("SH", "600000"), 0);
    EXPECT_EQ(m_client->item("SH600000", false), item) << "items stay in their table";

    // Published while nobody is subscribed: neither of the two callbacks that have left may be
    // called any more.
    publishAndSettle(snapshot("SH", "600000", 7.5));
    EXPECT_EQ(a->count(), 0u);
    EXPECT_EQ(b->count(), 0u);

    const auto c = PriceRecorder::make();
    subscribe("SH", "600000", c);
    // The records were not cleared, so the count of two is the first send plus the one for the
    // newcomer. The item is the same as before and now holds the second id.
    ASSERT_EQ(subscribeCalls().size(), 2u);
    EXPECT_EQ(item->m_seq.load(), subscribeCalls()[1].id);
    publishAndSettle(snapshot("SH", "600000", 7.6, kMorningSecond + 1));
    EXPECT_DOUBLE_EQ(c->last().lastPrice, 7.6);
}

TEST_F(SubscribeTest, DestroyedClientLeavesNoSubscriptionBehind)
{
    // The manager's handlers hold the client: a snapshot after the client is
    // gone must reach nothing of it (ASan catches a stale handler).
    subscribe("SH", "600000", PriceRecorder::make());
    // The second subscription is forced, so the destruction has to clean up items under both
    // flags.
    subscribe("SZ", "000001", PriceRecorder::make(), true);
    ASSERT_EQ(manager()->liveSubscriptionCount("SH", "600000"), 1);

    m_client.reset();
    EXPECT_EQ(manager()->liveSubscriptionCount("SH", "600000"), 0);
    EXPECT_EQ(manager()->liveSubscriptionCount("SZ", "000001"), 0);
    publishAndSettle(snapshot("SH", "600000", 7.5));
    publishAndSettle(snapshot("SZ", "000001", 10.5));
    // The fixture's member gets a client again, so it is not left null when the test body ends.
    m_client.reset(new TestClient());
}

// Only the first cancel with the real id may reach the manager. The unknown id before it and the
// repeated one after it must both be ignored.
TEST_F(SubscribeTest, UnsubscribingUnknownOrTwiceChangesNothing)
{
    const auto a = PriceRecorder::make();
    const int64_t id = subscribe("SH", "600000", a);
    m_client->unsubscribe(id + 100, false);
    m_client->unsubscribe(id, false);
    m_client->unsubscribe(id, false);
    EXPECT_EQ(unsubCalls().size(), 1u);
}

// --- Ids -------------------------------------------------------------------------------------------

TEST_F(SubscribeTest, IdsStartAtOneAndComeFromTheOneCounter)
{
    // Each line takes the next number, whatever the kind of call: 1 for the first subscription, 2
    // taken directly, 3 through the form with a single key, then 4 and 5.
    const auto recorder = PriceRecorder::make();
    EXPECT_EQ(subscribe("SH", "600000", recorder), 1);
    EXPECT_EQ(m_client->nextSubscriptionId(), 2) << "as a NEEQ or block-trade subscription takes one";
    EXPECT_EQ(m_client->subscribe(Mirt::sToQs("SZ000001"), PriceRecorder::callbackOf(recorder), false),
              3);
    EXPECT_EQ(subscribe("SH", "999999", recorder), 4) << "an unknown code takes one too";
    EXPECT_EQ(subscribe("SH", "600000", recorder, true), 5);
}

// --- Flags -----------------------------------------------------------------------------------------

TEST_F(SubscribeTest, SameKeyWithBothFlagsLivesInTwoItemsAndTwoSubscriptions)
{
    // The flag is part of an item's identity, so the same key has two independent items, each with
    // its own subscriber and its own id at the manager.
    const auto plain = PriceRecorder::make();
    const auto forced = PriceRecorder::make();
    subscribe("SH", "600000", plain, false);
    subscribe("SH", "600000", forced, true);

    const std::vector<MirrorCall> calls = subscribeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].force);
    EXPECT_TRUE(calls[1].force);
    const Orv::RequestItemPtr plainItem = m_client->item("SH600000", false);
    const Orv::RequestItemPtr forcedItem = m_client->item("SH600000", true);
    ASSERT_TRUE(plainItem && forcedItem);
    EXPECT_NE(plainItem, forcedItem);
    EXPECT_EQ(plainItem->m_seq.load(), calls[0].id);
    EXPECT_EQ(forcedItem->m_seq.load(), calls[1].id);
    EXPECT_TRUE(forcedItem->m_force);

    // One published snapshot feeds both subscriptions, and each recorder is called once, not
    // twice.
    publishAndSettle(snapshot("SH", "600000", 7.5));
    EXPECT_EQ(plain->count(), 1u);
    EXPECT_EQ(forced->count(), 1u);
}

// One way to subscribe and cancel. `ends` says whether the cancel takes the callback away.
struct CancelFlagCase {
    const char* market;
    const char* code;
    bool subscribeForce;
    bool cancelForce;
    bool ends;
};

// The market "HK" files every subscription under force; cancelling with
// the flag its caller gave ends it. Other ids are found only under their
// own flag.
TEST_F(SubscribeTest, CancellingWithTheCallersFlagEndsTheCallbacks)
{
    // The two HK rows cancelled with false show the rule: subscribed with false, the cancel works
    // although the item is filed under force, but subscribed with true it does not. Cancelling
    // with true works for HK either way.
    const CancelFlagCase cases[] = {
        {"HK", "00700", false, false, true},
        {"HK", "00700", false, true, true},
        {"HK", "00700", true, true, true},
        {"HK", "00700", true, false, false},
        {"SH", "600000", false, false, true},
        {"SH", "600000", false, true, false},
        {"SH", "600000", true, false, false},
    };
    // The cases use the same codes again, so the time runs on through the loop and each snapshot
    // is newer than the one before it.
    int32_t second = kMorningSecond;
    for (const CancelFlagCase& c : cases) {
        SCOPED_TRACE(std::string(c.market) + " subscribed " + (c.subscribeForce ? "true" : "false") +
                     ", cancelled " + (c.cancelForce ? "true" : "false"));
        const auto recorder = PriceRecorder::make();
        const int64_t id = subscribe(c.market, c.code, recorder, c.subscribeForce);
        // This is where the item is expected to be, which for HK differs from the caller's flag
        // when that flag is false.
        const bool filedForced = std::string(c.market) == "HK" || c.subscribeForce;
        const std::string key = std::string(c.market) + c.code;
        ASSERT_TRUE(m_client->item(key, filedForced));
        EXPECT_TRUE(m_client->item(key, filedForced)->hasCallback(id));
        EXPECT_TRUE(subscribeCalls().back().force == filedForced);

        m_client->unsubscribe(id, c.cancelForce);
        EXPECT_EQ(m_client->item(key, filedForced)->hasCallback(id), !c.ends);
        const size_t before = recorder->count(); // a cached price may have been served at once
        // The cancelled callback must see nothing of this snapshot, and one still subscribed must
        // see it exactly once.
        publishAndSettle(snapshot(c.market, c.code, 3.0, ++second));
        EXPECT_EQ(recorder->count(), before + (c.ends ? 0u : 1u));

        // Where the cancel above had no effect this removes the callback. Where it did, the call
        // is a repeat and changes nothing.
        m_client->unsubscribe(id, filedForced); // leave nothing behind for the next case
        EXPECT_FALSE(m_client->item(key, filedForced)->hasCallback(id));
    }
}

// Subscribing by a single key files the item under the flag as given, even for a key of HK. Only
// the form with separate market and code moves it under force.
TEST_F(SubscribeTest, StockKeyFormHasNoHongKongRule)
{
    const auto recorder = PriceRecorder::make();
    m_client->subscribe(Mirt::sToQs("HK00700"), PriceRecorder::callbackOf(recorder), false);
    EXPECT_TRUE(m_client->item("HK00700", false));
    EXPECT_FALSE(m_client->item("HK00700", true));
    EXPECT_EQ(subscribeCalls().back().market, "HK");
}

// --- Markets sent to the quoter manager ----------------------------------------------------------------

struct QuoterMarketCase {
    // This is the market the caller names. It also forms the item's key, while `quoterMarket` is
    // what the manager is given.
    const char* market;
    const char* code;
    const char* quoterMarket;
    int proxyType;
};

TEST_F(SubscribeTest, StockConnectCodesAreQuotedUnderHongKongExceptTheVirtualOnes)
{
    // HGT and SGT codes go out as HK, but 99999 and 99998 keep their own market. The keys all
    // differ, HGT00700 from HK00700 for one, so each row creates an item and sends a call of its
    // own.
    const QuoterMarketCase cases[] = {
        {"HGT", "00700", "HK", 17},
        {"HGT", "99999", "HGT", 17},
        {"SGT", "00700", "HK", 17},
        {"SGT", "99998", "SGT", 17},
        {"HK", "00700", "HK", 17},
        {"SF", "cu2409", "SF", 12},
        {"SHGE", "AUTD", "SHGE", 13},
    };
    for (const QuoterMarketCase& c : cases) {
        SCOPED_TRACE(std::string(c.market) + c.code);
        // A new capture for each row makes sure that the line found belongs to this subscription
        // and not to an earlier one.
        qztest::LogCapture capture;
        const auto recorder = PriceRecorder::make();
        subscribe(c.market, c.code, recorder, true);
        const MirrorCall call = subscribeCalls().back();
        EXPECT_EQ(call.market, c.quoterMarket);
        EXPECT_EQ(call.code, c.code);
        EXPECT_EQ(call.proxyType, c.proxyType);
        // The log names both markets, first the caller's and then the one sent: for the first row
        // "mk:HGT, rMk:HK stk:00700", followed by the manager's id. The whole message has to
        // match.
        const std::string line = "[quoter] subscribe mk:" + std::string(c.market) +
                                 ", rMk:" + c.quoterMarket + " stk:" + c.code +
                                 ", seq:" + std::to_string(call.id) + ", f:true.";
        EXPECT_THAT(capture.messages(qztest::kInfo), ::testing::Contains(line));
    }
}

TEST_F(SubscribeTest, KeysBeginningWithHKAreSentUnderHongKong)
{
    // The item's own key decides, whatever market its instrument has.
    std::vector<kpservice::CInstrumentDetailPtr> list = knownInstruments();
    // The instrument must be in the list, or the key could not be resolved. The key HKFHSI starts
    // with HK although its market is HKF, and the code sent is the instrument's HSI, not the rest
    // of the key after HK.
    list.push_back(instrument("HKF", "HSI", 18000.0));
    setStockList(list);
    const auto recorder = PriceRecorder::make();
    m_client->subscribe(Mirt::sToQs("HKFHSI"), PriceRecorder::callbackOf(recorder), false);
    EXPECT_EQ(subscribeCalls().back().market, "HK");
    EXPECT_EQ(subscribeCalls().back().code, "HSI");
}

struct CancelMarketCase {
    const char* code;
    uint32_t flags;
    const char* cancelMarket;
};

// The market of a cancel can differ from that of the subscribe: all three codes go out under HK,
// but 00001 is cancelled under SGT and the others under HGT. The id is what ties the two calls
// together.
TEST_F(SubscribeTest, ShanghaiConnectCodesQuotedThroughBothChannelsAreCancelledUnderSGT)
{
    const CancelMarketCase cases[] = {
        {"00001", 0x5, "SGT"},
        {"00002", 0x1, "HGT"},
        {"00003", 0x4, "HGT"},
    };
    for (const CancelMarketCase& c : cases) {
        SCOPED_TRACE(c.code);
        const auto recorder = PriceRecorder::make();
        const int64_t id = subscribe("HGT", c.code, recorder);
        const MirrorCall sent = subscribeCalls().back();
        EXPECT_EQ(sent.market, "HK");
        m_client->unsubscribe(id, false);
        const MirrorCall cancel = unsubCalls().back();
        EXPECT_EQ(cancel.id, sent.id);
        EXPECT_EQ(cancel.market, c.cancelMarket);
        EXPECT_EQ(cancel.code, c.code);
        EXPECT_EQ(cancel.proxyType, 17);
    }
}

// --- Proxy kinds ---------------------------------------------------------------------------------------

struct ProxyCase {
    std::vector<int> connected;
    int kind;
    int expected;
};

TEST_F(SubscribeTest, TranslateProxyTypeTakesAConnectedAlternative)
{
    // A kind that is connected itself wins, as 11 does with 0 and 11 up. Otherwise a connected
    // alternative is taken, and 15 prefers 0 to 1. Kinds 10 and 21 stay as they are even with
    // others up, and 11 does not accept 1. With nothing connected the kind comes back unchanged.
    const ProxyCase cases[] = {
        {{}, 11, 11},       {{0}, 11, 0},     {{0, 11}, 11, 11}, {{11}, 0, 11},
        {{}, 0, 0},         {{1}, 12, 1},     {{12}, 1, 12},     {{}, 12, 12},
        {{0}, 15, 0},       {{1}, 15, 1},     {{0, 1}, 15, 0},   {{}, 15, 15},
        {{15, 0}, 15, 15},  {{0}, 13, 0},     {{1}, 20, 1},      {{0}, 17, 0},
        {{0, 1}, 21, 21},   {{0}, 10, 10},    {{1}, 11, 11},
    };
    for (const ProxyCase& c : cases) {
        // Connections from the row before would otherwise still count as alternatives.
        proxyConns()->clear();
        std::string up;
        for (int kind : c.connected) {
            // Each kind gets a port of its own, 9011 for kind 11, so that no two connections share
            // an address.
            proxyConns()->setConnected(kind, "127.0.0.1:" + std::to_string(9000 + kind), true);
            up += std::to_string(kind) + " ";
        }
        EXPECT_EQ(m_client->translateProxyType(c.kind), c.expected)
            << "kind " << c.kind << " with connected kinds { " << up << "}";
    }
}

TEST_F(SubscribeTest, SubscriptionGoesThroughTheConnectedAlternative)
{
    // The connection has to be up before the subscription is made, since the proxy kind is chosen
    // when the item is sent. Kind 11 then becomes 0, and the item remembers the kind it used.
    proxyConns()->setConnected(0, "127.0.0.1:9000", true);
    const auto recorder = PriceRecorder::make();
    subscribe("SH", "600000", recorder);
    EXPECT_EQ(subscribeCalls().back().proxyType, 0);
    EXPECT_EQ(m_client->item("SH600000", false)->m_proxyType.load(), 0);
}

// --- Resending after a proxy comes back ----------------------------------------------------------

TEST_F(SubscribeTest, SubscribeFromNetAllResendsOnlyItemsOfTheTagWithSubscribers)
{
    // One recorder serves all the subscriptions here, because this test looks at the calls to the
    // manager and not at deliveries.
    const auto recorder = PriceRecorder::make();
    subscribe("SH", "600000", recorder);
    subscribe("SF", "cu2409", recorder);
    subscribe("SF", "cu2409", recorder, true);
    const int64_t gone = subscribe("SH", "600519", recorder);
    m_client->unsubscribe(gone, false);
    // An item that was never sent has no instrument.
    const Orv::RequestItemPtr unsent = boost::make_shared<Orv::TRequestItem>(Mirt::sToQs("SZ000001"), false);
    // The callback is empty, but it gives the item a subscriber. So if the item is skipped below,
    // that is not for want of one.
    unsent->addCallback(99, Orv::PriceCallback());
    m_client->getSubTable(false)->setItem(unsent->m_code, unsent);

    // The old ids are saved before the resend puts new ones into the items. They are needed to
    // check which subscriptions were cancelled.
    const int64_t futuresSeq = m_client->item("SFcu2409", false)->m_seq.load();
    const int64_t forcedFuturesSeq = m_client->item("SFcu2409", true)->m_seq.load();
    manager()->clearRecords();
    qztest::LogCapture capture;

    // Tag 10 covers the two futures items, whose calls carry proxy kind 12, so the tag is not the
    // same number as the proxy kind.
    m_client->subscribeFromNetAll(10);

    const std::vector<MirrorCall> sent = subscribeCalls();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, "cu2409");
    EXPECT_FALSE(sent[0].force) << "the flag-false table goes first";
    EXPECT_TRUE(sent[1].force);
    EXPECT_EQ(sent[0].proxyType, 12);
    const std::vector<MirrorCall> cancelled = unsubCalls();
    ASSERT_EQ(cancelled.size(), 2u);
    // A resend replaces the old subscription: each item's former id is cancelled, which keeps the
    // live count at two instead of four.
    EXPECT_EQ(cancelled[0].id, futuresSeq);
    EXPECT_EQ(cancelled[1].id, forcedFuturesSeq);
    EXPECT_EQ(m_client->item("SFcu2409", false)->m_seq.load(), sent[0].id);
    EXPECT_EQ(manager()->liveSubscriptionCount("SF", "cu2409"), 2);
    EXPECT_TRUE(capture.contains(
        qztest::kInfo, objectPrefix(m_client.get(), "Orv::COndrel::subscribeFromNetAll") +
                           "[quoter] subscribeFromNet all proxyTag:10."));

    // Clearing again leaves only the calls of the second tag, so exactly one is expected, for
    // SH600000.
    manager()->clearRecords();
    m_client->subscribeFromNetAll(11);
    ASSERT_EQ(subscribeCalls().size(), 1u) << "neither the item without subscribers nor the unsent one";
    EXPECT_EQ(subscribeCalls()[0].code, "600000");
    EXPECT_EQ(unsent->m_seq.load(), kNoSubscription);
    EXPECT_EQ(m_client->item("SH600519", false)->m_seq.load(), kNoSubscription);
}

// --- Gold delivery ---------------------------------------------------------------------------------

TEST_F(SubscribeTest, GoldDeliverySubscriberIsServedAtOnceWithACopyOfTheItemsDeliveryRecord)
{
    const auto recorder = PriceRecorder::make();
    const int64_t id = subscribe("SHGE", "AUTD", recorder);
    const auto gold = snapshot("SHGE", "AUTD", 452.5);
    // With this kind the snapshot goes into the item's delivery record and not to ordinary
    // subscribers, so the recorder stays at 0 although it is subscribed to the key.
    gold->dataKind = 11.0;
    publishAndSettle(gold);
    ASSERT_EQ(recorder->count(), 0u) << "not a gold-delivery subscriber yet";

    const Orv::RequestItemPtr item = m_client->item("SHGEAUTD", false);
    // The id is that of the existing price subscription: gold delivery adds to it and uses the
    // same callback, which is called before this returns.
    m_client->subscribeGoldDelivery(id, Mirt::sToQs("SHGEAUTD"));
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_NE(recorder->last().record, item->getDeliveryPriceData()) << "a record of its own";
    EXPECT_DOUBLE_EQ(recorder->last().lastPrice, 452.5);
    EXPECT_EQ(recorder->last().thread, std::this_thread::get_id());

    m_client->unsubscribeGoldDelivery(id);
    EXPECT_FALSE(item->hasDeliveryId(id));
    // Only the delivery part has ended and the price subscription still stands, yet a snapshot of
    // this kind no longer reaches the callback.
    publishAndSettle(gold);
    EXPECT_EQ(recorder->count(), 1u);
}

TEST_F(SubscribeTest, GoldDeliveryOfAnUnknownKeyOrWithoutRecordCallsNothing)
{
    const auto recorder = PriceRecorder::make();
    const int64_t id = subscribe("SHGE", "AUTD", recorder);
    // No item has this key, so the call does nothing. The next one finds its item but no delivery
    // record: the id is noted for later snapshots, and nothing is served now.
    m_client->subscribeGoldDelivery(id, Mirt::sToQs("SHGEAUAG"));
    m_client->subscribeGoldDelivery(id, Mirt::sToQs("SHGEAUTD"));
    EXPECT_EQ(recorder->count(), 0u);
    EXPECT_TRUE(m_client->item("SHGEAUTD", false)->hasDeliveryId(id));
}

// --- Time series ---------------------------------------------------------------------------------------

TEST_F(SubscribeTest, TimeSeriesSubscriptionsPassThrough)
{
    // The same description identifies the series in every call below, for subscribing, counting,
    // publishing and cancelling.
    quoter::TSMetaInfo meta;
    meta.market = "SF";
    meta.code = "cu2409";
    meta.metaName = "kline";
    meta.period = 60;
    // The counter is atomic because the batch may be delivered on a thread of the manager while
    // the test has its own hold on the value.
    std::atomic<int> batches{0};
    const int64_t id = m_client->subscribeQuoter(
        meta, [&batches](int, int, const std::vector<boost::shared_ptr<quoter::QuoterBase>>&) {
            ++batches;
        });
    EXPECT_GT(id, 0);
    EXPECT_EQ(manager()->liveSeriesSubscriptionCount(meta), 1);
    // The batch is empty and still counts as a delivery. The test waits for the manager to be idle
    // before it reads the counter.
    manager()->publishSeries(meta, 0, 1, {});
    manager()->waitIdle();
    EXPECT_EQ(batches.load(), 1);
    m_client->unsubQuoter(id, meta);
    EXPECT_EQ(manager()->liveSeriesSubscriptionCount(meta), 0);
}

// --- Subscribers of one key on two threads -----------------------------------------------------------

TEST_F(SubscribeTest, TwoFirstSubscribersOnTwoThreadsShareOneItemAndOneSubscription)
{
    // Each round uses a code of its own, 300000 to 300039, so both threads really meet a key that
    // has no item yet.
    constexpr int kRounds = 40;
    std::vector<kpservice::CInstrumentDetailPtr> list;
    for (int i = 0; i < kRounds; ++i)
        list.push_back(instrument("SZ", std::to_string(300000 + i)));
    setStockList(list);

    std::vector<std::shared_ptr<PriceRecorder>> recorders;
    for (int round = 0; round < kRounds; ++round) {
        const std::string code = std::to_string(300000 + round);
        const auto a = PriceRecorder::make();
        const auto b = PriceRecorder::make();
        recorders.push_back(a);
        recorders.push_back(b);
        // Neither thread goes on until both have arrived, which brings the two subscribe calls as
        // close together as possible.
        StartLine start;
        std::thread other([&] {
            start.arriveAndWait();
            subscribe("SZ", code, b);
        });
        start.arriveAndWait();
        subscribe("SZ", code, a);
        // The thread uses this round's locals by reference, so it must be joined before they go
        // away, and before the item is checked.
        other.join();

        const Orv::RequestItemPtr item = m_client->item("SZ" + code, false);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->count(), 2) << code;
        EXPECT_EQ(manager()->liveSubscriptionCount("SZ", code), 1) << code;
        EXPECT_EQ(item->m_seq.load(), subscribeCalls().back().id);
        // Nothing is awaited inside the loop. The single wait after it covers the snapshots of all
        // rounds.
        manager()->publish(snapshot("SZ", code, 5.0));
    }
    manager()->waitIdle();
    // Eighty subscribers made forty calls, one per code. No price was known when they subscribed,
    // so each recorder has just the one published snapshot.
    EXPECT_EQ(subscribeCalls().size(), static_cast<size_t>(kRounds));
    for (const auto& recorder : recorders)
        EXPECT_EQ(recorder->count(), 1u);
}

// The last subscriber leaving while a newcomer arrives, on two threads:
// whichever goes first, the newcomer ends with a live subscription.
TEST_F(SubscribeTest, NewcomerAndLastLeaverOnTwoThreadsLeaveOneLiveSubscription)
{
    constexpr int kRounds = 200;
    int32_t second = kMorningSecond;
    for (int round = 0; round < kRounds; ++round) {
        // Even rounds run without force and odd ones with it, so both tables go through the race.
        const bool force = round % 2 == 1;
        const auto leaver = PriceRecorder::make();
        const auto newcomer = PriceRecorder::make();
        // The leaver is alone on the item at this point, so its going would cancel the
        // subscription unless the newcomer arrives first.
        const int64_t leaverId = subscribe("SH", "600000", leaver, force);
        int64_t newcomerId = 0;
        StartLine start;
        std::thread other([&] {
            start.arriveAndWait();
            m_client->unsubscribe(leaverId, force);
        });
        start.arriveAndWait();
        newcomerId = subscribe("SH", "600000", newcomer, force);
        other.join();

        const Orv::RequestItemPtr item = m_client->item("SH600000", force);
        // Both orders must end alike. If the newcomer is first, the old subscription lives on. If
        // the leaver is first, it is cancelled and the newcomer sends a new one. Either way one
        // callback and one live subscription remain.
        ASSERT_EQ(item->count(), 1) << "round " << round;
        ASSERT_NE(item->m_seq.load(), kNoSubscription) << "round " << round;
        ASSERT_EQ(manager()->liveSubscriptionCount("SH", "600000"), 1) << "round " << round;
        // The newcomer may already have been served a price kept from an earlier round, so the
        // delivery is counted from here and not from zero.
        const size_t before = newcomer->count();
        publishAndSettle(snapshot("SH", "600000", 7.0, ++second));
        ASSERT_EQ(newcomer->count(), before + 1) << "round " << round;

        // This empties the item again, so that the next round starts without a live subscription
        // at the manager.
        m_client->unsubscribe(newcomerId, force);
        ASSERT_EQ(manager()->liveSubscriptionCount("SH", "600000"), 0) << "round " << round;
    }
}

}  // namespace
