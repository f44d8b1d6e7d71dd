/*
 * Checks the free functions that turn a quoter snapshot and an instrument's details into a price
 * record, recompute the change of an existing record, and pick the market of the quoter cache.
 * Most tests walk a table: a row fills a new snapshot and a new instrument, the translation runs,
 * and the record is compared with the row's expected values. The translate() helper supplies a
 * default-built record; tests that need a prepared record or a null pointer call the functions
 * directly. No test changes shared state, so tests and rows can run in any order.
 */
#include "client/QuoteTranslation.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>

namespace {

using kpservice::CInstrumentDetail;
using kpservice::CInstrumentDetailPtr;
using kpservice::kNoInt;
using kpservice::kNoPrice;
using Orv::CPriceData;
using Orv::CPriceDataPtr;
using quoter::QuoterAllData;

// Fed in as a last price, this stands for "no price", just as 0.0 does: rows using either expect
// the close in its place and a change of zero.
constexpr double kMaxDouble = std::numeric_limits<double>::max();

// Fills only the identifying texts. Prices, multiple, category and flags keep their defaults until
// a test sets them, and each call returns a new object, so one row's values cannot leak into the
// next.
CInstrumentDetailPtr instrument(const std::string& market, const std::string& code)
{
    CInstrumentDetailPtr detail = boost::make_shared<CInstrumentDetail>();
    detail->market = market;
    detail->code = code;
    // The two texts differ in their prefix, so a translation that mixed up name and extraText
    // would be caught.
    detail->name = "name of " + code;
    detail->extraText = "extra of " + code;
    return detail;
}

// Translates into a brand-new record. Rows that expect a field "left as it was" therefore expect
// its default, such as kNoPrice for averagePrice. A test that needs values in the record
// beforehand has to call translateSnapshot() itself.
CPriceData translate(const QuoterAllData& snapshot, const CInstrumentDetailPtr& detail,
                     bool bySettlement = false, const QString& key = QString())
{
    CPriceData price;
    Orv::translateSnapshot(price, snapshot, detail, key, bySettlement);
    return price;
}

// ---------------------------------------------------------------------------
// Base price, change and change rate by market

struct BaseCase {
    // Rows are initialised by position, so the order of these members is part of the table. Adding
    // or moving one shifts the meaning of each number after it, mostly without a compile error
    // because they are nearly all doubles.
    const char* label;
    const char* market;
    const char* code;
    bool bySettlement;
    // The snapshot and the instrument carry different closes and settlements in many rows, so that
    // the expected result tells which source was used.
    double snapLast, snapPreClose, snapPreSettlement, snapSettlement;
    double instPreClose, instPreSettlement;
    // Expected:
    double lastPrice, preClose, preSettlement, settlementPrice, upDown, upDownRate;
};

// Holds no state of its own; it only hands one table row to each run of the test body.
class BasePriceTest : public ::testing::TestWithParam<BaseCase> {};

// One row gives one run. In StockTraded the instrument's close is 9.9 and the snapshot's 10.0: the
// change is 10.5 - 9.9 = 0.6, but the rate divides it by 10.0 and gives 0.06.
// FutureAgainstSettlement uses one base for both: 70000 - 68500 = 1500, and 1500 / 68500.
TEST_P(BasePriceTest, FollowsTheMarketsRules)
{
    const BaseCase& c = GetParam();
    QuoterAllData snapshot;
    snapshot.lastPrice = c.snapLast;
    snapshot.preClose = c.snapPreClose;
    snapshot.preSettlement = c.snapPreSettlement;
    snapshot.settlementPrice = c.snapSettlement;
    CInstrumentDetailPtr detail = instrument(c.market, c.code);
    detail->preClose = c.instPreClose;
    detail->preSettlement = c.instPreSettlement;

    const CPriceData price = translate(snapshot, detail, c.bySettlement);
    EXPECT_DOUBLE_EQ(price.lastPrice, c.lastPrice);
    // The snapshot's close wins; the instrument's fills in when the snapshot has 0.0, as in
    // StockSnapshotWithoutClose, where 0.0 becomes 10.0.
    EXPECT_DOUBLE_EQ(price.preClose, c.preClose);
    // The source depends on the market. Plain stocks show the instrument's close here (9.9 in
    // StockTraded), while futures show the snapshot's previous settlement, or the instrument's if
    // that is 0.0 (11900 in FutureSnapshotWithoutPreSettlement).
    EXPECT_DOUBLE_EQ(price.preSettlement, c.preSettlement);
    // Futures, stock options and gold carry the snapshot's settlement only when it is positive:
    // 70100 is kept, while 0.0 and -5.0 give kNoPrice. The other markets repeat the last price, as
    // it was before the close replaced a missing one.
    EXPECT_DOUBLE_EQ(price.settlementPrice, c.settlementPrice);
    EXPECT_DOUBLE_EQ(price.upDown, c.upDown);
    // A base of zero must not be divided by. FutureSettlementBaseZero still reports the whole
    // price, 3000, as the change, but its rate is 0.0.
    EXPECT_DOUBLE_EQ(price.upDownRate, c.upDownRate);
    // The raw price keeps what the snapshot said even where the shown one is replaced:
    // FutureWithoutPrice shows 69000 but keeps 0.0 here.
    EXPECT_DOUBLE_EQ(price.rawLastPrice, c.snapLast);
}

// clang-format off
const BaseCase kBaseCases[] = {
    // Stocks: change against the instrument's close, rate against the record's.
    {"StockTraded", "SH", "600000", false, 10.5, 10.0, 0.0, 0.0, 9.9, 0.0,
     10.5, 10.0, 9.9, 10.5, 10.5 - 9.9, (10.5 - 9.9) / 10.0},
    {"StockSnapshotWithoutClose", "SZ", "000001", false, 11.0, 0.0, 0.0, 0.0, 10.0, 0.0,
     11.0, 10.0, 10.0, 11.0, 1.0, 0.1},
    {"StockWithoutCloseAnywhere", "SZ", "000001", false, 11.0, 0.0, 0.0, 0.0, 0.0, 0.0,
     11.0, 0.0, 0.0, 11.0, 11.0, 0.0},
    // Futures: the base is the instrument's close or previous settlement.
    {"FutureAgainstClose", "SF", "cu2409", false, 70000, 69000, 69500, 0.0, 68000, 68500,
     70000, 69000, 69500, kNoPrice, 2000, 2000.0 / 68000},
    {"FutureAgainstSettlement", "SF", "cu2409", true, 70000, 69000, 69500, 70100, 68000, 68500,
     70000, 69000, 69500, 70100, 1500, 1500.0 / 68500},
    {"FutureSettlementBaseZero", "DF", "m2409", true, 3000, 2900, 0.0, 0.0, 2950, 0.0,
     3000, 2900, 0.0, kNoPrice, 3000, 0.0},
    {"FutureCloseBaseZero", "IF", "IF2409", false, 3500, 3400, 3450, 0.0, 0.0, 3450,
     3500, 3400, 3450, kNoPrice, 3500, 0.0},
    {"FutureNegativeSettlementIgnored", "ZF", "SR409", false, 6000, 5900, 5950, -5.0, 5900, 5950,
     6000, 5900, 5950, kNoPrice, 100, 100.0 / 5900},
    {"FutureSnapshotWithoutPreSettlement", "GF", "si2409", false, 12000, 0.0, 0.0, 0.0, 11800, 11900,
     12000, 11800, 11900, kNoPrice, 200, 200.0 / 11800},
    {"StockOption", "SHSO", "10007001", true, 0.25, 0.2, 0.21, 0.0, 0.2, 0.22,
     0.25, 0.2, 0.21, kNoPrice, 0.03, 0.03 / 0.22},
    {"Gold", "SHGE", "Au9999", false, 480, 470, 475, 481, 470, 476,
     480, 470, 475, 481, 10, 10.0 / 470},
    // Foreign futures: change against the record's close.
    {"ForeignFuture", "WP", "CL", false, 80, 78, 0.0, 0.0, 77, 79,
     80, 78, 79, 80, 2, 2.0 / 78},
    {"ForeignFutureSnapshotSettlement", "YSWP", "GC", false, 2000, 1990, 1995, 0.0, 1980, 1985,
     2000, 1990, 1995, 2000, 10, 10.0 / 1990},
    // Funds that settle at a value carry it; others carry the close.
    {"LofWithSettlement", "SZ", "161005", false, 1.3, 1.25, 0.0, 0.0, 1.25, 1.2,
     1.3, 1.25, 1.2, 1.3, 1.3 - 1.25, (1.3 - 1.25) / 1.25},
    {"LofWithoutSettlement", "SH", "501018", false, 1.3, 1.25, 0.0, 0.0, 1.25, 0.0,
     1.3, 1.25, 1.25, 1.3, 1.3 - 1.25, (1.3 - 1.25) / 1.25},
    {"ShenzhenEtfEvenWithoutSettlement", "SZ", "159915", false, 2.1, 2.0, 0.0, 0.0, 2.0, 0.0,
     2.1, 2.0, 0.0, 2.1, 2.1 - 2.0, (2.1 - 2.0) / 2.0},
    {"ShanghaiFundIsNoShenzhenEtf", "SH", "510300", false, 3.1, 3.0, 0.0, 0.0, 3.0, 2.9,
     3.1, 3.0, 3.0, 3.1, 3.1 - 3.0, (3.1 - 3.0) / 3.0},
    // Every other market takes the stock rules without the bid fallback.
    {"HongKong", "HK", "00700", false, 300, 290, 0.0, 0.0, 295, 280,
     300, 290, 295, 300, 5, 5.0 / 290},
    {"FutureOptionIsAnOtherMarket", "SFO", "cu2409C70000", true, 500, 480, 470, 0.0, 480, 470,
     500, 480, 480, 500, 20, 20.0 / 480},
    // Without a price the record shows the close and no change.
    {"FutureWithoutPrice", "SF", "cu2409", false, 0.0, 69000, 69500, 0.0, 68000, 68500,
     69000, 69000, 69500, kNoPrice, 0.0, 0.0},
    {"FutureAtNoPriceMark", "SF", "cu2409", true, kMaxDouble, 69000, 69500, 0.0, 68000, 68500,
     69000, 69000, 69500, kNoPrice, 0.0, 0.0},
    {"HongKongAtNoPriceMark", "HK", "00700", false, kMaxDouble, 290, 0.0, 0.0, 295, 0.0,
     290, 290, 295, kNoPrice, 0.0, 0.0}, // the settlement was taken before the fallback
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Markets, BasePriceTest, ::testing::ValuesIn(kBaseCases),
                         [](const ::testing::TestParamInfo<BaseCase>& info) {
                             // The label becomes part of the test's name, for which GoogleTest
                             // accepts only letters, digits and underscores, and no duplicates.
                             // The labels of the other tables go to SCOPED_TRACE and may contain
                             // spaces.
                             return std::string(info.param.label);
                         });

// ---------------------------------------------------------------------------
// A stock without a trade price

struct NoTradeCase {
    const char* label;
    const char* market;
    // A price counts only when it lies above this limit; one equal to it does not. With 0.01, a
    // last price of 0.005 and a side B of 0.008 are both passed over and side A's 10.2 is taken.
    double threshold;
    double snapLast, bestB, bestA;
    double lastPrice, upDown;
};

// The fallback order is last price, best of side B, best of side A, then the snapshot's close.
// Only the stock markets look at the two sides; the futures and Hong Kong rows go straight to the
// close although both sides are filled.
TEST(QuoteTranslation, StockWithoutTradePriceTakesSideBThenSideAThenTheClose)
{
    // clang-format off
    const NoTradeCase cases[] = {
        {"side B first", "SH", 1e-5, 0.0, 10.1, 10.2, 10.1, 10.1 - 10.0},
        {"side A when B is empty", "SZ", 1e-5, 0.0, 0.0, 10.2, 10.2, 10.2 - 10.0},
        {"close when both are empty", "BJ", 1e-5, 0.0, 0.0, 0.0, 9.8, 0.0},
        {"threshold of the instrument", "SH", 0.01, 0.005, 0.008, 10.2, 10.2, 10.2 - 10.0},
        {"side B at the threshold is no price", "SH", 0.01, 0.0, 0.01, 0.0, 9.8, 0.0},
        {"a traded stock keeps its price", "SH", 1e-5, 10.3, 10.1, 10.2, 10.3, 10.3 - 10.0},
        {"not for futures", "SF", 1e-5, 0.0, 70000, 70010, 9.8, 0.0},
        {"not for Hong Kong", "HK", 1e-5, 0.0, 300, 301, 9.8, 0.0},
    };
    // clang-format on
    for (const NoTradeCase& c : cases) {
        SCOPED_TRACE(c.label);
        QuoterAllData snapshot;
        snapshot.lastPrice = c.snapLast;
        // Differs on purpose from the instrument's 10.0 below. A price taken from a side is
        // compared with 10.0, so 10.1 gives 0.1; when the close of 9.8 is shown instead, the
        // change is 0.0 and not -0.2.
        snapshot.preClose = 9.8;
        snapshot.sideBPrices[0] = c.bestB;
        snapshot.sideAPrices[0] = c.bestA;
        // The code is the same for each row, so the market alone decides whether the fallback
        // applies.
        CInstrumentDetailPtr detail = instrument(c.market, "600000");
        detail->priceThreshold = c.threshold;
        detail->preClose = 10.0;

        const CPriceData price = translate(snapshot, detail);
        EXPECT_DOUBLE_EQ(price.lastPrice, c.lastPrice);
        EXPECT_DOUBLE_EQ(price.upDown, c.upDown);
        EXPECT_DOUBLE_EQ(price.rawLastPrice, c.snapLast);
        // The fallback only reads the best prices; the levels must still show them as sent,
        // including those rejected by the threshold.
        EXPECT_DOUBLE_EQ(price.levels[0].sideBPrice, c.bestB);
        EXPECT_DOUBLE_EQ(price.levels[0].sideAPrice, c.bestA);
    }
}

// ---------------------------------------------------------------------------
// Average price

struct AverageCase {
    const char* label;
    const char* market;
    int32_t category;
    int32_t multiple;
    // When positive, this takes precedence over the volume. A stock then gets 5000 / 100 / 100 =
    // 0.5 and a bond 5000 / 100 = 50. Zero or a negative value selects the rule based on volume.
    int64_t unitVolume;
    int64_t volume;
    double amount;
    double averagePrice;
};

// Without a unit volume, the amount is divided by volume times multiple, except that Shanghai and
// Shenzhen bonds and repos count ten per lot whatever their multiple. So 2000 / (20 * 10) = 10 for
// the Shanghai bond, where its multiple of 100 would give 1. Beijing and Hong Kong bonds keep the
// general rule: 2000 / (50 * 2) = 20. A zero divisor leaves the field untouched.
TEST(QuoteTranslation, AveragePriceFollowsUnitVolumeAndSecurityCategory)
{
    // clang-format off
    const AverageCase cases[] = {
        {"unit volume, stock: divided by the multiple", "SH", kpservice::eSecurityCategoryStock, 100, 100, 999, 5000, 0.5},
        {"unit volume, bond: the unit volume alone", "SH", kpservice::eSecurityCategoryBond, 100, 100, 999, 5000, 50},
        {"unit volume, repo is not a bond", "SZ", kpservice::eSecurityCategoryRepo, 10, 100, 999, 5000, 5},
        {"unit volume, no multiple: left as it was", "SH", kpservice::eSecurityCategoryStock, 0, 100, 999, 5000, kNoPrice},
        {"Shanghai bond: ten per lot", "SH", kpservice::eSecurityCategoryBond, 100, 0, 20, 2000, 10},
        {"Shenzhen repo: ten per lot", "SZ", kpservice::eSecurityCategoryRepo, 100, 0, 20, 2000, 10},
        {"Shenzhen bond: ten per lot", "SZ", kpservice::eSecurityCategoryBond, 1, 0, 50, 2000, 4},
        {"Beijing bond: volume times multiple", "BJ", kpservice::eSecurityCategoryBond, 2, 0, 50, 2000, 20},
        {"Hong Kong bond: volume times multiple", "HK", kpservice::eSecurityCategoryBond, 3, 0, 20, 600, 10},
        {"stock: volume times multiple", "SH", kpservice::eSecurityCategoryStock, 100, 0, 20, 2000, 1},
        {"futures: volume times multiple", "SF", kpservice::eSecurityCategoryFuture, 5, 0, 7, 70000, 2000},
        {"negative unit volume: second rule", "SH", kpservice::eSecurityCategoryStock, 100, -5, 20, 2000, 1},
        {"no volume: left as it was", "SH", kpservice::eSecurityCategoryBond, 100, 0, 0, 2000, kNoPrice},
        {"no multiple: left as it was", "SF", kpservice::eSecurityCategoryFuture, 0, 0, 7, 70000, kNoPrice},
    };
    // clang-format on
    for (const AverageCase& c : cases) {
        SCOPED_TRACE(c.label);
        QuoterAllData snapshot;
        snapshot.lastPrice = 1.0;
        snapshot.unitVolume = c.unitVolume;
        snapshot.volume = c.volume;
        snapshot.amount = c.amount;
        CInstrumentDetailPtr detail = instrument(c.market, "ABC");
        // Set explicitly here, so the code "ABC" plays no part in the result; the next test leaves
        // it unset and relies on the code.
        detail->securityCategory = c.category;
        detail->volumeMultiple = c.multiple;

        const CPriceData price = translate(snapshot, detail);
        EXPECT_DOUBLE_EQ(price.averagePrice, c.averagePrice);
        // The rows with a unit volume carry 999 here, a figure that would change the average if it
        // were used, and it must still arrive unchanged.
        EXPECT_EQ(price.volume, c.volume);
        EXPECT_DOUBLE_EQ(price.amount, c.amount);
    }
}

// Both instruments share the snapshot and the multiple and differ only in code. The bond gives
// 2000 / (20 * 10) = 10, the stock 2000 / (20 * 100) = 1.
TEST(QuoteTranslation, AveragePriceUsesTheCategoryDerivedFromTheCode)
{
    QuoterAllData snapshot;
    snapshot.volume = 20;
    snapshot.amount = 2000;
    CInstrumentDetailPtr bond = instrument("SH", "019547"); // SH 01: a bond
    bond->volumeMultiple = 100;
    EXPECT_DOUBLE_EQ(translate(snapshot, bond).averagePrice, 10);
    CInstrumentDetailPtr stock = instrument("SH", "600000");
    stock->volumeMultiple = 100;
    EXPECT_DOUBLE_EQ(translate(snapshot, stock).averagePrice, 1);
}

TEST(QuoteTranslation, AveragePriceOfAHugeVolumeStaysFinite)
{
    QuoterAllData snapshot;
    // Multiplied by 1000 as 64-bit integers this would overflow, which is undefined for signed
    // types. In floating point the divisor is about 9.2e21 and the average about 1.1e8, well
    // inside the loose bounds checked below.
    snapshot.volume = std::numeric_limits<int64_t>::max();
    snapshot.amount = 1e30;
    CInstrumentDetailPtr detail = instrument("SF", "cu2409");
    detail->volumeMultiple = 1000;
    const CPriceData price = translate(snapshot, detail);
    EXPECT_GT(price.averagePrice, 0.0);
    EXPECT_LT(price.averagePrice, 1e30);
}

// ---------------------------------------------------------------------------
// Field by field

TEST(QuoteTranslation, CopiesTheSnapshotAndInstrumentFields)
{
    QuoterAllData snapshot;
    snapshot.timeTag = 1700000000123;
    snapshot.lastPrice = 10.5;
    snapshot.amount = 123456.5;
    snapshot.volume = 4321;
    snapshot.stockStatus = 1;
    snapshot.dataFlag = 7;
    snapshot.dataKind = 11.0;
    snapshot.quotePrice1 = 1.5;
    snapshot.quotePrice2 = 2.5;
    snapshot.quotePrice3 = 3.5;
    snapshot.extraValue = 0x7FF8000000000001ULL; // a NaN pattern: bits, not a number
    snapshot.preClose = 10.0;
    // Values on both sides of the 32-bit range, since the record's levels are narrower than the
    // snapshot's. Side A gets them in reverse order, so swapped sides or levels would show.
    const int64_t volumes[5] = {5, 0x100000005LL, 2147483648LL, -1, 2147483647LL};
    for (int k = 0; k < 5; ++k) {
        snapshot.sideBPrices[k] = 10.4 - 0.1 * k;
        snapshot.sideAPrices[k] = 10.6 + 0.1 * k;
        snapshot.sideBVolumes[k] = volumes[k];
        snapshot.sideAVolumes[k] = volumes[4 - k];
    }
    CInstrumentDetailPtr detail = instrument("SH", "600000");
    detail->preClose = 9.9;
    detail->instrumentPrice1 = 10.89;
    detail->instrumentPrice2 = 8.91;

    // Built here and not through translate(), because some fields must hold values before the
    // translation runs to prove that it leaves them alone.
    CPriceData price;
    price.auxPrice1 = 42.0;    // not named by the translation: kept
    price.auxWord = 0xABCDULL; // likewise
    price.auxPairs[3].auxInt = 9;
    Orv::translateSnapshot(price, snapshot, detail, QString(), false);

    EXPECT_EQ(price.sourceTag, 0);
    EXPECT_EQ(price.market, "SH");
    EXPECT_EQ(price.code, "600000");
    EXPECT_EQ(price.name, "name of 600000");
    EXPECT_EQ(price.extraText, "extra of 600000");
    EXPECT_EQ(price.updateMillisecond, 123);
    EXPECT_EQ(price.updateSecond, 1700000000);
    EXPECT_DOUBLE_EQ(price.stockStatus, 1.0);
    EXPECT_EQ(price.dataFlag, 7);
    EXPECT_DOUBLE_EQ(price.dataKind, 11.0);
    EXPECT_DOUBLE_EQ(price.quotePrice1, 1.5);
    EXPECT_DOUBLE_EQ(price.quotePrice2, 2.5);
    EXPECT_DOUBLE_EQ(price.quotePrice3, 3.5);
    EXPECT_EQ(price.volume, 4321);
    EXPECT_DOUBLE_EQ(price.amount, 123456.5);
    EXPECT_DOUBLE_EQ(price.instrumentPrice1, 10.89);
    EXPECT_DOUBLE_EQ(price.instrumentPrice2, 8.91);
    // Compared as bits because a NaN is unequal even to itself, so comparing numbers would fail on
    // a correct copy.
    uint64_t bits = 0;
    std::memcpy(&bits, &price.extraValue, sizeof(bits));
    EXPECT_EQ(bits, 0x7FF8000000000001ULL);

    // Only the low 32 bits survive, with no clamping: 0x100000005 becomes 5, and 2147483648, one
    // above the largest int32_t, becomes the smallest.
    const int32_t low[5] = {5, 5, std::numeric_limits<int32_t>::min(), -1, 2147483647};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(price.levels[k].sideBPrice, 10.4 - 0.1 * k);
        EXPECT_DOUBLE_EQ(price.levels[k].sideAPrice, 10.6 + 0.1 * k);
        EXPECT_EQ(price.levels[k].sideBVolume, low[k]);
        EXPECT_EQ(price.levels[k].sideAVolume, low[4 - k]);
    }

    EXPECT_DOUBLE_EQ(price.auxPrice1, 42.0);
    EXPECT_EQ(price.auxWord, 0xABCDULL);
    EXPECT_EQ(price.auxPairs[3].auxInt, 9);
    // Not set beforehand, so these two must show the no-price mark and not zero.
    EXPECT_DOUBLE_EQ(price.auxPrice2, kNoPrice);
    EXPECT_DOUBLE_EQ(price.auxPrice3, kNoPrice);
}

TEST(QuoteTranslation, SplitsTheSnapshotTimeIntoSecondAndMillisecond)
{
    struct Case {
        // In milliseconds. For -1500 the quotient is -1 and the remainder -500, which still add up
        // to the input; rounding down would give -2 and 500 instead.
        int64_t timeTag;
        int32_t second;
        int32_t millisecond;
    } const cases[] = {
        {1700000000123, 1700000000, 123},
        {1700000000000, 1700000000, 0},
        {999, 0, 999},
        {-1500, -1, -500}, // truncated toward zero, remainder with the dividend's sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeTag);
        QuoterAllData snapshot;
        snapshot.timeTag = c.timeTag;
        const CPriceData price = translate(snapshot, instrument("SH", "600000"));
        EXPECT_EQ(price.updateSecond, c.second);
        EXPECT_EQ(price.updateMillisecond, c.millisecond);
    }
}

// The instrument is HGT 99999 in each row, so only the key can change the market. The match is
// exact and case-sensitive: "HK99998" reports HK even though the instrument's code is 99999, while
// "hk99999" and "HK99997" leave HGT.
TEST(QuoteTranslation, StockConnectPlaceholderKeysReportTheHongKongMarket)
{
    struct Case {
        const char* key;
        const char* market;
    } const cases[] = {
        {"HK99999", "HK"}, {"HK99998", "HK"}, {"HK99997", "HGT"},
        {"HGT99999", "HGT"}, {"hk99999", "HGT"}, {"", "HGT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const CPriceData price =
            translate(QuoterAllData(), instrument("HGT", "99999"), false, QString(c.key));
        EXPECT_EQ(price.market, c.market);
        EXPECT_EQ(price.code, "99999");
    }
}

// A null instrument stops the translation before anything is written, even the time and last
// price, which the snapshot alone could supply.
TEST(QuoteTranslation, WithoutInstrumentTheRecordStaysAsItWas)
{
    QuoterAllData snapshot;
    snapshot.lastPrice = 10.0;
    snapshot.timeTag = 1700000000123;
    CPriceData price;
    Orv::translateSnapshot(price, snapshot, CInstrumentDetailPtr(), QString(), true);
    EXPECT_EQ(price, CPriceData());
}

// ---------------------------------------------------------------------------
// Cache market

TEST(QuoteTranslation, CacheMarketMovesDoublyFlaggedShanghaiConnectToSgt)
{
    struct Case {
        const char* market;
        // The bits form two pairs, 0x1 with 0x2 and 0x4 with 0x8, and HGT becomes SGT when each
        // pair has a bit set. So 0x5 moves it, but 0x3 and 0xC, which fill one pair only, do not.
        // Other markets ignore the flags.
        uint32_t flags;
        const char* expected;
    } const cases[] = {
        {"HGT", 0x1 | 0x4, "SGT"}, {"HGT", 0x2 | 0x8, "SGT"}, {"HGT", 0xF, "SGT"},
        {"HGT", 0x3, "HGT"},       {"HGT", 0xC, "HGT"},       {"HGT", 0x0, "HGT"},
        {"HGT", 0x10 | 0x1, "HGT"}, // a bit outside both pairs does not count
        {"SGT", 0x5, "SGT"},       {"HK", 0x5, "HK"},         {"SH", 0xF, "SH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.market) + " " + std::to_string(c.flags));
        CInstrumentDetailPtr detail = instrument(c.market, "00700");
        detail->stockConnectFlags = c.flags;
        EXPECT_EQ(Orv::quoterCacheMarket(*detail), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Change recomputed for a new instrument

TEST(QuoteTranslation, PriceChangeIsRecomputedFromTheNewInstrument)
{
    struct Case {
        const char* market;
        double lastPrice;
        // The only source of base prices here, so change and rate share one base: for SH, 11.0 -
        // 10.0 = 1.0 and 1.0 / 10.0 = 0.1.
        double preClose, preSettlement;
        // Expected:
        double recordLast, recordPreSettlement, upDown, upDownRate;
        // Rows that leave this out get false. For SF at 110 the close gives a change of 10 and a
        // rate of 10 / 100; with true, the settlement gives 5 and 5 / 105. SH and SFO give the
        // same result either way.
        bool bySettlement = false;
    } const cases[] = {
        {"SH", 11.0, 10.0, 9.0, 11.0, 10.0, 1.0, 0.1},
        {"SF", 110.0, 100.0, 105.0, 110.0, 105.0, 10.0, 0.1},      // futures: close as base
        {"SHGE", 480.0, 470.0, 475.0, 480.0, 475.0, 10.0, 10.0 / 470},
        {"WP", 80.0, 78.0, 79.0, 80.0, 79.0, 2.0, 2.0 / 78},
        {"SHSO", 0.25, 0.2, 0.22, 0.25, 0.22, 0.05, 0.25},        // options too, by close
        {"SFO", 500.0, 480.0, 470.0, 500.0, 480.0, 20.0, 20.0 / 480},
        // The settlement base, where a snapshot takes it.
        {"SF", 110.0, 100.0, 105.0, 110.0, 105.0, 5.0, 5.0 / 105, true},
        {"SHGE", 480.0, 470.0, 475.0, 480.0, 475.0, 5.0, 5.0 / 475, true},
        {"SHSO", 0.25, 0.2, 0.22, 0.25, 0.22, 0.03, 0.03 / 0.22, true},
        {"SFO", 500.0, 480.0, 470.0, 500.0, 480.0, 20.0, 20.0 / 480, true},
        {"SH", 11.0, 10.0, 9.0, 11.0, 10.0, 1.0, 0.1, true},
        {"SH", 11.0, 0.0, 0.0, 11.0, 0.0, 11.0, 0.0},             // base unusable
        {"SH", kNoPrice, 10.0, 0.0, 10.0, 10.0, 0.0, 0.0},        // no price: the close
        {"SF", 0.0, 100.0, 105.0, 100.0, 105.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        // The suffix tells apart rows that share market and price, such as the two for SF at 110.
        SCOPED_TRACE(std::string(c.market) + " " + std::to_string(c.lastPrice) +
                     (c.bySettlement ? " by settlement" : ""));
        CPriceDataPtr price = boost::make_shared<CPriceData>();
        price->lastPrice = c.lastPrice;
        // A marker: the recalculation must not touch the average price, which does not depend on
        // the instrument's close.
        price->averagePrice = 7.0;
        CInstrumentDetailPtr detail = instrument(c.market, "X");
        detail->preClose = c.preClose;
        detail->preSettlement = c.preSettlement;
        detail->instrumentPrice1 = 1.5;
        detail->instrumentPrice2 = 0.5;

        Orv::calcPriceChange(price, detail, c.bySettlement);
        // A missing price, kNoPrice or 0.0, is replaced in the record itself by the instrument's
        // close, and the change is then zero.
        EXPECT_DOUBLE_EQ(price->lastPrice, c.recordLast);
        EXPECT_DOUBLE_EQ(price->preClose, c.preClose);
        EXPECT_DOUBLE_EQ(price->preSettlement, c.recordPreSettlement);
        EXPECT_DOUBLE_EQ(price->upDown, c.upDown);
        EXPECT_DOUBLE_EQ(price->upDownRate, c.upDownRate);
        EXPECT_DOUBLE_EQ(price->instrumentPrice1, 1.5);
        EXPECT_DOUBLE_EQ(price->instrumentPrice2, 0.5);
        EXPECT_DOUBLE_EQ(price->averagePrice, 7.0);
    }
}

// Each pointer is null in turn. Without an instrument the record must stay equal to a default one;
// without a record the call must return and leave the pointer null, not create a record.
TEST(QuoteTranslation, PriceChangeWithANullSideDoesNothing)
{
    CPriceDataPtr price = boost::make_shared<CPriceData>();
    CInstrumentDetailPtr none;
    Orv::calcPriceChange(price, none, true);
    EXPECT_EQ(*price, CPriceData());

    CPriceDataPtr noPrice;
    CInstrumentDetailPtr detail = instrument("SH", "600000");
    Orv::calcPriceChange(noPrice, detail, true); // no crash
    EXPECT_FALSE(noPrice);
}

}  // namespace
