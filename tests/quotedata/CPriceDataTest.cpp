#include "quotedata/CPriceData.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>
#include <gmock/gmock.h>

#include "host/utils/Time.h"
#include "host/vrdata/PriceDataHelper.h"

namespace {

using kpservice::kNoInt;
using kpservice::kNoPrice;
using Orv::CPriceData;
using Orv::CPriceDataPtr;
typedef boost::shared_ptr<kpservice::CPriceData> BasePtr;

// One value field of the record: how to read and write it as a double, what
// reset leaves in it and whether setPriceData copies it.
struct ValueField {
    std::string name;
    std::function<double(const kpservice::CPriceData&)> get;
    std::function<void(kpservice::CPriceData&, double)> set;
    double afterReset;
    bool copied;
};

#define QZ_DOUBLE_FIELD(member, copied)                                                     \
    ValueField{#member, [](const kpservice::CPriceData& r) { return r.member; },            \
               [](kpservice::CPriceData& r, double v) { r.member = v; }, kNoPrice, copied}
#define QZ_INT_FIELD(member, reset, copied)                                                 \
    ValueField{#member, [](const kpservice::CPriceData& r) { return double(r.member); },    \
               [](kpservice::CPriceData& r, double v) { r.member = decltype(r.member)(v); }, \
               double(reset), copied}

std::vector<ValueField> valueFields()
{
    std::vector<ValueField> fields = {
        QZ_INT_FIELD(sourceTag, kNoInt, false),
        QZ_DOUBLE_FIELD(lastPrice, true),
        QZ_DOUBLE_FIELD(upDown, true),
        QZ_DOUBLE_FIELD(upDownRate, true),
        QZ_DOUBLE_FIELD(averagePrice, true),
        QZ_INT_FIELD(volume, 2147483647, true),
        QZ_DOUBLE_FIELD(amount, true),
        QZ_DOUBLE_FIELD(preClose, true),
        QZ_DOUBLE_FIELD(preSettlement, true),
        QZ_DOUBLE_FIELD(auxPrice1, true),
        QZ_DOUBLE_FIELD(stockStatus, true),
        QZ_DOUBLE_FIELD(settlementPrice, true),
        QZ_DOUBLE_FIELD(quotePrice1, true),
        QZ_DOUBLE_FIELD(quotePrice2, true),
        QZ_DOUBLE_FIELD(quotePrice3, true),
        QZ_DOUBLE_FIELD(rawLastPrice, true),
        QZ_DOUBLE_FIELD(instrumentPrice1, true),
        QZ_DOUBLE_FIELD(instrumentPrice2, true),
        QZ_DOUBLE_FIELD(extraValue, true),
        QZ_DOUBLE_FIELD(auxPrice2, true),
        QZ_INT_FIELD(updateMillisecond, kNoInt, true),
        QZ_DOUBLE_FIELD(auxPrice3, true),
        QZ_DOUBLE_FIELD(dataKind, true),
        QZ_INT_FIELD(dataFlag, kNoInt, true),
        QZ_INT_FIELD(auxWord, 0, false),
        QZ_INT_FIELD(updateSecond, kNoInt, true),
    };
    for (int i = 0; i < kpservice::CPriceData::kLevelCount; ++i) {
        const std::string level = "levels[" + std::to_string(i) + "].";
        fields.push_back({level + "sideBPrice",
                          [i](const kpservice::CPriceData& r) { return r.levels[i].sideBPrice; },
                          [i](kpservice::CPriceData& r, double v) { r.levels[i].sideBPrice = v; },
                          kNoPrice, true});
        fields.push_back({level + "sideBVolume",
                          [i](const kpservice::CPriceData& r) { return double(r.levels[i].sideBVolume); },
                          [i](kpservice::CPriceData& r, double v) { r.levels[i].sideBVolume = int32_t(v); },
                          double(kNoInt), true});
        fields.push_back({level + "sideAPrice",
                          [i](const kpservice::CPriceData& r) { return r.levels[i].sideAPrice; },
                          [i](kpservice::CPriceData& r, double v) { r.levels[i].sideAPrice = v; },
                          kNoPrice, true});
        fields.push_back({level + "sideAVolume",
                          [i](const kpservice::CPriceData& r) { return double(r.levels[i].sideAVolume); },
                          [i](kpservice::CPriceData& r, double v) { r.levels[i].sideAVolume = int32_t(v); },
                          double(kNoInt), true});
    }
    for (int i = 0; i < kpservice::CPriceData::kAuxPairCount; ++i) {
        const std::string pair = "auxPairs[" + std::to_string(i) + "].";
        fields.push_back({pair + "auxDouble",
                          [i](const kpservice::CPriceData& r) { return r.auxPairs[i].auxDouble; },
                          [i](kpservice::CPriceData& r, double v) { r.auxPairs[i].auxDouble = v; },
                          kNoPrice, true});
        fields.push_back({pair + "auxInt",
                          [i](const kpservice::CPriceData& r) { return double(r.auxPairs[i].auxInt); },
                          [i](kpservice::CPriceData& r, double v) { r.auxPairs[i].auxInt = int32_t(v); },
                          double(kNoInt), true});
    }
    return fields;
}

// Every value field gets its own small number from `base` on; texts get
// texts made of `tag`.
void fillRecord(kpservice::CPriceData& record, double base, const std::string& tag)
{
    const std::vector<ValueField> fields = valueFields();
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i].set(record, base + double(i));
    record.market = tag + "-market";
    record.code = tag + "-code";
    record.name = tag + "-name";
    record.extraText = tag + "-extra";
}

void expectTexts(const kpservice::CPriceData& record, const std::string& tag)
{
    EXPECT_EQ(record.market, tag + "-market");
    EXPECT_EQ(record.code, tag + "-code");
    EXPECT_EQ(record.name, tag + "-name");
    EXPECT_EQ(record.extraText, tag + "-extra");
}

// --- construction -----------------------------------------------------------

// The bytes of a record made by value-initialisation (what boost::make_shared
// does) in storage that held `fill` before.
std::vector<unsigned char> madeOver(unsigned char fill)
{
    alignas(CPriceData) static unsigned char storage[sizeof(CPriceData)];
    // Through volatile, so that the fill is not dropped as a store to an
    // object whose life has not begun.
    volatile unsigned char* bytesBefore = storage;
    for (size_t i = 0; i < sizeof(storage); ++i)
        bytesBefore[i] = fill;
    CPriceData* record = new (storage) CPriceData();
    std::vector<unsigned char> bytes(storage, storage + sizeof(storage));
    EXPECT_EQ(record->lastPrice, kNoPrice);
    EXPECT_EQ(record->updateSecond, kNoInt);
    EXPECT_EQ(record->auxWord, 0u);
    EXPECT_TRUE(record->market.empty());
    record->~CPriceData();
    return bytes;
}

// A record is made for every quote snapshot: making one runs the member
// initialisers only, and does not zero-fill the whole record before them.
TEST(CPriceDataConstruction, MakingARecordWritesItsFieldsAndNothingElse)
{
    const std::vector<unsigned char> overZeros = madeOver(0x00);
    const std::vector<unsigned char> overOnes = madeOver(0xFF);
    size_t untouched = 0;
    for (size_t i = 0; i < overZeros.size(); ++i)
        untouched += overZeros[i] != overOnes[i] ? 1 : 0;
    // Padding and the unused bytes of the short texts keep what the storage held.
    EXPECT_GT(untouched, 0u);
}

// --- self-reference and copies -------------------------------------------

TEST(CPriceDataSelf, SharesOwnershipWithItsOwnerAndThrowsWithoutOne)
{
    const CPriceDataPtr owned = boost::make_shared<CPriceData>();
    const CPriceDataPtr self = owned->self();
    EXPECT_EQ(self, owned);
    EXPECT_FALSE(self.owner_before(owned) || owned.owner_before(self)); // one control block
    EXPECT_EQ(owned.use_count(), 2);

    CPriceData onStack;
    EXPECT_THROW(onStack.self(), boost::bad_weak_ptr);
}

TEST(CPriceDataSelf, CopyConstructionNeverTakesTheSourceSelfReference)
{
    const CPriceDataPtr source = boost::make_shared<CPriceData>();
    fillRecord(*source, 1.0, "src");

    CPriceData byValue(*source);
    EXPECT_THROW(byValue.self(), boost::bad_weak_ptr);
    EXPECT_TRUE(static_cast<const kpservice::CPriceData&>(byValue) == *source);

    const CPriceDataPtr held = boost::make_shared<CPriceData>(*source);
    EXPECT_EQ(held->self(), held);
    EXPECT_NE(held->self(), source);
    EXPECT_EQ(source->self(), source);
}

TEST(CPriceDataSelf, MoveConstructionCopiesAndLeavesTheSourceAsItWas)
{
    const CPriceDataPtr source = boost::make_shared<CPriceData>();
    fillRecord(*source, 1.0, "src");
    const CPriceData before(*source);

    CPriceData byValue(std::move(*source));
    EXPECT_THROW(byValue.self(), boost::bad_weak_ptr);

    const CPriceDataPtr held = boost::make_shared<CPriceData>(std::move(*source));
    EXPECT_EQ(held->self(), held);
    EXPECT_TRUE(static_cast<const kpservice::CPriceData&>(*held) == before);
    // Texts included: nothing was moved out of the source.
    EXPECT_TRUE(static_cast<const kpservice::CPriceData&>(*source) == before);
    EXPECT_EQ(source->self(), source);
}

TEST(CPriceDataSelf, AssignmentsCopyValuesAndKeepTheTargetsOwnSelfReference)
{
    const CPriceDataPtr source = boost::make_shared<CPriceData>();
    fillRecord(*source, 1.0, "src");

    const CPriceDataPtr copyTarget = boost::make_shared<CPriceData>();
    CPriceData& copyResult = (*copyTarget = *source);
    EXPECT_EQ(&copyResult, copyTarget.get());
    EXPECT_EQ(copyTarget->self(), copyTarget);
    EXPECT_TRUE(static_cast<const kpservice::CPriceData&>(*copyTarget) == *source);

    const CPriceDataPtr moveTarget = boost::make_shared<CPriceData>();
    CPriceData& moveResult = (*moveTarget = std::move(*source));
    EXPECT_EQ(&moveResult, moveTarget.get());
    EXPECT_EQ(moveTarget->self(), moveTarget);
    EXPECT_TRUE(static_cast<const kpservice::CPriceData&>(*moveTarget) == *copyTarget);
    expectTexts(*source, "src"); // left as it was
    EXPECT_EQ(source->self(), source);

    // An unowned target stays unowned, whichever owned record it was given.
    CPriceData unowned;
    unowned = *source;
    EXPECT_THROW(unowned.self(), boost::bad_weak_ptr);
    unowned = std::move(*source);
    EXPECT_THROW(unowned.self(), boost::bad_weak_ptr);
}

// --- reset and setPriceData ----------------------------------------------

TEST(CPriceDataReset, PutsTheNoValueMarksAndKeepsTheTexts)
{
    const CPriceDataPtr record = boost::make_shared<CPriceData>();
    fillRecord(*record, 1.0, "kept");
    record->volume = 5000000000LL;
    record->reset();

    for (const ValueField& field : valueFields())
        EXPECT_EQ(field.get(*record), field.afterReset) << field.name;
    EXPECT_EQ(record->volume, 2147483647LL); // the 32-bit mark, not the 64-bit one
    expectTexts(*record, "kept");
    EXPECT_EQ(record->self(), record);
}

TEST(CPriceDataSetPriceData, CopiesExactlyTheQuoteValues)
{
    const CPriceDataPtr target = boost::make_shared<CPriceData>();
    fillRecord(*target, 1000.0, "target");
    const CPriceDataPtr selfBefore = target->self();
    const CPriceData targetBefore(*target);

    const BasePtr source = boost::make_shared<kpservice::CPriceData>();
    fillRecord(*source, 1.0, "source");
    source->volume = 5000000000LL;

    target->setPriceData(source);

    for (const ValueField& field : valueFields()) {
        const double expected = field.copied ? field.get(*source) : field.get(targetBefore);
        EXPECT_EQ(field.get(*target), expected) << field.name;
    }
    EXPECT_EQ(target->volume, 5000000000LL);
    expectTexts(*target, "target");

    // The whole record, with every field the base may have: the source's
    // values with the target's texts, source tag and auxWord.
    kpservice::CPriceData expected(*source);
    expected.market = targetBefore.market;
    expected.code = targetBefore.code;
    expected.name = targetBefore.name;
    expected.extraText = targetBefore.extraText;
    expected.sourceTag = targetBefore.sourceTag;
    expected.auxWord = targetBefore.auxWord;
    EXPECT_TRUE(static_cast<const kpservice::CPriceData&>(*target) == expected);

    EXPECT_EQ(target->self(), selfBefore);
    EXPECT_EQ(selfBefore.get(), target.get());
    expectTexts(*source, "source"); // the source is only read
}

TEST(CPriceDataSetPriceData, AcceptsAClientRecordAndItself)
{
    const CPriceDataPtr target = boost::make_shared<CPriceData>();
    const CPriceDataPtr source = boost::make_shared<CPriceData>();
    source->lastPrice = 12.5;
    source->levels[4].sideAVolume = 77;
    target->setPriceData(source);
    EXPECT_EQ(target->lastPrice, 12.5);
    EXPECT_EQ(target->levels[4].sideAVolume, 77);

    target->setPriceData(target);
    EXPECT_EQ(target->lastPrice, 12.5);
}

TEST(CPriceDataSetPriceData, NullSourceChangesNothing)
{
    const CPriceDataPtr target = boost::make_shared<CPriceData>();
    fillRecord(*target, 3.0, "target");
    const CPriceData before(*target);
    target->setPriceData(BasePtr());
    EXPECT_TRUE(static_cast<const kpservice::CPriceData&>(*target) == before);
}

// --- compareByUpdateTime --------------------------------------------------

BasePtr recordAt(int32_t second)
{
    const BasePtr record = boost::make_shared<kpservice::CPriceData>();
    record->updateSecond = second;
    return record;
}

TEST(CPriceDataCompare, OrdersByUpdateSecondWithoutTimeAsZero)
{
    const BasePtr none;
    struct Case {
        const char* what;
        BasePtr a;
        BasePtr b;
        bool expected;
    };
    const Case cases[] = {
        {"null, null", none, none, false},
        {"null, no time", none, recordAt(kNoInt), false},
        {"no time, null", recordAt(kNoInt), none, false},
        {"null, 5", none, recordAt(5), true},
        {"5, null", recordAt(5), none, false},
        {"-5, null", recordAt(-5), none, true},
        {"null, -5", none, recordAt(-5), false},
        {"null, 0", none, recordAt(0), false},
        {"3, 5", recordAt(3), recordAt(5), true},
        {"5, 3", recordAt(5), recordAt(3), false},
        {"5, 5", recordAt(5), recordAt(5), false},
        {"no time, 1", recordAt(kNoInt), recordAt(1), true},
        {"1, no time", recordAt(1), recordAt(kNoInt), false},
        {"-5, no time", recordAt(-5), recordAt(kNoInt), true},
        {"no time, no time", recordAt(kNoInt), recordAt(kNoInt), false},
        {"kNoInt - 1, kNoInt", recordAt(kNoInt - 1), recordAt(kNoInt), false},
        {"int min, 0", recordAt(std::numeric_limits<int32_t>::min()), recordAt(0), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPriceData::compareByUpdateTime(c.a, c.b), c.expected) << c.what;
}

TEST(CPriceDataCompare, SortsFromOldestToNewest)
{
    const CPriceDataPtr clientRecord = boost::make_shared<CPriceData>();
    clientRecord->updateSecond = 20;
    std::vector<BasePtr> records = {recordAt(30), clientRecord, recordAt(kNoInt), recordAt(-1),
                                    recordAt(10)};
    std::stable_sort(records.begin(), records.end(), &CPriceData::compareByUpdateTime);
    std::vector<int32_t> seconds;
    for (const BasePtr& r : records)
        seconds.push_back(r->updateSecond);
    EXPECT_THAT(seconds, ::testing::ElementsAre(-1, kNoInt, 10, 20, 30));
}

// --- getLogPrice ----------------------------------------------------------

TEST(CPriceDataLogPrice, FirstValueOfLastAskBidThenPreClose)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double nearNoPrice = std::nextafter(kNoPrice, 0.0);
    struct Case {
        const char* what;
        double last, ask, bid, preClose, expected;
    };
    const Case cases[] = {
        {"last wins", 10.0, 11.0, 9.0, 8.0, 10.0},
        {"ask next", kNoPrice, 11.0, 9.0, 8.0, 11.0},
        {"bid next", kNoPrice, kNoPrice, 9.0, 8.0, 9.0},
        {"pre-close last", kNoPrice, kNoPrice, kNoPrice, 8.0, 8.0},
        {"pre-close whatever it holds", kNoPrice, kNoPrice, kNoPrice, kNoPrice, kNoPrice},
        {"zero is a value", 0.0, 11.0, 9.0, 8.0, 0.0},
        {"exact comparison", nearNoPrice, 11.0, 9.0, 8.0, nearNoPrice},
        {"negative last", -2.5, 11.0, 9.0, 8.0, -2.5},
    };
    for (const Case& c : cases) {
        CPriceData record;
        record.lastPrice = c.last;
        record.levels[0].sideAPrice = c.ask;
        record.levels[0].sideBPrice = c.bid;
        record.preClose = c.preClose;
        EXPECT_EQ(record.getLogPrice(), c.expected) << c.what;
    }

    CPriceData nanLast;
    nanLast.lastPrice = nan;
    nanLast.levels[0].sideAPrice = 11.0;
    EXPECT_TRUE(std::isnan(nanLast.getLogPrice()));
    CPriceData nanAsk;
    nanAsk.levels[0].sideAPrice = nan;
    nanAsk.levels[0].sideBPrice = 9.0;
    EXPECT_TRUE(std::isnan(nanAsk.getLogPrice()));
}

TEST(CPriceDataLogPrice, AfterReset)
{
    CPriceData record;
    fillRecord(record, 1.0, "r");
    record.reset();
    EXPECT_EQ(record.getLogPrice(), kNoPrice);
    record.levels[0].sideBPrice = 6.5;
    EXPECT_EQ(record.getLogPrice(), 6.5);
    record.reset();
    record.preClose = 7.25;
    EXPECT_EQ(record.getLogPrice(), 7.25);
}

// --- update date and time -------------------------------------------------

TEST(CPriceDataUpdateTime, DateAndTimeOfTheUpdateSecondInChinaStandardTime)
{
    ASSERT_EQ(utils::timeZoneOffsetSeconds(), 8 * 3600);
    struct Case {
        int32_t second;
        int date;
        int time;
    };
    const Case cases[] = {
        {0, 19700101, 80000},
        {-5, 19700101, 75955},
        {57600, 19700102, 0},            // 16:00 UTC is local midnight
        {1700000000, 20231115, 61320},   // 2023-11-14 22:13:20 UTC
        {kNoInt, 20380119, 111407},      // the mark is converted like any second
    };
    for (const Case& c : cases) {
        CPriceData record;
        record.updateSecond = c.second;
        EXPECT_EQ(record.getUpdateDate(), c.date) << c.second;
        EXPECT_EQ(record.getUpdateTime(), c.time) << c.second;
        const int64_t packed = utils::secondsToTime(c.second);
        EXPECT_EQ(record.getUpdateDate(), int(packed / 1000000)) << c.second;
        EXPECT_EQ(record.getUpdateTime(), int(packed % 1000000)) << c.second;
    }
}

// --- price-selection forwarders -------------------------------------------

class CPriceDataForwarders : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_record = boost::make_shared<CPriceData>();
        m_record->lastPrice = 10.0;
        m_record->preClose = 9.5;
        m_record->instrumentPrice1 = 11.0;
        m_record->instrumentPrice2 = 9.0;
        const double asks[] = {10.01, 10.02, 10.03, 10.04, 10.05};
        const double bids[] = {9.99, 9.98, 9.97, 9.96, 9.95};
        for (int i = 0; i < kpservice::CPriceData::kLevelCount; ++i) {
            m_record->levels[i].sideAPrice = asks[i];
            m_record->levels[i].sideBPrice = bids[i];
        }
        m_param = boost::make_shared<kpservice::CAutoPriceParam>();
        m_param->tickOffset = 2;
    }

    CPriceDataPtr m_record;
    boost::shared_ptr<kpservice::CAutoPriceParam> m_param;
};

TEST_F(CPriceDataForwarders, AnswerWhatThePriceHelperAnswersForTheRecord)
{
    using Helper = kpservice::CPriceDataHelper;
    const BasePtr asBase = m_record;

    const double origin = m_record->getOriginPrice(kpservice::ePriceCounterparty, kpservice::eOperationSell);
    EXPECT_EQ(origin, Helper::getOriginPrice(asBase, kpservice::ePriceCounterparty, kpservice::eOperationSell));
    EXPECT_DOUBLE_EQ(origin, 9.99);

    const double calc = m_record->getPriceForCalc(kpservice::ePriceCounterparty, kpservice::eOperationBuy,
                                                  kpservice::eOrderLimit, 3, m_param, 0.01);
    EXPECT_EQ(calc, Helper::getPriceForCalc(asBase, kpservice::ePriceCounterparty, kpservice::eOperationBuy,
                                            kpservice::eOrderLimit, 3, m_param, 0.01));
    EXPECT_NEAR(calc, 10.05, 1e-9); // level 3 ask plus two ticks

    const double order = m_record->getPriceForOrder(kpservice::ePriceLatest, kpservice::eOperationBuy,
                                                    kpservice::eOrderMarket, 1, nullptr, 0.01);
    EXPECT_EQ(order, Helper::getPriceForOrder(asBase, kpservice::ePriceLatest, kpservice::eOperationBuy,
                                              kpservice::eOrderMarket, 1, nullptr, 0.01));
    EXPECT_DOUBLE_EQ(order, 11.0); // a market buy takes the upper limit

    const double limit = m_record->getPriceForOrder(kpservice::ePriceSameSide, kpservice::eOperationSell,
                                                    kpservice::eOrderLimit, 2, nullptr, 0.01);
    EXPECT_EQ(limit, Helper::getPriceForOrder(asBase, kpservice::ePriceSameSide, kpservice::eOperationSell,
                                              kpservice::eOrderLimit, 2, nullptr, 0.01));
    EXPECT_DOUBLE_EQ(limit, 10.02);
    EXPECT_EQ(m_record.use_count(), 2); // asBase; nothing kept by the calls
}

TEST_F(CPriceDataForwarders, ThrowBadWeakPtrForAnUnownedRecord)
{
    const CPriceData unowned(*m_record);
    EXPECT_THROW(unowned.getOriginPrice(kpservice::ePriceLatest, kpservice::eOperationBuy),
                 boost::bad_weak_ptr);
    EXPECT_THROW(unowned.getPriceForCalc(kpservice::ePriceLatest, kpservice::eOperationBuy,
                                         kpservice::eOrderLimit, 1, m_param, 0.01),
                 boost::bad_weak_ptr);
    EXPECT_THROW(unowned.getPriceForOrder(kpservice::ePriceLatest, kpservice::eOperationBuy,
                                          kpservice::eOrderLimit, 1, m_param, 0.01),
                 boost::bad_weak_ptr);
}

} // namespace
