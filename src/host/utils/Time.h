#pragma once

#include <cstdint>
#include <string>

namespace utils {

// Local calendar time of the terminal, in one configured fixed-offset zone:
// China Standard Time (UTC+8, no daylight saving) unless changed. No libc
// localtime/TZ state is touched, so these are safe from any thread.

// Offset of the configured zone from UTC, in seconds (default 8 * 3600).
int timeZoneOffsetSeconds();
// Changes the configured zone for every later call; offsets beyond +-24 h
// are clamped to +-24 h.
void setTimeZoneOffsetSeconds(int offsetSeconds);

// Seconds since the epoch -> yyyymmddhhmmss in the configured zone, e.g.
// 0 -> 19700101080000; the date is the quotient by 1,000,000 and the time of
// day the remainder. Every int64_t is accepted: local times before
// 0001-01-01 00:00:00 or after 9999-12-31 23:59:59 are clamped to those.
int64_t secondsToTime(int64_t seconds);

// Same conversion split into its fields (same clamping).
void secondsToDateTime(int64_t seconds, int& year, int& month, int& day,
                       int& hour, int& minute, int& second);

// Days since 1970-01-01 of the local date of seconds, and that date's
// weekday (0 = Sunday ... 6 = Saturday). Used by the trading-hours table.
int64_t localDayNumber(int64_t seconds);
int weekdayOfDayNumber(int64_t dayNumber);
// Seconds since local midnight, 0..86399.
int localSecondOfDay(int64_t seconds);

// True when dateText is today's date in the configured zone, today being
// taken from utils::clock(). Accepted forms: "yyyymmdd", "yyyy-mm-dd" and
// "yyyy/mm/dd", naming a real calendar date. Anything else is never today.
bool isToday(const std::string& dateText);

} // namespace utils
