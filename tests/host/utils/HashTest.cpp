#include "host/utils/Hash.h"

#include <gtest/gtest.h>

namespace {

// Published FNV-1a 64-bit test vectors: the hash must stay stable because
// it keys stored tables.
TEST(Hash, MatchesFnv1aReferenceValues)
{
    EXPECT_EQ(utils::hash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(utils::hash("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(utils::hash("foobar"), 0x85944171f73967e8ULL);
}

TEST(Hash, CoversEveryByteIncludingZeroAndHighBytes)
{
    EXPECT_NE(utils::hash(std::string("SH\0", 3)), utils::hash("SH"));
    EXPECT_NE(utils::hash("\xD6\xD0"), utils::hash("\xD6\xD1"));
    EXPECT_NE(utils::hash("SH"), utils::hash("SZ"));
}

} // namespace
