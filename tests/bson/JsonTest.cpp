/*
 * Checks how fromjson turns JSON text into BSON: which type each kind of value gets, which
 * surroundings and overloads are accepted, and which error a bad text raises. Bad texts sit in a
 * table run by one parameterised test, which compares the error code, the start of the message and
 * a fragment of the reason.
 */
#include <string>

#include <gtest/gtest.h>

#include "bson/bson.h"

using namespace bson;

namespace {

TEST(FromJsonTest, ReadsTypesAsLibbsonMapsThem)
{
    const BSONObj obj = fromjson(R"({"i": 1, "big": 2147483648, "max": 9223372036854775807,
        "min": -9223372036854775808, "d": 1.5, "e": 1e30, "s": "x\u00e9", "t": true, "n": null,
        "o": {"k": "v"}, "a": [1, "two"], "l": {"$numberLong": "5"}})");
    EXPECT_EQ(obj["i"].type(), NumberInt);
    EXPECT_EQ(obj["big"].Long(), 2147483648LL);
    EXPECT_EQ(obj["max"].Long(), 9223372036854775807LL);
    // Written as a subtraction because 9223372036854775808 does not fit a long long, and the minus
    // sign would be applied only after the literal.
    EXPECT_EQ(obj["min"].Long(), -9223372036854775807LL - 1);
    EXPECT_EQ(obj["d"].Double(), 1.5);
    EXPECT_EQ(obj["e"].Double(), 1e30);
    EXPECT_EQ(obj["s"].String(), "x\xc3\xa9");
    EXPECT_TRUE(obj["t"].Bool());
    EXPECT_TRUE(obj["n"].isNull());
    EXPECT_EQ(obj["o"].Obj()["k"].String(), "v");
    EXPECT_EQ(obj["a"].Array()[1].String(), "two");
    // The $numberLong wrapper becomes a plain 64-bit integer and not a nested document.
    EXPECT_EQ(obj["l"].Long(), 5);
    EXPECT_EQ(obj.nFields(), 12);
}

TEST(FromJsonTest, AcceptsAllOverloadsAndSurroundingBlanks)
{
    EXPECT_EQ(fromjson("  {\"a\": 1}\n ").toString(), "{ a: 1 }");
    EXPECT_EQ(fromjson(std::string("{}")).objsize(), 5);
    const std::string text = "{\"a\": 2}trailing";
    // The length 8 ends the text right after the closing brace, so "trailing" is not parsed.
    // Without a length such a tail is an error, as the trailingJunk row shows.
    EXPECT_EQ(fromjson(text.data(), 8)["a"].Int(), 2);
}

TEST(FromJsonTest, IntegersInsideStringsAreNotNumbers)
{
    // The digits exceed int64 and would be refused as a number. In "q" an escaped quote comes
    // first, so a scan that took it for the end of the string would wrongly see a number behind
    // it.
    const BSONObj obj = fromjson(R"({"s": "99999999999999999999", "q": "a\"99999999999999999999"})");
    EXPECT_EQ(obj["s"].String(), "99999999999999999999");
}

struct BadJson {
    const char* name;
    std::string text;
    const char* reason;
};

class FromJsonErrorTest : public ::testing::TestWithParam<BadJson> {};

TEST_P(FromJsonErrorTest, ThrowsInvalidJsonWithTheReason)
{
    try {
        const BSONObj obj = fromjson(GetParam().text);
        ADD_FAILURE() << "accepted as " << obj.toString();
    } catch (const BSONException& e) {
        EXPECT_EQ(e.code(), BSONException::InvalidJson);
        EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
        // rfind with position 0 can match only at the very start, so this is a test for the
        // prefix.
        EXPECT_EQ(std::string(e.what()).rfind("fromjson: ", 0), 0u) << e.what();
    }
}

// The int64 rows lie just outside the range: 9223372036854775808 is the maximum plus one and
// -9223372036854775809 the minimum minus one.
INSTANTIATE_TEST_SUITE_P(
    Table, FromJsonErrorTest,
    ::testing::Values(
        BadJson{"empty", "", "Empty JSON string"},
        BadJson{"blank", "   ", "Empty JSON string"},
        BadJson{"unclosed", "{\"a\": 1", "Incomplete JSON"},
        BadJson{"trailingComma", "{\"a\": 1,}", "TRAILING_COMMA"},
        BadJson{"unquotedKey", "{a: 1}", "parse error"},
        BadJson{"secondDocument", "{\"a\": 1}{\"b\": 2}", "more than one document"},
        BadJson{"trailingJunk", "{\"a\": 1} junk", "parse error"},
        BadJson{"topLevelArray", "[1, 2]", "must start with '{'"},
        BadJson{"bareNumber", "5", "must start with '{'"},
        BadJson{"positiveBeyondInt64", "{\"a\": 9223372036854775808}", "out of the int64 range"},
        BadJson{"farBeyondInt64", "{\"a\": [1, 99999999999999999999]}", "out of the int64 range"},
        BadJson{"negativeBeyondInt64", "{\"a\": -9223372036854775809}", "out of the int64 range"},
        BadJson{"numberLongBeyondInt64", "{\"a\": {\"$numberLong\": \"99999999999999999999\"}}", "out of range"},
        BadJson{"invalidUtf8", "{\"a\": \"\xff\"}", "UTF8"},
        BadJson{"loneSurrogate", "{\"a\": \"\\udc00\"}", "INVALID_CODEPOINT"}),
    [](const ::testing::TestParamInfo<BadJson>& info) { return std::string(info.param.name); });

TEST(FromJsonTest, NullTextThrows)
{
    EXPECT_THROW(fromjson(static_cast<const char*>(nullptr)), BSONException);
}

} // namespace
