#pragma once

#include <string>

namespace utils {

// Key that names one instrument across markets: the market text followed by
// the code, e.g. ("SH", "600000") -> "SH600000", ("HGT", "99999") -> "HGT99999".
std::string qzStockKey(const std::string& market, const std::string& code);

} // namespace utils
