/*
 * Checks how instruments are classified from a record, from market and code, or from the stock
 * list held in the exchange client's singleton. SetUp fills a client and hands it to the holder,
 * and TearDown releases it. Some predicates get a record directly, while others get only market
 * and code and must look up the list for flags. The last test checks how genSecu packs a category
 * into a 64-bit value that secuCategory reads back.
 */
#include "host/vrbase/VrBase.h"

#include <gmock/gmock.h>

#include "host/exchange/ExchangeClient.h"
#include "host/utils/Singleton.h"

namespace {

using kpservice::CInstrumentDetail;
using kpservice::CInstrumentDetailPtr;

// Left at zero, the last three arguments say nothing about the instrument, so a classification of
// the record itself must come from market and code.
CInstrumentDetailPtr make(const std::string& market, const std::string& code,
                          uint32_t kindFlags = 0, int32_t typeNumber = 0, int32_t category = 0)
{
    CInstrumentDetailPtr detail(new CInstrumentDetail);
    detail->market = market;
    detail->code = code;
    detail->kindFlags = kindFlags;
    detail->typeNumber = typeNumber;
    detail->securityCategory = category;
    return detail;
}

// Registers a stock list with the predicates that consult it.
class VrBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* list = new Orv::CExchangeClient;
        // The list is filled before the holder publishes it. 888888 is entered under both markets
        // with the same flag, so a test can tell the effect of the market from that of the flag.
        list->replaceList({
            make("SH", "600010", kpservice::eInstrumentKindAdditionalIssue),
            make("SZ", "001389", 0, 1062),
            make("SH", "510999", kpservice::eInstrumentKindLof),
            make("SZ", "888888", kpservice::eInstrumentKindEtf),
            make("SH", "888888", kpservice::eInstrumentKindEtf),
        });
        // Success passes ownership to the holder, whose release() in TearDown deletes the client.
        // The holder must be empty here, so each test depends on the previous one having released
        // it.
        ASSERT_TRUE(utils::CManualSingletonT<Orv::CExchangeClient>::initInstance(list));
    }
    void TearDown() override { utils::CManualSingletonT<Orv::CExchangeClient>::release(); }
};

TEST_F(VrBaseTest, FutureOptionCodes)
{
    // Either the record's kind flag, an option market or the form of the code is enough. In a
    // futures market the code needs a C or P followed by a strike: cu2409P72000 qualifies, cu2409C
    // does not. A null record is simply false.
    struct Case {
        CInstrumentDetailPtr instrument;
        bool expected;
    } const cases[] = {
        {make("DFO", "m2409-C-3300"), true}, // option market
        {make("DF", "m2409"), false},        // the future itself
        {make("DF", "m2409-C-3300"), true},  // option form in a futures market
        {make("ZF", "SR409C6000"), true},
        {make("SF", "cu2409P72000"), true},
        {make("SF", "cu2409C"), false},                                      // no strike
        {make("SH", "600000", kpservice::eInstrumentKindFutureOption), true}, // the record says so
        {make("SH", "10007001"), false},
        {make("SHSO", "10007001"), false}, // stock option, not futures option
        {CInstrumentDetailPtr(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kpservice::isFutureOptionCode(c.instrument), c.expected)
            << (c.instrument ? c.instrument->market + c.instrument->code : "null");
    }
}

TEST_F(VrBaseTest, TypedStocks)
{
    const auto given = make("SZ", "300001", 0, 1117);
    // The empty text sets no condition on the record's extra text. This code is not in the stock
    // list, so the answer can only come from the record passed in.
    EXPECT_TRUE(kpservice::isTypedStock(1117, "SZ", "300001", "", given));
    EXPECT_FALSE(kpservice::isTypedStock(1062, "SZ", "300001", "", given));
    // Without a record the stock list is asked.
    EXPECT_TRUE(kpservice::isTypedStock(1062, "SZ", "001389", "", CInstrumentDetailPtr()));
    // The list does hold 001389, but with number 1062; the next code is not listed at all. Both
    // give false.
    EXPECT_FALSE(kpservice::isTypedStock(1173, "SZ", "001389", "", CInstrumentDetailPtr()));
    EXPECT_FALSE(kpservice::isTypedStock(1062, "SZ", "999999", "", CInstrumentDetailPtr()));
    // Type number 0 means "no type" and never matches.
    EXPECT_FALSE(kpservice::isTypedStock(0, "SH", "600000", "", make("SH", "600000")));
    // A text narrows the match to the record's extra text.
    given->extraText = "N";
    EXPECT_TRUE(kpservice::isTypedStock(1117, "SZ", "300001", "N", given));
    EXPECT_FALSE(kpservice::isTypedStock(1117, "SZ", "300001", "C", given));
}

TEST_F(VrBaseTest, AdditionalIssueComesFromTheStockList)
{
    EXPECT_TRUE(kpservice::isIssueAdditionalStock("SH", "600010"));
    // This stock is listed without the flag, while 600011 below is not listed.
    EXPECT_FALSE(kpservice::isIssueAdditionalStock("SZ", "001389"));
    EXPECT_FALSE(kpservice::isIssueAdditionalStock("SH", "600011"));
    // TearDown releases again afterwards, which is harmless because releasing an empty holder does
    // nothing.
    utils::CManualSingletonT<Orv::CExchangeClient>::release();
    EXPECT_FALSE(kpservice::isIssueAdditionalStock("SH", "600010")); // no list: nothing is known
}

TEST_F(VrBaseTest, FundPredicates)
{
    // Some rows are decided by the code, others by a flag in the list: 510999 and 510300 share a
    // prefix, yet only the first is flagged as LOF. Length counts as well, so 161725 matches in
    // Shenzhen but 16172 and 1617250 do not.
    struct Case {
        const char* market;
        const char* code;
        bool lof;
        bool szEtf;
    } const cases[] = {
        {"SZ", "161725", true, false},
        {"SZ", "160000", true, false},
        {"SH", "501018", true, false},
        {"SH", "510999", true, false}, // by the record's flag
        {"SH", "510300", false, false},
        {"SZ", "159919", false, true},
        {"SZ", "888888", false, true},
        {"SH", "888888", false, false}, // ETF flag, but not Shenzhen
        {"SH", "159919", false, false},
        {"SZ", "16172", false, false}, // five digits
        {"SZ", "1617250", false, false},
        {"HK", "16172", false, false},
        {"SZ", "000001", false, false},
        {"", "", false, false},
    };
    for (const Case& c : cases) {
        // Both predicates run on each row, so a fund of one kind is also shown not to pass as the
        // other.
        EXPECT_EQ(kpservice::isLOF(c.market, c.code), c.lof) << c.market << c.code;
        EXPECT_EQ(kpservice::isShenzhenETF(c.market, c.code), c.szEtf) << c.market << c.code;
    }
}

TEST_F(VrBaseTest, StockConnectVirtualCodes)
{
    EXPECT_TRUE(kpservice::isGgtVirtualCode("99999"));
    EXPECT_TRUE(kpservice::isGgtVirtualCode("99998"));
    EXPECT_FALSE(kpservice::isGgtVirtualCode("00700"));
    // The whole code must match; six nines merely contain the virtual code.
    EXPECT_FALSE(kpservice::isGgtVirtualCode("999999"));
    EXPECT_FALSE(kpservice::isGgtVirtualCode(""));
}

// 63 is the largest value six bits can hold and comes back unchanged. 64 is binary 1000000, so its
// low six bits are zero and the field reads 0.
TEST_F(VrBaseTest, SecurityCategoryInBits52To57)
{
    struct Case {
        CInstrumentDetailPtr instrument;
        int category;
    } const cases[] = {
        {make("SH", "600000"), kpservice::eSecurityCategoryStock},
        {make("SH", "688981"), kpservice::eSecurityCategoryStock},
        {make("SZ", "300750"), kpservice::eSecurityCategoryStock},
        {make("BJ", "830799"), kpservice::eSecurityCategoryStock},
        {make("SH", "000001"), kpservice::eSecurityCategoryIndex},
        {make("SZ", "399001"), kpservice::eSecurityCategoryIndex},
        {make("SH", "510300"), kpservice::eSecurityCategoryFund},
        {make("SZ", "159919"), kpservice::eSecurityCategoryFund},
        {make("SH", "019547"), kpservice::eSecurityCategoryBond},
        {make("SZ", "110030"), kpservice::eSecurityCategoryBond},
        {make("SH", "204001"), kpservice::eSecurityCategoryRepo},
        {make("SZ", "131810"), kpservice::eSecurityCategoryRepo},
        {make("SF", "cu2409"), kpservice::eSecurityCategoryFuture},
        {make("DFO", "m2409-C-3300"), kpservice::eSecurityCategoryOption},
        {make("SHSO", "10007001"), kpservice::eSecurityCategoryOption},
        {make("SHGE", "Au(T+D)"), kpservice::eSecurityCategoryGold},
        {make("HK", "00700"), kpservice::eSecurityCategoryUnknown},
        // The record's own category wins over the code rules.
        {make("SH", "600000", 0, 0, kpservice::eSecurityCategoryBond),
         kpservice::eSecurityCategoryBond},
        {make("SH", "600000", 0, 0, 63), 63},
    };
    for (const Case& c : cases) {
        const uint64_t secu = kpservice::genSecu(c.instrument);
        EXPECT_EQ(kpservice::secuCategory(secu), c.category)
            << c.instrument->market << c.instrument->code;
        // Decoding by hand as well pins the layout itself: a matching change in genSecu and
        // secuCategory would pass the check above but fail here.
        EXPECT_EQ(static_cast<int>((secu >> 52) & 0x3F), c.category);
        EXPECT_EQ(secu >> 58, 0u); // nothing above the category
    }
    // A null record gives 0 instead of failing.
    EXPECT_EQ(kpservice::genSecu(CInstrumentDetailPtr()), 0u);
    // The low 32 bits carry the numeric code.
    EXPECT_EQ(kpservice::genSecu(make("SH", "600000")) & 0xFFFFFFFFu, 600000u);
    // A category beyond six bits is cut to its six bits, never spilling.
    EXPECT_EQ(kpservice::genSecu(make("SH", "600000", 0, 0, 64)) >> 52, 0u);
}

} // namespace
