/*
 * Checks how market texts are classified and when each market counts as trading. The first half
 * runs every row of one table through all the predicates, so a text accepted by a wrong predicate
 * is noticed as well. The second half replaces the clock with a fixed instant, asks
 * isInTradingTime and compares the answer with a table of session edges. Those instants are
 * offsets from one Monday midnight in China time, and the fixture restores the real clock after
 * each test.
 */
#include "host/utils/Markets.h"

#include "host/utils/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Which predicates accept a market text. Columns in the order of the struct.
struct MarketCase {
    const char* market;
    // Rows are filled by position, so a new flag has to be added at the same place in every row.
    // Values left out at the end of a row silently become false.
    bool stock, bj, future, futureOption, stockOption, gold, neeq, hk, hgt, sgt, foreign;
};

// A known market sets one flag, except BJ, which is both a stock market and its own group. An
// option market such as SFO is not also a future market, although its text begins with SF.
const MarketCase kMarkets[] = {
    //  market   stock  bj     fut    futOpt stkOpt gold   neeq   hk     hgt    sgt    foreign
    {"SH",     true,  false, false, false, false, false, false, false, false, false, false},
    {"SZ",     true,  false, false, false, false, false, false, false, false, false, false},
    {"BJ",     true,  true,  false, false, false, false, false, false, false, false, false},
    {"SF",     false, false, true,  false, false, false, false, false, false, false, false},
    {"DF",     false, false, true,  false, false, false, false, false, false, false, false},
    {"ZF",     false, false, true,  false, false, false, false, false, false, false, false},
    {"IF",     false, false, true,  false, false, false, false, false, false, false, false},
    {"INE",    false, false, true,  false, false, false, false, false, false, false, false},
    {"GF",     false, false, true,  false, false, false, false, false, false, false, false},
    {"SFO",    false, false, false, true,  false, false, false, false, false, false, false},
    {"DFO",    false, false, false, true,  false, false, false, false, false, false, false},
    {"ZFO",    false, false, false, true,  false, false, false, false, false, false, false},
    {"IFO",    false, false, false, true,  false, false, false, false, false, false, false},
    {"INEO",   false, false, false, true,  false, false, false, false, false, false, false},
    {"GFO",    false, false, false, true,  false, false, false, false, false, false, false},
    {"SHSO",   false, false, false, false, true,  false, false, false, false, false, false},
    {"SZSO",   false, false, false, false, true,  false, false, false, false, false, false},
    {"SHGE",   false, false, false, false, false, true,  false, false, false, false, false},
    {"NEEQ",   false, false, false, false, false, false, true,  false, false, false, false},
    {"HK",     false, false, false, false, false, false, false, true,  false, false, false},
    {"HGT",    false, false, false, false, false, false, false, false, true,  false, false},
    {"SGT",    false, false, false, false, false, false, false, false, false, true,  false},
    {"WP",     false, false, false, false, false, false, false, false, false, false, true},
    {"YSWP",   false, false, false, false, false, false, false, false, false, false, true},
    // Near misses: exact, case-sensitive, whole-text matching.
    {"",       false, false, false, false, false, false, false, false, false, false, false},
    {"sh",     false, false, false, false, false, false, false, false, false, false, false},
    {"SH ",    false, false, false, false, false, false, false, false, false, false, false},
    {"SH600000", false, false, false, false, false, false, false, false, false, false, false},
    {"wp",     false, false, false, false, false, false, false, false, false, false, false},
    {"WPX",    false, false, false, false, false, false, false, false, false, false, false},
    {"HKG",    false, false, false, false, false, false, false, false, false, false, false},
};

TEST(MarketPredicates, AcceptExactlyTheirMarketTexts)
{
    for (const MarketCase& c : kMarkets) {
        const std::string m = c.market;
        // Names the row in each failure below; the quotes make the trailing blank of "SH "
        // visible.
        SCOPED_TRACE("market \"" + m + "\"");
        EXPECT_EQ(utils::isStockMarket(m), c.stock);
        EXPECT_EQ(utils::isBJMarket(m), c.bj);
        EXPECT_EQ(utils::isFutureMarket(m), c.future);
        EXPECT_EQ(utils::isFutureOptionMarket(m), c.futureOption);
        EXPECT_EQ(utils::isStockOptionMarket(m), c.stockOption);
        EXPECT_EQ(utils::isGoldMarket(m), c.gold);
        EXPECT_EQ(utils::isNew3BoardMarket(m), c.neeq);
        EXPECT_EQ(utils::isHKMarket(m), c.hk);
        EXPECT_EQ(utils::isHGTMarket(m), c.hgt);
        EXPECT_EQ(utils::isSGTMarket(m), c.sgt);
        EXPECT_EQ(utils::isForeignFuture(m), c.foreign);
    }
}

// Local China Standard Time of the week of Monday 2024-01-08.
constexpr double kMondayMidnight = 1704643200.0;

// Turns a weekday and a China-time hour into epoch seconds. at(Tue, 2, 30) is 1704643200 + 86400 +
// 9000 = 1704738600. Seconds default to 0, so a row gives them only when it tests one second
// beside an edge.
double at(int weekdayFromMonday, int hour, int minute, int second = 0)
{
    return kMondayMidnight + weekdayFromMonday * 86400.0 + hour * 3600 + minute * 60 + second;
}

// The values serve as day counts from Monday, 0 to 6, so the order must not change.
enum { Mon, Tue, Wed, Thu, Fri, Sat, Sun };

struct TradingCase {
    const char* market;
    double when;
    bool trading;
};

class TradingTime : public ::testing::Test {
protected:
    // Runs after a failed test too; otherwise the fixed instant would stay in force for later
    // tests in the same process.
    void TearDown() override { utils::resetClock(); }

    // The clock is set before the question is asked, because isInTradingTime takes only the market
    // and reads the time itself. The lambda copies when, as it stays installed after this call has
    // returned.
    static bool tradingAt(const std::string& market, double when)
    {
        utils::setClockForTesting([when] { return when; });
        return utils::isInTradingTime(market);
    }
};

// Both ends of a session belong to it: SH trades at 11:30:00 and no longer at 11:30:01. Many rows
// therefore come in pairs one second apart, which catches a comparison that is off at the edge.
TEST_F(TradingTime, FollowsSessionEdgesPerMarketGroup)
{
    // A night session belongs to the day on which it starts. INE thus trades on Saturday at 01:00,
    // as the rest of Friday's session, but not on Monday at 01:00, because none starts on Sunday.
    // DF at 23:59:59 and at 00:00 shows that midnight itself leaves no gap.
    const TradingCase cases[] = {
        // Stocks and the markets on their hours.
        {"SH", at(Mon, 9, 14, 59), false},
        {"SH", at(Mon, 9, 15), true},
        {"SH", at(Mon, 11, 30), true},
        {"SH", at(Mon, 11, 30, 1), false},
        {"SZ", at(Tue, 12, 59, 59), false},
        {"SZ", at(Tue, 13, 0), true},
        {"BJ", at(Fri, 15, 0), true},
        {"BJ", at(Fri, 15, 0, 1), false},
        {"SH", at(Sat, 10, 0), false},
        {"SH", at(Sun, 10, 0), false},
        {"NEEQ", at(Wed, 10, 0), true},
        {"SHSO", at(Wed, 14, 0), true},
        {"SHSO", at(Wed, 20, 0), false},
        // Commodity futures with their morning break and night session.
        {"SF", at(Mon, 8, 59, 59), false},
        {"SF", at(Mon, 9, 0), true},
        {"SF", at(Mon, 10, 20), false},
        {"SF", at(Mon, 13, 29, 59), false},
        {"SF", at(Mon, 13, 30), true},
        {"SF", at(Mon, 20, 59, 59), false},
        {"SF", at(Mon, 21, 0), true},
        {"DF", at(Mon, 23, 59, 59), true},
        {"DF", at(Tue, 0, 0), true},
        {"ZF", at(Tue, 2, 30), true},
        {"ZF", at(Tue, 2, 30, 1), false},
        {"INE", at(Mon, 1, 0), false},   // no night session runs into Monday
        {"INE", at(Sat, 1, 0), true},    // Friday's night session
        {"INE", at(Sat, 21, 0), false},
        {"SFO", at(Wed, 22, 0), true},
        {"GF", at(Wed, 22, 0), false},   // no night session
        {"GFO", at(Wed, 9, 30), true},
        // Financial futures.
        {"IF", at(Thu, 9, 14, 59), false},
        {"IF", at(Thu, 9, 15), true},
        {"IF", at(Thu, 15, 15), true},
        {"IF", at(Thu, 15, 15, 1), false},
        {"IFO", at(Thu, 21, 30), false},
        // Gold.
        {"SHGE", at(Wed, 15, 30), true},
        {"SHGE", at(Wed, 15, 30, 1), false},
        {"SHGE", at(Wed, 19, 59, 59), false},
        {"SHGE", at(Wed, 20, 0), true},
        {"SHGE", at(Thu, 2, 30), true},
        {"SHGE", at(Sun, 1, 0), false},
        // Hong Kong and Stock Connect.
        {"HK", at(Mon, 9, 29, 59), false},
        {"HK", at(Mon, 9, 30), true},
        {"HK", at(Mon, 12, 0, 1), false},
        {"HGT", at(Mon, 16, 10), true},
        {"SGT", at(Mon, 16, 10, 1), false},
        // Foreign futures and unknown markets.
        {"WP", at(Sun, 3, 0), true},
        {"YSWP", at(Wed, 12, 0), true},
        {"XX", at(Mon, 10, 0), false},
        {"", at(Mon, 10, 0), false},
    };
    for (const TradingCase& c : cases) {
        // The offset in the failure text identifies the row: Tuesday 13:00 appears as 133200,
        // which is 86400 + 46800.
        EXPECT_EQ(tradingAt(c.market, c.when), c.trading)
            << c.market << " at +" << (c.when - kMondayMidnight) << " s from Monday 00:00";
    }
}

// Converting such doubles to an integer is undefined in C++, so the function has to reject them
// before it works out a weekday or hour, and it answers false. The last check uses a valid time
// before the epoch, where WP still counts as trading.
TEST_F(TradingTime, SurvivesClocksOutsideTheCalendar)
{
    EXPECT_FALSE(tradingAt("SH", -1e300));
    EXPECT_FALSE(tradingAt("SH", 1e300));
    EXPECT_FALSE(tradingAt("SH", std::nan("")));
    EXPECT_TRUE(tradingAt("WP", -1.0));
}

} // namespace
