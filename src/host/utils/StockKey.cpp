/*
 * Builds the key in one buffer reserved for both parts, market first.
 */
#include "host/utils/StockKey.h"

namespace utils {

std::string qzStockKey(const std::string& market, const std::string& code)
{
    std::string key;
    key.reserve(market.size() + code.size());
    key += market;
    key += code;
    return key;
}

} // namespace utils
