// Writes the seed replies of the reply target: documents as the quote proxy
// sends them, made with the project's own builders and records, plus one
// document of every element type and the nested code-with-scope reply whose
// text form once cost memory per level.
//
//   fuzz_make_seeds <corpus folder> <regressions folder>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bson/RawBson.h"
#include "bson/bson.h"
#include "host/traderstructs/BlockTradeData.h"
#include "host/traderstructs/NeeqShareData.h"
#include "host/traderstructs/PriceData.h"
#include "support/BlockReplySamples.h"

namespace {

// These four bytes are not valid UTF-8, so the seeds that hold them cover text in another
// encoding.
const std::string kGbk = "\xD6\xD0\xCE\xC4"; // "中文" in GBK

bool writeFile(const std::string& path, const std::string& bytes)
{
    // Binary mode matters on Windows, where text mode would expand each 0x0A byte and corrupt the
    // BSON lengths.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Copies by the document's own size, since BSON holds zero bytes that would end a C string early.
std::string bytesOf(const bson::BSONObj& doc)
{
    return std::string(doc.objdata(), static_cast<std::size_t>(doc.objsize()));
}

bson::BSONObj priceReply()
{
    kpservice::CPriceData price;
    price.market = "SH";
    price.code = "600000";
    price.lastPrice = 10.5;
    price.volume = 123456;
    // Level 0 gets only side B values and level 1 only a side A price; the other level fields keep
    // their defaults.
    price.levels[0].sideBPrice = 10.49;
    price.levels[0].sideBVolume = 300;
    price.levels[1].sideAPrice = 10.51;
    bson::BSONObjBuilder b;
    b.append("data", price.toBsonWithBson());
    return b.obj();
}

bson::BSONObj neeqReply()
{
    kpservice::NeeqShareData neeq;
    neeq.date = 20240102;
    neeq.time = 93000;
    neeq.code = "430001";
    // The items differ in each number: seq 1 has time 93001, price 1.5 and volume 1000, seq 2 has
    // 93002, 3.0 and 2000.
    for (int seq = 1; seq <= 2; ++seq) {
        kpservice::NeeqShareItem item;
        item.seq = seq;
        item.time = 93000 + seq;
        item.price = 1.5 * seq;
        item.volume = 1000LL * seq;
        item.direction = seq;
        item.remark = "r";
        neeq.allItems.push_back(item);
    }
    bson::BSONObjBuilder b;
    bson::BSONObjBuilder content = b.subobjStart("C");
    content.append("data", neeq.toBsonWithBson());
    // Closes the sub-document before obj() below, because a builder may not be finished while a
    // sub-builder is open.
    content.done();
    return b.obj();
}

// The first item carries GBK text with a space on each side, the second plain ASCII, so one batch
// covers both.
bson::BSONObj blockBatchSeed()
{
    return qztest::blockBatch(
        {qztest::fullBlockItem(1, " " + kGbk + " "), qztest::fullBlockItem(2, "buyer")});
}

bson::BSONObj zReply()
{
    bson::BSONObjBuilder b;
    b.append("Z", 1);
    b.append("1", "600000");
    return b.obj();
}

// One element of every type the BSON layer knows.
std::string everyType()
{
    using namespace rawbson;
    // An ObjectId is exactly 12 bytes; the same bytes also end the 0x0C value below.
    const std::string oid(12, '\x11');
    // Array "a" has keys "0" and "2", which leaves position 1 as a gap. The regex value needs its
    // explicit length 4 because the literal contains a NUL. The 0x0F length counts itself: 4
    // bytes, plus 6 for the code (4 length, "f", NUL), plus 12 for the scope (4 length, 1 type, 2
    // key, 4 int32, 1 terminator), 22 in all.
    return doc(elem(0x01, "d", doubleLe(1.5)) + elem(0x02, "s", str("\xe4\xb8\xad")) +
               elem(0x02, "g", str(kGbk)) + elem(0x03, "o", doc(elem(0x10, "x", int32le(1)))) +
               elem(0x04, "a", doc(elem(0x02, "0", str("v")) + elem(0x10, "2", int32le(3)))) +
               elem(0x05, "b", int32le(2) + std::string(1, '\0') + "xy") + elem(0x06, "u", "") +
               elem(0x07, "id", oid) + elem(0x08, "t", std::string(1, '\1')) + elem(0x09, "dt", int64le(1)) +
               elem(0x0A, "n", "") + elem(0x0B, "r", std::string("a\0i\0", 4)) +
               elem(0x0C, "p", str("ns") + oid) + elem(0x0D, "c", str("f")) + elem(0x0E, "y", str("sym")) +
               elem(0x0F, "w", int32le(4 + 6 + 12) + str("f") + doc(elem(0x10, "x", int32le(1)))) +
               elem(0x10, "i", int32le(1)) + elem(0x11, "ts", int64le(1)) + elem(0x12, "l", int64le(1)) +
               elem(0x13, "dec", std::string(16, '\0')) + elem(0xFF, "min", "") + elem(0x7F, "max", ""));
}

// {s: CodeWScope("c", {s: CodeWScope("c", ... {big: "x" * 1000000} ...)})}
// with 99 scopes: about 1 MB, 100 levels.
std::string nestedScopes()
{
    using namespace rawbson;
    // The innermost document comes first; the loop then wraps it from the inside out.
    std::string scope = doc(elem(0x02, "big", str(std::string(1000000, 'x'))));
    for (int level = 0; level < 99; ++level) {
        const std::string code = str("c");
        // The length covers its own 4 bytes, the code and the scope. Each pass adds 18 bytes (8
        // for the document and element framing, 4 for this length, 6 for the code), so 99 passes
        // add 1782 bytes to the text of one million.
        scope = doc(elem(0x0F, "s", int32le(static_cast<std::int32_t>(4 + code.size() + scope.size())) + code + scope));
    }
    return scope;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> <regressions folder>\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    const std::string regressions = argv[2];
    // The chain stops at the first file that fails, so later seeds are then not written. Both
    // folders must exist already, because opening a stream creates no directories.
    bool ok = writeFile(corpus + "/price", bytesOf(priceReply())) &&
              writeFile(corpus + "/neeq", bytesOf(neeqReply())) &&
              writeFile(corpus + "/block-batch", bytesOf(blockBatchSeed())) &&
              writeFile(corpus + "/block-single", bytesOf(qztest::fullBlockItem(5, kGbk))) &&
              writeFile(corpus + "/block-z", bytesOf(zReply())) &&
              writeFile(corpus + "/every-type", everyType()) &&
              writeFile(regressions + "/nested-scopes-1mb", nestedScopes());
    if (!ok)
        std::fprintf(stderr, "cannot write the seeds\n");
    return ok ? 0 : 1;
}
