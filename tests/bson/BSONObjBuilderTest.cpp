/*
 * Checks that the builders write exact BSON bytes and refuse misuse. Byte tests compare the
 * finished document with a hex dump, so type codes, length prefixes and closing zeros are all
 * pinned. The state tests cover the order of calls: sub-builders must end before their parent goes
 * on, and obj() or arr() ends a builder's life. Others check that copied elements keep their value
 * and that finished documents outlive the builder that made them.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RawBson.h"
#include "bson/bson.h"

using namespace bson;
using rawbson::fromHex;
using rawbson::toHex;

namespace {

// Uses objsize() for the length, since the bytes contain NULs.
std::string bytesOf(const BSONObj& obj) { return toHex(obj.objdata(), static_cast<std::size_t>(obj.objsize())); }

// Turns a dump with free spacing into the form toHex prints, so expected strings can be grouped by
// field: "0c000000 10" becomes "0c 00 00 00 10".
std::string hex(const char* spaced) { return toHex(fromHex(spaced)); }

struct ScalarCase {
    const char* name;
    // Appends one field to an empty builder; the test itself finishes the document.
    std::function<void(BSONObjBuilder&)> build;
    // The whole document in hex, including the leading length and the closing 00. Spacing is free.
    const char* expected;
};

class BuilderScalarTest : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(BuilderScalarTest, WritesTypeCodeLengthAndValueExactly)
{
    BSONObjBuilder b;
    GetParam().build(b);
    EXPECT_EQ(bytesOf(b.obj()), hex(GetParam().expected));
}

// std::int64_t is long on some platforms and long long on others. The typed constant checks that
// the alias also reaches a 64-bit overload and is written as type 12.
const std::int64_t kInt64Value = -100;

// The leading length counts the whole document: for the int row 4 + 1 + 2 + 4 + 1 = 12, or 0c, and
// 1010 is 0x3f2, stored as f2 03 00 00. A string's own length includes its closing NUL, so "SH"
// has 3 and "a\0b" has 4. The "SH" row also guards overload choice: a const char* converts to bool
// in preference to std::string, so without an overload of its own it would be written as a bool.
INSTANTIATE_TEST_SUITE_P(
    EachOverload, BuilderScalarTest,
    ::testing::Values(
        ScalarCase{"int", [](BSONObjBuilder& b) { b.append("k", 1010); }, "0c000000 10 6b00 f2030000 00"},
        ScalarCase{"longLong", [](BSONObjBuilder& b) { b.append("k", 2147483646000LL); },
                   "10000000 12 6b00 30f8fffff3010000 00"},
        ScalarCase{"int64", [](BSONObjBuilder& b) { b.append("seq", kInt64Value); },
                   "12000000 12 73657100 9cffffffffffffff 00"},
        ScalarCase{"long", [](BSONObjBuilder& b) { b.append("k", 0L); }, "10000000 12 6b00 0000000000000000 00"},
        ScalarCase{"double", [](BSONObjBuilder& b) { b.append("k", 1.5); }, "10000000 01 6b00 000000000000f83f 00"},
        ScalarCase{"boolTrue", [](BSONObjBuilder& b) { b.append("k", true); }, "09000000 08 6b00 01 00"},
        ScalarCase{"boolFalse", [](BSONObjBuilder& b) { b.append("compress", false); },
                   "10000000 08 636f6d707265737300 00 00"},
        ScalarCase{"cString", [](BSONObjBuilder& b) { b.append("k", "SH"); }, "0f000000 02 6b00 03000000 534800 00"},
        ScalarCase{"stdString", [](BSONObjBuilder& b) { b.append("k", std::string("600000")); },
                   "13000000 02 6b00 07000000 36303030303000 00"},
        ScalarCase{"stdStringKeepsEmbeddedNul", [](BSONObjBuilder& b) { b.append("k", std::string("a\0b", 3)); },
                   "10000000 02 6b00 04000000 61006200 00"},
        ScalarCase{"emptyString", [](BSONObjBuilder& b) { b.append("k", ""); }, "0d000000 02 6b00 01000000 00 00"},
        ScalarCase{"null", [](BSONObjBuilder& b) { b.appendNull("k"); }, "08000000 0a 6b00 00"},
        ScalarCase{"date", [](BSONObjBuilder& b) { b.appendDate("k", 1000); }, "10000000 09 6b00 e803000000000000 00"},
        ScalarCase{"emptyDocument", [](BSONObjBuilder& b) { b.append("k", BSONObj()); },
                   "0d000000 03 6b00 0500000000 00"},
        ScalarCase{"stringKeyFromStdString", [](BSONObjBuilder& b) { b.append(std::string("k"), 1); },
                   "0c000000 10 6b00 01000000 00"}),
    [](const ::testing::TestParamInfo<ScalarCase>& info) { return std::string(info.param.name); });

// Five bytes is the smallest document: the 4-byte length and the closing zero.
TEST(BuilderTest, EmptyBuilderGivesTheFiveByteEmptyDocument)
{
    BSONObjBuilder b;
    const BSONObj obj = b.obj();
    EXPECT_EQ(bytesOf(obj), "05 00 00 00 00");
    EXPECT_TRUE(obj.binaryEqual(BSONObj()));
}

// Also shows that append returns the builder, so calls can be chained. The order of the fields is
// part of the bytes, so sorting them would change the result.
TEST(BuilderTest, FieldsKeepAppendOrder)
{
    BSONObjBuilder b;
    b.append("a", 1).append("b", "x").append("c", true);
    EXPECT_EQ(bytesOf(b.obj()), hex("19000000 10 6100 01000000 02 6200 02000000 7800 08 6300 01 00"));
}

// The latest-price request as it goes on the wire: eight fields, a ten-string
// array, int32 and int64 where they belong. Beyond the inline space of the
// builder, so the stolen-buffer path is exercised.
TEST(BuilderTest, BuildsTheLatestPriceRequestByteForByte)
{
    // Three one-digit and seven two-digit strings. With their one-digit keys they take 3 * 9 + 7 *
    // 10 = 97 bytes, and the array's length and closing zero make it 102, the 66 in the dump.
    const std::vector<std::string> fields{"1", "4", "6", "11", "12", "13", "22", "23", "24", "25"};
    BSONObjBuilder b;
    b.append("market", "SH");
    b.append("stock", std::string("600000"));
    b.append("metaId", 1010);
    b.append("fields", fields);
    b.append("timeTag", 2147483646000LL);
    // A plain 0 would pick the int overload and write type 10 with four bytes, not type 12 with
    // eight.
    b.append("period", static_cast<std::int64_t>(0));
    b.append("count", 1);
    b.append("subCompress", 1);
    const BSONObj obj = b.obj();
    // The fields take 15 + 18 + 12 + 110 + 17 + 16 + 11 + 17 = 216 bytes in append order; the
    // length and the closing zero add 5.
    EXPECT_EQ(obj.objsize(), 221);
    EXPECT_EQ(bytesOf(obj), hex("dd 00 00 00 02 6d 61 72 6b 65 74 00 03 00 00 00 "
                                "53 48 00 02 73 74 6f 63 6b 00 07 00 00 00 36 30 "
                                "30 30 30 30 00 10 6d 65 74 61 49 64 00 f2 03 00 "
                                "00 04 66 69 65 6c 64 73 00 66 00 00 00 02 30 00 "
                                "02 00 00 00 31 00 02 31 00 02 00 00 00 34 00 02 "
                                "32 00 02 00 00 00 36 00 02 33 00 03 00 00 00 31 "
                                "31 00 02 34 00 03 00 00 00 31 32 00 02 35 00 03 "
                                "00 00 00 31 33 00 02 36 00 03 00 00 00 32 32 00 "
                                "02 37 00 03 00 00 00 32 33 00 02 38 00 03 00 00 "
                                "00 32 34 00 02 39 00 03 00 00 00 32 35 00 00 12 "
                                "74 69 6d 65 54 61 67 00 30 f8 ff ff f3 01 00 00 "
                                "12 70 65 72 69 6f 64 00 00 00 00 00 00 00 00 00 "
                                "10 63 6f 75 6e 74 00 01 00 00 00 10 73 75 62 43 "
                                "6f 6d 70 72 65 73 73 00 01 00 00 00 00 "));
}

TEST(BuilderTest, EmbeddedDocumentAndArrayCarryTheirTypeCodes)
{
    BSONObjBuilder inner;
    inner.append("x", 1);
    const BSONObj sub = inner.obj();

    BSONArrayBuilder array;
    array.append("a").append(2);
    // arr() gives a BSONObj, which does not tell that it is an array. The caller has to pass it to
    // appendArray to get type 04, since append writes a BSONObj as type 03.
    const BSONObj arr = array.arr();

    BSONObjBuilder b;
    b.append("d", sub);
    b.appendArray("a", arr);
    EXPECT_EQ(bytesOf(b.obj()), hex("2c000000"
                                    "03 6400 0c000000 10 7800 01000000 00"
                                    "04 6100 15000000 02 3000 02000000 6100 10 3100 02000000 00"
                                    "00"));
}

// An empty vector still writes the field, with the five-byte empty document as its body, and does
// not leave the key out.
TEST(BuilderTest, EmptyStringVectorIsAnEmptyArray)
{
    BSONObjBuilder b;
    b.append("fields", std::vector<std::string>());
    EXPECT_EQ(bytesOf(b.obj()), hex("12000000 04 6669656c647300 0500000000 00"));
}

// Twelve items take the keys past "9" to "10" and "11", where making a key from a single digit
// character would go wrong.
TEST(ArrayBuilderTest, KeysCountUpInDecimalPastOneDigit)
{
    BSONArrayBuilder array;
    for (int i = 0; i < 12; ++i)
        array.append(i);
    EXPECT_EQ(array.arrSize(), 12);
    const BSONObj arr = array.arr();
    int expected = 0;
    for (BSONElement e : arr) {
        EXPECT_EQ(std::string(e.fieldName()), std::to_string(expected));
        EXPECT_EQ(e.Int(), expected);
        ++expected;
    }
    // Without this check, a loop that stopped early would pass.
    EXPECT_EQ(expected, 12);
}

TEST(ArrayBuilderTest, AppendsEveryValueTypeWithItsTypeCode)
{
    BSONObjBuilder sub;
    sub.append("x", 1);
    BSONArrayBuilder array;
    // Both 2L and 3LL must come out as NumberLong, and the empty BSONObj counts as an Array
    // because it goes through appendArray.
    array.append(1).append(2L).append(3LL).append(1.5).append(true).append("s").append(std::string("t"))
        .append(sub.obj()).appendNull().appendArray(BSONObj());
    const BSONObj arr = array.arr();
    const std::vector<BSONType> expected{NumberInt, NumberLong, NumberLong, NumberDouble, Bool,
                                         String,    String,     Object,     jstNULL,      Array};
    std::vector<BSONType> actual;
    for (BSONElement e : arr)
        actual.push_back(e.type());
    EXPECT_EQ(actual, expected);
}

TEST(SubBuilderTest, WritesInPlaceAndEndsOnDone)
{
    BSONObjBuilder b;
    b.append("a", 1);
    {
        BSONObjBuilder data = b.subobjStart("d");
        data.append("x", 1);
        // Ends the sub-document before the scope does; the destructor that follows must not end it
        // a second time.
        data.done();
    }
    {
        BSONArrayBuilder list = b.subarrayStart("l");
        list.append("a");
        // Declared after list, so it is destroyed first. That order matters, because the inner
        // document has to end before the array around it can.
        BSONObjBuilder item = list.subobjStart();
        item.append("y", 2);
    } // destructors end both sub-builders
    b.append("z", true);
    const BSONObj obj = b.obj();
    EXPECT_EQ(obj.toString(), "{ a: 1, d: { x: 1 }, l: [ \"a\", { y: 2 } ], z: true }");
    // Parsing the result again checks that the nested lengths agree with the bytes really written.
    EXPECT_NO_THROW(BSONObj::fromUntrustedBytes(obj.objdata(), static_cast<std::size_t>(obj.objsize())));
}

// A sub-builder writes into its parent's buffer, so a parent append in between would land inside
// the unfinished sub-document.
TEST(SubBuilderTest, ParentRefusesAppendsWhileASubBuilderIsOpen)
{
    BSONObjBuilder b;
    BSONObjBuilder sub = b.subobjStart("d");
    try {
        b.append("x", 1);
        FAIL() << "append with an open sub-builder did not throw";
    } catch (const BSONException& e) {
        EXPECT_EQ(e.code(), BSONException::BuilderState);
    }
    // The refused obj() must not use up the builder: after sub.done() both append and obj() work
    // again.
    EXPECT_THROW(b.obj(), BSONException);
    sub.done();
    b.append("x", 1);
    // The x appears once, so the refused append left no bytes behind.
    EXPECT_EQ(b.obj().toString(), "{ d: {}, x: 1 }");
}

// A finished builder refuses both a second obj() and further appends, and the document it gave out
// stays unchanged by those attempts.
TEST(BuilderStateTest, SingleUse)
{
    BSONObjBuilder b;
    b.append("a", 1);
    const BSONObj first = b.obj();
    EXPECT_THROW(b.obj(), BSONException);
    EXPECT_THROW(b.append("b", 2), BSONException);
    EXPECT_EQ(first.toString(), "{ a: 1 }");

    BSONArrayBuilder array;
    array.append(1);
    // The result is dropped on purpose; the call alone ends the array builder.
    array.arr();
    EXPECT_THROW(array.append(2), BSONException);
}

TEST(BuilderStateTest, RefusesKeysWithNulAndNullStrings)
{
    BSONObjBuilder b;
    try {
        // Keys are stored NUL-terminated, so a NUL inside one would end it early and turn the rest
        // into value bytes. The explicit length 3 is what gets the NUL into the string.
        b.append(std::string("a\0b", 3), 1);
        FAIL() << "key with NUL accepted";
    } catch (const BSONException& e) {
        EXPECT_EQ(e.code(), BSONException::InvalidArgument);
    }
    // A typed variable makes the call use the const char* overload.
    const char* none = nullptr;
    EXPECT_THROW(b.append("s", none), BSONException);
    // Five bytes is the empty document, so the checks must run before the type byte or the key is
    // written.
    EXPECT_EQ(b.obj().objsize(), 5); // nothing half-written
}

// An element is copied with its type and value, nested documents included. append keeps the
// element's key, appendAs gives it another, and a missing element adds nothing.
TEST(BuilderCopyTest, AppendElementCopiesValueUnderItsOrANewKey)
{
    BSONObjBuilder source;
    source.append("n", 7).append("s", "text");
    {
        BSONObjBuilder d = source.subobjStart("d");
        d.append("x", 1.5);
    }
    const BSONObj src = source.obj();

    BSONObjBuilder b;
    b.append(src["n"]);
    b.appendAs(src["s"], "renamed");
    b.append(src["d"]);
    b.append(src["missing"]); // EOO: nothing
    BSONArrayBuilder array;
    // The missing element takes no place in the array, so three calls give two items.
    array.append(src["s"]).append(src["missing"]).append(src["n"]);
    b.appendArray("a", array.arr());
    EXPECT_EQ(b.obj().toString(), "{ n: 7, renamed: \"text\", d: { x: 1.5 }, a: [ \"text\", 7 ] }");
}

// Covers one tiny document and one of 545 bytes, well beyond the 221-byte request above, as the
// two may hold their bytes in different ways inside the builder. Both must own their bytes once
// the builders are gone.
TEST(BuilderOwnershipTest, DocumentsOutliveTheirBuilder)
{
    BSONObj small;
    BSONObj large;
    {
        BSONObjBuilder a;
        a.append("k", 1);
        small = a.obj();
        BSONObjBuilder b;
        for (int i = 0; i < 50; ++i)
            b.append("key" + std::to_string(i), i);
        large = b.obj();
    }
    EXPECT_EQ(small["k"].Int(), 1);
    EXPECT_EQ(large.nFields(), 50);
    EXPECT_EQ(large["key49"].Int(), 49);
    EXPECT_TRUE(small.isOwned());
    EXPECT_TRUE(large.isOwned());
}

} // namespace
