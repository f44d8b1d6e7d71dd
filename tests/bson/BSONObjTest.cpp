/*
 * Checks the document type as a whole: the empty default, lookup by key or index, iteration in
 * stored order, and sharing of bytes between copies. Copying a document shares its buffer, and the
 * last holder releases it. The final test puts that rule under load, with eight threads reading
 * one document while the original is destroyed.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RawBson.h"
#include "bson/bson.h"

using namespace bson;
using namespace rawbson;

namespace {

BSONObj parse(const std::string& bytes) { return BSONObj::fromUntrustedBytes(bytes.data(), bytes.size()); }

TEST(EmptyObjectTest, DefaultIsTheFiveByteEmptyDocument)
{
    const BSONObj obj;
    EXPECT_EQ(toHex(obj.objdata(), static_cast<std::size_t>(obj.objsize())), "05 00 00 00 00");
    EXPECT_TRUE(obj.isEmpty());
    EXPECT_EQ(obj.nFields(), 0);
    EXPECT_FALSE(obj.hasField("a"));
    EXPECT_TRUE(obj["a"].eoo());
    // Equal iterators mean that a range loop over an empty document does not run at all.
    EXPECT_EQ(obj.begin(), obj.end());
    EXPECT_EQ(obj.toString(), "{}");
}

TEST(LookupTest, FindsByKeyAndTheFirstDuplicateCounts)
{
    // The key "a" occurs twice, with 1 and 3. Lookup returns the 1, while nFields counts both.
    const BSONObj obj = parse(doc(elem(0x10, "a", int32le(1)) + elem(0x10, "ab", int32le(2)) +
                                  elem(0x10, "a", int32le(3)) + elem(0x02, "s", str("x"))));
    EXPECT_EQ(obj.nFields(), 4);
    EXPECT_EQ(obj.getField("a").Int(), 1);
    EXPECT_EQ(obj["ab"].Int(), 2);
    EXPECT_EQ(obj[std::string("s")].String(), "x");
    EXPECT_TRUE(obj.hasField(std::string("ab")));
    EXPECT_FALSE(obj.hasField("b"));    // no prefix match
    EXPECT_FALSE(obj.hasField("abc"));  // no longer-key match
    EXPECT_FALSE(obj.hasField(""));
    // The full length of the key counts: cut at its NUL it would read "a" and match wrongly.
    EXPECT_FALSE(obj.hasField(std::string("a\0b", 3)));
}

// The index is turned into a key, so 1 looks for "1". An index past the end, or a negative one,
// gives EOO and no exception.
TEST(LookupTest, IntegerIndexReadsTheDecimalKey)
{
    BSONArrayBuilder array;
    array.append("zero").append("one");
    const BSONObj arr = array.arr();
    EXPECT_EQ(arr[1].String(), "one");
    EXPECT_TRUE(arr[2].eoo());
    EXPECT_TRUE(arr[-1].eoo());
}

TEST(IterationTest, BothStylesVisitElementsInStoredOrder)
{
    BSONObjBuilder b;
    b.append("z", 1).append("a", "two").appendNull("m");
    const BSONObj obj = b.obj();

    std::vector<std::string> legacy;
    BSONObjIterator it(obj);
    while (it.more())
        legacy.push_back(it.next().fieldName());
    // Calling next() after the end is allowed and gives EOO, so a loop may also stop on that
    // element.
    EXPECT_TRUE(it.next().eoo());

    std::vector<std::string> ranged;
    for (BSONElement e : obj)
        ranged.push_back(e.fieldName());

    const std::vector<std::string> expected{"z", "a", "m"};
    EXPECT_EQ(legacy, expected);
    EXPECT_EQ(ranged, expected);
}

TEST(OwnershipTest, CopiesShareTheBytes)
{
    BSONObjBuilder b;
    b.append("k", 1);
    const BSONObj original = b.obj();
    BSONObj copy = original;
    EXPECT_EQ(copy.objdata(), original.objdata());
    BSONObj moved = std::move(copy);
    EXPECT_EQ(moved.objdata(), original.objdata());
    // A moved-from document stays usable as an empty one and can be assigned to again, as the next
    // step does.
    EXPECT_TRUE(copy.isEmpty()); // NOLINT(bugprone-use-after-move): moved-from is the empty document
    copy = moved;
    EXPECT_EQ(copy["k"].Int(), 1);
    EXPECT_EQ(original.getOwned().objdata(), original.objdata()); // already exactly its own bytes
}

// The document with 1LL holds an equal number, but as type 12 with eight bytes, so it differs.
// binaryEqual does not compare by value.
TEST(OwnershipTest, BinaryEqualComparesBytes)
{
    BSONObjBuilder a;
    a.append("k", 1);
    BSONObjBuilder b;
    b.append("k", 1);
    BSONObjBuilder c;
    c.append("k", 1LL);
    const BSONObj oa = a.obj();
    EXPECT_TRUE(oa.binaryEqual(b.obj()));
    EXPECT_FALSE(oa.binaryEqual(c.obj()));
    EXPECT_FALSE(oa.binaryEqual(BSONObj()));
}

// One reply document read by many threads at once, as the RPC callbacks and
// the client's thread do: copies, sub-documents, lookups, text, and the last
// reference dropped by whichever thread finishes last.
TEST(ConcurrencyTest, ManyThreadsReadOneDocument)
{
    BSONObjBuilder b;
    {
        BSONArrayBuilder items = b.subarrayStart("C");
        for (int i = 0; i < 50; ++i) {
            BSONObjBuilder item = items.subobjStart();
            item.append("0", "code").append("2", 1.5 * i).append("11", i + 1);
        }
    }
    // Held by pointer so the original can be destroyed while the threads are still running.
    auto shared = std::make_unique<BSONObj>(b.obj());
    const BSONObj* doc = shared.get();

    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<long> sum{0};
    std::vector<std::thread> threads;
    // Sized in advance, so no element moves while threads use it. Each thread works on its own
    // slot only.
    std::vector<BSONObj> lastCopies(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // The copy is taken here, before the thread starts, so the threads do not touch the
        // original and it can go at any time.
        lastCopies[t] = *doc;
        // t is captured by value because the loop goes on changing it; the rest is by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Spins until all eight threads have arrived, so that their reads really overlap.
            while (ready.load() < kThreads) {
            }
            for (int round = 0; round < 200; ++round) {
                const BSONObj mine = lastCopies[t];
                for (const BSONElement& e : mine["C"].Array()) {
                    const BSONObj item = e.embeddedObject();
                    sum.fetch_add(item["11"].Int());
                    EXPECT_EQ(item["0"].String(), "code");
                }
                // Renders the text in rounds 0, 50, 100 and 150 only, which keeps the run short.
                if (round % 50 == 0) {
                    EXPECT_FALSE(mine.toString().empty());
                }
            }
            lastCopies[t] = BSONObj(); // drop references from every thread
        });
    }
    shared.reset(); // the original goes first; the threads keep the bytes alive
    for (std::thread& th : threads)
        th.join();
    // The items hold 1 to 50, which add up to 1275; 200 rounds on 8 threads give 2,040,000.
    EXPECT_EQ(sum.load(), static_cast<long>(kThreads) * 200 * (50 * 51 / 2));
}

} // namespace
