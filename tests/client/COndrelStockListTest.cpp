// What a new stock list does to the client's request items, and the base of
// the futures change rate.

#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/PriceRoadTestSupport.h"
#include "host/datasource/ProxyClient.h"
#include "host/net/RPCClient.h"
#include "support/TestLogging.h"

namespace {

using namespace roadtest;
using Orv::kNoSubscription;

// Stock-list entries with the reference prices the tests measure against.
kpservice::CInstrumentDetailPtr future(const std::string& code, double preClose, double preSettlement)
{
    // The third argument of `instrument` is the previous close, so the settlement has to be set on
    // the finished entry. Both values stay apart in it, which lets a test tell which one a change
    // was measured against.
    kpservice::CInstrumentDetailPtr detail = instrument("SF", code, preClose);
    detail->preSettlement = preSettlement;
    return detail;
}

// The extra entries go after the known ones, so the known instruments keep their places in the
// list and subscriptions made to them still resolve.
std::vector<kpservice::CInstrumentDetailPtr> listWith(std::vector<kpservice::CInstrumentDetailPtr> extra)
{
    std::vector<kpservice::CInstrumentDetailPtr> list = knownInstruments();
    list.insert(list.end(), extra.begin(), extra.end());
    return list;
}

// The known instruments but the one of `code`.
std::vector<kpservice::CInstrumentDetailPtr> listWithout(const std::string& code)
{
    // Entries are matched by code alone, without the market: an entry of another market with the
    // same code would be dropped too.
    std::vector<kpservice::CInstrumentDetailPtr> list;
    for (const auto& detail : knownInstruments())
        if (detail->code != code)
            list.push_back(detail);
    return list;
}

using StockListTest = PriceRoadTest;

// A live item swaps its instrument for the one in the new list and recomputes its change, while
// its quoter subscription is neither cancelled nor sent again.
TEST_F(StockListTest, LiveItemsTakeTheNewInstrumentAndKeepTheirSubscription)
{
    const auto recorder = PriceRecorder::make();
    subscribe("SH", "600000", recorder);
    publishAndSettle(snapshot("SH", "600000", 7.5));
    const Orv::RequestItemPtr item = m_client->item("SH600000", false);
    // The id is remembered before the change. An equal id afterwards, together with no recorded
    // subscribe call, shows that the running subscription was kept.
    const int64_t seq = item->m_seq.load();
    // Without this the subscribe call made above would still be among the records, and the check
    // for no calls would fail.
    manager()->clearRecords();

    const kpservice::CInstrumentDetailPtr renewed = instrument("SH", "600000", 7.0);
    std::vector<kpservice::CInstrumentDetailPtr> list = knownInstruments();
    list[0] = renewed; // SH600000 with a new previous close
    setStockList(list);
    // The handler runs after the new list is in place, because it takes the renewed entries from
    // that list.
    m_client->handleStockListChange();

    // This compares pointers: the item must hold the very entry of the new list, not one that
    // merely has the same code.
    EXPECT_EQ(item->getInstrument(), renewed);
    EXPECT_EQ(item->m_seq.load(), seq);
    EXPECT_TRUE(subscribeCalls().empty());
    // The values are copied into a fresh record, so the test reads them without touching the
    // record the item keeps. No snapshot follows the list change, so 7.5 - 7.0 = 0.5 can only come
    // from the handler.
    const Orv::CPriceDataPtr record = boost::make_shared<Orv::CPriceData>();
    item->copyPriceDataTo(record);
    EXPECT_DOUBLE_EQ(record->preClose, 7.0);
    EXPECT_DOUBLE_EQ(record->upDown, 0.5); // recomputed against the new close
}

// The resend depends on the missing subscription and not on callbacks: this item has lost its one
// subscriber and is sent all the same.
TEST_F(StockListTest, ItemsWithoutLiveSubscriptionAreSentOnceEvenWithoutCallbacks)
{
    const auto recorder = PriceRecorder::make();
    const int64_t id = subscribe("SZ", "000001", recorder);
    m_client->unsubscribe(id, false); // the item stays, with nothing live
    const Orv::RequestItemPtr item = m_client->item("SZ000001", false);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->m_seq.load(), kNoSubscription);
    manager()->clearRecords();
    // The capture starts after the setup, so the lines counted below come from the list change.
    qztest::LogCapture capture;

    m_client->handleStockListChange();

    const std::vector<MirrorCall> calls = subscribeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, "000001");
    EXPECT_NE(item->m_seq.load(), kNoSubscription);
    EXPECT_EQ(capture.count(qztest::kInfo,
                            "[quoter] resub quoter from net by stockListChange , code = SZ000001"),
              1u);
    // The expected line begins with the client's address, streamed as a plain pointer. Despite its
    // name the string is the whole message: `Contains` looks for a message equal to it, not for
    // one that starts with it.
    std::ostringstream prefix;
    prefix << "[" << static_cast<const void*>(m_client.get())
           << "] [Orv::COndrel::handleStockListChange] [quoter] stockListChange.";
    EXPECT_THAT(capture.messages(qztest::kInfo), ::testing::Contains(prefix.str()));

    // Live now: a second change sends nothing more.
    manager()->clearRecords();
    m_client->handleStockListChange();
    EXPECT_TRUE(subscribeCalls().empty());
}

// An item whose key the new list lacks keeps its old instrument and stays without a subscription,
// where an item the list does hold would be sent again.
TEST_F(StockListTest, ItemsTheNewListDoesNotHoldAreLoggedAndLeftAlone)
{
    const auto recorder = PriceRecorder::make();
    const int64_t id = subscribe("SH", "600519", recorder);
    m_client->unsubscribe(id, false);
    const Orv::RequestItemPtr item = m_client->item("SH600519", false);
    const kpservice::CInstrumentDetailPtr old = item->getInstrument();
    manager()->clearRecords();

    setStockList(listWithout("600519"));
    qztest::LogCapture capture;
    m_client->handleStockListChange();
    // The second call shows that the error is not remembered: the item is looked up again at each
    // change, which makes two lines for two calls.
    m_client->handleStockListChange();

    EXPECT_EQ(capture.count(qztest::kError, "[quoter] resub invalid code = SH600519"), 2u);
    EXPECT_TRUE(subscribeCalls().empty());
    EXPECT_EQ(item->getInstrument(), old);
    EXPECT_EQ(item->m_seq.load(), kNoSubscription);
}

// Switching the base recomputes the stored records at once, for futures only. The stock serves as
// the control whose values must not move.
TEST_F(StockListTest, ChangeRateBaseSwitchesForFuturesOnly)
{
    // Each future covers one case: cu2410 has two different bases, 104 and 100, cu2411 has a
    // settlement of 0, and cu2412 has both bases but gets no snapshot. SH600036 is the stock.
    setStockList(listWith({future("cu2410", 104.0, 100.0), future("cu2411", 50.0, 0.0),
                           future("cu2412", 60.0, 61.0), instrument("SH", "600036", 40.0)}));
    const auto recorder = PriceRecorder::make();
    for (const char* code : {"cu2410", "cu2411", "cu2412"})
        subscribe("SF", code, recorder);
    subscribe("SH", "600036", recorder);
    publishAndSettle(snapshot("SF", "cu2410", 105.0));
    publishAndSettle(snapshot("SF", "cu2411", 52.0));
    publishAndSettle(snapshot("SH", "600036", 42.0));
    // cu2412 has no price yet: its record keeps the no-price mark.

    const auto recordOf = [this](const std::string& key) {
        // A new record is made for each call, so `stockBefore` keeps the values from before the
        // switch while later calls show the recomputed ones.
        const Orv::CPriceDataPtr record = boost::make_shared<Orv::CPriceData>();
        m_client->item(key, false)->copyPriceDataTo(record);
        return record;
    };
    const Orv::CPriceDataPtr stockBefore = recordOf("SH600036");

    // No snapshot is published between here and the checks, so the setter itself has to recompute:
    // for cu2410 105 - 100 = 5 and 5 / 100 = 0.05.
    m_client->setCalcUpDownRateBySettlePrice(true);
    EXPECT_DOUBLE_EQ(recordOf("SFcu2410")->upDown, 5.0);
    EXPECT_DOUBLE_EQ(recordOf("SFcu2410")->upDownRate, 0.05);
    // With a settlement of 0 the change is still 52 - 0 = 52, but the rate is given as 0 instead
    // of dividing by zero.
    EXPECT_DOUBLE_EQ(recordOf("SFcu2411")->upDown, 52.0);
    EXPECT_DOUBLE_EQ(recordOf("SFcu2411")->upDownRate, 0.0); // a base of 0
    // Without a price the change stays 0. Measuring the missing price as 0 against the settlement
    // would give -61.
    EXPECT_DOUBLE_EQ(recordOf("SFcu2412")->upDown, 0.0);
    EXPECT_DOUBLE_EQ(recordOf("SFcu2412")->upDownRate, 0.0);
    EXPECT_DOUBLE_EQ(recordOf("SH600036")->upDown, stockBefore->upDown);
    EXPECT_DOUBLE_EQ(recordOf("SH600036")->upDownRate, stockBefore->upDownRate);

    // Prices arriving later follow the setting too.
    publishAndSettle(snapshot("SF", "cu2410", 106.0, kMorningSecond + 1));
    EXPECT_DOUBLE_EQ(recordOf("SFcu2410")->upDown, 6.0);

    m_client->setCalcUpDownRateBySettlePrice(false);
    // Back on the previous close the latest price counts, not the one from before the first
    // switch: 106 - 104 = 2.
    EXPECT_DOUBLE_EQ(recordOf("SFcu2410")->upDown, 2.0);
    EXPECT_DOUBLE_EQ(recordOf("SFcu2410")->upDownRate, 2.0 / 104.0);
}

// Subscriptions to the block trades of a whole market have no single instrument to look up, so a
// list change must not report them as invalid codes.
TEST_F(StockListTest, WholeMarketBlockItemsAreNoInvalidCodes)
{
    const Orv::BlockCallback ignore = [](kpservice::CBlockTradeDataPtr, const std::string&) {};
    m_client->subscribeAllBlock(QStringLiteral("SH"), ignore, false);
    m_client->subscribeAllBlock(QStringLiteral("SZ"), ignore, false);
    m_client->subscribeAllBlock(QStringLiteral("BJ"), ignore, true);
    // The id must be positive for the last check to mean anything: if this subscription were
    // refused, no item would be there to report.
    ASSERT_GT(m_client->subscribeBlock(QStringLiteral("SH600519"), ignore), 0);

    setStockList(listWithout("600519"));
    qztest::LogCapture capture;
    m_client->handleStockListChange();

    // Whole messages are compared here. The expected error for SH600519 does not equal the one
    // ending in "SH", whereas a search for part of a message would wrongly find it.
    const std::vector<std::string> errors = capture.messages(qztest::kError);
    for (const char* market : {"SH", "SZ", "BJ"})
        EXPECT_THAT(errors, ::testing::Not(::testing::Contains(
                                std::string("[quoter] resub invalid code = ") + market)));
    // A per-instrument item the new list lacks is still an unknown code.
    EXPECT_EQ(capture.count(qztest::kError, "[quoter] resub invalid code = SH600519"), 1u);
}

// ---------------------------------------------------------------------------
// The base of a record's change, whichever path computes it

struct BaseKind {
    // The label becomes part of the test's name, so it may hold only letters and digits and must
    // differ from the other labels.
    const char* label;
    const char* market;
    bool followsSetting; // futures, stock options and gold
};

// One row per kind of market. Each is run with the setting off and on, so these ten rows make
// twenty tests.
const BaseKind kBaseKinds[] = {
    {"Stock", "SH", false},          {"Beijing", "BJ", false},
    {"Commodity", "SF", true},       {"IndexFuture", "IF", true},
    {"FuturesOption", "SFO", false}, {"IndexOption", "IFO", false},
    {"StockOption", "SHSO", true},   {"Gold", "SHGE", true},
    {"ForeignFuture", "WP", false},  {"HongKong", "HK", false},
};

// GoogleTest finds this function through the namespace of `BaseKind`, so it must stay in the same
// one. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const BaseKind& kind, std::ostream* out)
{
    *out << kind.label;
}

class ChangeBaseTest : public PriceRoadTest,
                       public ::testing::WithParamInterface<std::tuple<BaseKind, bool>> {};

// With the setting on, a record follows the settlement only where the
// snapshot translation does; a stock-list change or the setting itself
// computes the same, and the next snapshot agrees.
TEST_P(ChangeBaseTest, SnapshotStockListChangeAndSettingAgree)
{
    const BaseKind& kind = std::get<0>(GetParam());
    const bool bySettlement = std::get<1>(GetParam());
    // The numbers are chosen so that the two bases cannot be confused: 105 - 104 = 1 against the
    // close, 105 - 100 = 5 against the settlement.
    constexpr double kClose = 104.0, kSettlement = 100.0, kLast = 105.0;
    const double base = bySettlement && kind.followsSetting ? kSettlement : kClose;

    const std::string code = "X1";
    const std::string key = std::string(kind.market) + code;
    kpservice::CInstrumentDetailPtr detail = instrument(kind.market, code, kClose);
    detail->preSettlement = kSettlement;
    setStockList(listWith({detail}));

    // A failed `ASSERT_TRUE` in here leaves only the lambda, so the remaining paths are still run.
    // The trace names the path that failed.
    const auto expectBase = [&](const char* path) {
        SCOPED_TRACE(path);
        // Hong Kong quotes are always taken with force.
        const Orv::RequestItemPtr item = m_client->item(key, kind.market == std::string("HK"));
        ASSERT_TRUE(item);
        const Orv::CPriceDataPtr record = boost::make_shared<Orv::CPriceData>();
        item->copyPriceDataTo(record);
        EXPECT_DOUBLE_EQ(record->upDown, kLast - base);
        EXPECT_DOUBLE_EQ(record->upDownRate, (kLast - base) / base);
    };

    // The test starts with the opposite setting so that the switch below really changes something.
    // Starting with the wanted one, the first check would pass even if the setter recomputed
    // nothing.
    m_client->setCalcUpDownRateBySettlePrice(!bySettlement);
    subscribe(kind.market, code, PriceRecorder::make());
    publishAndSettle(snapshot(kind.market, code, kLast));

    m_client->setCalcUpDownRateBySettlePrice(bySettlement);
    expectBase("setting change");
    publishAndSettle(snapshot(kind.market, code, kLast, kMorningSecond + 1));
    expectBase("snapshot");
    // The list is the same as before, so the handler meets the same instrument and must arrive at
    // the base the snapshot path used.
    m_client->handleStockListChange();
    expectBase("stock-list change");
    publishAndSettle(snapshot(kind.market, code, kLast, kMorningSecond + 2));
    expectBase("snapshot after the change");
}

INSTANTIATE_TEST_SUITE_P(MarketsAndSetting, ChangeBaseTest,
                         ::testing::Combine(::testing::ValuesIn(kBaseKinds), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<BaseKind, bool>>& info) {
                             // Label and setting together make each name unique, for example
                             // CommodityBySettlement and CommodityByClose.
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "BySettlement" : "ByClose");
                         });

// A NEEQ subscription made while its proxy is not connected sends nothing but stays known to the
// client, and the next list change sends its request.
TEST_F(StockListTest, NeeqItemsWithoutLiveRequestAreSentAgain)
{
    setStockList(listWith({instrument("NEEQ", "430001", 2.5)}));
    const auto rpc = boost::make_shared<net::RPCClient>(15, false); // not connected yet
    se::setProxyClient(15, rpc);
    const QString key = QStringLiteral("NEEQ430001");
    const int64_t id = m_client->subscribeNeeq(key, [](kpservice::NeeqShareDataPtr) {});
    EXPECT_TRUE(rpc->requests().empty());

    rpc->setConnected(true);
    const kpservice::CInstrumentDetailPtr renewed = instrument("NEEQ", "430001", 2.6);
    setStockList(listWith({renewed}));
    m_client->handleStockListChange();

    // The request list was empty before the connection came up, so the one entry in it is the
    // request that was held back until then.
    const std::vector<net::RPCClient::TRequest> sent = rpc->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "subscribeByCount");
    m_client->unsubscribeNeeq(id);
    // The proxy client was registered through a free function and not through the fixture, so the
    // test takes it out again before it ends.
    se::clearProxyClients();
}

}  // namespace
