/*
 * Pins down how an element hands out its value. Strict accessors throw WrongType on a mismatch,
 * while lenient ones convert or fall back to a default such as 0 or an empty string. Many tests
 * read one sample document made with the builders. Layouts with gaps, duplicate or non-numeric
 * array keys, and the decimal128 value, are put together as raw bytes and go through the parser.
 * Two tests also hold the lifetime rule that a sub-document views its parent's bytes and keeps
 * them alive after the parent is gone.
 */
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RawBson.h"
#include "bson/bson.h"

using namespace bson;
using namespace rawbson;

namespace {

// Hands over the string's own length, because a BSON document contains NUL bytes that would cut it
// short if it were treated as a C string.
BSONObj parse(const std::string& bytes) { return BSONObj::fromUntrustedBytes(bytes.data(), bytes.size()); }

// One element of every type the strict accessors know, plus null.
BSONObj sampleDocument()
{
    BSONObjBuilder b;
    b.append("double", 1.5);
    b.append("string", "text");
    b.append("int", 7);
    // The LL suffix picks the 64-bit overload, giving NumberLong; the plain 7 above gives
    // NumberInt. The strict tests need both, since Int() and Long() do not accept each other's
    // type.
    b.append("long", 8LL);
    b.append("bool", true);
    {
        // The braces end the sub-builder through its destructor. A parent throws on an append
        // while a sub-builder is open, so both scopes must close before the next field is written.
        BSONObjBuilder sub = b.subobjStart("object");
        sub.append("x", 1);
    }
    {
        BSONArrayBuilder array = b.subarrayStart("array");
        array.append(1);
    }
    b.appendNull("null");
    b.appendDate("date", 1700000000000LL);
    return b.obj();
}

// Each strict accessor and the element types it accepts.
struct Accessor {
    // Shown in the failure trace only; it plays no part in the check.
    const char* name;
    // Drops the accessor's result, so accessors with different return types fit one signature and
    // the caller sees just whether it threw.
    std::function<void(const BSONElement&)> call;
    // A type left out of this list is expected to throw, so the list must be complete and not just
    // a sample.
    std::vector<BSONType> accepted;
};

// An accessor is covered by the type check only if it has a row here. The three object accessors
// accept Array as well as Object, while Array() refuses a plain Object.
std::vector<Accessor> strictAccessors()
{
    return {
        {"Double", [](const BSONElement& e) { (void)e.Double(); }, {NumberDouble}},
        {"String", [](const BSONElement& e) { (void)e.String(); }, {String}},
        {"Int", [](const BSONElement& e) { (void)e.Int(); }, {NumberInt}},
        {"Long", [](const BSONElement& e) { (void)e.Long(); }, {NumberLong}},
        {"Bool", [](const BSONElement& e) { (void)e.Bool(); }, {Bool}},
        {"Date", [](const BSONElement& e) { (void)e.Date(); }, {Date}},
        {"Obj", [](const BSONElement& e) { (void)e.Obj(); }, {Object, Array}},
        {"embeddedObject", [](const BSONElement& e) { (void)e.embeddedObject(); }, {Object, Array}},
        {"embeddedObjectUserCheck", [](const BSONElement& e) { (void)e.embeddedObjectUserCheck(); }, {Object, Array}},
        {"Array", [](const BSONElement& e) { (void)e.Array(); }, {Array}},
    };
}

// Tries the full cross product: ten accessors on nine stored elements plus one missing element,
// 100 pairs. Thirteen of them match an accepted type and must not throw; the other 87 must throw
// with code WrongType.
TEST(StrictAccessTest, EachAccessorAcceptsOnlyItsTypesAndThrowsWrongTypeOtherwise)
{
    const BSONObj doc = sampleDocument();
    std::vector<BSONElement> elements;
    for (BSONElement e : doc)
        elements.push_back(e);
    // Iterating the document does not yield the missing element, so it is added by hand. No
    // accessor lists EOO, so strict access to an absent key has to throw as well.
    elements.push_back(doc["missing"]); // EOO
    for (const Accessor& accessor : strictAccessors()) {
        for (const BSONElement& e : elements) {
            const bool accepted =
                std::find(accessor.accepted.begin(), accessor.accepted.end(), e.type()) != accessor.accepted.end();
            // The same statements run for all the pairs, so a failure needs the accessor and type
            // names to be traceable.
            SCOPED_TRACE(std::string(accessor.name) + " on " + typeName(e.type()));
            if (accepted) {
                EXPECT_NO_THROW(accessor.call(e));
            } else {
                try {
                    accessor.call(e);
                    // Reached only when the call returned normally. ADD_FAILURE records that and
                    // goes on, so one bad pair does not hide the rest.
                    ADD_FAILURE() << "no exception";
                } catch (const BSONException& ex) {
                    EXPECT_EQ(ex.code(), BSONException::WrongType);
                }
            }
        }
    }
}

TEST(StrictAccessTest, ReturnsTheStoredValues)
{
    const BSONObj doc = sampleDocument();
    EXPECT_EQ(doc["double"].Double(), 1.5);
    EXPECT_EQ(doc["string"].String(), "text");
    EXPECT_EQ(doc["int"].Int(), 7);
    EXPECT_EQ(doc["long"].Long(), 8);
    EXPECT_TRUE(doc["bool"].Bool());
    EXPECT_EQ(doc["date"].Date(), 1700000000000LL);
    // Obj() returns a temporary here; the lookup and Int() finish within the same full expression.
    EXPECT_EQ(doc["object"].Obj()["x"].Int(), 1);
}

// Pins the exact text: key, stored type with its numeric code, and the type that was asked for.
// Rewording the message in the library breaks this test.
TEST(StrictAccessTest, WrongTypeMessageNamesKeyAndTypes)
{
    const BSONObj doc = sampleDocument();
    try {
        (void)doc["string"].Int();
        // FAIL leaves the test function without raising a BSONException, so the handler below
        // cannot mistake it for the expected error.
        FAIL();
    } catch (const BSONException& e) {
        EXPECT_STREQ(e.what(), "BSON element \"string\" has type String (2), expected NumberInt");
    }
}

TEST(ElementTest, MissingKeyGivesEoo)
{
    // The document is a temporary that is gone after this statement, yet the EOO element must stay
    // readable in the checks below.
    const BSONElement e = sampleDocument()["nope"];
    EXPECT_TRUE(e.eoo());
    EXPECT_EQ(e.type(), EOO);
    EXPECT_STREQ(e.fieldName(), "");
    // Just the type byte: an EOO element has no key and no value.
    EXPECT_EQ(e.size(), 1);
    EXPECT_EQ(e.toString(), "EOO");
    EXPECT_TRUE(BSONElement().eoo());
}

TEST(ElementTest, SizeCoversTypeKeyAndValue)
{
    const BSONObj doc = sampleDocument();
    // Type byte, then the key with its NUL, then the value: 1 + 4 for "int" + 4 for an int32 = 9.
    EXPECT_EQ(doc["int"].size(), 1 + 4 + 4);
    // A string value is a 4-byte length plus the text and its NUL, so "text" takes 4 + 5.
    EXPECT_EQ(doc["string"].size(), 1 + 7 + 4 + 5);
    // Null has no value bytes, so the size ends with the key.
    EXPECT_EQ(doc["null"].size(), 1 + 5);
    // The 12 value bytes are the whole sub-document: 4 for its length, 1 + 2 + 4 for the element
    // x, and 1 for the closing zero.
    EXPECT_EQ(doc["object"].size(), 1 + 7 + 12);
}

TEST(StringAccessTest, StringCutsAtTheFirstNulWhileStrKeepsAllBytes)
{
    BSONObjBuilder b;
    // The explicit length 5 keeps the NUL and the "cd" after it; built from the bare literal, the
    // string would stop at "ab".
    b.append("s", std::string("ab\0cd", 5));
    b.append("i", 1);
    const BSONObj doc = b.obj();
    EXPECT_EQ(doc["s"].String(), "ab");
    EXPECT_STREQ(doc["s"].valuestr(), "ab");
    // Counts the five bytes plus the closing NUL, so it is larger than strlen(valuestr()) + 1 when
    // the text holds a NUL, here 6 against 3.
    EXPECT_EQ(doc["s"].valuestrsize(), 6);
    EXPECT_EQ(doc["s"].str(), std::string("ab\0cd", 5));
    // Lenient string access on other types.
    EXPECT_STREQ(doc["i"].valuestr(), "");
    EXPECT_EQ(doc["i"].valuestrsize(), 0);
    EXPECT_EQ(doc["i"].str(), "");
}

// One row of the conversion table: how to store a value, and what the lenient number accessors
// must return for it.
struct NumberCase {
    const char* name;
    // Must store its value under the key "v", which the test looks up, or store nothing to get the
    // missing-element case.
    std::function<void(BSONObjBuilder&)> build;
    bool isNumber;
    int asInt;
    long long asLong;
    double asDouble;
};

class LenientNumberTest : public ::testing::TestWithParam<NumberCase> {};

// The lenient accessors do not throw: a value that is no number, or is absent, reads as 0.
TEST_P(LenientNumberTest, ConvertsAsLegacyWithoutUndefinedBehaviour)
{
    BSONObjBuilder b;
    GetParam().build(b);
    const BSONObj doc = b.obj();
    const BSONElement e = doc["v"];
    EXPECT_EQ(e.isNumber(), GetParam().isNumber);
    EXPECT_EQ(e.numberInt(), GetParam().asInt);
    EXPECT_EQ(e.numberLong(), GetParam().asLong);
    // NaN compares unequal even to itself, so an equality check could not pass for that row.
    if (std::isnan(GetParam().asDouble))
        EXPECT_TRUE(std::isnan(e.numberDouble()));
    else
        EXPECT_EQ(e.numberDouble(), GetParam().asDouble);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LenientNumberTest,
    ::testing::Values(
        NumberCase{"int32", [](BSONObjBuilder& b) { b.append("v", -5); }, true, -5, -5, -5.0},
        // int64 keeps only its low 32 bits as int: 2^32 + 2 gives 2.
        NumberCase{"int64LowBits", [](BSONObjBuilder& b) { b.append("v", 4294967298LL); }, true, 2, 4294967298LL,
                   4294967298.0},
        NumberCase{"doubleTruncates", [](BSONObjBuilder& b) { b.append("v", -3.9); }, true, -3, -3, -3.9},
        NumberCase{"doubleClampsHigh", [](BSONObjBuilder& b) { b.append("v", 1e300); }, true, INT_MAX, LLONG_MAX,
                   1e300},
        NumberCase{"doubleClampsLow", [](BSONObjBuilder& b) { b.append("v", -1e300); }, true, INT_MIN, LLONG_MIN,
                   -1e300},
        NumberCase{"nan", [](BSONObjBuilder& b) { b.append("v", std::nan("")); }, true, 0, 0, std::nan("")},
        NumberCase{"string", [](BSONObjBuilder& b) { b.append("v", "12"); }, false, 0, 0, 0.0},
        NumberCase{"bool", [](BSONObjBuilder& b) { b.append("v", true); }, false, 0, 0, 0.0},
        NumberCase{"missing", [](BSONObjBuilder&) {}, false, 0, 0, 0.0}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST(DecimalTest, IsANumberAndConverts)
{
    // 1.5 as decimal128: coefficient 15, exponent -1 (biased 6175, bits 49-62).
    std::string value(16, '\0');
    // The coefficient is stored little-endian, so its lowest byte comes first.
    value[0] = 15;
    // The exponent is stored with 6176 added, so -1 becomes 6175. Shifting by 49 places it in the
    // upper 64-bit half and leaves the sign bit at 0.
    const std::uint64_t high = static_cast<std::uint64_t>(6176 - 1) << 49;
    // Copies in the host's byte order, which matches BSON's layout on a little-endian machine.
    std::memcpy(&value[8], &high, 8);
    // The variable is named d because a local named doc would already hide the doc() helper inside
    // its own initializer.
    const BSONObj d = parse(doc(elem(0x13, "v", value)));
    EXPECT_TRUE(d["v"].isNumber());
    EXPECT_DOUBLE_EQ(d["v"].numberDouble(), 1.5);
    EXPECT_EQ(d["v"].numberInt(), 1);
    EXPECT_EQ(d["v"].toString(), "v: NumberDecimal(\"1.5\")");
}

// Only the Bool element reads as true here. The int 7 gives false instead of throwing, so
// boolean() is no test for non-zero.
TEST(ElementTest, BooleanIsLenient)
{
    const BSONObj doc = sampleDocument();
    EXPECT_TRUE(doc["bool"].boolean());
    EXPECT_FALSE(doc["int"].boolean());
    EXPECT_TRUE(doc["null"].isNull());
}

// Compares addresses, not just contents, since a copy would pass the value checks too.
TEST(EmbeddedObjectTest, AcceptsDocumentAndArrayWithoutCopying)
{
    const BSONObj doc = sampleDocument();
    const BSONElement object = doc["object"];
    const BSONObj sub = object.embeddedObject();
    EXPECT_EQ(sub.objdata(), object.value()); // a view into the parent's bytes
    EXPECT_FALSE(sub.isOwned());
    EXPECT_EQ(sub["x"].Int(), 1);
    const BSONObj array = doc["array"].embeddedObject();
    EXPECT_EQ(array["0"].Int(), 1);
    EXPECT_EQ(array[0].Int(), 1);
}

TEST(EmbeddedObjectTest, SubDocumentOutlivesItsParentAndTheElement)
{
    BSONObj sub;
    BSONObj deeper;
    {
        BSONObj parent = sampleDocument();
        sub = parent["object"].embeddedObject();
        // The array is fetched through a temporary element that dies at once, so the view must
        // hold the buffer itself and not rely on the element.
        deeper = parent["array"].Obj();
    } // the parent and every element are gone; the buffer is not
    EXPECT_EQ(sub["x"].Int(), 1);
    EXPECT_EQ(sub.toString(), "{ x: 1 }");
    EXPECT_EQ(deeper[0].Int(), 1);
    // getOwned detaches the sub-document into a buffer of its own.
    const BSONObj owned = sub.getOwned();
    EXPECT_TRUE(owned.isOwned());
    // Different addresses with equal bytes show that a real copy was made.
    EXPECT_NE(owned.objdata(), sub.objdata());
    EXPECT_TRUE(owned.binaryEqual(sub));
}

// Wraps the given elements in an array under the key "a". The keys are free to choose, which
// BSONArrayBuilder does not allow because it numbers them itself.
BSONObj arrayDoc(const std::string& elements) { return parse(doc(elem(0x04, "a", doc(elements)))); }

// The vector is as long as the highest key plus one, here 2 + 1 = 3. The unused position 1 holds
// an EOO element, so code that walks the result must expect such gaps.
TEST(ArrayTest, ElementsLandAtTheirDecimalKey)
{
    const BSONObj d = arrayDoc(elem(0x10, "0", int32le(10)) + elem(0x10, "2", int32le(12)));
    const std::vector<BSONElement> items = d["a"].Array();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Int(), 10);
    EXPECT_TRUE(items[1].eoo());
    EXPECT_EQ(items[2].Int(), 12);
}

// The keys "x", "-1", "1a" and the empty key are dropped without an error. "1", "0" and "03" land
// at 1, 0 and 3, so the size is 4 with a gap at 2.
TEST(ArrayTest, OutOfOrderKeysAreSortedByPositionAndNonNumbersSkipped)
{
    const BSONObj d = arrayDoc(elem(0x10, "1", int32le(11)) + elem(0x10, "x", int32le(99)) +
                               elem(0x10, "-1", int32le(98)) + elem(0x10, "1a", int32le(97)) +
                               elem(0x10, "", int32le(96)) + elem(0x10, "0", int32le(10)) +
                               elem(0x10, "03", int32le(13)));
    const std::vector<BSONElement> items = d["a"].Array();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].Int(), 10);
    EXPECT_EQ(items[1].Int(), 11);
    EXPECT_TRUE(items[2].eoo());
    EXPECT_EQ(items[3].Int(), 13); // leading zeros read as decimal
}

// The opposite of lookup by name, where the first duplicate counts.
TEST(ArrayTest, LaterDuplicateKeyReplacesEarlier)
{
    const BSONObj d = arrayDoc(elem(0x10, "0", int32le(1)) + elem(0x10, "0", int32le(2)));
    const std::vector<BSONElement> items = d["a"].Array();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Int(), 2);
}

TEST(ArrayTest, KeysAtTheLimitAreRefusedInsteadOfAllocating)
{
    // The highest key still accepted. It gives a vector of exactly kMaxArrayPositions entries,
    // from a single null element that has no value bytes.
    const std::string last = std::to_string(BSONElement::kMaxArrayPositions - 1);
    EXPECT_EQ(arrayDoc(elem(0x0A, last, ""))["a"].Array().size(),
              static_cast<std::size_t>(BSONElement::kMaxArrayPositions));
    // The second key is too big for a signed 32-bit integer and the third for a 64-bit one, so the
    // limit has to hold even where reading the digits would overflow.
    for (const char* key : {"100000", "4000000000", "99999999999999999999999"}) {
        SCOPED_TRACE(key);
        try {
            arrayDoc(elem(0x0A, key, ""))["a"].Array();
            ADD_FAILURE() << "no exception";
        } catch (const BSONException& e) {
            EXPECT_EQ(e.code(), BSONException::LimitExceeded);
        }
    }
}

TEST(ArrayTest, EmptyArrayAndItemsThatAreDocuments)
{
    EXPECT_TRUE(arrayDoc("")["a"].Array().empty());
    BSONObjBuilder b;
    {
        BSONArrayBuilder items = b.subarrayStart("allItems");
        BSONObjBuilder first = items.subobjStart();
        first.append("k", 1);
        // Ended by hand because the builder stays in scope while the next item is appended to its
        // parent.
        first.done();
        items.append(5);
    }
    const BSONObj d = b.obj();
    const std::vector<BSONElement> items = d["allItems"].Array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].type(), Object);
    EXPECT_EQ(items[0].embeddedObject()["k"].Int(), 1);
    EXPECT_EQ(items[1].type(), NumberInt);
}

TEST(ElementTest, ToStringWithAndWithoutKey)
{
    const BSONObj doc = sampleDocument();
    EXPECT_EQ(doc["string"].toString(), "string: \"text\"");
    // Passing false leaves out the key and gives the value's text alone.
    EXPECT_EQ(doc["string"].toString(false), "\"text\"");
    EXPECT_EQ(doc["array"].toString(), "array: [ 1 ]");
}

} // namespace
