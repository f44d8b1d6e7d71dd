/*
 * Checks the name each thread carries and the text form of times with milliseconds. Names are set
 * and read on short-lived threads that are joined before their results are compared, then on the
 * main thread. The time tests pin the zone to +8 hours and put back the former offset and the
 * system clock afterwards.
 */
#include "host/utils/ThreadName.h"

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include <pthread.h>

#include <gtest/gtest.h>

#include "host/utils/Clock.h"
#include "host/utils/Time.h"
#include "support/Regex.h"

TEST(ThreadName, DefaultsAreMainAndThreadWithItsKernelId)
{
    EXPECT_EQ(utils::getThreadName(), "main");
    std::string other;
    std::thread([&] { other = utils::getThreadName(); }).join();
    EXPECT_TRUE(qztest::matchesRegex(other, R"(thread-\d+)")) << other;
}

TEST(ThreadName, ANameBelongsToItsThreadAndReachesTheOs)
{
    std::string seenInside;
    char osName[16] = {};
    std::thread([&] {
        utils::setThreadName("quote-monitor-io-thread");
        seenInside = utils::getThreadName();
        ::pthread_getname_np(::pthread_self(), osName, sizeof osName);
    }).join();
    EXPECT_EQ(seenInside, "quote-monitor-io-thread");
    EXPECT_STREQ(osName, "quote-monitor-i"); // the OS keeps 15 bytes
    EXPECT_EQ(utils::getThreadName(), "main") << "another thread's name does not leak here";

    utils::setThreadName("renamed");
    EXPECT_EQ(utils::getThreadName(), "renamed");
    // An empty name brings back the default, which also leaves the main thread as the other tests
    // expect to find it.
    utils::setThreadName("");
    EXPECT_EQ(utils::getThreadName(), "main");
}

class FormattedMilliseconds : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved because the offset outlives the test; TearDown puts it back.
        m_offset = utils::timeZoneOffsetSeconds();
        utils::setTimeZoneOffsetSeconds(8 * 3600);
    }
    void TearDown() override
    {
        utils::resetClock();
        utils::setTimeZoneOffsetSeconds(m_offset);
    }
    int m_offset = 0;
};

TEST_F(FormattedMilliseconds, LocalTimeWithTruncatedMilliseconds)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // The double nearest to 1798678741.123 lies about 1e-7 below it, so cutting milliseconds from
    // the bare fraction would give .122, not .123. Times before the epoch round down: -0.001
    // belongs to second -1 and shows .999. NaN and infinity print as second 0.
    const Case cases[] = {
        {0.0, "1970-01-01 08:00:00.000"},
        {1798678741.123, "2026-12-31 08:59:01.123"},
        {1798678741.9999, "2026-12-31 08:59:01.999"}, // never rounds up to .1000
        {1798703999.5, "2026-12-31 15:59:59.500"},
        {1798732799.5, "2026-12-31 23:59:59.500"},
        {1798732800.0, "2027-01-01 00:00:00.000"}, // day roll-over in local time
        {-0.001, "1970-01-01 07:59:59.999"},
        {std::nan(""), "1970-01-01 08:00:00.000"},
        {std::numeric_limits<double>::infinity(), "1970-01-01 08:00:00.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utils::formatLocalMilliseconds(c.seconds), c.text) << c.seconds;
}

TEST_F(FormattedMilliseconds, CurrentTimeComesFromTheSettableClock)
{
    utils::setClockForTesting([] { return 1798678741.123; });
    EXPECT_EQ(utils::getFormatedCurrentMilliseconds(), "2026-12-31 08:59:01.123");
    utils::resetClock();
    // The real clock cannot be predicted, so only the shape of the text is checked.
    EXPECT_TRUE(qztest::matchesRegex(utils::getFormatedCurrentMilliseconds(),
                                     R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})"));
}
