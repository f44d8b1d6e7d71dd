/*
 * Pins the text that toString gives for documents and for each element type tested, down to number
 * format, escapes and spacing. Builder-made documents cover the common types, and raw bytes cover
 * those that are put together by hand. One test also limits the memory used while rendering deeply
 * nested scopes. For that, the global operator new and delete are replaced for the whole program,
 * so each allocation made through them updates the counters.
 */
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include <malloc.h>

#include <gtest/gtest.h>

#include "RawBson.h"
#include "bson/bson.h"

// Every operator new of this program is counted, so a test can read the
// most memory that one call held at once (a cost that does not depend on
// the machine's speed).
namespace {
// Bytes in blocks that are allocated and not yet released. It is initialized at compile time, so
// allocations made by static constructors are counted properly.
std::atomic<long long> g_liveBytes{0};
// Highest value of the live count since peakBytesDuring last reset it.
std::atomic<long long> g_peakBytes{0};

void* countedAllocation(std::size_t size)
{
    // operator new must return a non-null pointer even for size 0, while malloc(0) may return
    // null.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    // Counts the block's usable size and not the requested one, because a release has just the
    // pointer and must subtract the same number.
    const long long live = g_liveBytes += static_cast<long long>(malloc_usable_size(block));
    long long peak = g_peakBytes.load();
    // Raises the peak without a lock. A failed exchange reloads peak, so the loop ends once this
    // thread has stored its value or another has stored one at least as high.
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
    }
    return block;
}

void countedRelease(void* block) noexcept
{
    if (!block)
        return;
    // The size has to be read before free, after which the block may no longer be touched.
    g_liveBytes -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}

// Most bytes held at once while `call` ran, above what was held before it.
template <typename Call>
long long peakBytesDuring(Call&& call)
{
    // Starting the peak at the current count takes earlier blocks out of the result. Allocations
    // by other threads during the call would be counted too, so nothing else should run meanwhile.
    const long long before = g_liveBytes.load();
    g_peakBytes = before;
    call();
    return g_peakBytes.load() - before;
}
} // namespace

// The plain, array and sized forms all go through the same pair of functions. They must stay
// together, since a block from malloc has to be given back with free.
void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* block) noexcept { countedRelease(block); }
void operator delete[](void* block) noexcept { countedRelease(block); }
void operator delete(void* block, std::size_t) noexcept { countedRelease(block); }
void operator delete[](void* block, std::size_t) noexcept { countedRelease(block); }

using namespace bson;
using namespace rawbson;

namespace {

BSONObj parse(const std::string& bytes) { return BSONObj::fromUntrustedBytes(bytes.data(), bytes.size()); }

TEST(TextFormTest, LogLineOfARequestDocument)
{
    BSONObjBuilder b;
    b.append("market", "SH");
    b.append("stock", "600000");
    b.append("metaId", 1010);
    b.append("fields", std::vector<std::string>{"1", "4"});
    // A 64-bit integer prints like a 32-bit one, without a suffix, so the text does not tell the
    // two apart.
    b.append("timeTag", 2147483646000LL);
    b.append("compress", false);
    b.append("x", 1.5);
    EXPECT_EQ(b.obj().toString(), "{ market: \"SH\", stock: \"600000\", metaId: 1010, fields: [ \"1\", \"4\" ], "
                                  "timeTag: 2147483646000, compress: false, x: 1.5 }");
}

TEST(TextFormTest, EmptyContainersAndNesting)
{
    BSONObjBuilder b;
    // The same empty BSONObj prints as {} or [] depending on the type code it was appended with.
    b.append("d", BSONObj());
    b.appendArray("a", BSONObj());
    {
        BSONObjBuilder c = b.subobjStart("C");
        // Destroyed before c, so the inner document ends first, as nesting requires.
        BSONObjBuilder data = c.subobjStart("data");
        data.append("date", 20240102);
    }
    EXPECT_EQ(b.obj().toString(), "{ d: {}, a: [], C: { data: { date: 20240102 } } }");
}

struct DoubleCase {
    double value;
    const char* text;
};

class DoubleTextTest : public ::testing::TestWithParam<DoubleCase> {};

// Goes through toString(false) to get the number without its key.
TEST_P(DoubleTextTest, ShortestRoundTripWithWholeNumbersMarked)
{
    BSONObjBuilder b;
    b.append("x", GetParam().value);
    EXPECT_EQ(b.obj()["x"].toString(false), GetParam().text);
}

// A whole number keeps ".0", so 3.0 cannot be taken for an integer, and negative zero keeps its
// sign. 0.1 prints as typed, without the digits of its inexact binary value. Large and small
// values use an exponent of at least two digits, as in 1e-07.
INSTANTIATE_TEST_SUITE_P(Table, DoubleTextTest,
                         ::testing::Values(DoubleCase{1.5, "1.5"}, DoubleCase{3.0, "3.0"}, DoubleCase{-0.0, "-0.0"},
                                           DoubleCase{0.1, "0.1"}, DoubleCase{100.0, "100.0"},
                                           DoubleCase{1e21, "1e+21"}, DoubleCase{1e-7, "1e-07"},
                                           DoubleCase{12.34, "12.34"},
                                           DoubleCase{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                                           DoubleCase{std::numeric_limits<double>::infinity(), "Infinity"},
                                           DoubleCase{-std::numeric_limits<double>::infinity(), "-Infinity"}));

TEST(TextFormTest, StringsAreQuotedAndEscaped)
{
    BSONObjBuilder b;
    b.append("s", std::string("a\"b\\c\n\r\t\b\f\x01\x7f\0z", 14));
    b.append("u", "\xe4\xb8\xad"); // UTF-8 stays as it is
    EXPECT_EQ(b.obj().toString(), "{ s: \"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u007F\\u0000z\", u: \"\xe4\xb8\xad\" }");
}

TEST(TextFormTest, StringValueThatIsNotUtf8ShowsItsHighBytesAsHex)
{
    // GBK text, as the quote proxy sends it, beside a UTF-8 one.
    const std::string bytes = doc(elem(0x02, "g", str("\xD6\xD0\xCE\xC4 a\n")) +
                                  elem(0x02, "u", str("\xe4\xb8\xad")));
    // StringBytes::Any lets text that is not UTF-8 through the parser. The choice of hex is made
    // for each string: g shows its high bytes as \x escapes but keeps its plain letters, while u
    // in the same document stays as it is.
    const BSONObj obj = BSONObj::fromUntrustedBytes(bytes.data(), bytes.size(), StringBytes::Any);
    EXPECT_EQ(obj.toString(), "{ g: \"\\xD6\\xD0\\xCE\\xC4 a\\n\", u: \"\xe4\xb8\xad\" }");
}

// A reply of about 1 MB whose text sits 99 code-with-scope levels deep:
// {s: CodeWScope("c", {s: CodeWScope("c", ... {big: "xx..."} ...)})}. Its
// text form must not copy the scope at each level (99 copies of ~1 MB held
// at once), only write the text.
TEST(TextFormCostTest, NestedScopesRenderInPlaceWithMemoryInProportionToTheReply)
{
    constexpr int kScopes = 99;
    const std::string leaf(1000000, 'x');
    std::string scope = doc(elem(0x02, "big", str(leaf)));
    // Builds from the inside out, each pass wrapping the previous document as the scope of a new
    // one. A level adds 18 bytes, so 99 of them add under 2 KB to the 1 MB leaf.
    for (int level = 0; level < kScopes; ++level) {
        const std::string code = str("c");
        scope = doc(elem(0x0F, "s",
                         int32le(static_cast<std::int32_t>(4 + code.size() + scope.size())) + code + scope));
    }
    const BSONObj reply = BSONObj::fromUntrustedBytes(scope.data(), scope.size());

    std::string expected;
    for (int level = 0; level < kScopes; ++level)
        expected += "{ s: CodeWScope(\"c\", ";
    expected += "{ big: \"" + leaf + "\" }";
    for (int level = 0; level < kScopes; ++level)
        expected += ") }";

    std::string text;
    // The input and the expected text already exist, so they belong to the starting level and only
    // what toString allocates is measured.
    const long long peak = peakBytesDuring([&] { text = reply.toString(); });
    // A comparison inside EXPECT_TRUE keeps a failure from printing two strings of about 1 MB
    // each.
    EXPECT_TRUE(text == expected) << "text of " << text.size() << " bytes differs";
    // The text itself and the growth of its string: a few times the reply.
    EXPECT_LT(peak, 4LL * reply.objsize()) << "bytes held at once while rendering";
}

struct RawCase {
    const char* name;
    // The bytes of a single element; the test adds the document around it.
    std::string element;
    const char* text;
};

class RawTypeTextTest : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawTypeTextTest, EveryTypeHasItsRendering)
{
    EXPECT_EQ(parse(doc(GetParam().element)).toString(), GetParam().text);
}

// Twelve bytes, the size of an ObjectId, printed in stored order.
std::string oid() { return fromHex("0123456789abcdef01234567"); }

// A code-with-scope length covers itself, the code string and the scope: 4 + 8 + 12 = 24. A
// timestamp stores its increment first, but the text puts the seconds first. The regex is two
// NUL-terminated strings in a row, so it needs the explicit length 7. Array text follows stored
// order and ignores keys, so "5" and "x" give [ 1, 2 ], whereas Array() would place the first at
// position 5 and drop the second.
INSTANTIATE_TEST_SUITE_P(
    Table, RawTypeTextTest,
    ::testing::Values(
        RawCase{"int32", elem(0x10, "k", int32le(-7)), "{ k: -7 }"},
        RawCase{"int64", elem(0x12, "k", int64le(-9000000000LL)), "{ k: -9000000000 }"},
        RawCase{"boolTrue", elem(0x08, "k", std::string(1, '\1')), "{ k: true }"},
        RawCase{"null", elem(0x0A, "k", ""), "{ k: null }"},
        RawCase{"undefined", elem(0x06, "k", ""), "{ k: undefined }"},
        RawCase{"date", elem(0x09, "k", int64le(1700000000000LL)), "{ k: new Date(1700000000000) }"},
        RawCase{"oid", elem(0x07, "k", oid()), "{ k: ObjectId('0123456789abcdef01234567') }"},
        RawCase{"timestamp", elem(0x11, "k", int32le(5) + int32le(1700000000)), "{ k: Timestamp(1700000000, 5) }"},
        RawCase{"binary", elem(0x05, "k", int32le(3) + std::string(1, '\0') + fromHex("0a1bff")),
                "{ k: BinData(0, 0A1BFF) }"},
        RawCase{"regex", elem(0x0B, "k", std::string("^a.*\0i\0", 7)), "{ k: /^a.*/i }"},
        RawCase{"code", elem(0x0D, "k", str("f()")), "{ k: Code(\"f()\") }"},
        RawCase{"symbol", elem(0x0E, "k", str("sym")), "{ k: Symbol(\"sym\") }"},
        RawCase{"codeWithScope",
                elem(0x0F, "k", int32le(4 + 8 + 12) + str("f()") + doc(elem(0x10, "x", int32le(1)))),
                "{ k: CodeWScope(\"f()\", { x: 1 }) }"},
        RawCase{"dbPointer", elem(0x0C, "k", str("db.c") + oid()),
                "{ k: DBRef(\"db.c\", '0123456789abcdef01234567') }"},
        RawCase{"minKey", elem(0xFF, "k", ""), "{ k: MinKey }"},
        RawCase{"maxKey", elem(0x7F, "k", ""), "{ k: MaxKey }"},
        RawCase{"arrayWithOddKeys", elem(0x04, "k", doc(elem(0x10, "5", int32le(1)) + elem(0x10, "x", int32le(2)))),
                "{ k: [ 1, 2 ] }"}),
    [](const ::testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

} // namespace
