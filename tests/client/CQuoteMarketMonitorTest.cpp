#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "client/CQuoteMarketMonitor.h"
#include "host/utils/Clock.h"
#include "host/utils/LogCenter.h"
#include "host/utils/ThreadName.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using Lines = std::vector<std::pair<int, std::string>>;

// Monday 2024-01-08 09:20:00 in the terminal's zone (UTC+8): the stock,
// stock-option and financial-futures markets trade, Hong Kong opens at 09:30.
constexpr int64_t kMonday0920 = 1704676800;
constexpr int64_t kMonday1000 = kMonday0920 + 40 * 60;
const std::string kAsterisks(45, '*');
// A period that never runs out during a test: passes come from runPassNow.
constexpr int kNoTimerPassMs = 3600 * 1000;
constexpr std::chrono::seconds kBound(10);

int32_t at(int64_t offset)
{
    return static_cast<int32_t>(kMonday0920 + offset);
}

class MarketMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_now = static_cast<double>(kMonday0920);
        utils::setClockForTesting([] { return s_now.load(); });
    }
    void TearDown() override { utils::resetClock(); }

    Lines reported() const
    {
        Lines out;
        for (const qztest::LogLine& line : m_quoter.lines())
            out.emplace_back(line.level, line.message);
        return out;
    }

    std::size_t asteriskLines() const { return m_quoter.count(qztest::kInfo, kAsterisks); }

    static inline std::atomic<double> s_now{0};
    qztest::LogCapture m_quoter{"KPQuoterFile"};
};

// --- the report of one pass ---------------------------------------------

TEST_F(MarketMonitorTest, PassWritesAsterisksThenMarketsInTradingTimeInByteOrder)
{
    s_now = kMonday0920 + 0.75; // the clock is truncated to whole seconds
    Orv::CQuoteMarketMonitor monitor(kNoTimerPassMs);
    monitor.setLatestQuoteTime("WP", at(-60));
    monitor.setLatestQuoteTime("SZ", at(-15));
    monitor.setLatestQuoteTime("HK", at(-100)); // opens at 09:30
    monitor.setLatestQuoteTime("XX", at(0));    // unknown: never trades
    monitor.setLatestQuoteTime("SHSO", at(-1));
    monitor.setLatestQuoteTime("SH", at(-14));
    monitor.setLatestQuoteTime("IF", at(5));    // ahead of the clock
    monitor.setLatestQuoteTime("BJ", at(-3));
    monitor.runPassNow();

    const Lines expected = {
        {qztest::kInfo, kAsterisks},
        {qztest::kInfo, "BJ | normal | 3| 2024-01-08 09:19:57"},
        {qztest::kInfo, "IF | normal | -5| 2024-01-08 09:20:05"},
        {qztest::kInfo, "SH | normal | 14| 2024-01-08 09:19:46"},
        {qztest::kInfo, "SHSO | normal | 1| 2024-01-08 09:19:59"},
        {qztest::kWarn, "SZ | delay | 15| 2024-01-08 09:19:45"},
        {qztest::kWarn, "WP | delay | 60| 2024-01-08 09:19:00"},
    };
    EXPECT_EQ(reported(), expected);
}

TEST_F(MarketMonitorTest, AgeDecidesBetweenDelayAndNormal)
{
    struct Case {
        int32_t second;
        Lines lines;
    };
    const Case cases[] = {
        {at(-14), {{qztest::kInfo, "SH | normal | 14| 2024-01-08 09:19:46"}}},
        {at(-15), {{qztest::kWarn, "SH | delay | 15| 2024-01-08 09:19:45"}}},
        {at(0), {{qztest::kInfo, "SH | normal | 0| 2024-01-08 09:20:00"}}},
        {at(-1000), {{qztest::kWarn, "SH | delay | 1000| 2024-01-08 09:03:20"}}},
        // The oldest second there is: the age must not overflow.
        {std::numeric_limits<int32_t>::min(),
         {{qztest::kWarn, "SH | delay | 3852160448| 1901-12-14 04:45:52"}}},
    };
    Orv::CQuoteMarketMonitor monitor(kNoTimerPassMs);
    for (const Case& c : cases) {
        m_quoter.clear();
        monitor.setLatestQuoteTime("SH", c.second);
        monitor.runPassNow();
        Lines expected = {{qztest::kInfo, kAsterisks}};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(reported(), expected) << c.second;
    }
}

TEST_F(MarketMonitorTest, EmptyOrClearedTableWritesNoLineAtAll)
{
    Orv::CQuoteMarketMonitor monitor(kNoTimerPassMs);
    monitor.runPassNow();
    EXPECT_TRUE(reported().empty());

    monitor.setLatestQuoteTime("SH", at(-1));
    monitor.clear();
    monitor.runPassNow();
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(monitor.passCount(), 2u);
}

TEST_F(MarketMonitorTest, MarketOutsideTradingTimeIsSilentButKept)
{
    Orv::CQuoteMarketMonitor monitor(kNoTimerPassMs);
    monitor.setLatestQuoteTime("HK", at(-5));
    monitor.runPassNow();
    EXPECT_EQ(reported(), (Lines{{qztest::kInfo, kAsterisks}}));

    m_quoter.clear();
    s_now = static_cast<double>(kMonday1000); // Hong Kong has opened
    monitor.runPassNow();
    EXPECT_EQ(reported(), (Lines{{qztest::kInfo, kAsterisks},
                                 {qztest::kWarn, "HK | delay | 2405| 2024-01-08 09:19:55"}}));
}

TEST_F(MarketMonitorTest, LatestUpdateReplacesTheEarlierOne)
{
    Orv::CQuoteMarketMonitor monitor(kNoTimerPassMs);
    monitor.setLatestQuoteTime("SZ", at(-100));
    monitor.setLatestQuoteTime("SZ", at(-2));
    monitor.runPassNow();
    EXPECT_EQ(reported(), (Lines{{qztest::kInfo, kAsterisks},
                                 {qztest::kInfo, "SZ | normal | 2| 2024-01-08 09:19:58"}}));
}

TEST_F(MarketMonitorTest, LinesFollowTheLogSwitchAndTheLoggerLevel)
{
    Orv::CQuoteMarketMonitor monitor(kNoTimerPassMs);
    monitor.setLatestQuoteTime("SH", at(-1));
    monitor.setLatestQuoteTime("SZ", at(-20));
    {
        qztest::ScopedLogLevel warnOnly("KPQuoterFile", qztest::kWarn);
        monitor.runPassNow();
    }
    EXPECT_EQ(reported(), (Lines{{qztest::kWarn, "SZ | delay | 20| 2024-01-08 09:19:40"}}));

    m_quoter.clear();
    utils::CLogCenter::setLogEnabled(false);
    monitor.runPassNow();
    utils::CLogCenter::setLogEnabled(true);
    EXPECT_TRUE(reported().empty());
}

TEST(MarketMonitorFormat, QuoteTimeIsLocalCalendarTextWithZeroPadding)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "1970-01-01 08:00:00"},
        {-1, "1970-01-01 07:59:59"},
        {kMonday0920, "2024-01-08 09:20:00"},
        {2147483647, "2038-01-19 11:14:07"},
        {std::numeric_limits<int64_t>::min(), "0001-01-01 00:00:00"},
        {std::numeric_limits<int64_t>::max(), "9999-12-31 23:59:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Orv::CQuoteMarketMonitor::formatQuoteTime(c.first), c.second) << c.first;
}

// --- the timer --------------------------------------------------------

TEST_F(MarketMonitorTest, TimerKeepsPassingWithAnEmptyAndAFilledTable)
{
    Orv::CQuoteMarketMonitor monitor(5);
    ASSERT_TRUE(qztest::waitUntil([&] { return monitor.passCount() >= 3; }, kBound));
    EXPECT_TRUE(reported().empty());

    monitor.setLatestQuoteTime("SH", at(-1));
    ASSERT_TRUE(m_quoter.waitForMessage(qztest::kInfo, "SH | normal | 1|", kBound));
    ASSERT_TRUE(qztest::waitUntil([&] { return asteriskLines() >= 3; }, kBound));

    // Every pass puts its asterisk line before its market line.
    const Lines lines = reported();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().second, kAsterisks);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].second.rfind("SH", 0) == 0) {
            EXPECT_EQ(lines[i + 1].second, kAsterisks) << i;
        }
    }
}

TEST_F(MarketMonitorTest, TimerPassesRunOnTheMonitorsOwnNamedThread)
{
    utils::CLogCenter::setAsyncLog(true);
    Orv::CQuoteMarketMonitor monitor(5);
    monitor.setLatestQuoteTime("SH", at(-1));
    EXPECT_TRUE(m_quoter.waitForMessage(
        qztest::kInfo, "[QuoteMonitor] [2024-01-08 09:20:00.000] " + kAsterisks, kBound));
}

TEST_F(MarketMonitorTest, RearmingWhileAWaitIsPendingKeepsOneChainGoing)
{
    Orv::CQuoteMarketMonitor monitor(20);
    for (int i = 0; i < 50; ++i)
        monitor.armTimer();
    const uint64_t before = monitor.passCount();
    EXPECT_TRUE(qztest::waitUntil([&] { return monitor.passCount() >= before + 2; }, kBound));
}

TEST_F(MarketMonitorTest, CancelledWaitRunsNoPass)
{
    Orv::CQuoteMarketMonitor monitor(kNoTimerPassMs);
    monitor.setLatestQuoteTime("SH", at(-1));
    monitor.onTimer(boost::asio::error::operation_aborted);
    EXPECT_EQ(monitor.passCount(), 0u);
    EXPECT_TRUE(reported().empty());
}

TEST_F(MarketMonitorTest, UpdatesFromSeveralThreadsDuringPasses)
{
    Orv::CQuoteMarketMonitor monitor(1);
    const char* const markets[] = {"SH", "SZ", "HK", "IF"};
    std::vector<std::thread> writers;
    for (const char* market : markets) {
        writers.emplace_back([&monitor, market] {
            for (int i = 0; i < 300; ++i)
                monitor.setLatestQuoteTime(market, at(-(i % 10)));
        });
    }
    for (auto& t : writers)
        t.join();
    const uint64_t before = monitor.passCount();
    EXPECT_TRUE(qztest::waitUntil([&] { return monitor.passCount() >= before + 2; }, kBound));
    EXPECT_TRUE(m_quoter.waitForMessage(qztest::kInfo, "SH | normal | 9|", kBound));
}

// --- destruction --------------------------------------------------------

TEST_F(MarketMonitorTest, DestroyingWithAPendingOrJustFiringWaitIsClean)
{
    for (int round = 0; round < 40; ++round) {
        auto monitor = std::make_unique<Orv::CQuoteMarketMonitor>(1);
        monitor->setLatestQuoteTime("SH", at(-1));
        const uint64_t passes = static_cast<uint64_t>(round % 3);
        ASSERT_TRUE(qztest::waitUntil([&] { return monitor->passCount() >= passes; }, kBound));
        monitor.reset();
    }
    // A default monitor is destroyed long before its first pass is due.
    Orv::CQuoteMarketMonitor untouched;
    EXPECT_EQ(untouched.passCount(), 0u);
}

TEST_F(MarketMonitorTest, DestroyingWhileAPassRunsWaitsForIt)
{
    // The clock is read inside a pass; on the monitor's thread it holds the
    // pass until the destructor is under way.
    std::atomic<bool> passEntered{false};
    std::atomic<bool> destroying{false};
    utils::setClockForTesting([&] {
        if (utils::getThreadName() == "QuoteMonitor") {
            passEntered = true;
            qztest::waitUntil([&] { return destroying.load(); }, kBound);
        }
        return static_cast<double>(kMonday0920);
    });

    auto monitor = std::make_unique<Orv::CQuoteMarketMonitor>(1);
    monitor->setLatestQuoteTime("SH", at(-1));
    ASSERT_TRUE(qztest::waitUntil([&] { return passEntered.load(); }, kBound));
    destroying = true;
    monitor.reset();
    // The pass that was running finished its lines before the monitor went.
    EXPECT_TRUE(m_quoter.contains(qztest::kInfo, "SH | normal | 1|"));
}

} // namespace
