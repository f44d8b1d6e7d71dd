/*
 * Publishes hand-made snapshots into a price client and checks who is called, with which record,
 * in what order, and what is logged. A test subscribes recorders, publishes, and compares counts
 * and last values once publishAndSettle returns; the sending tests call subscribeFromNet directly
 * and look at the item and at the calls the manager recorded. Items live in two tables picked by
 * the force flag, so a lookup has to name the table the item was filed in. Log captures are opened
 * after the setup, so the exact line lists hold only what the tested step wrote.
 */
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/CQuoteMarketMonitor.h"
#include "client/PriceRoadTestSupport.h"
#include "host/traderstructs/IData.h"
#include "support/TestLogging.h"

namespace {

using namespace roadtest;
using Orv::kNoSubscription;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The address goes in as const void*, so the stream prints a pointer value. The brackets and the
// closing space are part of the result because callers append the message and compare the whole
// line.
std::string objectPrefix(const void* self, const std::string& method)
{
    std::ostringstream out;
    out << "[" << self << "] [" << method << "] ";
    return out.str();
}

// Keeps the messages in the order they were logged and drops unrelated ones. Callers can then use
// ElementsAre, which fails on a missing, extra or reordered line, without listing everything else
// written at that level.
std::vector<std::string> messagesContaining(const qztest::LogCapture& capture, int level,
                                            const std::string& text)
{
    std::vector<std::string> result;
    for (const std::string& message : capture.messages(level))
        if (message.find(text) != std::string::npos)
            result.push_back(message);
    return result;
}

using DispatchTest = PriceRoadTest;

// --- Gold delivery -------------------------------------------------------------------------------

struct GoldCase {
    const char* market;
    const char* code;
    // Set on the snapshot unchanged. The table pairs 11.0 with 11.000001 on the same instrument to
    // show that a value just beside 11 is handled as an ordinary price.
    double dataKind;
    // The expected outcome: it needs both the SHGE market and kind 11.0, since the SH row with
    // 11.0 expects false.
    bool goldDelivery;
};

TEST_F(DispatchTest, GoldDeliverySnapshotsReachOnlyGoldDeliveryIdsAndLeaveThePriceAlone)
{
    const GoldCase cases[] = {
        {"SHGE", "AUTD", 11.0, true},
        {"SHGE", "AUTD", 11.000001, false},
        {"SHGE", "AUTD", 0.0, false},
        {"SH", "600000", 11.0, false},
    };
    // Runs on across the cases instead of restarting, because three of them share the key
    // SHGEAUTD. Each snapshot is thus newer than all the earlier ones of its key.
    int32_t second = kMorningSecond;
    for (const GoldCase& c : cases) {
        SCOPED_TRACE(std::string(c.market) + " data kind " + std::to_string(c.dataKind));
        const std::string key = std::string(c.market) + c.code;
        const auto plain = PriceRecorder::make();
        const auto delivery = PriceRecorder::make();
        const int64_t plainId = subscribe(c.market, c.code, plain);
        const int64_t deliveryId = subscribe(c.market, c.code, delivery);
        // Only the second id is registered for gold delivery. The two recorders are otherwise
        // subscribed alike to one item, so any difference in their counts comes from this call.
        m_client->subscribeGoldDelivery(deliveryId, Mirt::sToQs(key));
        const Orv::RequestItemPtr item = m_client->item(key, false);
        publishAndSettle(snapshot(c.market, c.code, 100.0, ++second));
        // Counts are taken after the first snapshot, so the checks below measure only the next two
        // and do not depend on a cached price having been served at subscription.
        const size_t plainBefore = plain->count();
        const size_t deliveryBefore = delivery->count();

        publishAndSettle(snapshot(c.market, c.code, 200.0, ++second));
        // Gives each case its own price: second ends in 02, 05, 08 and 11 at this point, so the
        // prices are 302, 305, 308 and 311. A delivery record left by the first case cannot be
        // mistaken for a later case's snapshot.
        const double specialPrice = 300.0 + second % 100;
        auto special = snapshot(c.market, c.code, specialPrice, ++second);
        special->dataKind = c.dataKind;
        publishAndSettle(special);

        // Two snapshots follow the baseline. The 200.0 one reaches both recorders; the special one
        // reaches the plain recorder only when it is not gold delivery, hence 1 or 2 here and 2
        // for the delivery recorder in every case.
        EXPECT_EQ(plain->count(), plainBefore + (c.goldDelivery ? 1u : 2u));
        EXPECT_EQ(delivery->count(), deliveryBefore + 2u);
        EXPECT_DOUBLE_EQ(delivery->last().lastPrice, specialPrice);
        EXPECT_DOUBLE_EQ(delivery->last().dataKind, c.dataKind);
        // A gold delivery snapshot must not touch the item's ordinary price, so 200.0 stays; in
        // the other cases the special price replaces it.
        EXPECT_DOUBLE_EQ(item->getPriceData()->lastPrice, c.goldDelivery ? 200.0 : specialPrice);
        const Orv::CPriceDataPtr goldRecord = item->getDeliveryPriceData();
        if (c.goldDelivery) {
            ASSERT_TRUE(goldRecord);
            EXPECT_DOUBLE_EQ(goldRecord->lastPrice, specialPrice);
            // Compares pointers, not contents: the item's stored delivery record carries the same
            // price but is a different object from the one handed to the callback.
            EXPECT_NE(delivery->last().record, goldRecord) << "callbacks get the new record";
        } else if (goldRecord) {
            // A record may remain from the first case, as the key is shared. Its presence is
            // accepted, provided it does not hold this case's price.
            EXPECT_NE(goldRecord->lastPrice, specialPrice);
        }
        m_client->unsubscribe(plainId, false);
        m_client->unsubscribe(deliveryId, false);
    }
}

// --- Stock Connect twins ----------------------------------------------------------------------------

TEST_F(DispatchTest, StockConnectTwinIsServedBeforeTheItem)
{
    std::mutex orderMutex;
    std::vector<std::string> order; // GUARDED_BY(orderMutex)
    // The name is copied into the inner callback because the parameter is gone by the time a price
    // arrives; the mutex and the vector are captured by reference and live until the test ends.
    const auto recordAs = [&orderMutex, &order](const std::string& name) {
        return [&orderMutex, &order, name](Orv::CPriceDataPtr) {
            std::lock_guard<std::mutex> lock(orderMutex);
            order.push_back(name);
        };
    };
    // The Hong Kong item (filed under force by its market) stands for the
    // Shanghai-channel placeholder; the placeholder's own items are quoted
    // under their own market, so only the Hong Kong snapshot reaches them,
    // and only through the twin rule, in the Hong Kong item's table.
    m_client->subscribe("HK", "00700", recordAs("item"), false);
    m_client->subscribe("HGT", "99999", recordAs("twin"), true);
    m_client->subscribe("HGT", "99999", recordAs("other table"), false);
    // Gives the Hong Kong item an instrument of HGT 99999, so its twin is looked up under HGT99999
    // rather than under its own code.
    m_client->item("HK00700", true)->setInstrument(instrument("HGT", "99999"));

    publishAndSettle(snapshot("HK", "00700", 1.5));

    std::lock_guard<std::mutex> lock(orderMutex);
    // An exact list: it fixes the order, shows that each was called once, and would fail if "other
    // table", filed under the other flag, had been called.
    EXPECT_THAT(order, ElementsAre("twin", "item"));
}

// Here the item found for the snapshot and the item found by the twin rule are the same object.
// Without a check for that, one snapshot would call the recorder twice. The HK snapshot is also
// seen by the recorder as market HGT.
TEST_F(DispatchTest, AnItemThatIsItsOwnTwinIsServedOncePerSnapshot)
{
    const auto recorder = PriceRecorder::make();
    subscribe("HGT", "00700", recorder);
    publishAndSettle(snapshot("HK", "00700", 300.5));
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_EQ(recorder->last().market, "HGT");
}

// The twin found under a key is remembered until the table changes: a twin
// filed or replaced later is the one served from the next snapshot on, and
// one replaced is not kept alive by the items that found it.
TEST_F(DispatchTest, ATwinFiledOrReplacedLaterIsServedAndTheReplacedOneIsLetGo)
{
    const auto item = PriceRecorder::make();
    m_client->subscribe("HK", "00700", PriceRecorder::callbackOf(item), false);
    m_client->item("HK00700", true)->setInstrument(instrument("HGT", "99999"));
    // This first snapshot is published while no twin exists, so the item has already looked for
    // one and found nothing. That empty result must not outlast the filing below.
    publishAndSettle(snapshot("HK", "00700", 1.5));
    ASSERT_EQ(item->count(), 1u);

    // Twins filed in the table by hand, so that only the twin rule quotes them.
    const auto fileTwin = [this](const std::shared_ptr<PriceRecorder>& recorder) {
        const auto twin = boost::make_shared<Orv::TRequestItem>(Mirt::sToQs("HGT99999"), true);
        twin->addCallback(1, PriceRecorder::callbackOf(recorder));
        twin->setInstrument(instrument("HGT", "99999"));
        m_client->getSubTable(true)->setItem(twin->m_code, twin);
        // Returned as a weak pointer so the test does not keep the twin alive; the local shared
        // pointer ends with the lambda and the table is left as an owner.
        return boost::weak_ptr<Orv::TRequestItem>(twin);
    };
    const auto first = PriceRecorder::make();
    const boost::weak_ptr<Orv::TRequestItem> firstTwin = fileTwin(first);
    publishAndSettle(snapshot("HK", "00700", 1.6, kMorningSecond + 1));
    EXPECT_EQ(first->count(), 1u) << "a twin filed after the item's first snapshot";

    const auto second = PriceRecorder::make();
    fileTwin(second);
    // Checked straight after the replacement, before another snapshot. The item must therefore let
    // go when the table changes, not when it next looks the twin up.
    EXPECT_TRUE(firstTwin.expired()) << "the replaced twin outlived its place in the table";
    publishAndSettle(snapshot("HK", "00700", 1.7, kMorningSecond + 2));
    EXPECT_EQ(first->count(), 1u);
    EXPECT_EQ(second->count(), 1u);
    // One call for each of 1.5, 1.6 and 1.7: changing twins neither skips nor repeats the item's
    // own callbacks.
    EXPECT_EQ(item->count(), 3u);
}

// What the road knows of an instrument is resolved when the item gets it:
// a new stock list's record brings its own rules from the next snapshot on.
TEST_F(DispatchTest, ANewInstrumentBringsItsRulesFromTheNextSnapshot)
{
    const auto recorder = PriceRecorder::make();
    subscribe("SH", "600000", recorder);
    publishAndSettle(snapshot("SH", "600000", 7.3));
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_DOUBLE_EQ(recorder->last().record->preSettlement, 7.12)
        << "a stock settles at its previous close";

    // The new list knows the code as a listed fund that settles at its net value.
    std::vector<kpservice::CInstrumentDetailPtr> list = knownInstruments();
    // The previous close stays at 7.12 and the settlement is set to 7.05, so the two rules give
    // different numbers and the final check can tell which was applied.
    const kpservice::CInstrumentDetailPtr fund = instrument("SH", "600000", 7.12);
    fund->preSettlement = 7.05;
    fund->kindFlags = kpservice::eInstrumentKindLof;
    // Appended after the known record of the same key, and the later record wins. The item takes
    // it over in handleStockListChange, with no new subscription.
    list.push_back(fund);
    setStockList(list);
    m_client->handleStockListChange();

    publishAndSettle(snapshot("SH", "600000", 7.3, kMorningSecond + 1));
    ASSERT_EQ(recorder->count(), 2u);
    EXPECT_DOUBLE_EQ(recorder->last().record->preSettlement, 7.05);
}

// --- Latest seconds, update lines and the market monitor ------------------------------------------

TEST_F(DispatchTest, UpdateLineAndMonitorFollowEachMarketsAcceptedSeconds)
{
    // A clock inside the stock markets' session makes the monitor report them.
    utils::setClockForTesting([] { return static_cast<double>(kMorningSecond) + 5.0; });
    const auto recorder = PriceRecorder::make();
    subscribe("SH", "600000", recorder);
    subscribe("SH", "600519", recorder);
    subscribe("SZ", "000001", recorder);
    // Opened after the subscriptions, so the lines compared below come from the five snapshots
    // alone.
    qztest::LogCapture capture;

    struct Step {
        const char* market;
        const char* code;
        int32_t second;
        double price;
    };
    // Latest seconds are held per market, not per code. For SH they go 0, then +0, then +3 through
    // 600519, so the +1 snapshot of 600000 is older although it is new for that code. SZ starts
    // from 0, so the same +1 is accepted there.
    const Step steps[] = {
        {"SH", "600000", kMorningSecond, 7.12},
        {"SH", "600000", kMorningSecond, 7.13},      // same second: no line
        {"SH", "600519", kMorningSecond + 3, 1480.25},
        {"SH", "600000", kMorningSecond + 1, 7.14},  // older than the market's latest: no line
        {"SZ", "000001", kMorningSecond + 1, 11.5},
    };
    for (const Step& step : steps)
        publishAndSettle(snapshot(step.market, step.code, step.price, step.second));

    EXPECT_EQ(recorder->count(), 5u) << "every snapshot reaches the callbacks";
    EXPECT_THAT(
        messagesContaining(capture, qztest::kInfo, "[quoter] market = "),
        ElementsAre("[quoter] market = SH, update_second = 0 -> 1700013600, code = 600000, "
                    "price_time = 20231115 100000, price = 7.1200.",
                    "[quoter] market = SH, update_second = 1700013600 -> 1700013603, code = 600519, "
                    "price_time = 20231115 100003, price = 1480.2500.",
                    "[quoter] market = SZ, update_second = 0 -> 1700013601, code = 000001, "
                    "price_time = 20231115 100001, price = 11.5000."));

    // The monitor writes to a logger of its own name, so it needs a separate capture, opened
    // before the pass runs.
    qztest::LogCapture monitorLines("KPQuoterFile");
    m_client->marketMonitor()->runPassNow();
    const std::vector<std::string> report = monitorLines.messages(qztest::kInfo);
    // The third column is the clock minus the market's latest second: 10:00:05 less 10:00:03 gives
    // 2. Had the older +1 second been taken, this would read 4, as it does for SZ.
    EXPECT_THAT(report, Contains("SH | normal | 2| 2023-11-15 10:00:03"))
        << "the refused older second did not reach the monitor";
    EXPECT_THAT(report, Contains("SZ | normal | 4| 2023-11-15 10:00:01"));
}

TEST_F(DispatchTest, PriceWithoutValueIsLoggedWrittenAsZeroAndStillDelivered)
{
    const auto recorder = PriceRecorder::make();
    subscribe("SH", "600000", recorder);
    qztest::LogCapture capture;
    auto empty = snapshot("SH", "600000", kpservice::kNoPrice);
    empty->preClose = kpservice::kNoPrice; // nothing to fall back on
    publishAndSettle(empty);

    ASSERT_EQ(recorder->count(), 1u);
    // The callback gets the largest double as the mark of a missing price, while the log line
    // prints 0.0000. The snapshot still moves the market's latest second from 0.
    EXPECT_EQ(recorder->last().lastPrice, std::numeric_limits<double>::max());
    EXPECT_EQ(capture.count(qztest::kInfo, "[quoter] : invalid price for 600000"), 1u);
    EXPECT_THAT(capture.messages(qztest::kInfo),
                Contains("[quoter] market = SH, update_second = 0 -> 1700013600, code = 600000, "
                         "price_time = 20231115 100000, price = 0.0000."));

    publishAndSettle(snapshot("SH", "600000", 7.2, kMorningSecond + 1));
    // The count stays at 1, so a valid price writes no such line.
    EXPECT_EQ(capture.count(qztest::kInfo, "invalid price"), 1u);
}

// --- Sending an item ---------------------------------------------------------------------------------

TEST_F(DispatchTest, SubscribeFromNetReportsWhatItCannotSendAndSendsNothing)
{
    std::vector<kpservice::CInstrumentDetailPtr> list = knownInstruments();
    // A key is the market followed by the code, so an empty code leaves just "SH". The lookup then
    // succeeds and the failure comes from the later check of the record itself.
    list.push_back(instrument("SH", "")); // a record without code, filed under "SH"
    setStockList(list);
    const Orv::RequestItemPtr unknown =
        boost::make_shared<Orv::TRequestItem>(Mirt::sToQs("SH688888"), false);
    const Orv::RequestItemPtr withoutCode =
        boost::make_shared<Orv::TRequestItem>(Mirt::sToQs("SH"), false);
    qztest::LogCapture capture;

    m_client->subscribeFromNet(Orv::RequestItemPtr());
    m_client->subscribeFromNet(unknown);
    m_client->subscribeFromNet(withoutCode);

    // How a null pointer is printed depends on the standard library, so the expected text is
    // produced by the same stream operator.
    std::ostringstream nullText;
    nullText << static_cast<const void*>(nullptr);
    EXPECT_THAT(capture.messages(qztest::kError),
                ElementsAre(objectPrefix(m_client.get(), "Orv::COndrel::subscribeFromNet") +
                                "[quoter] fail : reqPtr = " + nullText.str(),
                            "[quoter] subscribeFromNet SH688888 fail : null stockinfo",
                            "[quoter] subscribeFromNet SH fail : stock = " +
                                instrument("SH", "")->toString()));
    EXPECT_TRUE(manager()->mirrorCalls().empty());
    for (const Orv::RequestItemPtr& item : {unknown, withoutCode}) {
        // A failed send leaves the item as it was: no subscription number and no instrument
        // stored, even for "SH", whose record was found.
        EXPECT_EQ(item->m_seq.load(), kNoSubscription);
        EXPECT_FALSE(item->getInstrument());
    }
}

TEST_F(DispatchTest, SendingALiveItemAgainSubscribesAnewThenCancelsTheOldOne)
{
    const auto recorder = PriceRecorder::make();
    subscribe("SH", "600000", recorder);
    const Orv::RequestItemPtr item = m_client->item("SH600000", false);
    const int64_t oldSeq = item->m_seq.load();
    // With kind 0 connected the new subscription goes out through it, while the first one went
    // through kind 11. The two calls can then be told apart by their proxy type.
    proxyConns()->setConnected(0, "127.0.0.1:9000", true);
    // Clears the calls made by the first subscription, so the list read below holds only those of
    // the second send.
    manager()->clearRecords();

    m_client->subscribeFromNet(item);

    const std::vector<MirrorCall> calls = manager()->mirrorCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].subscribe) << "the item is never without a subscription";
    EXPECT_EQ(calls[0].proxyType, 0);
    EXPECT_FALSE(calls[1].subscribe);
    EXPECT_EQ(calls[1].id, oldSeq);
    EXPECT_EQ(calls[1].proxyType, 11) << "cancelled through the kind it was sent with";
    EXPECT_EQ(calls[1].market, "SH");
    // The item now holds the number of the new subscription; keeping the old one would make a
    // later unsubscribe cancel something already cancelled.
    EXPECT_EQ(item->m_seq.load(), calls[0].id);
    EXPECT_EQ(manager()->liveSubscriptionCount("SH", "600000"), 1);

    publishAndSettle(snapshot("SH", "600000", 7.4));
    // Sending again replaces the subscription but does not add the callback a second time, so one
    // snapshot still means one call.
    EXPECT_EQ(recorder->count(), 1u);
}

TEST_F(DispatchTest, SendingStoresTheInstrumentOfTheCurrentList)
{
    const auto recorder = PriceRecorder::make();
    subscribe("SH", "600000", recorder);
    const Orv::RequestItemPtr item = m_client->item("SH600000", false);
    const kpservice::CInstrumentDetailPtr renewed = instrument("SH", "600000", 7.5);
    std::vector<kpservice::CInstrumentDetailPtr> list = knownInstruments();
    list.push_back(renewed); // the later record of a key wins
    setStockList(list);
    // The test does not call handleStockListChange here, so it is the send that looks up the
    // current record. The check compares pointers: the item must hold that very object, not an
    // equal one.
    m_client->subscribeFromNet(item);
    EXPECT_EQ(item->getInstrument(), renewed);
}

}  // namespace
