#include "host/utils/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

class ClockFixture : public ::testing::Test {
protected:
    void TearDown() override { utils::resetClock(); }
};

double systemNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

TEST_F(ClockFixture, FollowsTheSystemClockByDefault)
{
    const double before = systemNow();
    const double now = utils::clock();
    const double after = systemNow();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST_F(ClockFixture, TestClockReplacesItUntilReset)
{
    utils::setClockForTesting([] { return 1704643200.25; });
    EXPECT_EQ(utils::clock(), 1704643200.25);
    EXPECT_EQ(utils::clockSeconds(), 1704643200);

    const double offset = -3600.0;
    utils::setClockForTesting([offset] { return systemNow() + offset; });
    EXPECT_LT(utils::clock(), systemNow() - 3000.0);

    utils::resetClock();
    EXPECT_GT(utils::clock(), systemNow() - 60.0);
}

TEST_F(ClockFixture, WholeSecondsRoundDownAndStayInRange)
{
    struct Case {
        double clock;
        int64_t seconds;
    };
    const Case cases[] = {
        {-1.5, -2},
        {-0.0, 0},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::min()},
        {1e300, std::numeric_limits<int64_t>::max()},
        {2147483647.9, 2147483647},
    };
    for (const Case& c : cases) {
        utils::setClockForTesting([v = c.clock] { return v; });
        EXPECT_EQ(utils::clockSeconds(), c.seconds) << c.clock;
    }
}

TEST_F(ClockFixture, ReadersSeeOneWholeClockWhileTestsSwapIt)
{
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const double now = utils::clock();
                // Either test clock or the system clock, never anything else.
                if (now != 1.0 && now != 2.0 && now < 1e9)
                    ++badReads;
                ++reads;
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        if (i % 3 == 2)
            utils::resetClock();
        else
            utils::setClockForTesting([v = double(i % 3 + 1)] { return v; });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reads.load() < 1000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_GE(reads.load(), 1000);
}

} // namespace
