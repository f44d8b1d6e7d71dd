/*
 * Feeds hand-made BSON bytes to BSONObj::fromUntrustedBytes and checks what it refuses and what it
 * lets through. A table of broken documents runs through two parameterised tests, one with the
 * default checks and one with StringBytes::Any. Further tests pass in well-formed documents and
 * builder output. The last one overwrites single bytes of a valid document and reads whatever is
 * accepted to the end, so acceptance is tested by its consequences as well.
 */
#include <string>

#include <gtest/gtest.h>

#include "RawBson.h"
#include "bson/bson.h"

using namespace bson;
using namespace rawbson;

namespace {

// A document nested `depth` levels deep: {a: {a: ... {} }} (depth 1 is {}),
// written front to back so that very deep ones stay cheap to make.
std::string nested(int depth)
{
    std::string out;
    // Each level around the innermost document costs 8 bytes: 4 for the length, 1 for the type, 2
    // for the key with its NUL and 1 for the closing NUL. For depth 3 the prefixes are 21, 13 and,
    // from doc(""), 5, and the total is 7 + 7 + 5 + 2 = 21 bytes.
    for (int level = 0; level < depth - 1; ++level)
        out += int32le(5 + 8 * (depth - 1 - level)) + std::string("\x03" "a\0", 3);
    // The innermost document brings its own terminator, so only the depth - 1 documents around it
    // still need one, and those all fall together at the end.
    out += doc("");
    out += std::string(static_cast<std::size_t>(depth - 1), '\0');
    return out;
}

// Overwrites the first four bytes and leaves the size and the rest alone, so the prefix can be
// made to disagree with the data behind it.
std::string withLengthPrefix(std::string bytes, std::int32_t length)
{
    const std::string prefix = int32le(length);
    bytes.replace(0, 4, prefix);
    return bytes;
}

// The name becomes part of the generated test name, so it must be unique and made of letters,
// digits or underscores. The second test also picks out rows by it.
struct BrokenCase {
    const char* name;
    std::string bytes;
    const char* reason; // a part of the message
};

class UntrustedBytesTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(UntrustedBytesTest, IsRefusedWithAClearMessage)
{
    const std::string& bytes = GetParam().bytes;
    try {
        const BSONObj obj = BSONObj::fromUntrustedBytes(bytes.data(), bytes.size());
        ADD_FAILURE() << "accepted: " << obj.toString();
    } catch (const BSONException& e) {
        EXPECT_EQ(e.code(), BSONException::InvalidBytes);
        EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
    }
}

// With StringBytes::Any only the bytes of string values go unchecked; the
// same bytes must then pass exactly when a string value's text was the one
// fault.
TEST_P(UntrustedBytesTest, AnyStringBytesRelaxesOnlyTheTextOfStringValues)
{
    const std::string name = GetParam().name;
    // These names tie the test to the table: a new row whose only fault is the text of a 0x02
    // value has to be added here. Bad UTF-8 in a key, regex, code or symbol stays refused under
    // Any, so those rows are left out.
    const bool onlyStringValueText = name == "invalidUtf8InStringValue" ||
                                     name == "truncatedUtf8InStringValue" ||
                                     name == "invalidUtf8InNestedArrayString";
    const std::string& bytes = GetParam().bytes;
    try {
        const BSONObj obj = BSONObj::fromUntrustedBytes(bytes.data(), bytes.size(), StringBytes::Any);
        EXPECT_TRUE(onlyStringValueText) << "accepted: " << obj.toString();
    } catch (const BSONException& e) {
        EXPECT_FALSE(onlyStringValueText) << e.what();
        EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
    }
}

// 22 bytes: 4 for the prefix, 7 for the int32, 10 for the string and 1 for the terminator. The
// truncated row keeps 19 of them under a prefix that still says 22.
const std::string kGood = doc(elem(0x10, "a", int32le(1)) + elem(0x02, "s", str("xy")));

// In keyRunsOff the document's own final NUL must not count as the end of the key. In
// codeWithScopeInconsistent the value claims 30 bytes and 13 NULs fill them up, but length, code
// and scope account for only 4 + 8 + 5 = 17. In oldBinaryInnerLength the outer 6 leaves 2 bytes of
// data after the inner length, which says 5. In nestedMissingTerminator the inner prefix 12 is
// right and only the last byte is changed.
INSTANTIATE_TEST_SUITE_P(
    Table, UntrustedBytesTest,
    ::testing::Values(
        BrokenCase{"empty", "", "too few"},
        BrokenCase{"fourBytes", std::string("\x05\0\0\0", 4), "too few"},
        BrokenCase{"truncated", kGood.substr(0, kGood.size() - 3), "truncated"},
        BrokenCase{"prefixLargerThanData", withLengthPrefix(kGood, static_cast<std::int32_t>(kGood.size() + 1)),
                   "truncated"},
        BrokenCase{"prefixSmallerThanData", kGood + std::string(3, '\0'), "smaller than"},
        BrokenCase{"prefixBelowFive", withLengthPrefix(std::string(5, '\0'), 4), "below 5"},
        BrokenCase{"negativePrefix", withLengthPrefix(kGood, -1), "below 5"},
        BrokenCase{"missingTerminator", kGood.substr(0, kGood.size() - 1) + "x", "does not end with a NUL"},
        BrokenCase{"badElementType", doc(elem(0x20, "a", "")), "unknown element type 0x20"},
        BrokenCase{"typeAfterDecimal", doc(elem(0x14, "a", int32le(1))), "unknown element type 0x14"},
        BrokenCase{"eooInside", doc(std::string(1, '\0') + elem(0x10, "a", int32le(1))), "end-of-document"},
        BrokenCase{"keyRunsOff", doc(std::string("\x10" "abc", 4)), "not terminated"},
        BrokenCase{"int32Short", doc(elem(0x10, "a", std::string(2, '\0'))), "runs past"},
        BrokenCase{"stringLengthZero", doc(elem(0x02, "s", int32le(0))), "length below 1"},
        BrokenCase{"stringLengthNegative", doc(elem(0x02, "s", int32le(-5) + "x")), "length below 1"},
        BrokenCase{"stringLengthBeyondDocument", doc(elem(0x02, "s", int32le(100) + std::string("ab\0", 3))),
                   "runs past"},
        BrokenCase{"stringWithoutNul", doc(elem(0x02, "s", int32le(2) + "ab")), "does not end with a NUL"},
        BrokenCase{"boolTwo", doc(elem(0x08, "b", std::string(1, '\2'))), "neither 0 nor 1"},
        BrokenCase{"invalidUtf8InStringValue", doc(elem(0x02, "s", str("ok\xff"))), "string value is not valid UTF-8"},
        BrokenCase{"truncatedUtf8InStringValue", doc(elem(0x02, "s", str("\xe4\xb8"))), "not valid UTF-8"},
        BrokenCase{"invalidUtf8InKey", doc(elem(0x10, "k\xc3", int32le(1))), "element key is not valid UTF-8"},
        BrokenCase{"invalidUtf8InNestedArrayString",
                   doc(elem(0x04, "a", doc(elem(0x02, "0", str("\x80"))))), "not valid UTF-8"},
        BrokenCase{"invalidUtf8InRegex", doc(elem(0x0B, "r", std::string("\xfe\0\0", 3))), "regex pattern"},
        BrokenCase{"invalidUtf8InCode", doc(elem(0x0D, "c", str("\xD6\xD0"))), "code text is not valid UTF-8"},
        BrokenCase{"invalidUtf8InSymbol", doc(elem(0x0E, "y", str("\xD6\xD0"))), "symbol text is not valid UTF-8"},
        BrokenCase{"nestedLengthTooLarge", doc(elem(0x03, "d", int32le(50) + std::string(1, '\0'))), "runs past"},
        BrokenCase{"nestedMissingTerminator",
                   doc(elem(0x03, "d", withLengthPrefix(doc(elem(0x10, "x", int32le(1))), 12).substr(0, 11) + "x")),
                   "does not end with a NUL"},
        BrokenCase{"nestedBadType", doc(elem(0x03, "d", doc(elem(0x99, "x", "")))), "unknown element type 0x99"},
        BrokenCase{"binaryNegativeLength", doc(elem(0x05, "b", int32le(-2) + std::string(1, '\0'))),
                   "negative length"},
        BrokenCase{"oldBinaryInnerLength",
                   doc(elem(0x05, "b", int32le(6) + std::string(1, '\2') + int32le(5) + "ab")), "inner length"},
        BrokenCase{"codeWithScopeInconsistent",
                   doc(elem(0x0F, "c", int32le(30) + str("f()") + doc("") + std::string(13, '\0'))),
                   "inconsistent length"},
        BrokenCase{"tooDeep", nested(101), "nested deeper than 100"},
        // libbson's own recursive validator overflows the stack on this one.
        BrokenCase{"farTooDeep", nested(200000), "nested deeper than 100"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(UntrustedBytesTest, NullPointerIsRefused)
{
    // The size 5 is that of the smallest document, so the pointer is the only thing wrong with the
    // call.
    EXPECT_THROW(BSONObj::fromUntrustedBytes(static_cast<const char*>(nullptr), 5), BSONException);
}

TEST(UntrustedBytesAcceptedTest, WellFormedDocumentsOfEveryKindPass)
{
    const std::string oid(12, '\x11');
    // The code with scope at "w" counts its own length field too: 4 bytes for that, 6 for str("f")
    // and 5 for the empty scope, 15 in all.
    const std::string everything = doc(
        elem(0x01, "d", doubleLe(1.5)) + elem(0x02, "s", str("\xe4\xb8\xad")) +
        elem(0x02, "nul", str(std::string("a\0b", 3))) + // NULs inside strings are legal BSON
        elem(0x03, "o", doc(elem(0x10, "x", int32le(1)))) + elem(0x04, "a", doc(elem(0x02, "0", str("v")))) +
        elem(0x05, "b", int32le(2) + std::string(1, '\0') + "xy") + elem(0x06, "u", "") + elem(0x07, "id", oid) +
        elem(0x08, "t", std::string(1, '\1')) + elem(0x09, "dt", int64le(1)) + elem(0x0A, "n", "") +
        elem(0x0B, "r", std::string("a\0i\0", 4)) + elem(0x0C, "p", str("ns") + oid) + elem(0x0D, "c", str("f")) +
        elem(0x0E, "y", str("sym")) + elem(0x0F, "w", int32le(4 + 6 + 5) + str("f") + doc("")) +
        elem(0x10, "i", int32le(1)) + elem(0x11, "ts", int64le(1)) + elem(0x12, "l", int64le(1)) +
        elem(0x13, "dec", std::string(16, '\0')) + elem(0xFF, "min", "") + elem(0x7F, "max", "") +
        elem(0x10, "\xe4\xb8\xad", int32le(2))); // UTF-8 key
    const BSONObj obj = BSONObj::fromUntrustedBytes(everything.data(), everything.size());
    // Only the top level is counted, so the nested "o" and "a" add one each.
    EXPECT_EQ(obj.nFields(), 23);
    EXPECT_EQ(obj.objsize(), static_cast<int>(everything.size()));
    EXPECT_NE(obj.objdata(), everything.data()); // a copy of its own
    EXPECT_EQ(obj["nul"].str(), std::string("a\0b", 3));

    // Together with the nested(101) row of the table this pins the limit from both sides.
    const std::string deepest = nested(100);
    EXPECT_NO_THROW(BSONObj::fromUntrustedBytes(deepest.data(), deepest.size()));
}

TEST(UntrustedBytesAcceptedTest, BuilderOutputAlwaysPasses)
{
    BSONObjBuilder b;
    b.append("a", 1).append("s", "text").append("v", std::vector<std::string>{"1", "2"});
    const BSONObj built = b.obj();
    const BSONObj again =
        BSONObj::fromUntrustedBytes(reinterpret_cast<const std::uint8_t*>(built.objdata()),
                                    static_cast<std::size_t>(built.objsize()));
    EXPECT_TRUE(again.binaryEqual(built));
}

// Reads everything a decoder could reach: every element, text, arrays by key.
void walk(const BSONObj& obj)
{
    for (BSONElement e : obj) {
        (void)e.toString();
        (void)e.numberDouble();
        // The recursion is bounded because walk is given accepted documents only, and those nest
        // at most 100 levels.
        if (e.isABSONObj())
            walk(e.embeddedObject());
        if (e.type() == Array)
            (void)e.Array();
    }
}

// Every single-byte corruption of a rich document is either refused or gives
// a document that can be read completely (ASan watches the reads).
TEST(UntrustedBytesMutationTest, CorruptedBytesAreRefusedOrFullyReadable)
{
    // The document has 110 bytes, so with 12 replacement values the loops try 1320 variants. A
    // replacement equal to the byte already there leaves the document as it was.
    const std::string original = doc(
        elem(0x02, "s", str("text")) + elem(0x03, "o", doc(elem(0x10, "x", int32le(1)) + elem(0x01, "d", doubleLe(2)))) +
        elem(0x04, "a", doc(elem(0x02, "0", str("v")) + elem(0x12, "1", int64le(5)))) +
        elem(0x05, "b", int32le(2) + std::string(1, '\0') + "xy") + elem(0x0B, "r", std::string("a\0i\0", 4)) +
        elem(0x0F, "w", int32le(4 + 6 + 5) + str("f") + doc("")) + elem(0x08, "t", std::string(1, '\1')));
    // Apart from 0x00 and 0x80 these values also serve as element types in the tests above, so a
    // type byte can turn into another known type whose value is laid out differently. In a length
    // field they make the value too small, too large or negative.
    const unsigned char replacements[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0B, 0x0F, 0x10, 0x7F, 0x80, 0xFF};
    int refused = 0;
    for (std::size_t at = 0; at < original.size(); ++at) {
        for (unsigned char value : replacements) {
            std::string bytes = original;
            bytes[at] = static_cast<char>(value);
            try {
                // walk runs inside the try as well, so an exception thrown while reading is held
                // to the same two error codes as a refusal.
                walk(BSONObj::fromUntrustedBytes(bytes.data(), bytes.size()));
            } catch (const BSONException& e) {
                EXPECT_TRUE(e.code() == BSONException::InvalidBytes || e.code() == BSONException::LimitExceeded)
                    << e.what();
                ++refused;
            }
        }
    }
    // Guards against a validator that accepts everything, which the loop alone would not notice.
    EXPECT_GT(refused, 0);
}

} // namespace
