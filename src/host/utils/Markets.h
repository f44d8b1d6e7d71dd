#pragma once

#include <string>

namespace utils {

// Market predicates over the market texts of this system. Texts match
// exactly (whole text, case-sensitive); a text not in this table is accepted
// by no predicate and is never in trading time.
//
// | Market text                     | What it is                       | Predicate            | Trading sessions (China Standard Time)                |
// |---------------------------------|----------------------------------|----------------------|-------------------------------------------------------|
// | "SH", "SZ"                      | Shanghai, Shenzhen stock exch.   | isStockMarket        | Mon-Fri 09:15-11:30, 13:00-15:00                      |
// | "BJ"                            | Beijing stock exchange           | isStockMarket,       | Mon-Fri 09:15-11:30, 13:00-15:00                      |
// |                                 |                                  | isBJMarket           |                                                       |
// | "SHSO", "SZSO"                  | SSE / SZSE stock options         | isStockOptionMarket  | Mon-Fri 09:15-11:30, 13:00-15:00                      |
// | "NEEQ"                          | National equities exchange       | isNew3BoardMarket    | Mon-Fri 09:15-11:30, 13:00-15:00                      |
// | "SF", "DF", "ZF", "INE"         | SHFE, DCE, CZCE, INE futures     | isFutureMarket       | Mon-Fri 09:00-10:15, 10:30-11:30, 13:30-15:00;        |
// |                                 |                                  |                      | night Mon-Fri 21:00-24:00, Tue-Sat 00:00-02:30        |
// | "GF"                            | GFEX futures                     | isFutureMarket       | Mon-Fri 09:00-10:15, 10:30-11:30, 13:30-15:00         |
// | "IF"                            | CFFEX financial futures          | isFutureMarket       | Mon-Fri 09:15-11:30, 13:00-15:15                      |
// | "SFO", "DFO", "ZFO", "INEO"     | options on SHFE/DCE/CZCE/INE     | isFutureOptionMarket | as their futures market (with night session)          |
// | "GFO"                           | options on GFEX futures          | isFutureOptionMarket | as "GF"                                               |
// | "IFO"                           | CFFEX index options              | isFutureOptionMarket | as "IF"                                               |
// | "SHGE"                          | Shanghai Gold Exchange           | isGoldMarket         | Mon-Fri 09:00-11:30, 13:30-15:30;                     |
// |                                 |                                  |                      | night Mon-Fri 20:00-24:00, Tue-Sat 00:00-02:30        |
// | "HK"                            | Hong Kong exchange               | isHKMarket           | Mon-Fri 09:30-12:00, 13:00-16:10                      |
// | "HGT"                           | Stock Connect via Shanghai       | isHGTMarket          | as "HK"                                               |
// | "SGT"                           | Stock Connect via Shenzhen       | isSGTMarket          | as "HK"                                               |
// | "WP", "YSWP"                    | foreign futures                  | isForeignFuture      | always                                                |
//
// The groups are disjoint: a futures-option market is not a futures market,
// "HGT"/"SGT" are not "HK", "BJ" is both a stock market and the Beijing market.
// An option market's text is its underlying market's text with "O" appended.
// Session edges are inclusive (09:15:00 and 11:30:00 are both inside);
// public holidays are not known here and trade like weekdays.

bool isStockMarket(const std::string& market);
bool isBJMarket(const std::string& market);
bool isFutureMarket(const std::string& market);
bool isFutureOptionMarket(const std::string& market);
bool isStockOptionMarket(const std::string& market);
bool isGoldMarket(const std::string& market);
bool isNew3BoardMarket(const std::string& market);
bool isHKMarket(const std::string& market);
bool isHGTMarket(const std::string& market);
bool isSGTMarket(const std::string& market);
bool isForeignFuture(const std::string& market);

// True when utils::clock(), read in the zone of utils/Time.h, falls inside a
// trading session of market (table above). Thread-safe.
bool isInTradingTime(const std::string& market);

} // namespace utils
