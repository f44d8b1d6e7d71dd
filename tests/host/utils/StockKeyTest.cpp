/*
 * Checks that qzStockKey joins market and code without a separator, so SH and 600000 give
 * SH600000, and that an empty part simply adds nothing.
 */
#include "host/utils/StockKey.h"

#include <gtest/gtest.h>

namespace {

TEST(QzStockKey, IsMarketFollowedByCode)
{
    struct Case {
        const char* market;
        const char* code;
        const char* key;
    };
    const Case cases[] = {
        {"SH", "600000", "SH600000"},
        {"HGT", "99999", "HGT99999"},
        {"HK", "99998", "HK99998"},
        {"SH", "", "SH"},
        {"", "600000", "600000"},
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utils::qzStockKey(c.market, c.code), c.key) << c.market << "/" << c.code;
}

} // namespace
