// The quote codec against the same work written straight on libbson:
//   BM_LatestPriceRequest_*  build and destroy the latest-price request;
//   BM_BlockTradeBatch_*     decode a 50-item block-trade batch into a
//                            fresh record (GBK name, trim and map included).
// Log lines are switched off, so no text form of a document is made.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include "bson/LibBson.h"
#include "bson/bson.h"
#include "host/utils/Gbk.h"
#include "host/utils/LogCenter.h"
#include "host/utils/StockKey.h"
#include "quotedata/quoteBson.h"

namespace {

// Sets the batch length, the size check and the items-per-second figure, so the three stay in
// step.
const int kBatchItems = 50;
const std::string kGbkBuyer = "\xD6\xD0\xD0\xC5\xD6\xA4\xC8\xAF";  // a broker's name in GBK

// Both settings outlive the benchmark that makes the call: nothing here turns logging back on, so
// benchmarks run later in the process inherit them.
void switchLogsOff()
{
    utils::CLogCenter::setLogEnabled(false);
    g_KPStdLogger->setLevel(log4cxx::Level::getOff());
}

// ---- latest-price request --------------------------------------------------------------------

void BM_LatestPriceRequest_Codec(benchmark::State& state)
{
    switchLogsOff();
    // The instrument is made before the timed loop, so its allocation is not counted.
    auto instrument = boost::make_shared<kpservice::CInstrumentDetail>();
    instrument->market = "SH";
    instrument->code = "600000";
    for (auto _ : state) {
        // The request is a local of the loop body, so its destruction is timed along with its
        // building.
        bson::BSONObj request = Orv::genLatestPriceParam(5000, instrument);
        benchmark::DoNotOptimize(request.objdata());
    }
}
BENCHMARK(BM_LatestPriceRequest_Codec);

void BM_LatestPriceRequest_LibBson(benchmark::State& state)
{
    // The loop below writes exactly ten names; its bound has to change with this list.
    static const char* const fields[] = {"1", "4", "6", "11", "12", "13", "22", "23", "24", "25"};
    auto instrument = boost::make_shared<kpservice::CInstrumentDetail>();
    instrument->market = "SH";
    instrument->code = "600000";
    for (auto _ : state) {
        bson_t doc;
        // The document may move to heap memory as it grows, so each bson_init needs the
        // bson_destroy at the end of the iteration.
        bson_init(&doc);
        BSON_APPEND_UTF8(&doc, "market", instrument->market.c_str());
        BSON_APPEND_UTF8(&doc, "stock", instrument->code.c_str());
        BSON_APPEND_INT32(&doc, "metaId", 1010);
        bson_t list;
        // Until bson_append_array_end, list writes into doc's own buffer, so nothing may be
        // appended to doc itself in between.
        BSON_APPEND_ARRAY_BEGIN(&doc, "fields", &list);
        for (uint32_t i = 0; i < 10; ++i) {
            const char* key;
            char keyBuffer[16];
            // A BSON array is stored as a document keyed "0", "1", "2" and so on. The key may
            // point into keyBuffer, whose 16 bytes hold the ten digits and NUL of the largest
            // uint32_t.
            bson_uint32_to_string(i, &key, keyBuffer, sizeof keyBuffer);
            bson_append_utf8(&list, key, -1, fields[i], -1);
        }
        bson_append_array_end(&doc, &list);
        // This value does not fit in 32 bits. The integer width is part of the encoded bytes, so
        // even the zero period below is written as 64-bit.
        BSON_APPEND_INT64(&doc, "timeTag", 2147483646000LL);
        BSON_APPEND_INT64(&doc, "period", 0);
        BSON_APPEND_INT32(&doc, "count", 1);
        BSON_APPEND_INT32(&doc, "subCompress", 1);
        benchmark::DoNotOptimize(bson_get_data(&doc));
        bson_destroy(&doc);
    }
}
BENCHMARK(BM_LatestPriceRequest_LibBson);

// ---- block-trade batch -----------------------------------------------------------------------

bool decodeBatchWithLibBson(const uint8_t* bytes, uint32_t size, const std::string& market,
                            std::string& stockKey, std::map<int, kpservice::CBlockTradeDataItem>& items);

// Builds the input shared by both decoders: the "HIS" value 2 that decodeBatchWithLibBson insists
// on, a header "F" with the code, and the item array "C".
bson::BSONObj makeBatch()
{
    bson::BSONObjBuilder b;
    b.append("HIS", 2);
    {
        // The inner scope ends the header's builder before b starts its next element; the array
        // below does the same.
        bson::BSONObjBuilder header = b.subobjStart("F");
        header.append("S", "600000");
    }
    {
        bson::BSONArrayBuilder content = b.subarrayStart("C");
        for (int i = 1; i <= kBatchItems; ++i) {
            bson::BSONObjBuilder item;
            item.append("0", "09:30:01");
            item.append("1", "600000");
            // The C++ type picks the BSON type, and the readers below check it. For i = 1 the
            // fields "2" to "5" are the double 11.5, the double 21000.0, the int 2001 and the
            // 64-bit 123456789013.
            item.append("2", 10.5 + i);
            item.append("3", 21000.0 * i);
            item.append("4", 2000 + i);
            item.append("5", 123456789012LL + i);
            item.append("6", "B" + std::to_string(i));
            item.append("7", "0");
            item.append("8", " " + kGbkBuyer + " ");
            item.append("9", "S" + std::to_string(i));
            item.append("10", "remark");
            // Sequence numbers run from 1 without repeats, so every item is kept and the map ends
            // up with 50 entries.
            item.append("11", i);
            content.append(item.obj());
        }
    }
    return b.obj();
}

void BM_BlockTradeBatch_Codec(benchmark::State& state)
{
    switchLogsOff();
    const bson::BSONObj reply = makeBatch();
    const bson::BSONObj noError;
    const std::string market = "SH";
    {
        // Both sides must do the same work: same items, same fields.
        auto record = boost::make_shared<kpservice::CBlockTradeData>();
        std::string stockKey;
        std::map<int, kpservice::CBlockTradeDataItem> items;
        const bool ours = Orv::parseBlockData(record, reply, market, noError);
        const bool raw = decodeBatchWithLibBson(reinterpret_cast<const uint8_t*>(reply.objdata()),
                                                static_cast<uint32_t>(reply.objsize()), market,
                                                stockKey, items);
        // The size is tested against the batch length as well, so two decoders that both returned
        // nothing would not count as agreeing.
        if (!ours || !raw || record->items.size() != static_cast<std::size_t>(kBatchItems) ||
            record->items != items || record->stockKey != stockKey) {
            state.SkipWithError("the codec and the libbson decoder disagree");
            return;
        }
    }
    for (auto _ : state) {
        // A new record each time makes the decoder fill an empty map; filling and freeing it are
        // both timed.
        auto record = boost::make_shared<kpservice::CBlockTradeData>();
        const bool ok = Orv::parseBlockData(record, reply, market, noError);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(record->items.size());
    }
    state.SetItemsProcessed(state.iterations() * kBatchItems);
}
BENCHMARK(BM_BlockTradeBatch_Codec);

// The same type rules as the codec's readers, on a bson_iter_t.
bool findString(const bson_t* doc, const char* key, std::string& target)
{
    bson_iter_t it;
    // On a missing key or another type the target is left as it was, so the caller's initial value
    // serves as the default. The other find functions keep to this too.
    if (!bson_iter_init_find(&it, doc, key) || !BSON_ITER_HOLDS_UTF8(&it))
        return false;
    target.assign(bson_iter_utf8(&it, nullptr));  // up to the first NUL
    return true;
}

bool findDouble(const bson_t* doc, const char* key, double& target)
{
    bson_iter_t it;
    // An integer element is refused, not converted.
    if (!bson_iter_init_find(&it, doc, key) || !BSON_ITER_HOLDS_DOUBLE(&it))
        return false;
    target = bson_iter_double(&it);
    return true;
}

bool findInt(const bson_t* doc, const char* key, int& target)
{
    bson_iter_t it;
    if (!bson_iter_init_find(&it, doc, key))
        return false;
    if (BSON_ITER_HOLDS_INT32(&it)) {
        target = bson_iter_int32(&it);
        return true;
    }
    if (BSON_ITER_HOLDS_INT64(&it)) {
        // Keeps the low 32 bits: 4294967301, which is 2^32 + 5, becomes 5.
        target = static_cast<int>(static_cast<uint32_t>(bson_iter_int64(&it)));
        return true;
    }
    return false;
}

bool findLong(const bson_t* doc, const char* key, int64_t& target)
{
    bson_iter_t it;
    // A 32-bit element is refused here, unlike in findInt, which takes both widths.
    if (!bson_iter_init_find(&it, doc, key) || !BSON_ITER_HOLDS_INT64(&it))
        return false;
    target = bson_iter_int64(&it);
    return true;
}

// Sub-document (or array) of the element the iterator is on.
bool childDocument(const bson_iter_t* it, bson_t* child)
{
    if (!BSON_ITER_HOLDS_DOCUMENT(it) && !BSON_ITER_HOLDS_ARRAY(it))
        return false;
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    if (BSON_ITER_HOLDS_DOCUMENT(it))
        bson_iter_document(it, &length, &data);
    else
        bson_iter_array(it, &length, &data);
    // The child is a view of the parent's bytes, not a copy: it is valid while that buffer lives
    // and needs no bson_destroy. The call fails if the bytes do not fit the length.
    return bson_init_static(child, data, length);
}

// Returns false on a malformed body, a wrong "HIS" or an element that is not a document where one
// is expected. Items stored before a failure stay in the map, so the outputs count only when the
// result is true.
bool decodeBatchWithLibBson(const uint8_t* bytes, uint32_t size, const std::string& market,
                            std::string& stockKey, std::map<int, kpservice::CBlockTradeDataItem>& items)
{
    bson_t body;
    if (!bson_init_static(&body, bytes, size))
        return false;
    // Starting from -1 makes a missing "HIS" fail the same test as a wrong one.
    int history = -1;
    if (!findInt(&body, "HIS", history) || history != 2)
        return false;

    bson_iter_t it;
    // The header may be absent, which leaves stockKey as the caller passed it. It has to be read
    // before the items, since each of them copies the key.
    if (bson_iter_init_find(&it, &body, "F")) {
        bson_t header;
        if (!childDocument(&it, &header))
            return false;
        std::string code;
        findString(&header, "S", code);
        stockKey = utils::qzStockKey(market, code);
    }
    // A reply without "C" is a valid one with no items.
    if (!bson_iter_init_find(&it, &body, "C"))
        return true;
    bson_t content;
    if (!childDocument(&it, &content))
        return false;
    bson_iter_t entry;
    if (!bson_iter_init(&entry, &content))
        return false;
    while (bson_iter_next(&entry)) {
        bson_t doc;
        if (!childDocument(&entry, &doc))
            return false;
        kpservice::CBlockTradeDataItem item;
        item.stockKey = stockKey;
        // Each lookup scans the item from its first element, so field order does not matter.
        // Fields "1" and "7" are in the batch but are not read, and a missing field keeps the
        // item's default.
        findString(&doc, "0", item.field0);
        findDouble(&doc, "2", item.field2);
        findDouble(&doc, "3", item.field3);
        findInt(&doc, "4", item.field4);
        findLong(&doc, "5", item.field5);
        findString(&doc, "6", item.field6);
        findString(&doc, "8", item.field8);
        findString(&doc, "9", item.field9);
        findString(&doc, "10", item.field10);
        // Converted in place first, then trimmed, so the spaces makeBatch puts around the name are
        // gone from the stored UTF-8 text.
        utils::safeGbk2Utf8(item.field8);
        boost::algorithm::trim(item.field8);
        int sequence = 0;
        findInt(&doc, "11", sequence);
        // An item with no sequence number keeps 0 and is dropped, as is a negative one. A repeated
        // number overwrites the earlier item.
        if (sequence > 0)
            items[sequence] = item;
    }
    return true;
}

void BM_BlockTradeBatch_LibBson(benchmark::State& state)
{
    const bson::BSONObj reply = makeBatch();
    // The pointer refers to reply's own buffer, so reply has to outlive the loop.
    const auto* bytes = reinterpret_cast<const uint8_t*>(reply.objdata());
    const auto size = static_cast<uint32_t>(reply.objsize());
    const std::string market = "SH";
    for (auto _ : state) {
        std::string stockKey;
        std::map<int, kpservice::CBlockTradeDataItem> items;
        const bool ok = decodeBatchWithLibBson(bytes, size, market, stockKey, items);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(items.size());
    }
    state.SetItemsProcessed(state.iterations() * kBatchItems);
}
BENCHMARK(BM_BlockTradeBatch_LibBson);

}  // namespace

// Supplies main, which runs the benchmarks that the BENCHMARK lines registered during static
// initialisation.
BENCHMARK_MAIN();
