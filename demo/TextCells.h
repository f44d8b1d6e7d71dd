#pragma once

#include <cstdint>
#include <string>

namespace demo {

// Text cells for a terminal table. Widths are terminal columns: Chinese and
// other East Asian wide characters take two, so names line up.

// Columns the UTF-8 text takes on a terminal.
int displayWidth(const std::string& utf8);

// text padded with blanks to width columns (text longer than that is kept).
std::string padRight(const std::string& utf8, int width);
std::string padLeft(const std::string& utf8, int width);

// A price with decimals places; "-" for no price.
std::string formatPrice(double price, int decimals);
// A change with its sign ("+0.12", "-3.00", "0.00").
std::string formatChange(double change, int decimals);
// A rate as signed percentage with two decimals ("+1.23%").
std::string formatRate(double rate);
// A count with thousands separators ("1,234,567").
std::string formatCount(int64_t count);

} // namespace demo
