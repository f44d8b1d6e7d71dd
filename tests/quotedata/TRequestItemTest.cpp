/*
 * Checks the items that keep the subscribers and the latest data of one instrument key, in three
 * kinds: price, NEEQ and block trade. An item looks its key up in a process-wide stock list while
 * it is constructed, so the first fixture registers that list before each test and releases it
 * afterwards. The callback tests are written once and run for the three kinds through a kit that
 * hides their different callback signatures; they register no list, since nothing they check
 * depends on a found instrument. Tests of the price item alone cover its route, its record that is
 * overwritten in place and its set of delivery ids. The last tests let several threads change and
 * read the same items and compare the end state with values worked out beforehand.
 */
#include "quotedata/TRequestItem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>

#include "host/datasource/ProxyType.h"
#include "host/exchange/ExchangeClient.h"
#include "host/utils/Hash.h"
#include "host/utils/Singleton.h"
#include "support/Wait.h"

namespace {

using kpservice::CInstrumentDetail;
using kpservice::CInstrumentDetailPtr;
using kpservice::kNoInt;
using kpservice::kNoPrice;
using Orv::CPriceData;
using Orv::CPriceDataPtr;
using Orv::TRequestBlockItem;
using Orv::TRequestItem;
using Orv::TRequestNeeqItem;
// The singleton is set up and released by hand: instance() is null before initInstance() and again
// after release(). Both states are used below, with the fixture and without it.
typedef utils::CManualSingletonT<Orv::CExchangeClient> StockList;

// Fills preSettlement as well, although an item's record is expected not to take it over; the copy
// test relies on that difference. The name is built from market and code so that each instrument
// has its own text.
CInstrumentDetailPtr makeInstrument(const std::string& market, const std::string& code,
                                    uint32_t kindFlags = 0)
{
    const CInstrumentDetailPtr detail = boost::make_shared<CInstrumentDetail>();
    detail->market = market;
    detail->code = code;
    detail->name = "name of " + market + code;
    detail->preClose = 7.12;
    detail->instrumentPrice1 = 7.83;
    detail->instrumentPrice2 = 6.41;
    detail->preSettlement = 7.0;
    detail->kindFlags = kindFlags;
    return detail;
}

// A key is the market directly followed by the code, without a separator: "SH" and "600000" give
// "SH600000". With one part empty the key is just the other part, which is how the keys "SH" and
// "777" come about.
QString keyOf(const std::string& market, const std::string& code)
{
    return QString::fromStdString(market + code);
}

// Proxy kind that a price item takes from its instrument.
struct ProxyCase {
    const char* market;
    const char* code;
    uint32_t kindFlags;
    // 11 is also the result when no rule holds, as for market "XX" or for a key that the stock
    // list does not know.
    int expected;
};

const uint32_t kOption = kpservice::eInstrumentKindFutureOption;

// The rows are both the expectations and the contents of the fixture's stock list, so a market and
// code pair may occur only once. That is why the option rows use codes of their own, such as
// 600001 beside 600000: the same key could not be expected to give 11 and 12 at once.
const ProxyCase kProxyCases[] = {
    {"SH", "600000", 0, 11},
    {"SZ", "000001", 0, 11},
    {"BJ", "430047", 0, 11},
    {"SF", "cu2409", 0, 12},
    {"DF", "m2409", 0, 12},
    {"ZF", "SR409", 0, 12},
    {"INE", "sc2409", 0, 12},
    {"GF", "si2409", 0, 12},
    {"IF", "IF2409", 0, 12},
    {"SFO", "cu2409C70000", 0, 12},
    {"SF", "cu2409C72000", 0, 12},   // an option by its code form
    {"IFO", "IO2409-C-3500", 0, 12},
    {"SHSO", "10004567", 0, 14},
    {"SZSO", "90000001", 0, 14},
    {"SHGE", "Au9999", 0, 13},
    {"HGT", "00700", 0, 17},
    {"SGT", "00700", 0, 17},
    {"NEEQ", "430001", 0, 15},
    {"WP", "CL", 0, 20},
    {"YSWP", "GC", 0, 20},
    {"HK", "00700", 0, 17},
    // The two text rules are exact.
    {"wp", "CL", 0, 11},
    {"WPX", "CL", 0, 11},
    {"YSWPX", "CL", 0, 11},
    {"ysWP", "CL", 0, 11},
    {"XX", "123", 0, 11},
    // A futures option is 12 whatever rule its market would meet later.
    {"SH", "600001", kOption, 12},
    {"SHSO", "10004568", kOption, 12},
    {"SHGE", "Ag9999", kOption, 12},
    {"HGT", "00701", kOption, 12},
    {"NEEQ", "430002", kOption, 12},
    {"WP", "NG", kOption, 12},
    {"HK", "00701", kOption, 12},
    {"BJ", "430048", kOption, 12},
};

// Registers a small stock list for the item constructors and releases it.
class RequestItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A list left over from another test would answer the lookups with other instruments.
        // GoogleTest calls TearDown even after a fatal failure here, so release() still runs
        // before the next test.
        ASSERT_EQ(StockList::instance(), nullptr);
        std::vector<CInstrumentDetailPtr> instruments;
        // Adding a row to the table is enough to make its key known to the items built in the
        // tests.
        for (const ProxyCase& c : kProxyCases)
            instruments.push_back(makeInstrument(c.market, c.code, c.kindFlags));
        instruments.push_back(makeInstrument("SH", ""));   // key "SH": no code
        instruments.push_back(makeInstrument("", "777"));  // key "777": no market
        // The list is filled before it is registered, so an item never looks into a half-built
        // one.
        auto* list = new Orv::CExchangeClient;
        list->replaceList(instruments);
        ASSERT_TRUE(StockList::initInstance(list));
    }
    void TearDown() override { StockList::release(); }
};

// --- construction ---------------------------------------------------------

TEST_F(RequestItemTest, PriceItemTakesItsProxyKindFromTheFirstRuleThatHolds)
{
    for (const ProxyCase& c : kProxyCases) {
        // Only the key goes in. The kind flags reach the item through the instrument that SetUp
        // registered under the same key, so a row such as SH600001 gives 12 only if the lookup
        // succeeded.
        const auto item = boost::make_shared<TRequestItem>(keyOf(c.market, c.code), false);
        EXPECT_EQ(item->m_proxyType.load(), c.expected) << c.market << c.code;
        EXPECT_TRUE(item->isValid()) << c.market << c.code;
    }
}

TEST_F(RequestItemTest, PriceItemCopiesTheInstrumentIntoItsRecordButDoesNotKeepIt)
{
    // The key is in the stock list, so the constructor finds an instrument, copies its texts and
    // prices into the item's own record and lets go of it. getInstrument() therefore stays null
    // until setInstrument() is called.
    const auto item = boost::make_shared<TRequestItem>(QStringLiteral("SH600000"), true);
    EXPECT_EQ(item->m_code, QStringLiteral("SH600000"));
    EXPECT_EQ(item->m_seq.load(), Orv::kNoSubscription);
    // Pins the number behind the name, so that a changed constant is noticed and not just compared
    // with itself.
    EXPECT_EQ(item->m_seq.load(), -100);
    EXPECT_TRUE(item->m_force);
    EXPECT_FALSE(item->m_isHK);
    EXPECT_TRUE(item->isValid());
    // isEmpty() speaks of callbacks, not of data: the record is already filled in at this point.
    EXPECT_TRUE(item->isEmpty());
    EXPECT_FALSE(item->getInstrument());
    EXPECT_FALSE(item->getDeliveryPriceData());
    EXPECT_TRUE(item->getDeliveryIds().empty());

    const CPriceDataPtr record = item->getPriceData();
    ASSERT_TRUE(record);
    // Both sides are compared as the kpservice base, field by field through its operator==, so a
    // field copied in addition makes the test fail just as an uncopied one does.
    CPriceData expected;
    expected.market = "SH";
    expected.code = "600000";
    expected.name = "name of SH600000";
    expected.preClose = 7.12;
    expected.instrumentPrice1 = 7.83;
    expected.instrumentPrice2 = 6.41;
    // Nothing else, the instrument's previous settlement included.
    EXPECT_TRUE(static_cast<const kpservice::CPriceData&>(*record) == expected);
    // The record can hand out a shared pointer to itself, and it must be the same one the item
    // holds, not a second owner.
    EXPECT_EQ(record->self(), record);

    EXPECT_FALSE(boost::make_shared<TRequestItem>(QStringLiteral("SH600000"), false)->m_force);
}

TEST_F(RequestItemTest, PriceItemForAKeyWithoutInstrumentIsInvalidWithAnEmptyRecord)
{
    // None of these keys is in the table. "HK99999" is a quota placeholder whose instrument is
    // given to the item later, as the route tests do.
    const char* keys[] = {"SH999999", "", "HK99999"};
    for (const char* key : keys) {
        const auto item = boost::make_shared<TRequestItem>(QString::fromLatin1(key), false);
        EXPECT_FALSE(item->isValid()) << key;
        EXPECT_EQ(item->m_proxyType.load(), 11) << key;
        EXPECT_FALSE(item->getInstrument()) << key;
        // The record exists even without an instrument, so readers of a price item need no null
        // check; it just equals a default one.
        ASSERT_TRUE(item->getPriceData()) << key;
        EXPECT_TRUE(static_cast<const kpservice::CPriceData&>(*item->getPriceData()) == CPriceData())
            << key;
        EXPECT_EQ(item->m_seq.load(), -100) << key;
    }
}

TEST_F(RequestItemTest, PriceItemIsValidOnlyWithBothMarketAndCode)
{
    // An instrument is found for this key and its market is copied, yet the item stays invalid
    // because the code is empty. Finding an instrument is not enough by itself.
    const auto noCode = boost::make_shared<TRequestItem>(QStringLiteral("SH"), false);
    EXPECT_EQ(noCode->getPriceData()->market, "SH");
    EXPECT_FALSE(noCode->isValid());
    // The opposite half: a code without a market. An empty market also meets none of the proxy
    // rules, which leaves 11.
    const auto noMarket = boost::make_shared<TRequestItem>(QStringLiteral("777"), false);
    EXPECT_EQ(noMarket->getPriceData()->code, "777");
    EXPECT_FALSE(noMarket->isValid());
    EXPECT_EQ(noMarket->m_proxyType.load(), 11);
}

TEST_F(RequestItemTest, HongKongFlagOnlyForKeysBeginningWithUpperCaseHK)
{
    struct Case {
        const char* key;
        bool expected;
    };
    // The flag depends on the first two characters of the key, compared exactly. "HGT00700" has
    // the code of a Hong Kong share but does not begin with HK, and " HK00700" fails because the
    // key is not trimmed.
    const Case cases[] = {
        {"HK00700", true}, {"HK", true},       {"HKX", true},     {"HK99999", true},
        {"H", false},      {"", false},        {"hk00700", false}, {"hK00700", false},
        {"Hk00700", false}, {"SHHK", false},   {"HGT00700", false}, {" HK00700", false},
    };
    for (const Case& c : cases) {
        const auto item = boost::make_shared<TRequestItem>(QString::fromLatin1(c.key), false);
        EXPECT_EQ(item->m_isHK, c.expected) << '"' << c.key << '"';
    }
    // Independent of the instrument: a known HK instrument is flagged too.
    const auto known = boost::make_shared<TRequestItem>(QStringLiteral("HK00700"), false);
    EXPECT_TRUE(known->m_isHK);
    EXPECT_TRUE(known->isValid());
    EXPECT_EQ(known->m_proxyType.load(), 17);
}

TEST_F(RequestItemTest, NeeqAndBlockItemsTakeTheTradeProxyKindOrStockKind)
{
    struct Case {
        const char* key;
        // Null stands for a key that is not in the stock list and selects the stock kind 11 as the
        // expected value.
        const char* market; // of the instrument; null when the key has none
    };
    const Case cases[] = {
        {"NEEQ430001", "NEEQ"}, {"SH600000", "SH"}, {"SFcu2409", "SF"}, {"SFOcu2409C70000", "SFO"},
        {"HK00700", "HK"},      {"WPCL", "WP"},     {"SHGEAu9999", "SHGE"}, {"XX123", "XX"},
        {"NEEQ999999", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // These two kinds take their proxy kind from the market alone, through the shared helper,
        // and not from the price item's own list of rules. The expectation is computed with the
        // same helper, so it follows a change of that mapping.
        const int expected = c.market ? se::getTradeProxyType(c.market, std::string()) : 11;
        const auto neeq = boost::make_shared<TRequestNeeqItem>(key);
        const auto block = boost::make_shared<TRequestBlockItem>(key);
        EXPECT_EQ(neeq->m_proxyType.load(), expected) << c.key;
        EXPECT_EQ(block->m_proxyType.load(), expected) << c.key;
        EXPECT_EQ(neeq->m_seq.load(), -100);
        EXPECT_EQ(block->m_seq.load(), -100);
        EXPECT_FALSE(neeq->getInstrument());
        EXPECT_FALSE(block->getInstrument());
        EXPECT_EQ(neeq->m_code, key);
    }
    // One literal value, so that the test does not rest entirely on the helper that also supplies
    // the expectations above.
    EXPECT_EQ(boost::make_shared<TRequestNeeqItem>(QStringLiteral("NEEQ430001"))->m_proxyType.load(), 15);
}

TEST_F(RequestItemTest, NewNeeqAndBlockItemsHoldEmptyData)
{
    const auto neeq = boost::make_shared<TRequestNeeqItem>(QStringLiteral("NEEQ430001"));
    ASSERT_TRUE(neeq->getData());
    // Compares contents, not pointers: a new item holds a default record rather than null.
    EXPECT_TRUE(*neeq->getData() == kpservice::NeeqShareData());
    const auto block = boost::make_shared<TRequestBlockItem>(QStringLiteral("SH600000"));
    ASSERT_TRUE(block->getData());
    EXPECT_TRUE(*block->getData() == kpservice::CBlockTradeData());

    // Each item has its own record.
    EXPECT_NE(boost::make_shared<TRequestNeeqItem>(QStringLiteral("NEEQ430001"))->getData(),
              neeq->getData());

    // The record is replaced whole.
    const auto delivered = boost::make_shared<kpservice::NeeqShareData>();
    // setData() keeps the very object handed in, so the pointer returned by getData() changes with
    // each delivery. The price item works the other way round and copies into one lasting record.
    neeq->setData(delivered);
    EXPECT_EQ(neeq->getData(), delivered);
    const auto deliveredBlock = boost::make_shared<kpservice::CBlockTradeData>();
    block->setData(deliveredBlock);
    EXPECT_EQ(block->getData(), deliveredBlock);
}

TEST(RequestItemWithoutStockList, ItemsAreBuiltAsForAnUnknownKey)
{
    // A plain TEST without the fixture, so no list is registered. The condition also holds after
    // the fixture tests because each of them releases its list.
    ASSERT_EQ(StockList::instance(), nullptr);
    const auto price = boost::make_shared<TRequestItem>(QStringLiteral("HK00700"), false);
    EXPECT_FALSE(price->isValid());
    // The HK flag comes from the key alone and is set even though no lookup was possible.
    EXPECT_TRUE(price->m_isHK);
    EXPECT_EQ(price->m_proxyType.load(), 11);
    EXPECT_EQ(boost::make_shared<TRequestNeeqItem>(QStringLiteral("NEEQ430001"))->m_proxyType.load(), 11);
    EXPECT_EQ(boost::make_shared<TRequestBlockItem>(QStringLiteral("SH600000"))->m_proxyType.load(), 11);
}

// --- callbacks, for every kind of item --------------------------------------

// Builds callbacks of an item kind that write a mark into a log, and calls them.
template <class Item>
struct CallbackKit;

// Each specialisation offers the same four functions: make, marked, acting and call. A typed test
// uses only these, so another item kind needs a kit of its own besides its entry in ItemKinds.
template <>
struct CallbackKit<TRequestItem> {
    static boost::shared_ptr<TRequestItem> make() { return boost::make_shared<TRequestItem>(QStringLiteral("SH600000"), false); }
    // The callback keeps a bare pointer to the log, so the log has to exist for as long as the
    // callback may be called.
    static Orv::PriceCallback marked(std::vector<int>* log, int mark)
    {
        return [log, mark](CPriceDataPtr) { log->push_back(mark); };
    }
    // Runs any action when called, for tests in which a callback blocks or changes the item that
    // is calling it.
    static Orv::PriceCallback acting(std::function<void()> action)
    {
        return [action](CPriceDataPtr) { action(); };
    }
    // Passes a null record. The callbacks made by this kit ignore their argument, so only the fact
    // and the order of the calls are recorded.
    static void call(const Orv::PriceCallback& callback) { callback(CPriceDataPtr()); }
};

template <>
struct CallbackKit<TRequestNeeqItem> {
    static boost::shared_ptr<TRequestNeeqItem> make() { return boost::make_shared<TRequestNeeqItem>(QStringLiteral("NEEQ430001")); }
    static Orv::NeeqCallback marked(std::vector<int>* log, int mark)
    {
        return [log, mark](kpservice::NeeqShareDataPtr) { log->push_back(mark); };
    }
    static Orv::NeeqCallback acting(std::function<void()> action)
    {
        return [action](kpservice::NeeqShareDataPtr) { action(); };
    }
    static void call(const Orv::NeeqCallback& callback) { callback(kpservice::NeeqShareDataPtr()); }
};

template <>
struct CallbackKit<TRequestBlockItem> {
    static boost::shared_ptr<TRequestBlockItem> make() { return boost::make_shared<TRequestBlockItem>(QStringLiteral("SH600000")); }
    static Orv::BlockCallback marked(std::vector<int>* log, int mark)
    {
        // A block callback takes a text as a second argument, the one difference in shape that the
        // kit has to hide from the tests.
        return [log, mark](kpservice::CBlockTradeDataPtr, const std::string&) { log->push_back(mark); };
    }
    static Orv::BlockCallback acting(std::function<void()> action)
    {
        return [action](kpservice::CBlockTradeDataPtr, const std::string&) { action(); };
    }
    static void call(const Orv::BlockCallback& callback) { callback(kpservice::CBlockTradeDataPtr(), std::string()); }
};

template <class Item>
class RequestItemCallbacks : public ::testing::Test {
protected:
    typedef CallbackKit<Item> Kit;
    typedef typename Item::CallbackType Callback;
    // GoogleTest builds a new fixture object for each test, so every test starts with an item that
    // has no callbacks.
    boost::shared_ptr<Item> m_item = Kit::make();
    std::vector<int> m_log;
};

typedef ::testing::Types<TRequestItem, TRequestNeeqItem, TRequestBlockItem> ItemKinds;
TYPED_TEST_SUITE(RequestItemCallbacks, ItemKinds);

TYPED_TEST(RequestItemCallbacks, AddReplacesTheCallbackOfAnIdPresent)
{
    typedef typename TestFixture::Kit Kit;
    // The fixture is a base class that depends on the type parameter, so its members must be
    // reached through this-> and its types through TestFixture.
    auto& item = *this->m_item;
    EXPECT_TRUE(item.isEmpty());
    item.addCallback(1, Kit::marked(&this->m_log, 10));
    item.addCallback(2, Kit::marked(&this->m_log, 20));
    EXPECT_EQ(item.count(), 2);
    EXPECT_FALSE(item.isEmpty());

    // Id 1 is taken already: the count stays 2 and the new callback takes the place of the old
    // one. Calling what findCallback() hands out then logs 11 and not 10.
    item.addCallback(1, Kit::marked(&this->m_log, 11));
    EXPECT_EQ(item.count(), 2);
    typename TestFixture::Callback found;
    ASSERT_TRUE(item.findCallback(1, found));
    Kit::call(found);
    EXPECT_THAT(this->m_log, ::testing::ElementsAre(11));
}

TYPED_TEST(RequestItemCallbacks, RemoveAndFindOfAbsentIdsChangeNothing)
{
    typedef typename TestFixture::Kit Kit;
    auto& item = *this->m_item;
    item.addCallback(5, Kit::marked(&this->m_log, 50));

    // Removing an id that is not there is no error and leaves the callback of id 5 alone.
    item.removeCallback(6);
    EXPECT_EQ(item.count(), 1);
    EXPECT_TRUE(item.hasCallback(5));
    EXPECT_FALSE(item.hasCallback(6));

    // Filled beforehand with a callback that logs 99. If the failed search cleared or replaced it,
    // the call after it would not leave 99 in the log.
    typename TestFixture::Callback out = Kit::marked(&this->m_log, 99);
    EXPECT_FALSE(item.findCallback(6, out));
    Kit::call(out); // still the caller's own
    EXPECT_THAT(this->m_log, ::testing::ElementsAre(99));

    item.removeCallback(5);
    EXPECT_TRUE(item.isEmpty());
    EXPECT_FALSE(item.hasCallback(5));
    EXPECT_FALSE(item.findCallback(5, out));
    // A second removal of the same id is as harmless as the first removal of an unknown one.
    item.removeCallback(5);
    EXPECT_EQ(item.count(), 0);
}

TYPED_TEST(RequestItemCallbacks, EmptyCallbacksAreKeptLikeOthers)
{
    typedef typename TestFixture::Kit Kit;
    auto& item = *this->m_item;
    // An empty callback takes up an id and counts as a subscriber. Code that walks a copy and may
    // meet one has to check empty() before calling it.
    item.addCallback(7, typename TestFixture::Callback());
    EXPECT_EQ(item.count(), 1);
    EXPECT_TRUE(item.hasCallback(7));
    typename TestFixture::Callback out = Kit::marked(&this->m_log, 1);
    EXPECT_TRUE(item.findCallback(7, out));
    EXPECT_TRUE(out.empty());
}

TYPED_TEST(RequestItemCallbacks, GetCallbacksIsACopyInAscendingIdOrder)
{
    typedef typename TestFixture::Kit Kit;
    auto& item = *this->m_item;
    item.addCallback(5, Kit::marked(&this->m_log, 5));
    item.addCallback(-2, Kit::marked(&this->m_log, -2));
    // An id above the 32-bit range. Cut down to 32 bits it would become 0 and sort between -2 and
    // 3, so the key order expected below would break.
    item.addCallback(int64_t(1) << 40, Kit::marked(&this->m_log, 40));
    item.addCallback(3, Kit::marked(&this->m_log, 3));

    // The changes after this line reach the item only: the copy keeps id 5 and does not get id 4,
    // while a second copy taken at the end shows the opposite.
    const auto copy = item.getCallbacks();
    item.removeCallback(5);
    item.addCallback(4, Kit::marked(&this->m_log, 4));
    EXPECT_THAT(copy.keys(), ::testing::ElementsAre(-2, 3, 5, int64_t(1) << 40));
    for (const auto& callback : copy)
        Kit::call(callback);
    EXPECT_THAT(this->m_log, ::testing::ElementsAre(-2, 3, 5, 40));
    EXPECT_THAT(item.getCallbacks().keys(), ::testing::ElementsAre(-2, 3, 4, int64_t(1) << 40));
}

TYPED_TEST(RequestItemCallbacks, WalkCopyIsFrozenAndSharedUntilTheNextChange)
{
    typedef typename TestFixture::Kit Kit;
    auto& item = *this->m_item;
    item.addCallback(2, Kit::marked(&this->m_log, 2));
    item.addCallback(1, Kit::marked(&this->m_log, 1));

    {
        // A walk lasts as long as the object returned here. The braces end it before the next part
        // starts a walk of its own.
        const auto walked = item.beginWalk();
        // No copy while nothing changes.
        EXPECT_EQ(&item.beginWalk().callbacks(), &walked.callbacks());
        // The ids were added as 2 and then 1; the walk goes by id, not by time of joining.
        EXPECT_THAT(walked.callbacks().keys(), ::testing::ElementsAre(1, 2));
    }

    std::vector<int64_t> frozenKeys;
    {
        // This walk is still open while id 3 is added, so the item has to leave the container
        // being walked as it is and go on with another one.
        const auto walked = item.beginWalk();
        item.addCallback(3, Kit::marked(&this->m_log, 3));
        // The copy stays as it was; what came after the walk began is not
        // walked.
        frozenKeys = walked.callbacks().keys().toVector().toStdVector();
        walked.forEach([](int64_t, const auto& callback) { Kit::call(callback); });
        // The outer walk is deliberately still alive here. Two containers that exist at the same
        // time must have different addresses, whereas the address of a destroyed one could turn up
        // again.
        EXPECT_NE(&item.beginWalk().callbacks(), &walked.callbacks());
    }
    EXPECT_THAT(frozenKeys, ::testing::ElementsAre(1, 2));
    EXPECT_THAT(this->m_log, ::testing::ElementsAre(1, 2));
    // Both earlier walks are over, and a new one sees the callback that was added during the
    // second.
    EXPECT_THAT(item.beginWalk().callbacks().keys(), ::testing::ElementsAre(1, 2, 3));

    item.removeCallback(1);
    item.removeCallback(2);
    item.removeCallback(3);
    EXPECT_TRUE(item.beginWalk().callbacks().isEmpty());
}

TYPED_TEST(RequestItemCallbacks, AWalkSkipsCallbacksRemovedAfterItBegan)
{
    typedef typename TestFixture::Kit Kit;
    auto& item = *this->m_item;
    item.addCallback(1, Kit::marked(&this->m_log, 1));
    item.addCallback(2, Kit::marked(&this->m_log, 2));
    // The walk begins with ids 1 and 2. forEach() checks again before each call, so a subscriber
    // removed in between is passed over; someone looping over a getCallbacks() copy would still
    // call it.
    const auto walked = item.beginWalk();
    // Waiting for the walk here would block forever, as the walk can only end on this same thread.
    item.removeCallback(2).wait(); // on the walk's own thread: returns at once
    walked.forEach([](int64_t, const auto& callback) { Kit::call(callback); });
    EXPECT_THAT(this->m_log, ::testing::ElementsAre(1));
}

TYPED_TEST(RequestItemCallbacks, ARemovalWaitsForAWalkOnAnotherThreadThenHoldsNothing)
{
    typedef typename TestFixture::Kit Kit;
    const auto item = Kit::make();
    std::promise<void> release;
    // The callback waits on a shared future, which may be read more than once, since a callback
    // may be called repeatedly.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> blocking{false};
    // Subscriber 1 blocks inside its call; subscriber 2 goes meanwhile.
    item->addCallback(1, Kit::acting([&] {
        blocking.store(true);
        // The wait is limited to ten seconds, so that a failing test ends by itself and does not
        // keep the delivery thread for good.
        released.wait_for(std::chrono::seconds(10));
    }));
    auto token = std::make_shared<int>(0);
    // Tells from outside whether the second callback still exists: once the local token is reset,
    // the captured copies are the only owners, and the weak pointer expires with the last of them.
    std::weak_ptr<int> bound = token;
    std::atomic<int> secondCalls{0};
    item->addCallback(2, Kit::acting([token, &secondCalls] { secondCalls.fetch_add(1); }));
    token.reset(); // the callback holds it alone

    // The walk is a temporary and lasts until the whole statement ends, so it stays open as long
    // as subscriber 1 blocks inside its call.
    std::thread delivery([&] {
        item->beginWalk().forEach(
            [](int64_t, const auto& callback) { Kit::call(callback); });
    });
    // The removal must come while the walk is under way. Without this wait it could run before the
    // walk began and would have nothing to wait for.
    ASSERT_TRUE(qztest::waitUntil([&] { return blocking.load(); }, std::chrono::seconds(10)));

    std::atomic<bool> removed{false};
    std::thread remover([&] {
        // removeCallback() takes the entry out at once; wait() is what blocks until no walk that
        // could still call it is open. A subscriber about to destroy what its callback uses needs
        // both.
        item->removeCallback(2).wait();
        removed.store(true);
        // Nothing holds subscriber 2 any more once the removal returned.
        EXPECT_TRUE(bound.expired());
    });
    // Here success means running into the time limit: for 50 milliseconds the remover must not get
    // past its wait.
    EXPECT_FALSE(qztest::waitUntil([&] { return removed.load(); }, std::chrono::milliseconds(50)))
        << "returned while a walk that could call it was under way";
    // The order matters: the release lets subscriber 1 return, the walk then ends in the delivery
    // thread, and only that lets the remover go on. Joining the remover before the release would
    // hold up the test until the ten seconds are over.
    release.set_value();
    delivery.join();
    remover.join();
    EXPECT_TRUE(removed.load());
    // The walk goes in ascending id order and was held at id 1, so id 2 was already removed when
    // its turn came.
    EXPECT_EQ(secondCalls.load(), 0) << "removed before the walk reached it";
}

TYPED_TEST(RequestItemCallbacks, ARemovalFromInsideAWalkOfTheItemDoesNotWait)
{
    typedef typename TestFixture::Kit Kit;
    const auto item = Kit::make();
    // The callbacks capture a bare pointer. A shared pointer to the item inside a callback that
    // the item itself stores would be a cycle and keep the item alive for good.
    auto* raw = item.get();
    std::vector<int> log;
    std::vector<int>* logged = &log;
    // Subscriber 1 cancels itself and subscriber 3; 2 is still called.
    item->addCallback(1, Kit::acting([raw, logged] {
        logged->push_back(1);
        // The callback removes itself and then still reads its captured pointer on the next line.
        // This works only because the open walk keeps the callback object alive until the call
        // returns.
        raw->removeCallback(1).wait();
        raw->removeCallback(3).wait();
    }));
    item->addCallback(2, Kit::marked(logged, 2));
    item->addCallback(3, Kit::marked(logged, 3));
    item->beginWalk().forEach([](int64_t, const auto& callback) { Kit::call(callback); });
    // Id 3 was removed by the first callback before the walk reached it and is passed over; id 2
    // was left alone and is called as usual.
    EXPECT_THAT(log, ::testing::ElementsAre(1, 2));
    EXPECT_THAT(item->getCallbacks().keys(), ::testing::ElementsAre(2));
}

TYPED_TEST(RequestItemCallbacks, ACallbackMayChangeItsOwnItemWhileACopyIsWalked)
{
    typedef typename TestFixture::Kit Kit;
    // Both ways of walking: the plain copy and the frozen one.
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen copy" : "plain copy");
        const auto item = Kit::make();
        std::vector<int> log;
        auto* raw = item.get();
        std::vector<int>* logged = &log;
        // Subscriber 1 leaves and brings subscriber 3 in when it is called;
        // subscriber 2 is still called from the copy after 1 left.
        item->addCallback(1, Kit::acting([raw, logged] {
            logged->push_back(1);
            // The removal is not waited for. The callback is running from the copy, which holds it
            // while the item's own table already lacks it.
            raw->removeCallback(1);
            // Joins after the copy was taken, so id 3 must not be called in this round, whichever
            // way of walking is used.
            raw->addCallback(3, Kit::marked(logged, 3));
            (void)raw->beginWalk(); // a nested walk while the outer one runs
        }));
        item->addCallback(2, Kit::marked(logged, 2));
        // The two branches differ only in how the callbacks are reached; the checks after them are
        // shared because the result has to be the same.
        if (frozen) {
            const auto walked = item->beginWalk();
            walked.forEach(
                [](int64_t, const auto& callback) { Kit::call(callback); });
        } else {
            const auto copy = item->getCallbacks();
            for (const auto& callback : copy)
                Kit::call(callback);
        }
        EXPECT_THAT(log, ::testing::ElementsAre(1, 2));
        // The item itself has moved on to ids 2 and 3 although the round called 1 and 2.
        EXPECT_THAT(item->getCallbacks().keys(), ::testing::ElementsAre(2, 3));
        EXPECT_THAT(item->beginWalk().callbacks().keys(), ::testing::ElementsAre(2, 3));
    }
}

TYPED_TEST(RequestItemCallbacks, InstrumentIsSetAndReplacedWhole)
{
    auto& item = *this->m_item;
    EXPECT_FALSE(item.getInstrument());
    // Two separate objects with equal contents. The comparisons are between pointers, so an item
    // that kept the first because the second looks the same would fail.
    const CInstrumentDetailPtr first = makeInstrument("SH", "600000");
    const CInstrumentDetailPtr second = makeInstrument("SH", "600000");
    item.setInstrument(first);
    EXPECT_EQ(item.getInstrument(), first);
    item.setInstrument(second);
    EXPECT_EQ(item.getInstrument(), second);
    item.setInstrument(CInstrumentDetailPtr());
    EXPECT_FALSE(item.getInstrument());
}

// --- price item: the route of its snapshots -------------------------------

TEST_F(RequestItemTest, RouteFollowsTheInstrumentWithItsFacts)
{
    // The key has no instrument in the stock list, so the item starts with a route that exists but
    // has no instrument. Callers can read getRoute() without a null check and test the instrument
    // instead.
    const auto item = boost::make_shared<TRequestItem>(QStringLiteral("HK99999"), false);
    const Orv::PriceRoutePtr empty = item->getRoute();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->instrument);

    struct Case {
        const char* market;
        const char* code;
        Orv::TInstrumentFacts::EChangeRule rule;
        bool stockConnect;
        bool goldDelivery;
    };
    const Case cases[] = {
        {"HGT", "99999", Orv::TInstrumentFacts::eChangeClose, true, false},
        {"SF", "cu2409", Orv::TInstrumentFacts::eChangeSettled, false, false},
        {"WP", "CL", Orv::TInstrumentFacts::eChangeForeignFuture, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.market) + c.code);
        const CInstrumentDetailPtr instrument = makeInstrument(c.market, c.code);
        item->setInstrument(instrument);
        // Fetched again after every setInstrument(), because a route belongs to one instrument and
        // its facts are those of that instrument.
        const Orv::PriceRoutePtr route = item->getRoute();
        EXPECT_EQ(route->instrument, instrument);
        EXPECT_EQ(item->getInstrument(), instrument);
        EXPECT_EQ(route->facts.changeRule, c.rule);
        EXPECT_EQ(route->facts.stockConnect, c.stockConnect);
        // The key of a quota placeholder reports "HK" whatever the instrument.
        EXPECT_TRUE(route->facts.reportsHK);
        // For the row SFcu2409 the change rule follows the instrument, yet the reported market is
        // still "HK", because that fact is decided by the item's key HK99999.
        EXPECT_EQ(route->facts.reportedMarketHash, utils::hash("HK"));
    }

    // The contrast to the placeholder: here the market of key and instrument agree, so the item
    // reports "SHGE" itself, and there is no twin key because it is no Stock Connect instrument.
    const auto gold = boost::make_shared<TRequestItem>(QStringLiteral("SHGEAu9999"), false);
    gold->setInstrument(makeInstrument("SHGE", "Au9999"));
    EXPECT_TRUE(gold->getRoute()->facts.reportsGoldDelivery);
    EXPECT_FALSE(gold->getRoute()->facts.reportsHK);
    EXPECT_EQ(gold->getRoute()->facts.reportedMarketHash, utils::hash("SHGE"));
    EXPECT_TRUE(gold->getRoute()->facts.twinKey.isEmpty());
}

// The key a Stock Connect item's twin is filed under: the placeholder's own
// key, else the instrument's code under the market of its channel.
TEST_F(RequestItemTest, RouteNamesTheTwinKeyOfAStockConnectInstrument)
{
    struct Case {
        const char* key;
        const char* market;
        const char* code;
        const char* twinKey;
    };
    // For key HK00700 the instrument decides: market HGT gives HGT00700, SGT gives SGT00700, and
    // plain HK gives none. The placeholder HK99999 keeps its own key and does not become HGT99999.
    const Case cases[] = {
        {"HK99999", "HGT", "99999", "HK99999"},
        {"HK99998", "SGT", "99998", "HK99998"},
        {"HGT00700", "HGT", "00700", "HGT00700"},
        {"HK00700", "HGT", "00700", "HGT00700"},
        {"HK00700", "SGT", "00700", "SGT00700"},
        {"HK00700", "HK", "00700", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.market + c.code);
        const auto item = boost::make_shared<TRequestItem>(QString::fromLatin1(c.key), false);
        item->setInstrument(makeInstrument(c.market, c.code));
        EXPECT_EQ(item->getRoute()->facts.twinKey, QString::fromLatin1(c.twinKey));
    }
}

TEST_F(RequestItemTest, RouteRemembersTheLatestTwinWeaklyAndOnlyForItsOwnInstrument)
{
    using Orv::TPriceRoute;
    const auto item = boost::make_shared<TRequestItem>(QStringLiteral("HGT00700"), false);
    item->setInstrument(makeInstrument("HGT", "00700"));
    const Orv::PriceRoutePtr route = item->getRoute();
    TPriceRoute::ETwin known = TPriceRoute::eTwinSelf;
    // "Not looked up yet" is an answer of its own, different from "looked up and there is none",
    // which is checked further down with number 6.
    EXPECT_FALSE(route->knowsTwinAt(0, known)) << "nothing looked up yet";

    auto twin = boost::make_shared<TRequestItem>(QStringLiteral("HGT00700"), true);
    // The first argument numbers the state of the table in which the twin was found. The last one
    // is the item that asks, which lets the route tell a twin that is the item itself from another
    // one.
    route->rememberTwin(3, twin, item.get());
    // An answer counts only for exactly the number it was stored with. With 3 remembered, neither
    // 2 nor 4 is known, and the caller has to look the twin up again.
    EXPECT_FALSE(route->knowsTwinAt(2, known));
    EXPECT_FALSE(route->knowsTwinAt(4, known));
    ASSERT_TRUE(route->knowsTwinAt(3, known));
    EXPECT_EQ(known, TPriceRoute::eTwinOther);
    EXPECT_EQ(route->otherTwin(), twin);
    // This was the only owner. The route keeps a weak reference, so otherTwin() turns null and an
    // item dropped elsewhere is not held by the routes that point to it.
    twin.reset();
    EXPECT_FALSE(route->otherTwin()) << "a twin gone from its table is not kept alive";

    // The lookup led back to the item itself. The route notes this as a kind and stores no
    // pointer, so otherTwin() is empty and the caller must use the item it already has.
    route->rememberTwin(5, item, item.get());
    ASSERT_TRUE(route->knowsTwinAt(5, known));
    EXPECT_EQ(known, TPriceRoute::eTwinSelf);
    EXPECT_FALSE(route->otherTwin()) << "no reference of the item to itself";
    // An answer that was looked up before a later one is not taken back.
    route->rememberTwin(4, boost::shared_ptr<TRequestItem>(), item.get());
    EXPECT_TRUE(route->knowsTwinAt(5, known));
    // A search without a result is remembered too, under the newer number 6, and saves repeating
    // it while the number stays the same.
    route->rememberTwin(6, boost::shared_ptr<TRequestItem>(), item.get());
    ASSERT_TRUE(route->knowsTwinAt(6, known));
    EXPECT_EQ(known, TPriceRoute::eTwinNone);

    // A new instrument brings a route that looks its twin up afresh.
    item->setInstrument(makeInstrument("HGT", "00700"));
    EXPECT_NE(item->getRoute(), route);
    // The old route knew the answer for 6. The new one does not, even though market and code are
    // the same, since the answers are stored in the route and not in the item.
    EXPECT_FALSE(item->getRoute()->knowsTwinAt(6, known));
}

// --- price item: records and gold-delivery ids -----------------------------

CPriceDataPtr priceAt(double last, int32_t second)
{
    const CPriceDataPtr price = boost::make_shared<CPriceData>();
    // Texts that fit no item of these tests, so that a copy which wrongly carried them over would
    // show up in the record's market or code.
    price->market = "other";
    price->code = "other";
    price->lastPrice = last;
    price->updateSecond = second;
    price->levels[0].sideAPrice = last + 0.01;
    return price;
}

TEST_F(RequestItemTest, SetPriceDataCopiesIntoTheSameRecord)
{
    const auto item = boost::make_shared<TRequestItem>(QStringLiteral("SH600000"), false);
    // Kept across both updates to show that the item goes on using one record. Whoever holds this
    // pointer sees the prices change underneath, and copyPriceDataTo() is the way to a private
    // copy.
    const CPriceDataPtr held = item->getPriceData();

    const CPriceDataPtr first = priceAt(7.5, 100);
    item->setPriceData(first);
    EXPECT_EQ(item->getPriceData(), held);
    EXPECT_NE(held, first);
    EXPECT_EQ(held->lastPrice, 7.5);
    EXPECT_EQ(held->updateSecond, 100);

    item->setPriceData(priceAt(7.6, 101));
    EXPECT_EQ(item->getPriceData(), held);
    EXPECT_EQ(held->lastPrice, 7.6);
    // priceAt() sets the first level to the last price plus 0.01, so 7.6 becomes 7.61; the
    // comparison allows for rounding in that sum.
    EXPECT_DOUBLE_EQ(held->levels[0].sideAPrice, 7.61);
    // The record keeps the instrument's texts.
    EXPECT_EQ(held->market, "SH");
    EXPECT_EQ(held->code, "600000");
    EXPECT_EQ(held->self(), held);
    EXPECT_EQ(first->lastPrice, 7.5); // the delivered record is only read
}

TEST_F(RequestItemTest, DeliveryRecordIsCreatedOnceThenReused)
{
    const auto item = boost::make_shared<TRequestItem>(QStringLiteral("SHGEAu9999"), false);
    EXPECT_FALSE(item->getDeliveryPriceData());

    const CPriceDataPtr first = priceAt(450.0, 200);
    item->setDeliveryPriceData(first);
    // The delivery record is created with the first delivery price and is null until then, so
    // readers of this one do need a null check.
    const CPriceDataPtr delivery = item->getDeliveryPriceData();
    ASSERT_TRUE(delivery);
    EXPECT_NE(delivery, first);
    EXPECT_NE(delivery, item->getPriceData());
    EXPECT_EQ(delivery->lastPrice, 450.0);
    EXPECT_TRUE(delivery->market.empty()); // a fresh record: texts are not copied
    EXPECT_EQ(delivery->self(), delivery);

    // The second price goes into the record that exists already: the pointer stays, only the
    // values change.
    item->setDeliveryPriceData(priceAt(451.0, 201));
    EXPECT_EQ(item->getDeliveryPriceData(), delivery);
    EXPECT_EQ(delivery->lastPrice, 451.0);
    EXPECT_EQ(delivery->updateSecond, 201);
    // The price record is not touched by gold-delivery prices.
    EXPECT_EQ(item->getPriceData()->lastPrice, kNoPrice);
}

TEST_F(RequestItemTest, PriceReadsUnderTheItemsLock)
{
    const auto item = boost::make_shared<TRequestItem>(QStringLiteral("SH600000"), false);
    EXPECT_EQ(item->priceUpdateSecond(), 0); // no update time counts 0
    EXPECT_FALSE(item->hasLastPrice());

    // A negative update time comes back unchanged; only an unset one is reported as 0. kNoPrice as
    // last price counts as having none, although a record was delivered.
    item->setPriceData(priceAt(kNoPrice, -3));
    EXPECT_FALSE(item->hasLastPrice());
    EXPECT_EQ(item->priceUpdateSecond(), -3);

    item->setPriceData(priceAt(8.25, 300));
    EXPECT_TRUE(item->hasLastPrice());
    EXPECT_EQ(item->priceUpdateSecond(), 300);

    const CPriceDataPtr into = boost::make_shared<CPriceData>();
    // A mark in the target's text field. Copying out of the item moves the numbers only, so the
    // mark has to survive.
    into->market = "mine";
    item->copyPriceDataTo(into);
    EXPECT_EQ(into->lastPrice, 8.25);
    EXPECT_EQ(into->updateSecond, 300);
    EXPECT_EQ(into->market, "mine");
}

TEST_F(RequestItemTest, DeliveryIdsAreASet)
{
    const auto item = boost::make_shared<TRequestItem>(QStringLiteral("SHGEAu9999"), false);
    EXPECT_FALSE(item->hasDeliveryId(1));
    item->addDeliveryId(1);
    // Adding an id twice keeps one entry and no count, so the single removal further down is
    // enough to make hasDeliveryId(1) false.
    item->addDeliveryId(1);
    item->addDeliveryId(-4);
    EXPECT_THAT(item->getDeliveryIds(), ::testing::ElementsAre(-4, 1));
    EXPECT_TRUE(item->hasDeliveryId(1));
    EXPECT_TRUE(item->hasDeliveryId(-4));

    item->removeDeliveryId(2);
    EXPECT_THAT(item->getDeliveryIds(), ::testing::ElementsAre(-4, 1));
    item->removeDeliveryId(1);
    EXPECT_FALSE(item->hasDeliveryId(1));
    EXPECT_THAT(item->getDeliveryIds(), ::testing::ElementsAre(-4));
    // Delivery ids and callbacks are apart.
    EXPECT_TRUE(item->isEmpty());
}

// --- concurrency ------------------------------------------------------------

// Every value of the record carries the same generation number, so a copy
// taken while another thread writes shows whether it was torn.
CPriceDataPtr generation(int g)
{
    // The values are spread over single fields and several array elements, so a copy that ran into
    // a write is likely to show two different numbers.
    const CPriceDataPtr price = boost::make_shared<CPriceData>();
    price->lastPrice = g;
    price->volume = g;
    price->levels[0].sideAPrice = g;
    price->levels[4].sideBVolume = g;
    price->auxPairs[9].auxInt = g;
    price->updateSecond = g;
    return price;
}

bool consistent(const CPriceData& r)
{
    // Small whole numbers are represented exactly in floating point, so the prices can be compared
    // with the integer generation directly.
    const int32_t g = r.updateSecond;
    return r.lastPrice == g && r.volume == g && r.levels[0].sideAPrice == g &&
           r.levels[4].sideBVolume == g && r.auxPairs[9].auxInt == g;
}

TEST_F(RequestItemTest, ConcurrentSubscribersDeliveriesAndReadsAreSafe)
{
    constexpr int kRounds = 2000;
    const auto item = boost::make_shared<TRequestItem>(QStringLiteral("SHGEAu9999"), false);
    // Written before any thread starts, so that the readers can insist on a last price from their
    // first round on.
    item->setPriceData(generation(1));
    // The null entry makes every third change take the instrument away; readers must accept null
    // but no object other than these two.
    const CInstrumentDetailPtr instruments[] = {makeInstrument("SHGE", "Au9999"),
                                                makeInstrument("SHGE", "Au9999"), CInstrumentDetailPtr()};

    std::atomic<bool> go{false};
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
    // Holds the threads back until all are created, so that they really overlap. The acquire load
    // pairs with the release store of the flag near the end, which makes everything set up before
    // it visible to them.
    auto gate = [&go] {
        while (!go.load(std::memory_order_acquire))
            std::this_thread::yield();
    };

    std::vector<std::thread> threads;
    // Subscribers joining, being called from a copy and leaving.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            gate();
            // Gives each thread its own range of ids: thread 0 uses 1000000 to 1001999, thread 1
            // starts at 2000000. No thread replaces or removes a callback of another, so each can
            // be sure of finding its own.
            const int64_t base = int64_t(t + 1) * 1000000;
            for (int i = 0; i < kRounds; ++i) {
                item->addCallback(base + i, [&calls](CPriceDataPtr price) {
                    if (price)
                        calls.fetch_add(1, std::memory_order_relaxed);
                });
                // Only this thread removes the id, so it must be found here whatever the others
                // are doing.
                if (!item->hasCallback(base + i))
                    failures.fetch_add(1);
                // The copy may hold callbacks that their threads have removed by now, and they are
                // called all the same. They touch nothing but the counter, which outlives the
                // threads because these are joined at the end.
                const auto copy = item->getCallbacks();
                for (const auto& callback : copy) {
                    if (!callback.empty())
                        callback(item->getPriceData());
                }
                // The delivery path's walk, dropped on this thread while
                // others change the callbacks.
                const auto walked = item->beginWalk();
                // The walk began after this thread added its id and before it removes it, so the
                // id must be among the callbacks walked.
                if (!walked.callbacks().contains(base + i))
                    failures.fetch_add(1);
                walked.forEach([&item](int64_t, const Orv::PriceCallback& callback) {
                    callback(item->getPriceData());
                });
                Orv::PriceCallback found;
                if (!item->findCallback(base + i, found) || found.empty())
                    failures.fetch_add(1);
                (void)item->count();
                (void)item->isEmpty();
                // The walk of this round is still open on this thread, so each round also removes
                // a callback while its own walk lasts.
                item->removeCallback(base + i);
                item->addDeliveryId(base + i);
                (void)item->hasDeliveryId(base + i);
                (void)item->getDeliveryIds();
                item->removeDeliveryId(base + i);
            }
        });
    }
    // The stock-list change giving the item new instruments, and readers.
    threads.emplace_back([&] {
        gate();
        for (int i = 0; i < kRounds; ++i)
            item->setInstrument(instruments[i % 3]);
    });
    threads.emplace_back([&] {
        gate();
        for (int i = 0; i < kRounds; ++i) {
            const CInstrumentDetailPtr seen = item->getInstrument();
            // A torn or outdated pointer would be something other than null or one of the two
            // objects.
            if (seen && seen != instruments[0] && seen != instruments[1])
                failures.fetch_add(1);
            if (seen && seen->code != "Au9999")
                failures.fetch_add(1);
        }
    });
    // The reply path copying prices in, and the subscription path reading.
    threads.emplace_back([&] {
        gate();
        // One thread alone writes, with numbers that only rise from 2 to 1999. The readers' check
        // that time never goes back depends on this; a second writer would break it.
        for (int g = 2; g < kRounds; ++g) {
            item->setPriceData(generation(g));
            item->setDeliveryPriceData(generation(g));
            item->m_seq.store(g);
            item->m_proxyType.store(g % 2 ? 13 : 0);
        }
    });
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            gate();
            int32_t previous = 0;
            CPriceDataPtr firstDelivery;
            // Each reader copies into a record of its own, so a mixed generation can only come
            // from the item and not from the other reader.
            const CPriceDataPtr into = boost::make_shared<CPriceData>();
            for (int i = 0; i < kRounds; ++i) {
                const int32_t second = item->priceUpdateSecond();
                // Starts at 0 and meets generation 1 or later at once; afterwards equal values are
                // fine and a smaller one is a failure.
                if (second < previous)
                    failures.fetch_add(1);
                previous = second;
                if (!item->hasLastPrice())
                    failures.fetch_add(1);
                item->copyPriceDataTo(into);
                if (!consistent(*into))
                    failures.fetch_add(1);
                const CPriceDataPtr delivery = item->getDeliveryPriceData();
                // The delivery record may be null until the writer's first round. From the first
                // time it is seen, its pointer has to stay the same.
                if (delivery && !firstDelivery)
                    firstDelivery = delivery;
                if (firstDelivery && delivery != firstDelivery)
                    failures.fetch_add(1);
                (void)item->m_seq.load();
                (void)item->m_proxyType.load();
            }
        });
    }

    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    // Three threads with 2000 rounds call at least their own callback once from the copy and once
    // from the walk, which makes 12000. Callbacks of other threads met on the way only raise the
    // number.
    EXPECT_GE(calls.load(), 6 * kRounds); // each subscriber saw at least itself, twice
    EXPECT_TRUE(item->isEmpty());
    EXPECT_TRUE(item->getDeliveryIds().empty());
    // The last generation written is 1999, since the writer's loop stops before kRounds.
    EXPECT_EQ(item->priceUpdateSecond(), kRounds - 1);
    ASSERT_TRUE(item->getDeliveryPriceData());
    EXPECT_EQ(item->getDeliveryPriceData()->updateSecond, kRounds - 1);
    // The last round is 1999, and 1999 % 3 is 1, so the second instrument must remain and not the
    // null entry.
    EXPECT_EQ(item->getInstrument(), instruments[(kRounds - 1) % 3]);
}

TEST_F(RequestItemTest, ConcurrentDataReplacementOfNeeqAndBlockItems)
{
    constexpr int kRounds = 2000;
    const auto neeq = boost::make_shared<TRequestNeeqItem>(QStringLiteral("NEEQ430001"));
    const auto block = boost::make_shared<TRequestBlockItem>(QStringLiteral("SH600000"));
    std::atomic<bool> go{false};
    std::atomic<int> nulls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                neeq->setData(boost::make_shared<kpservice::NeeqShareData>());
                block->setData(boost::make_shared<kpservice::CBlockTradeData>());
                // Both writers use the same ids 0 to 1999, so the second one replaces entries
                // instead of adding to them. The callbacks are empty, as none is called here.
                neeq->addCallback(i, Orv::NeeqCallback());
                // The block item never gets a callback in this test, so each removal is for an
                // absent id while other threads replace and read its data.
                block->removeCallback(i);
            }
        });
        threads.emplace_back([&] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                // Replacing the record must pass from one object to the next with no moment in
                // which a reader sees null.
                if (!neeq->getData() || !block->getData())
                    nulls.fetch_add(1);
                (void)neeq->getCallbacks();
            }
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(nulls.load(), 0);
    // 2000 and not 4000, because the ids of the two writers coincide.
    EXPECT_EQ(neeq->count(), kRounds);
}

} // namespace
