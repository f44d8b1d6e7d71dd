/*
 * Converts epoch seconds to local calendar values with integer arithmetic and one fixed zone
 * offset. Conversions pass through toLocal, which shifts and clamps; floorDiv then separates the
 * day number from the second of day, and civilFromDays turns the day number into a date. The
 * offset is the only shared state and is held in an atomic. isToday parses its text and compares
 * the fields with the converted clock time.
 */
#include "host/utils/Time.h"

#include "host/utils/Clock.h"

#include <algorithm>
#include <atomic>

namespace utils {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kMaxOffset = 24 * 3600;
// Local 0001-01-01 00:00:00 and 9999-12-31 23:59:59 as seconds since the
// epoch of a UTC clock; local times are clamped to this range so that the
// packed yyyymmddhhmmss form keeps four year digits.
constexpr int64_t kMinLocal = -62135596800LL;
constexpr int64_t kMaxLocal = 253402300799LL;

// Relaxed access is enough, because no other data is published together with this value.
std::atomic<int> g_offsetSeconds{8 * 3600};

// Rounds toward minus infinity, where plain division truncates toward zero. One second before the
// local epoch must be day -1, but -1 / 86400 is 0. b must not be zero.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Local seconds (UTC seconds shifted by the zone offset), clamped.
int64_t toLocal(int64_t seconds)
{
    // Clamp before adding so the addition cannot overflow.
    const int64_t bounded = std::clamp(seconds, kMinLocal - kMaxOffset, kMaxLocal + kMaxOffset);
    // The margin of kMaxOffset in the first clamp lets a negative offset still reach the upper
    // limit and a positive one the lower limit.
    return std::clamp(bounded + timeZoneOffsetSeconds(), kMinLocal, kMaxLocal);
}

// Proleptic Gregorian date of a day count since 1970-01-01 (the well-known
// era-based conversion: 400-year eras of 146097 days, March-based years).
void civilFromDays(int64_t days, int& year, int& month, int& day)
{
    // Moves day zero to 0000-03-01, so that a leap day is the last day of its year. Day 0 becomes
    // 719468, which is era 4 and dayOfEra 135080.
    days += 719468;
    const int64_t era = floorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;                                  // [0, 146096]
    // Takes out the leap days before dividing by 365: (135080 - 92 + 3 - 0) / 365 gives year 369
    // of the era, and dayOfYear is then 306.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Five months from March hold 153 days. Day 306 gives index 10, which is January, and day 1.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;                          // March = 0
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February still belong to the previous March-based year, hence the added one: 369
    // + 1600 + 1 = 1970.
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must already be 1 to 12, as it indexes the table.
int daysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (month == 2 && isLeapYear(year)) ? 29 : kDays[month - 1];
}

// The caller must ensure that pos + count lies within text. On failure value may hold the digits
// read so far.
bool readDigits(const std::string& text, size_t pos, size_t count, int& value)
{
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Parses the accepted date forms; false for anything else.
bool parseDate(const std::string& text, int& year, int& month, int& day)
{
    bool ok = false;
    if (text.size() == 8) {
        ok = readDigits(text, 0, 4, year) && readDigits(text, 4, 2, month) && readDigits(text, 6, 2, day);
    } else if (text.size() == 10) {
        // Both separators must be the same character, so "2024-01/02" is rejected.
        const char sep = text[4];
        ok = (sep == '-' || sep == '/') && text[7] == sep && readDigits(text, 0, 4, year)
             && readDigits(text, 5, 2, month) && readDigits(text, 8, 2, day);
    }
    // The month range is tested before daysInMonth uses it as an index. "2023-02-29" fails here
    // because 29 exceeds 28.
    return ok && year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

} // namespace

int timeZoneOffsetSeconds()
{
    return g_offsetSeconds.load(std::memory_order_relaxed);
}

void setTimeZoneOffsetSeconds(int offsetSeconds)
{
    g_offsetSeconds.store(std::clamp(offsetSeconds, -kMaxOffset, kMaxOffset), std::memory_order_relaxed);
}

int64_t localDayNumber(int64_t seconds)
{
    return floorDiv(toLocal(seconds), kSecondsPerDay);
}

int weekdayOfDayNumber(int64_t dayNumber)
{
    // 1970-01-01 was a Thursday (4).
    const int64_t weekday = (dayNumber + 4) % 7;
    // The remainder takes the sign of the dividend: day -5 gives -1, which becomes 6, a Saturday.
    return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

int localSecondOfDay(int64_t seconds)
{
    const int64_t local = toLocal(seconds);
    return static_cast<int>(local - floorDiv(local, kSecondsPerDay) * kSecondsPerDay);
}

void secondsToDateTime(int64_t seconds, int& year, int& month, int& day, int& hour, int& minute,
                       int& second)
{
    const int64_t local = toLocal(seconds);
    const int64_t days = floorDiv(local, kSecondsPerDay);
    const int secondOfDay = static_cast<int>(local - days * kSecondsPerDay);
    civilFromDays(days, year, month, day);
    hour = secondOfDay / 3600;
    minute = secondOfDay / 60 % 60;
    second = secondOfDay % 60;
}

int64_t secondsToTime(int64_t seconds)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    secondsToDateTime(seconds, y, mo, d, h, mi, s);
    // The cast on the year makes the whole chain 64-bit; the 14-digit result would not fit an int.
    return ((((int64_t(y) * 100 + mo) * 100 + d) * 100 + h) * 100 + mi) * 100 + s;
}

bool isToday(const std::string& dateText)
{
    int year = 0, month = 0, day = 0;
    if (!parseDate(dateText, year, month, day))
        return false;
    int ty = 0, tm = 0, td = 0, h = 0, mi = 0, s = 0;
    secondsToDateTime(clockSeconds(), ty, tm, td, h, mi, s);
    return year == ty && month == tm && day == td;
}

} // namespace utils
