/*
 * Checks the conversion of epoch seconds to local calendar values, and the test whether a date
 * text names today. The results depend on two settings that outlive a test, the zone offset and
 * the clock, so the fixture restores both after each one. Fixed boundary cases are backed by a
 * sweep against Boost's calendar.
 */
#include "host/utils/Time.h"

#include "host/utils/Clock.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Every test starts from China Standard Time and the system clock.
class TimeFixture : public ::testing::Test {
protected:
    // There is no SetUp: a test relies on the default offset or on what the previous TearDown
    // left.
    void TearDown() override
    {
        utils::setTimeZoneOffsetSeconds(8 * 3600);
        utils::resetClock();
    }
};

using SecondsToTime = TimeFixture;

TEST_F(SecondsToTime, PacksChinaStandardTimeAtDayAndEpochBoundaries)
{
    struct Case {
        int64_t seconds;
        int64_t packed;
    };
    // The packed form is the decimal number YYYYMMDDhhmmss in local time: second 0 plus 28800 is
    // 08:00:00, giving 19700101080000. For -28801 the local second is -1, which must round down to
    // 23:59:59 of the day before; division toward zero would stay on the epoch day.
    const Case cases[] = {
        {0, 19700101080000},
        {-1, 19700101075959},
        {-28800, 19700101000000},         // local midnight of the epoch day
        {-28801, 19691231235959},         // one second before it
        {57599, 19700101235959},
        {57600, 19700102000000},
        {951753600, 20000229000000},      // leap day of a year divisible by 400
        {951839999, 20000229235959},
        {4107513599, 21000228235959},     // 2100 is no leap year
        {4107513600, 21000301000000},
        {2147483647, 20380119111407},     // the no-value mark is converted as any second
        {1704643200, 20240108000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utils::secondsToTime(c.seconds), c.packed) << c.seconds;
}

TEST_F(SecondsToTime, ClampsSecondsBeyondFourDigitYears)
{
    // Year 0001 loses its leading zeros, so the lowest result has only 11 digits. At the upper
    // extreme, adding the offset before clamping would overflow int64_t.
    EXPECT_EQ(utils::secondsToTime(std::numeric_limits<int64_t>::min()), 10101000000);
    EXPECT_EQ(utils::secondsToTime(std::numeric_limits<int64_t>::max()), 99991231235959);
    // The last second of 9999 in local time, reached without clamping.
    EXPECT_EQ(utils::secondsToTime(253402300799 - 28800), 99991231235959);
}

TEST_F(SecondsToTime, AgreesWithBoostDateTimeAcrossCenturies)
{
    const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    // A stride that is prime to a day walks every time of day and every date.
    for (int64_t s = -2208988800; s < 4102444800; s += 86400 * 37 + 3613) {
        // Shifting by 8 hours makes Boost's zone-less time read as China Standard Time. The sweep
        // runs from 1900 to 2100 in nearly two thousand steps.
        const boost::posix_time::ptime local = epoch + boost::posix_time::seconds(s + 8 * 3600);
        const boost::gregorian::date d = local.date();
        const boost::posix_time::time_duration t = local.time_of_day();
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        utils::secondsToDateTime(s, year, month, day, hour, minute, second);
        ASSERT_EQ(year, int(d.year())) << s;
        ASSERT_EQ(month, int(d.month())) << s;
        ASSERT_EQ(day, int(d.day())) << s;
        ASSERT_EQ(hour, t.hours()) << s;
        ASSERT_EQ(minute, t.minutes()) << s;
        ASSERT_EQ(second, t.seconds()) << s;
    }
}

TEST_F(SecondsToTime, FollowsTheConfiguredOffset)
{
    utils::setTimeZoneOffsetSeconds(0);
    EXPECT_EQ(utils::secondsToTime(0), 19700101000000);
    // Second 0 less 18000 falls on the previous day at 19:00.
    utils::setTimeZoneOffsetSeconds(-5 * 3600);
    EXPECT_EQ(utils::secondsToTime(0), 19691231190000);
    utils::setTimeZoneOffsetSeconds(100 * 3600); // clamped to +24 h
    EXPECT_EQ(utils::timeZoneOffsetSeconds(), 24 * 3600);
    EXPECT_EQ(utils::secondsToTime(0), 19700102000000);
}

TEST_F(SecondsToTime, GivesWeekdayAndSecondOfDay)
{
    const int64_t mondayMidnight = 1704643200; // 2024-01-08 00:00 CST
    // Weekdays count from Sunday as 0, so Monday gives 1 and the second before it 0.
    EXPECT_EQ(utils::weekdayOfDayNumber(utils::localDayNumber(mondayMidnight)), 1);
    EXPECT_EQ(utils::weekdayOfDayNumber(utils::localDayNumber(mondayMidnight - 1)), 0);
    EXPECT_EQ(utils::localSecondOfDay(mondayMidnight - 1), 86399);
    EXPECT_EQ(utils::weekdayOfDayNumber(utils::localDayNumber(-28801)), 3); // 1969-12-31
    EXPECT_EQ(utils::localSecondOfDay(-28801), 86399);
}

using IsToday = TimeFixture;

TEST_F(IsToday, ComparesWithTheLocalDateOfTheClock)
{
    // 2024-01-08 23:59:59 CST, then one second later.
    utils::setClockForTesting([] { return 1704643200.0 + 86399.5; });
    EXPECT_TRUE(utils::isToday("20240108"));
    EXPECT_TRUE(utils::isToday("2024-01-08"));
    EXPECT_TRUE(utils::isToday("2024/01/08"));
    EXPECT_FALSE(utils::isToday("20240109"));
    // Same day and month but another year: the year must be compared too.
    EXPECT_FALSE(utils::isToday("20230108"));

    utils::setClockForTesting([] { return 1704643200.0 + 86400.0; });
    EXPECT_TRUE(utils::isToday("20240109"));
    EXPECT_FALSE(utils::isToday("20240108"));
}

TEST_F(IsToday, ClockBeforeTheEpoch)
{
    // The half second matters: rounding down gives -28801, still 1969, while cutting toward zero
    // would give -28800, already midnight of 1970-01-01.
    utils::setClockForTesting([] { return -28800.5; }); // 1969-12-31 23:59:59.5 CST
    EXPECT_TRUE(utils::isToday("19691231"));
    EXPECT_FALSE(utils::isToday("19700101"));
}

TEST_F(IsToday, MalformedTextIsNeverToday)
{
    utils::setClockForTesting([] { return 1709136000.0; }); // 2024-02-29 00:00 CST
    // Proves that the well-formed text matches under this clock; otherwise the refusals below
    // would show nothing.
    ASSERT_TRUE(utils::isToday("20240229"));
    const char* malformed[] = {
        "", "2024022", "202402290", "2024x229", "+2024022", " 20240229", "20240229 ",
        "2024-02/29", "2024_02_29", "20240230", "20241301", "20240000", "00000229",
        "2024-2-29", "２０２４０２２９",
    };
    for (const char* text : malformed)
        EXPECT_FALSE(utils::isToday(text)) << '"' << text << '"';
    // The explicit length keeps the trailing null character in the string; code that stopped at
    // the null would see today's date.
    EXPECT_FALSE(utils::isToday(std::string("20240229\0", 9)));
}

} // namespace
