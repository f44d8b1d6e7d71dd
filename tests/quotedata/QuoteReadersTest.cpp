// The typed field readers: an element is taken only when its type is the one
// the reader accepts; otherwise the target keeps its value.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bson/RawBson.h"
#include "host/traderstructs/NeeqShareData.h"
#include "quotedata/QuoteReaders.h"

namespace {

using namespace rawbson;

// These are the BSON type bytes that elem() writes in front of an element's key. Code and symbol
// carry the same payload layout as a string, a length and then the text, which is why str() can
// build the value for all three.
constexpr unsigned char kDouble = 0x01;
constexpr unsigned char kString = 0x02;
constexpr unsigned char kObject = 0x03;
constexpr unsigned char kArray = 0x04;
constexpr unsigned char kBool = 0x08;
constexpr unsigned char kNull = 0x0A;
constexpr unsigned char kCode = 0x0D;
constexpr unsigned char kSymbol = 0x0E;
constexpr unsigned char kInt32 = 0x10;
constexpr unsigned char kInt64 = 0x12;

// fromUntrustedBytes checks the bytes and throws on a malformed document, so a mistake in a
// hand-built sample stops the test here instead of showing up as a strange reader result.
bson::BSONObj parse(const std::string& bytes)
{
    return bson::BSONObj::fromUntrustedBytes(bytes.data(), bytes.size());
}

// One document with key "v" holding the element; "w" after it always
// holds an int32, so a reader that scans past "v" would be caught.
bson::BSONObj withV(unsigned char type, const std::string& value)
{
    return parse(doc(elem(type, "v", value) + elem(kInt32, "w", int32le(99))));
}

// Must stay above kEveryType, whose rows copy it. Objects at namespace scope in one file are
// initialised from top to bottom, so a table placed higher would copy a string that is not built
// yet.
const std::string kInt32Seven = int32le(7);
const std::string kEmptyDoc = doc("");

// Elements of every kind a reply might hold, for the "not accepted" rows.
struct Typed {
    const char* what;
    unsigned char type;
    std::string value;
};
// The refusal tests walk this table and skip the type their reader accepts. Many values could be
// converted with a little good will, such as the string "5", the double 3.0 or the bool true, so a
// reader that converts instead of comparing the type byte is caught.
const Typed kEveryType[] = {
    {"double 3.0", kDouble, doubleLe(3.0)},
    {"string \"5\"", kString, str("5")},
    {"document", kObject, doc(elem(kInt32, "0", kInt32Seven))},
    {"array", kArray, doc(elem(kInt32, "0", kInt32Seven))},
    {"bool true", kBool, std::string(1, '\1')},
    {"null", kNull, ""},
    {"code", kCode, str("5")},
    {"symbol", kSymbol, str("5")},
    {"int32 7", kInt32, kInt32Seven},
    {"int64 7", kInt64, int64le(7)},
};

// ---- getIntField -----------------------------------------------------------------------------

TEST(GetIntFieldTest, TakesInt32AndTheLow32BitsOfInt64)
{
    struct Case {
        const char* what;
        bson::BSONObj obj;
        int expected;
    };
    // An int64 is cut to its low 32 bits, not clamped or refused. 2^32 + 2 leaves 2, and -2^32 - 3
    // leaves the bits of -3. 2^31 has bit 31 alone set, which is the sign bit of an int, so it
    // reads as INT32_MIN.
    const Case cases[] = {
        {"int32", withV(kInt32, int32le(-5)), -5},
        {"int64 2^32 + 2", withV(kInt64, int64le((1LL << 32) + 2)), 2},
        {"int64 -1", withV(kInt64, int64le(-1)), -1},
        {"int64 2^31", withV(kInt64, int64le(1LL << 31)), INT32_MIN},
        {"int64 -2^32 - 3", withV(kInt64, int64le(-(1LL << 32) - 3)), -3},
    };
    for (const Case& c : cases) {
        // The start value is none of the expected results, so a reader that answers true without
        // writing fails the next check.
        int target = 123;
        EXPECT_TRUE(Orv::getIntField(target, c.obj, "v")) << c.what;
        EXPECT_EQ(target, c.expected) << c.what;
    }
}

TEST(GetIntFieldTest, RefusesEveryOtherTypeAndLeavesTheTarget)
{
    for (const Typed& t : kEveryType) {
        // Both integer types are accepted by this reader, so both rows are left out; every other
        // reader below leaves out a single type.
        if (t.type == kInt32 || t.type == kInt64)
            continue;
        int target = 123;
        EXPECT_FALSE(Orv::getIntField(target, withV(t.type, t.value), "v")) << t.what;
        EXPECT_EQ(target, 123) << t.what;
    }
}

// ---- getLongField ----------------------------------------------------------------------------

TEST(GetLongFieldTest, TakesInt64Only)
{
    // -(2^40) does not fit an int and its low 32 bits are all zero, so a reader that went through
    // an int would give 0. The int32 7 in the table is refused even though it would fit.
    long long target = 1;
    EXPECT_TRUE(Orv::getLongField(target, withV(kInt64, int64le(-(1LL << 40))), "v"));
    EXPECT_EQ(target, -(1LL << 40));
    for (const Typed& t : kEveryType) {
        if (t.type == kInt64)
            continue;
        // Set again in each round, so a wrong write for one type cannot spill into the check of
        // the next.
        target = 123;
        EXPECT_FALSE(Orv::getLongField(target, withV(t.type, t.value), "v")) << t.what;
        EXPECT_EQ(target, 123) << t.what;
    }
}

// ---- getDoubleField --------------------------------------------------------------------------

TEST(GetDoubleFieldTest, TakesDoubleOnlyNoIntegerIsADouble)
{
    double target = 0.5;
    // -2.25 and 0.5 have exact binary forms, so plain equality is enough and no tolerance is
    // needed.
    EXPECT_TRUE(Orv::getDoubleField(target, withV(kDouble, doubleLe(-2.25)), "v"));
    EXPECT_EQ(target, -2.25);
    for (const Typed& t : kEveryType) {
        if (t.type == kDouble)
            continue;
        target = 0.5;
        EXPECT_FALSE(Orv::getDoubleField(target, withV(t.type, t.value), "v")) << t.what;
        EXPECT_EQ(target, 0.5) << t.what;
    }
}

// ---- getStringField --------------------------------------------------------------------------

TEST(GetStringFieldTest, TakesStringUpToItsFirstNulReplacingTheOldText)
{
    struct Case {
        const char* what;
        std::string value;
        std::string expected;
    };
    // The length 5 given to std::string keeps the bytes after the NUL, which the plain literal
    // constructor would drop. The stored BSON string therefore holds all five bytes, and it is the
    // reader that stops at "ab".
    const Case cases[] = {
        {"plain", str("600000"), "600000"},
        {"embedded NUL", str(std::string("ab\0cd", 5)), "ab"},
        {"empty", str(""), ""},
        {"UTF-8", str("\xE4\xB8\xAD"), "\xE4\xB8\xAD"},
    };
    for (const Case& c : cases) {
        // Longer than all the expected texts, so a reader that wrote over the old characters
        // without shortening the string would leave a visible tail.
        std::string target = "old text that is longer";
        EXPECT_TRUE(Orv::getStringField(target, withV(kString, c.value), "v")) << c.what;
        EXPECT_EQ(target, c.expected) << c.what;
    }
}

TEST(GetStringFieldTest, RefusesEveryOtherTypeCodeAndSymbolIncluded)
{
    // The string, code and symbol rows hold the same payload, so the type byte alone decides that
    // the last two are refused.
    for (const Typed& t : kEveryType) {
        if (t.type == kString)
            continue;
        std::string target = "old";
        EXPECT_FALSE(Orv::getStringField(target, withV(t.type, t.value), "v")) << t.what;
        EXPECT_EQ(target, "old") << t.what;
    }
}

// ---- common rules ----------------------------------------------------------------------------

TEST(TypedReaderTest, MissingKeyLeavesEveryTarget)
{
    const bson::BSONObj obj = withV(kInt32, kInt32Seven);
    int i = 1;
    long long l = 2;
    double d = 3.5;
    std::string s = "old";
    // Starts with two entries because an empty vector could not show whether a failed read clears
    // it.
    std::vector<bson::BSONElement> a(2);
    EXPECT_FALSE(Orv::getIntField(i, obj, "x"));
    EXPECT_FALSE(Orv::getLongField(l, obj, "x"));
    EXPECT_FALSE(Orv::getDoubleField(d, obj, "x"));
    EXPECT_FALSE(Orv::getStringField(s, obj, "x"));
    EXPECT_FALSE(Orv::getArrayField(a, obj, "x"));
    // An empty key is an ordinary miss, and so is a lookup in an empty document; neither throws.
    EXPECT_FALSE(Orv::getIntField(i, obj, ""));
    EXPECT_FALSE(Orv::getIntField(i, bson::BSONObj(), "v"));
    EXPECT_EQ(i, 1);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(d, 3.5);
    EXPECT_EQ(s, "old");
    EXPECT_EQ(a.size(), 2u);
}

TEST(TypedReaderTest, FirstElementWithTheKeyCounts)
{
    // A string "v" shadows a later int32 "v".
    const bson::BSONObj obj =
        parse(doc(elem(kString, "v", str("x")) + elem(kInt32, "v", kInt32Seven)));
    int i = 1;
    std::string s;
    // The lookup ends at the first "v", finds a string there and gives up. It does not go on to
    // the int32 7 behind it, so i keeps 1.
    EXPECT_FALSE(Orv::getIntField(i, obj, "v"));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(Orv::getStringField(s, obj, "v"));
    EXPECT_EQ(s, "x");
}

TEST(TypedReaderTest, KeysMatchWhole)
{
    // A comparison by prefix would find 7 under "1". Block trade items use "1" and "11" as two
    // separate fields, so such a mix-up would put a sequence number in place of a code.
    const bson::BSONObj obj = parse(doc(elem(kInt32, "11", kInt32Seven)));
    int i = 1;
    EXPECT_FALSE(Orv::getIntField(i, obj, "1"));
    EXPECT_TRUE(Orv::getIntField(i, obj, "11"));
    EXPECT_EQ(i, 7);
}

// ---- getArrayField ---------------------------------------------------------------------------

TEST(GetArrayFieldTest, ElementsGoToThePositionOfTheirDecimalKey)
{
    struct Case {
        const char* what;
        std::string elements;  // of the array
        std::vector<std::string> expected;  // String() per position, "EOO" for a gap
    };
    // The target's size is the highest decimal key plus one, not the number of elements. Keys 0
    // and 2 give three positions, with an end-of-object element at position 1. The key decides the
    // position, so "1" before "0" still gives a, b.
    const Case cases[] = {
        {"keys 0 1", elem(kString, "0", str("a")) + elem(kString, "1", str("b")), {"a", "b"}},
        {"keys 0 2", elem(kString, "0", str("a")) + elem(kString, "2", str("c")), {"a", "EOO", "c"}},
        {"non-decimal key skipped",
         elem(kString, "0", str("a")) + elem(kString, "x", str("?")) + elem(kString, "1", str("b")),
         {"a", "b"}},
        {"keys out of order", elem(kString, "1", str("b")) + elem(kString, "0", str("a")), {"a", "b"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<bson::BSONElement> target(5);  // replaced, not appended to
        const bson::BSONObj obj = withV(kArray, doc(c.elements));
        ASSERT_TRUE(Orv::getArrayField(target, obj, "v")) << c.what;
        std::vector<std::string> got;
        // A gap holds no string, so eoo() has to be asked before String().
        for (const bson::BSONElement& e : target)
            got.push_back(e.eoo() ? "EOO" : e.String());
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(GetArrayFieldTest, AnEmbeddedDocumentIsNotAnArray)
{
    std::vector<bson::BSONElement> target(1);
    // The key "0" makes this document look just like an array inside; the type byte is what tells
    // them apart.
    const bson::BSONObj obj = withV(kObject, doc(elem(kString, "0", str("a"))));
    EXPECT_FALSE(Orv::getArrayField(target, obj, "v"));
    EXPECT_EQ(target.size(), 1u);
    for (const Typed& t : kEveryType) {
        if (t.type == kArray)
            continue;
        EXPECT_FALSE(Orv::getArrayField(target, withV(t.type, t.value), "v")) << t.what;
        // The size is still 1, so a refused read does not empty the target first.
        EXPECT_EQ(target.size(), 1u) << t.what;
    }
}

TEST(GetArrayFieldTest, ElementsStayValidAfterTheDocumentVariableGoes)
{
    std::vector<bson::BSONElement> target;
    bson::BSONObj keep = withV(kArray, doc(elem(kString, "0", str("kept"))));
    ASSERT_TRUE(Orv::getArrayField(target, keep, "v"));
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].String(), "kept");
}

// ---- getObjectField --------------------------------------------------------------------------

TEST(GetObjectFieldTest, OnlyAnEmbeddedDocumentIsRead)
{
    const std::string item = doc(elem(kInt32, "seq", int32le(4)) + elem(kString, "remark", str("r")));
    {
        kpservice::NeeqShareItem record;
        const bson::BSONObj obj = withV(kObject, item);
        // This reader takes the element itself, not a document and a key, and the test judges it
        // by what the record holds afterwards.
        Orv::getObjectField(obj.getField("v"), record);
        EXPECT_EQ(record.seq, 4);
        EXPECT_EQ(record.remark, "r");
    }
    for (const Typed& t : kEveryType) {
        if (t.type == kObject)
            continue;
        kpservice::NeeqShareItem record;
        // The array row gets the record's own keys in place of the table's value. Without them the
        // record would stay at its defaults even if arrays were accepted, and the row would prove
        // nothing.
        const bson::BSONObj obj = withV(t.type, t.type == kArray ? item : t.value);
        Orv::getObjectField(obj.getField("v"), record);
        EXPECT_EQ(record, kpservice::NeeqShareItem()) << t.what;
    }
    kpservice::NeeqShareItem record;
    Orv::getObjectField(bson::BSONElement(), record);  // EOO
    EXPECT_EQ(record, kpservice::NeeqShareItem());
}

TEST(GetObjectFieldTest, TheRecordsStrictReaderMayThrow)
{
    kpservice::NeeqShareItem record;
    const bson::BSONObj obj =
        withV(kObject, doc(elem(kInt32, "seq", int32le(4)) + elem(kString, "time", str("bad"))));
    // The string in "time" makes the record's reader throw after it has stored seq, and
    // getObjectField lets the exception through. Callers have to catch it, and must expect a
    // half-filled record.
    EXPECT_THROW(Orv::getObjectField(obj.getField("v"), record), bson::BSONException);
    EXPECT_EQ(record.seq, 4) << "fields read before the bad one stay written";
}

}  // namespace
