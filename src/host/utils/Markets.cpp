/*
 * Classifies market texts and tells whether a market is in session at the current clock time.
 * hoursOf maps the text to one Hours value, using the public predicates and a few literal lists.
 * isInTradingTime then picks the session table for that value and scans it with the local weekday
 * and second of day. Tables and predicates are constant, so the answer for a given text changes
 * only with the clock and the configured zone offset.
 */
#include "host/utils/Markets.h"

#include <initializer_list>
#include <string_view>

#include "host/utils/Clock.h"
#include "host/utils/Time.h"

namespace utils {
namespace {

// Weekday bits, Sunday = bit 0.
constexpr unsigned kMonToFri = 0x3E;
// The part of a night session after midnight falls on the next calendar day, so Friday's night
// ends under Saturday's bit 6 and Monday's early hours have no session.
constexpr unsigned kTueToSat = 0x7C;
constexpr unsigned kEveryDay = 0x7F;

constexpr int hm(int hour, int minute) { return hour * 3600 + minute * 60; }

// One window within a single local day. start must not exceed end, so a session that crosses
// midnight needs two rows.
struct Session {
    int start; // seconds of the local day, inclusive
    int end;   // inclusive
    unsigned days;
};

enum class Hours { None, Stock, Futures, FuturesNight, Financial, Gold, HongKong, Always };

// Market texts are tested on every quote snapshot: string_view literals
// compare their lengths first and need no strlen.
bool inList(const std::string& market, std::initializer_list<std::string_view> texts)
{
    const std::string_view text(market);
    for (const std::string_view candidate : texts) {
        if (text == candidate)
            return true;
    }
    return false;
}

bool is(const std::string& market, std::string_view text)
{
    return std::string_view(market) == text;
}

const Session kStockSessions[] = {
    {hm(9, 15), hm(11, 30), kMonToFri},
    {hm(13, 0), hm(15, 0), kMonToFri},
};
const Session kFuturesSessions[] = {
    {hm(9, 0), hm(10, 15), kMonToFri},
    {hm(10, 30), hm(11, 30), kMonToFri},
    {hm(13, 30), hm(15, 0), kMonToFri},
};
// Friday 22:00 matches the 21:00 row through bit 5 and Saturday 01:00 the last row through bit 6.
// Monday 01:00 matches nothing, because kTueToSat lacks bit 1.
const Session kFuturesNightSessions[] = {
    {hm(9, 0), hm(10, 15), kMonToFri},
    {hm(10, 30), hm(11, 30), kMonToFri},
    {hm(13, 30), hm(15, 0), kMonToFri},
    {hm(21, 0), hm(24, 0) - 1, kMonToFri},
    {0, hm(2, 30), kTueToSat},
};
const Session kFinancialSessions[] = {
    {hm(9, 15), hm(11, 30), kMonToFri},
    {hm(13, 0), hm(15, 15), kMonToFri},
};
const Session kGoldSessions[] = {
    {hm(9, 0), hm(11, 30), kMonToFri},
    {hm(13, 30), hm(15, 30), kMonToFri},
    {hm(20, 0), hm(24, 0) - 1, kMonToFri},
    {0, hm(2, 30), kTueToSat},
};
const Session kHongKongSessions[] = {
    {hm(9, 30), hm(12, 0), kMonToFri},
    {hm(13, 0), hm(16, 10), kMonToFri},
};
const Session kAlwaysSessions[] = {
    {0, hm(24, 0) - 1, kEveryDay},
};

// The futures texts are listed here instead of asking isFutureMarket, because that predicate spans
// three different timetables.
Hours hoursOf(const std::string& market)
{
    if (isStockMarket(market) || isStockOptionMarket(market) || isNew3BoardMarket(market))
        return Hours::Stock;
    if (inList(market, {"SF", "DF", "ZF", "INE", "SFO", "DFO", "ZFO", "INEO"}))
        return Hours::FuturesNight;
    if (inList(market, {"GF", "GFO"}))
        return Hours::Futures;
    if (inList(market, {"IF", "IFO"}))
        return Hours::Financial;
    if (isGoldMarket(market))
        return Hours::Gold;
    if (isHKMarket(market) || isHGTMarket(market) || isSGTMarket(market))
        return Hours::HongKong;
    if (isForeignFuture(market))
        return Hours::Always;
    return Hours::None;
}

// weekday must be 0 to 6 with Sunday as 0, since it selects the bit in days. N is deduced from the
// table, so rows can be added without touching a count.
template <size_t N>
bool inSessions(const Session (&sessions)[N], int weekday, int secondOfDay)
{
    for (const Session& s : sessions) {
        if ((s.days & (1u << weekday)) != 0 && secondOfDay >= s.start && secondOfDay <= s.end)
            return true;
    }
    return false;
}

} // namespace

bool isStockMarket(const std::string& m) { return inList(m, {"SH", "SZ", "BJ"}); }
bool isBJMarket(const std::string& m) { return is(m, "BJ"); }
bool isFutureMarket(const std::string& m) { return inList(m, {"SF", "DF", "ZF", "IF", "INE", "GF"}); }
bool isFutureOptionMarket(const std::string& m)
{
    return inList(m, {"SFO", "DFO", "ZFO", "IFO", "INEO", "GFO"});
}
bool isStockOptionMarket(const std::string& m) { return inList(m, {"SHSO", "SZSO"}); }
bool isGoldMarket(const std::string& m) { return is(m, "SHGE"); }
bool isNew3BoardMarket(const std::string& m) { return is(m, "NEEQ"); }
bool isHKMarket(const std::string& m) { return is(m, "HK"); }
bool isHGTMarket(const std::string& m) { return is(m, "HGT"); }
bool isSGTMarket(const std::string& m) { return is(m, "SGT"); }
bool isForeignFuture(const std::string& m) { return inList(m, {"WP", "YSWP"}); }

bool isInTradingTime(const std::string& market)
{
    const Hours hours = hoursOf(market);
    // An unknown text is answered before the clock is read.
    if (hours == Hours::None)
        return false;
    // Weekday and second of day come from one clock reading; two readings could straddle midnight
    // and pair the old day with the new time.
    const int64_t now = clockSeconds();
    const int weekday = weekdayOfDayNumber(localDayNumber(now));
    const int secondOfDay = localSecondOfDay(now);
    switch (hours) {
    case Hours::Stock: return inSessions(kStockSessions, weekday, secondOfDay);
    case Hours::Futures: return inSessions(kFuturesSessions, weekday, secondOfDay);
    case Hours::FuturesNight: return inSessions(kFuturesNightSessions, weekday, secondOfDay);
    case Hours::Financial: return inSessions(kFinancialSessions, weekday, secondOfDay);
    case Hours::Gold: return inSessions(kGoldSessions, weekday, secondOfDay);
    case Hours::HongKong: return inSessions(kHongKongSessions, weekday, secondOfDay);
    case Hours::Always: return inSessions(kAlwaysSessions, weekday, secondOfDay);
    case Hours::None: break;
    }
    return false;
}

} // namespace utils
