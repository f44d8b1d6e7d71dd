// The shared text constants: the values other modules of the terminal rely
// on, byte for byte.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quotedata/QuoteConstants.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<std::string> values(std::initializer_list<const std::string*> constants)
{
    std::vector<std::string> out;
    for (const std::string* c : constants)
        out.push_back(*c);
    return out;
}

TEST(QuoteConstantsTest, AllCodesPlaceholderIsSixCapitalX)
{
    EXPECT_EQ(kAllCodes.size(), 6u);
    EXPECT_EQ(kAllCodes, "XXXXXX");
}

TEST(QuoteConstantsTest, SystemTextIsTwoThreeByteUtf8Characters)
{
    EXPECT_EQ(kSystemText.size(), 6u);
    EXPECT_EQ(kSystemText, "\xE7\xB3\xBB\xE7\xBB\x9F");  // "系统"
}

TEST(QuoteConstantsTest, DigitTextsRunZeroToNineThenTwelveElevenThirteenToNineteen)
{
    const std::vector<std::string> digits =
        values({&kNum0, &kNum1, &kNum2, &kNum3, &kNum4, &kNum5, &kNum6, &kNum7, &kNum8, &kNum9,
                &kNum12, &kNum11, &kNum13, &kNum14, &kNum15, &kNum16, &kNum17, &kNum18, &kNum19});
    EXPECT_THAT(digits, ElementsAre("0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "12", "11",
                                    "13", "14", "15", "16", "17", "18", "19"));
}

TEST(QuoteConstantsTest, MarkersAndSeparators)
{
    EXPECT_EQ(kFarFutureDate, "20990101");
    EXPECT_EQ(kUnderscores, "____");
    EXPECT_EQ(kBar, "|");
    EXPECT_TRUE(kEmptyText.empty());
    EXPECT_TRUE(kEmptyText2.empty());
    EXPECT_NE(&kEmptyText, &kEmptyText2) << "two objects, not one name for the other";
}

TEST(QuoteConstantsTest, CurrencyCodesKeepTheirLeadingZeros)
{
    EXPECT_EQ(kCurrencyAUD.size(), 3u);
    EXPECT_EQ(kCurrencyAUD, "036");
    const std::vector<std::string> currencies =
        values({&kCurrencyCNY, &kCurrencyUSD, &kCurrencyHKD, &kCurrencyCAD, &kCurrencyJPY,
                &kCurrencyAUD, &kCurrencyCHF, &kCurrencyGBP, &kCurrencySGD, &kCurrencyNZD,
                &kCurrencyMOP, &kCurrencyKRW, &kCurrencyEUR});
    EXPECT_THAT(currencies, ElementsAre("156", "840", "344", "124", "392", "036", "756", "826",
                                        "702", "554", "446", "410", "978"));
}

TEST(QuoteConstantsTest, ServiceAndDirectionKeys)
{
    EXPECT_THAT(values({&kSvcKpLogin, &kSvcKpLogout, &kSvcFutureTrade, &kSvcFutureQuote,
                        &kSvcStockTrade, &kSvcStockQuote, &kSvcProxy, &kSvcWebservice,
                        &kSvcManagerservice, &kSvcTradingmonitor, &kSvcRiskcontrol,
                        &kSvcIndexservice, &kSvcBrokerservice}),
                ElementsAre("kp_login", "kp_logout", "future_trade", "future_quote", "stock_trade",
                            "stock_quote", "proxy", "webservice", "managerservice",
                            "tradingmonitor", "riskcontrol", "indexservice", "brokerservice"));
    EXPECT_THAT(values({&kDirBuy, &kDirSell, &kDirPos, &kDirCompact, &kDirBuypos, &kDirSellpos,
                        &kDirNone}),
                ElementsAre("buy", "sell", "pos", "compact", "buypos", "sellpos", "_"));
}

TEST(QuoteConstantsTest, RiskControlKeysAreEachBaseWithItsPollingAndTestForm)
{
    std::vector<std::string> expected;
    for (const char* base : {"rc_acc", "rc_pd", "rc_gd", "rc_grp", "rc_prdgrp", "rc_pdu", "rc_dp"}) {
        expected.push_back(base);
        expected.push_back(std::string(base) + "_polling");
        expected.push_back(std::string(base) + "_test");
    }
    EXPECT_THAT(values({&kRcAcc, &kRcAccPolling, &kRcAccTest, &kRcPd, &kRcPdPolling, &kRcPdTest,
                        &kRcGd, &kRcGdPolling, &kRcGdTest, &kRcGrp, &kRcGrpPolling, &kRcGrpTest,
                        &kRcPrdgrp, &kRcPrdgrpPolling, &kRcPrdgrpTest, &kRcPdu, &kRcPduPolling,
                        &kRcPduTest, &kRcDp, &kRcDpPolling, &kRcDpTest}),
                ElementsAreArray(expected));
}

TEST(QuoteConstantsTest, ItsmKeysCarryTheirPrefix)
{
    std::vector<std::string> expected;
    for (const char* suffix :
         {"account_group", "account", "asset", "auth_template", "category", "credit",
          "data_statistics", "department", "gradefund", "institution", "instrument_fee",
          "loan_repurchase", "login", "platform_and_broker", "product_group", "product",
          "quoter_source", "rcapproval", "rcglobal", "rctemplate", "role", "sys_log",
          "sys_setting", "sys_status", "sys_topology", "tradedate", "user", "utils", "welcome",
          "rcreport", "distribute", "portfoli", "valuation", "newportfoli", "otcdata",
          "bondinfo_detail"})
        expected.push_back(std::string("qz_itsm_") + suffix);
    EXPECT_THAT(
        values({&kItsmAccountGroup, &kItsmAccount, &kItsmAsset, &kItsmAuthTemplate,
                &kItsmCategory, &kItsmCredit, &kItsmDataStatistics, &kItsmDepartment,
                &kItsmGradefund, &kItsmInstitution, &kItsmInstrumentFee, &kItsmLoanRepurchase,
                &kItsmLogin, &kItsmPlatformAndBroker, &kItsmProductGroup, &kItsmProduct,
                &kItsmQuoterSource, &kItsmRcapproval, &kItsmRcglobal, &kItsmRctemplate,
                &kItsmRole, &kItsmSysLog, &kItsmSysSetting, &kItsmSysStatus, &kItsmSysTopology,
                &kItsmTradedate, &kItsmUser, &kItsmUtils, &kItsmWelcome, &kItsmRcreport,
                &kItsmDistribute, &kItsmPortfoli, &kItsmValuation, &kItsmNewportfoli,
                &kItsmOtcdata, &kItsmBondinfoDetail}),
        ElementsAreArray(expected));
}

TEST(QuoteConstantsTest, RepoCodesInTheirListedOrder)
{
    EXPECT_THAT(
        values({&kRepo204001, &kRepo204002, &kRepo204003, &kRepo204004, &kRepo204007,
                &kRepo204014, &kRepo204028, &kRepo204091, &kRepo204182, &kRepo131810,
                &kRepo131811, &kRepo131800, &kRepo131809, &kRepo131801, &kRepo131802,
                &kRepo131803, &kRepo131805, &kRepo131806, &kRepoSeparator, &kRepo206001,
                &kRepo206007, &kRepo206014, &kRepo206021, &kRepo206030, &kRepo206090,
                &kRepo206180, &kRepo206270, &kRepo206365, &kRepo131981, &kRepo131982,
                &kRepo131983, &kRepo131984, &kRepo131985, &kRepo131986, &kRepo131987,
                &kRepo131988, &kRepo131989}),
        ElementsAre("204001", "204002", "204003", "204004", "204007", "204014", "204028", "204091",
                    "204182", "131810", "131811", "131800", "131809", "131801", "131802",
                    "131803", "131805", "131806", "/", "206001", "206007", "206014", "206021",
                    "206030", "206090", "206180", "206270", "206365", "131981", "131982",
                    "131983", "131984", "131985", "131986", "131987", "131988", "131989"));
}

}  // namespace
