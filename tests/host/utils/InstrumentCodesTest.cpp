#include "host/utils/InstrumentCodes.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(InstrumentCodes, EachPredicateAcceptsExactlyItsCodes)
{
    struct Case {
        const char* market;
        const char* code;
        bool repo, shxged, szxged, shStandard, szStandard;
    };
    const Case cases[] = {
        {"SH", "204001", true, false, false, false, false},
        {"SZ", "131810", true, false, false, false, false},
        {"SZ", "131990", true, false, false, false, true}, // a repo range code and the standard bond
        {"SH", "131810", false, false, false, false, false}, // Shenzhen range on Shanghai
        {"SZ", "204001", false, false, false, false, false},
        {"SH", "2040011", false, false, false, false, false}, // seven digits
        {"SH", "20400A", false, false, false, false, false},
        {"sh", "204001", false, false, false, false, false},
        {"SH", "SHXGED", false, true, false, false, false},
        {"SZ", "SZXGED", false, false, true, false, false},
        {"SH", "shxged", false, false, false, false, false},
        {"SH", "888880", false, false, false, true, false},
        {"SH", "600000", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.market) + " " + c.code);
        EXPECT_EQ(utils::isGovernmentLoanRepurchase(c.market, c.code), c.repo);
        EXPECT_EQ(utils::isShanghaiShxged(c.code), c.shxged);
        EXPECT_EQ(utils::isShenzhenSzxged(c.code), c.szxged);
        EXPECT_EQ(utils::isShanghaiStandardBond(c.code), c.shStandard);
        EXPECT_EQ(utils::isShenzhenStandardBond(c.code), c.szStandard);
    }
}

} // namespace
