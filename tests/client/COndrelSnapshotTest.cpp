#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>

#include "client/COndrel.h"
#include "host/exchange/ExchangeClient.h"
#include "host/formula/FormulaManager.h"
#include "host/utils/Clock.h"
#include "host/utils/Singleton.h"

namespace {

using kpservice::CInstrumentDetail;
using kpservice::CInstrumentDetailPtr;
using kpservice::kNoInt;
using kpservice::kNoPrice;
using Orv::CPriceData;
using Orv::CPriceDataPtr;
using Orv::RequestItemPtr;
using Orv::TRequestItem;
using quoter::QuoterAllData;
using StockListHolder = utils::CManualSingletonT<Orv::CExchangeClient>;
using SnapshotPtr = boost::shared_ptr<QuoterAllData>;

// 2024-01-08 16:00 in the terminal's zone (UTC+8).
constexpr double kNow = 1704700800.0;
const char* const kToday = "20240108";
const char* const kYesterday = "20240107";

constexpr int64_t kLiveSequence = 7;

// The update second of a record that no price reached yet (the no-value
// mark); 0 is a real second, that of a snapshot in the epoch's first second.
constexpr int32_t kNever = kNoInt;

Orv::CFormulaManager* manager()
{
    return utils::CSingletonT<Orv::CFormulaManager>::instance();
}

// Opens the protected members that the snapshot paths use.
class SnapshotClient : public Orv::COndrel {
public:
    using COndrel::getSubTable;
    using COndrel::translateFromQuoter;
    using COndrel::tryGetQuoterAllDataFromCache;

    void setCalcBySettlement(bool bySettlement) { calcUpDownRateBySettlePrice = bySettlement; }
};

CInstrumentDetailPtr makeInstrument(const std::string& market, const std::string& code,
                                    double preClose = 10.0, double preSettlement = 0.0)
{
    CInstrumentDetailPtr detail = boost::make_shared<CInstrumentDetail>();
    detail->market = market;
    detail->code = code;
    detail->name = "name of " + code;
    detail->extraText = "extra of " + code;
    detail->preClose = preClose;
    detail->preSettlement = preSettlement;
    detail->instrumentPrice1 = preClose * 1.1;
    detail->instrumentPrice2 = preClose * 0.9;
    return detail;
}

SnapshotPtr makeSnapshot(const std::string& market, const std::string& code, int32_t second,
                         double lastPrice)
{
    SnapshotPtr snapshot = boost::make_shared<QuoterAllData>();
    snapshot->market = market;
    snapshot->code = code;
    snapshot->timeTag = int64_t(second) * 1000 + 250;
    snapshot->lastPrice = lastPrice;
    snapshot->volume = 100;
    snapshot->amount = 100 * lastPrice;
    return snapshot;
}

CPriceDataPtr recordAt(int32_t second, double lastPrice)
{
    CPriceDataPtr price = boost::make_shared<CPriceData>();
    price->updateSecond = second;
    price->lastPrice = lastPrice;
    return price;
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        utils::setClockForTesting([] { return kNow; });
        manager()->clearCache();

        CInstrumentDetailPtr additional = makeInstrument("SH", "600010");
        additional->kindFlags = kpservice::eInstrumentKindAdditionalIssue;
        additional->dateText = kToday;
        CInstrumentDetailPtr connectBoth = makeInstrument("HGT", "00700", 300.0);
        connectBoth->stockConnectFlags = 0x1 | 0x4;
        CInstrumentDetailPtr connectOne = makeInstrument("HGT", "00005", 60.0);
        connectOne->stockConnectFlags = 0x1;
        m_stock = makeInstrument("SH", "600000");
        m_future = makeInstrument("SF", "cu2409", 68000.0, 68500.0);
        auto* list = new Orv::CExchangeClient;
        list->replaceList({m_stock, m_future, additional, connectBoth, connectOne});
        ASSERT_TRUE(StockListHolder::initInstance(list));
    }

    void TearDown() override
    {
        StockListHolder::release();
        manager()->clearCache();
        utils::resetClock();
    }

    // A request item filed in the client's table of `force`: live when
    // `live`, carrying a price of `second` unless it is kNever.
    RequestItemPtr fileItem(const QString& key, bool force, bool live, int32_t second = kNever,
                            double lastPrice = 10.0)
    {
        RequestItemPtr item = boost::make_shared<TRequestItem>(key, force);
        if (second != kNever)
            item->setPriceData(recordAt(second, lastPrice));
        if (live)
            item->m_seq = kLiveSequence;
        m_client.getSubTable(force)->setItem(key, item);
        return item;
    }

    SnapshotClient m_client;
    CInstrumentDetailPtr m_stock;
    CInstrumentDetailPtr m_future;
};

// ---------------------------------------------------------------------------
// Which live record answers

enum class State { Absent, Idle, Live };

struct ChoiceCase {
    const char* label;
    bool force;
    State unforced;
    int32_t unforcedSecond; // kNever: never updated
    State forced;
    int32_t forcedSecond;
    char expected; // 'A' the flag-false item, 'B' the flag-true item, 'N' a new record
};

class StockPriceChoiceTest : public SnapshotTest,
                             public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(StockPriceChoiceTest, ReturnsTheRightItemsOwnRecord)
{
    const ChoiceCase& c = GetParam();
    const QString key("SH600000");
    RequestItemPtr a, b;
    if (c.unforced != State::Absent)
        a = fileItem(key, false, c.unforced == State::Live, c.unforcedSecond);
    if (c.forced != State::Absent)
        b = fileItem(key, true, c.forced == State::Live, c.forcedSecond);

    const CPriceDataPtr price = m_client.getStockPrice(m_stock, key, c.force);
    ASSERT_TRUE(price);
    switch (c.expected) {
    case 'A':
        EXPECT_EQ(price, a->getPriceData());
        break;
    case 'B':
        EXPECT_EQ(price, b->getPriceData());
        break;
    default:
        if (a) {
            EXPECT_NE(price, a->getPriceData());
        }
        if (b) {
            EXPECT_NE(price, b->getPriceData());
        }
        EXPECT_EQ(price->dataFlag, 15); // made from the instrument
        break;
    }
}

// clang-format off
const ChoiceCase kChoiceCases[] = {
    // force true prefers the flag-true item once it has delivered.
    {"ForcedUpdatedWinsOverLaterUnforced", true, State::Live, 200, State::Live, 100, 'B'},
    {"ForcedNeverUpdatedGivesWayToLiveUnforced", true, State::Live, 200, State::Live, kNever, 'A'},
    {"ForcedNeverUpdatedAndUnforcedNeverUpdated", true, State::Live, kNever, State::Live, kNever, 'A'},
    {"ForcedNeverUpdatedStaysWhenUnforcedIdle", true, State::Idle, 200, State::Live, kNever, 'B'},
    // A real second of 0 is an update, not the never-updated mark.
    {"ForcedUpdatedAtSecondZeroWinsOverLaterUnforced", true, State::Live, 200, State::Live, 0, 'B'},
    {"ForcedNeverUpdatedAlone", true, State::Absent, kNever, State::Live, kNever, 'B'},
    {"ForcedIdleLeavesUnforced", true, State::Live, 100, State::Idle, 300, 'A'},
    {"ForcedAbsentLeavesUnforced", true, State::Live, 100, State::Absent, kNever, 'A'},
    {"ForcedNothingLive", true, State::Idle, 100, State::Idle, 300, 'N'},
    {"ForcedNothingFiled", true, State::Absent, kNever, State::Absent, kNever, 'N'},
    // force false takes the later of two live items, the flag-false one on a tie.
    {"UnforcedLaterForced", false, State::Live, 100, State::Live, 200, 'B'},
    {"UnforcedLaterUnforced", false, State::Live, 200, State::Live, 100, 'A'},
    {"UnforcedTie", false, State::Live, 100, State::Live, 100, 'A'},
    {"UnforcedForcedNeverUpdated", false, State::Live, 100, State::Live, kNever, 'A'},
    {"UnforcedOnlyNeverUpdated", false, State::Live, kNever, State::Live, 100, 'B'},
    {"UnforcedForcedIdle", false, State::Live, 100, State::Idle, 200, 'A'},
    {"UnforcedIdleForcedLive", false, State::Idle, 300, State::Live, 100, 'B'},
    {"UnforcedAbsentForcedLive", false, State::Absent, kNever, State::Live, 100, 'B'},
    {"UnforcedNothingLive", false, State::Idle, 300, State::Idle, 100, 'N'},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Tables, StockPriceChoiceTest, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(SnapshotTest, InstrumentsListedTodayTreatForceAsFalse)
{
    struct Case {
        const char* label;
        const char* code;
        int32_t typeNumber;
        const char* dateText;
        bool listedToday;
    } const cases[] = {
        {"main board first day", "600001", 1062, kToday, true},
        {"STAR market first day", "688001", 1173, kToday, true},
        {"ChiNext first day", "300001", 1117, kToday, true},
        {"additional issue today", "600010", 0, kToday, true},
        {"first-day type listed yesterday", "600001", 1062, kYesterday, false},
        {"first-day type without date", "600001", 1062, "", false},
        {"other type today", "600001", 1001, kToday, false},
        {"ordinary stock today", "600002", 0, kToday, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CInstrumentDetailPtr detail = makeInstrument("SH", c.code);
        detail->typeNumber = c.typeNumber;
        detail->dateText = c.dateText;
        const QString key = QString("SH") + c.code;
        // The flag-false item is later; the flag-true one has delivered.
        const RequestItemPtr a = fileItem(key, false, true, 200);
        const RequestItemPtr b = fileItem(key, true, true, 100);

        const CPriceDataPtr price = m_client.getStockPrice(detail, key, true);
        EXPECT_EQ(price, (c.listedToday ? a : b)->getPriceData());
    }
}

// ---------------------------------------------------------------------------
// Without a live item: the cache, then the instrument

TEST_F(SnapshotTest, WithoutLiveItemTheCachedSnapshotIsTranslated)
{
    const QString key("SH600000");
    const RequestItemPtr idle = fileItem(key, false, false, 100, 9.0);
    manager()->publish(makeSnapshot("SH", "600000", 1700000000, 10.5));

    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        const CPriceDataPtr price = m_client.getStockPrice(m_stock, key, force);
        ASSERT_TRUE(price);
        EXPECT_NE(price, idle->getPriceData());
        EXPECT_EQ(price->sourceTag, 0);
        EXPECT_EQ(price->market, "SH");
        EXPECT_EQ(price->code, "600000");
        EXPECT_EQ(price->name, "name of 600000");
        EXPECT_DOUBLE_EQ(price->lastPrice, 10.5);
        EXPECT_DOUBLE_EQ(price->upDown, 0.5);
        EXPECT_EQ(price->updateSecond, 1700000000);
        EXPECT_EQ(price->updateMillisecond, 250);
    }
    // A fresh record every time.
    EXPECT_NE(m_client.getStockPrice(m_stock, key, false),
              m_client.getStockPrice(m_stock, key, false));
}

TEST_F(SnapshotTest, TheCachedSnapshotIsTranslatedWithTheClientsBase)
{
    SnapshotPtr snapshot = makeSnapshot("SF", "cu2409", 1700000000, 70000.0);
    manager()->publish(snapshot);
    const QString key("SFcu2409");

    EXPECT_DOUBLE_EQ(m_client.getStockPrice(m_future, key, false)->upDown, 2000.0);
    m_client.setCalcBySettlement(true);
    EXPECT_DOUBLE_EQ(m_client.getStockPrice(m_future, key, false)->upDown, 1500.0);
}

TEST_F(SnapshotTest, WithoutSnapshotTheRecordCarriesTheInstrument)
{
    struct Case {
        const char* market;
        double preSettlement;
        double lastPrice;
        double upDown;
    } const cases[] = {
        {"SH", 9.5, kNoPrice, kNoPrice},
        {"SF", 68500.0, 68500.0, 0.0},  // futures show the previous settlement
        {"SFO", 120.0, 120.0, 0.0},     // futures options too
        {"SHSO", 0.2, kNoPrice, kNoPrice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.market);
        CInstrumentDetailPtr detail = makeInstrument(c.market, "X1", 100.0, c.preSettlement);
        const CPriceDataPtr price =
            m_client.getStockPrice(detail, QString(c.market) + "X1", false);
        ASSERT_TRUE(price);
        EXPECT_EQ(price->market, c.market);
        EXPECT_EQ(price->code, "X1");
        EXPECT_EQ(price->name, "name of X1");
        EXPECT_EQ(price->extraText, "");
        EXPECT_DOUBLE_EQ(price->preClose, 100.0);
        EXPECT_DOUBLE_EQ(price->instrumentPrice1, 110.0);
        EXPECT_DOUBLE_EQ(price->instrumentPrice2, 90.0);
        EXPECT_EQ(price->dataFlag, 15);
        EXPECT_DOUBLE_EQ(price->lastPrice, c.lastPrice);
        EXPECT_DOUBLE_EQ(price->upDown, c.upDown);
        EXPECT_EQ(price->updateSecond, kNoInt);
        EXPECT_DOUBLE_EQ(price->preSettlement, kNoPrice);
    }
}

TEST_F(SnapshotTest, WithoutInstrumentTheRecordIsDefault)
{
    manager()->publish(makeSnapshot("SH", "600000", 1700000000, 10.5));
    const CPriceDataPtr price =
        m_client.getStockPrice(CInstrumentDetailPtr(), QString("SH600000"), true);
    ASSERT_TRUE(price);
    EXPECT_EQ(*price, CPriceData());

    // A live item answers without an instrument.
    const RequestItemPtr live = fileItem("SH600000", false, true, 100);
    EXPECT_EQ(m_client.getStockPrice(CInstrumentDetailPtr(), QString("SH600000"), true),
              live->getPriceData());
}

// ---------------------------------------------------------------------------
// The forwarding forms

TEST_F(SnapshotTest, MarketAndCodeFormFindsTheKeyOfTheInstrument)
{
    const RequestItemPtr live = fileItem("SH600000", false, true, 100);
    EXPECT_EQ(m_client.getStockPrice("SH", "600000", false), live->getPriceData());

    // Unknown to the stock list: the key is made of what was given.
    const RequestItemPtr unknown = fileItem("XX123", true, true, 100);
    EXPECT_EQ(m_client.getStockPrice("XX", "123", true), unknown->getPriceData());
    const CPriceDataPtr none = m_client.getStockPrice("XX", "456", false);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, CPriceData());

    // Known but not subscribed: made from the instrument.
    const CPriceDataPtr made = m_client.getStockPrice("SF", "cu2409", false);
    EXPECT_EQ(made->dataFlag, 15);
    EXPECT_DOUBLE_EQ(made->lastPrice, 68500.0);
}

TEST_F(SnapshotTest, StockKeyFormFindsTheItemsAndTheInstrument)
{
    const RequestItemPtr live = fileItem("SH600000", true, true, 100);
    EXPECT_EQ(m_client.getStockPrice(QString("SH600000"), true), live->getPriceData());

    const RequestItemPtr unknown = fileItem("ZZ1", false, true, 100);
    EXPECT_EQ(m_client.getStockPrice(QString("ZZ1"), false), unknown->getPriceData());

    manager()->publish(makeSnapshot("SF", "cu2409", 1700000000, 70000.0));
    EXPECT_DOUBLE_EQ(m_client.getStockPrice(QString("SFcu2409"), false)->lastPrice, 70000.0);
    EXPECT_EQ(*m_client.getStockPrice(QString("ZZ2"), false), CPriceData());
}

TEST_F(SnapshotTest, WithoutStockListTheQueriesStillAnswer)
{
    StockListHolder::release();
    const RequestItemPtr live = fileItem("SH600000", false, true, 100);
    EXPECT_EQ(m_client.getStockPrice("SH", "600000", false), live->getPriceData());
    EXPECT_EQ(m_client.getStockPrice(QString("SH600000"), false), live->getPriceData());
    const CPriceDataPtr none = m_client.getStockPrice(QString("SH600001"), false);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, CPriceData());
}

// ---------------------------------------------------------------------------
// translateFromQuoter

TEST_F(SnapshotTest, TranslationForAnItemUsesItsKeyAndTheClientsBase)
{
    const SnapshotPtr snapshot = makeSnapshot("SF", "cu2409", 1700000000, 70000.0);
    CPriceDataPtr price = boost::make_shared<CPriceData>();
    m_client.translateFromQuoter(price, snapshot, m_future, RequestItemPtr());
    EXPECT_EQ(price->market, "SF");
    EXPECT_DOUBLE_EQ(price->upDown, 2000.0);

    m_client.setCalcBySettlement(true);
    price = boost::make_shared<CPriceData>();
    m_client.translateFromQuoter(price, snapshot, m_future, RequestItemPtr());
    EXPECT_DOUBLE_EQ(price->upDown, 1500.0);

    const RequestItemPtr placeholder = boost::make_shared<TRequestItem>("HK99998", false);
    CInstrumentDetailPtr virtualCode = makeInstrument("SGT", "99998");
    price = boost::make_shared<CPriceData>();
    m_client.translateFromQuoter(price, makeSnapshot("SGT", "99998", 1700000000, 1.0),
                                 virtualCode, placeholder);
    EXPECT_EQ(price->market, "HK");
    EXPECT_EQ(price->code, "99998");
}

TEST_F(SnapshotTest, TranslationWithAMissingPartDoesNothing)
{
    const SnapshotPtr snapshot = makeSnapshot("SH", "600000", 1700000000, 10.5);
    CPriceDataPtr price = boost::make_shared<CPriceData>();
    m_client.translateFromQuoter(price, SnapshotPtr(), m_stock, RequestItemPtr());
    m_client.translateFromQuoter(price, snapshot, CInstrumentDetailPtr(), RequestItemPtr());
    EXPECT_EQ(*price, CPriceData());
    CPriceDataPtr none;
    m_client.translateFromQuoter(none, snapshot, m_stock, RequestItemPtr());
    EXPECT_FALSE(none);
}

// ---------------------------------------------------------------------------
// First price of a new subscription from the cache

struct CacheCase {
    const char* label;
    bool force;
    bool withInstrument;
    const char* instrumentCode;
    int32_t itemSecond; // 0: never updated
    int32_t cachedSecond; // 0: nothing cached
    bool copied;
};

TEST_F(SnapshotTest, CachedSnapshotNeverOverwritesANewerRecord)
{
    // clang-format off
    const CacheCase cases[] = {
        {"newer snapshot is copied in", false, true, "600000", 200, 300, true},
        {"never updated record takes it", false, true, "600000", 0, 300, true},
        {"older snapshot leaves the record", false, true, "600000", 300, 200, false},
        {"same second leaves the record", false, true, "600000", 300, 300, false},
        {"nothing cached", false, true, "600000", 0, 0, false},
        {"force true waits for its own data", true, true, "600000", 0, 300, false},
        {"no instrument", false, false, "600000", 0, 300, false},
        {"instrument without code", false, true, "", 0, 300, false},
    };
    // clang-format on
    for (const CacheCase& c : cases) {
        SCOPED_TRACE(c.label);
        manager()->clearCache();
        const QString key("SH600000");
        RequestItemPtr item = boost::make_shared<TRequestItem>(key, c.force);
        if (c.itemSecond != 0)
            item->setPriceData(recordAt(c.itemSecond, 9.0));
        if (c.withInstrument)
            item->setInstrument(makeInstrument("SH", c.instrumentCode));
        if (c.cachedSecond != 0) {
            manager()->publish(makeSnapshot("SH", c.instrumentCode, c.cachedSecond, 10.5));
            manager()->publish(makeSnapshot("SH", "600000", c.cachedSecond, 10.5));
        }
        const CPriceDataPtr record = item->getPriceData();
        const CPriceData before = *record;

        m_client.tryGetQuoterAllDataFromCache(item);

        EXPECT_EQ(item->getPriceData(), record); // the same object either way
        if (c.copied) {
            EXPECT_EQ(record->updateSecond, c.cachedSecond);
            EXPECT_DOUBLE_EQ(record->lastPrice, 10.5);
            EXPECT_EQ(record->updateMillisecond, 250);
            // The item's texts are its own.
            EXPECT_EQ(record->market, before.market);
            EXPECT_EQ(record->name, before.name);
        } else {
            EXPECT_EQ(*record, before);
        }
    }
}

TEST_F(SnapshotTest, CacheMarketRuleAppliesToQueriesAndFirstPrices)
{
    struct Case {
        const char* code;
        const char* cachedUnder;
        bool found;
    } const cases[] = {
        {"00700", "SGT", true}, // traded and quoted through both channels
        {"00700", "HGT", false},
        {"00005", "HGT", true}, // one channel only
        {"00005", "SGT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " under " + c.cachedUnder);
        manager()->clearCache();
        manager()->publish(makeSnapshot(c.cachedUnder, c.code, 1700000000, 321.0));
        const QString key = QString("HGT") + c.code;
        const CInstrumentDetailPtr detail = StockListHolder::instance()->getInstrument(key);
        ASSERT_TRUE(detail);

        const CPriceDataPtr price = m_client.getStockPrice(detail, key, false);
        EXPECT_EQ(price->lastPrice == 321.0, c.found);
        EXPECT_EQ(price->market, "HGT");

        RequestItemPtr item = boost::make_shared<TRequestItem>(key, false);
        item->setInstrument(detail);
        m_client.tryGetQuoterAllDataFromCache(item);
        EXPECT_EQ(item->priceUpdateSecond() == 1700000000, c.found);
    }
}

// ---------------------------------------------------------------------------
// Concurrency

// A live snapshot copied in while the cached one is being looked up must
// survive: the cached one is older.
TEST_F(SnapshotTest, CachedSnapshotLosesToALiveCopyMadeMeanwhile)
{
    const QString key("SH600000");
    RequestItemPtr item = boost::make_shared<TRequestItem>(key, false);
    item->setInstrument(m_stock);
    manager()->publish(makeSnapshot("SH", "600000", 500, 10.5));
    const CPriceDataPtr neverUpdated = boost::make_shared<CPriceData>();

    constexpr int kRounds = 2000;
    std::atomic<int> round{-1};
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int r = 0; r < kRounds; ++r) {
            while (round.load() < r)
                std::this_thread::yield();
            item->setPriceData(recordAt(1000 + r, 11.0));
            written.store(r + 1);
        }
    });
    int stale = 0;
    for (int r = 0; r < kRounds; ++r) {
        item->setPriceData(neverUpdated);
        round.store(r);
        m_client.tryGetQuoterAllDataFromCache(item);
        while (written.load() < r + 1)
            std::this_thread::yield();
        if (item->priceUpdateSecond() != 1000 + r)
            ++stale;
    }
    writer.join();
    EXPECT_EQ(stale, 0);
}

TEST_F(SnapshotTest, QueriesRunWhileItemsGoLiveAndUpdate)
{
    const QString key("SH600000");
    const RequestItemPtr a = fileItem(key, false, false);
    const RequestItemPtr b = fileItem(key, true, false);
    manager()->publish(makeSnapshot("SH", "600000", 50, 10.5));

    std::atomic<bool> stop{false};
    std::thread updater([&] {
        for (int i = 1; !stop.load(); ++i) {
            a->setPriceData(recordAt(100 + i, 10.0));
            b->setPriceData(recordAt(100 + (i % 7) * 2, 10.0));
            a->m_seq = (i % 3 == 0) ? Orv::kNoSubscription : kLiveSequence;
            b->m_seq = (i % 5 == 0) ? Orv::kNoSubscription : kLiveSequence;
        }
    });
    std::vector<std::thread> readers;
    std::atomic<int> nulls{0};
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                const CPriceDataPtr price = m_client.getStockPrice(m_stock, key, (i + t) % 2 == 0);
                if (!price)
                    ++nulls;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    stop.store(true);
    updater.join();
    EXPECT_EQ(nulls.load(), 0);
}

}  // namespace
