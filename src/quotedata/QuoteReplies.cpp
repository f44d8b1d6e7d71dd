// Decoders of the quote proxy's replies: price, NEEQ share data, block trades.

#include <boost/algorithm/string/trim.hpp>

#include "host/utils/Gbk.h"
#include "host/utils/LogCenter.h"
#include "host/utils/LogFormat.h"
#include "host/utils/StockKey.h"
#include "quotedata/DecoderGuard.h"
#include "quotedata/QuoteReaders.h"
#include "quotedata/quoteBson.h"

namespace Orv {

namespace {

// Reads the item keys into `item` in the proxy's order; missing or mistyped
// keys leave the default values. "11", the item's sequence, is not stored in
// the item: it keys the item in the batch (0 when absent).
int readBlockItem(kpservice::CBlockTradeDataItem& item, const bson::BSONObj& doc)
{
    getStringField(item.field0, doc, "0");
    getDoubleField(item.field2, doc, "2");
    getDoubleField(item.field3, doc, "3");
    getIntField(item.field4, doc, "4");
    // The reader needs a long long to write to, so the value passes through a local, and field5 is
    // assigned only when "5" held an int64.
    long long field5 = item.field5;
    if (getLongField(field5, doc, "5"))
        item.field5 = field5;
    getStringField(item.field6, doc, "6");
    getStringField(item.field8, doc, "8");
    getStringField(item.field9, doc, "9");
    getStringField(item.field10, doc, "10");
    // Of the strings read here, only field8 is converted; the others are stored as they came.
    utils::safeGbk2Utf8(item.field8);

    int sequence = 0;
    getIntField(sequence, doc, "11");
    return sequence;
}

// Files a copy of the item under its sequence. Zero and negative sequences are dropped, which
// includes the 0 that readBlockItem returns for an absent "11". An item with a sequence already
// present replaces the earlier one.
void storeBlockItem(kpservice::CBlockTradeData& record, int sequence,
                    const kpservice::CBlockTradeDataItem& item)
{
    if (sequence > 0)
        record.items[sequence] = item;
}

}  // namespace

bool parsePrice(boost::shared_ptr<kpservice::CPriceData> record, const bson::BSONObj& result,
                const bson::BSONObj& /*error*/)
{
    // The record is dereferenced inside the guarded body without another test, so null has to be
    // turned away here.
    if (!record || !result.hasField("data"))
        return false;
    // The body never touches this flag; only runDecoderBody can set it. That keeps a reply that
    // failed to decode, which is logged as an error below, apart from a body that merely returned
    // false.
    bool failed = false;
    const bool decoded = runDecoderBody(failed, [&] {
        getObjectField(result.getField("data"), *record);
        QZ_LOG_FN(g_KPStdLogger, DEBUG, "price data : %1%", result.toString());
        return true;
    });
    if (failed)
        QZ_LOG_FN(g_KPStdLogger, ERROR, "INVALID price data : %1%", result.toString());
    return decoded;
}

// Only a missing "C" is refused up front. With a null record, or a "C" without "data", nothing is
// decoded, yet the reply is logged and the body returns true.
bool parseNeeqData(boost::shared_ptr<kpservice::NeeqShareData> record,
                   const bson::BSONObj& result, const bson::BSONObj& /*error*/)
{
    if (!result.hasField("C"))
        return false;
    bool failed = false;
    const bool decoded = runDecoderBody(failed, [&] {
        // No type test precedes embeddedObject() here, unlike in getObjectField, so the call has
        // to stay inside the guarded body.
        const bson::BSONObj content = result.getField("C").embeddedObject();
        if (record && content.hasField("data")) {
            const bson::BSONObj data = content.getField("data").embeddedObject();
            getIntField(record->date, data, "date");
            getIntField(record->time, data, "time");
            getStringField(record->code, data, "code");

            // The list is replaced, not extended: when "allItems" is missing or no array, this
            // vector stays empty and the record ends up with no items. Date, time and code, in
            // contrast, keep their old values when their keys are missing.
            std::vector<bson::BSONElement> elements;
            getArrayField(elements, data, "allItems");
            record->allItems.clear();
            record->allItems.reserve(elements.size());
            // Each element yields one item, even a gap or a value that is no document, so
            // positions match the array keys: keys "0" and "2" give three items, the middle one
            // with default values.
            for (const bson::BSONElement& element : elements) {
                kpservice::NeeqShareItem item;
                getObjectField(element, item);
                record->allItems.push_back(item);
            }
        }
        QZ_LOG_FN(g_KPStdLogger, DEBUG, "neeq share data : %1%", result.toString());
        return true;
    });
    if (failed)
        QZ_LOG_FN(g_KPStdLogger, ERROR, "INVALID neeq share data : %1%", result.toString());
    return decoded;
}

// Decodes two shapes of reply. With "HIS" equal to 2, the code stands in the header "F" and the
// trades are the documents under "C". Otherwise the reply itself is a single trade with its code
// under "1".
bool parseBlockData(boost::shared_ptr<kpservice::CBlockTradeData> record,
                    const bson::BSONObj& result, const std::string& market,
                    const bson::BSONObj& /*error*/)
{
    if (!record)
        return false;
    bool failed = false;
    const bool decoded = runDecoderBody(failed, [&] {
        // A reply that carries "Z" holds no block trades.
        const bson::BSONObj body = result.hasField("Z") ? bson::BSONObj() : result;
        QZ_LOG_FN(g_KPStdLogger, DEBUG, "parse block data : %1%", body.toString());

        // Preset to -1 so that a "HIS" of a wrong type cannot pass for 2; an int64 2 is accepted
        // like an int32.
        int historyMark = -1;
        getIntField(historyMark, body, "HIS");
        if (body.hasField("HIS") && historyMark == 2) {
            // The header has to be read before "C", because each item below copies the record's
            // stock key. Without "F" the items take the key the record already had.
            if (body.hasField("F")) {
                const bson::BSONObj header = body.getField("F").embeddedObject();
                std::string code;
                getStringField(code, header, "S");
                record->stockKey = utils::qzStockKey(market, code);
            }
            if (body.hasField("C")) {
                const bson::BSONObj content = body.getField("C").embeddedObject();
                // The trades are taken in document order and their keys under "C" are ignored;
                // only the "11" inside each one decides where it is filed.
                for (bson::BSONObjIterator it(content); it.more();) {
                    const bson::BSONObj doc = it.next().embeddedObject();
                    kpservice::CBlockTradeDataItem item;
                    item.stockKey = record->stockKey;
                    const int sequence = readBlockItem(item, doc);
                    // Trimming must come before storeBlockItem, which stores a copy.
                    boost::algorithm::trim(item.field8);
                    storeBlockItem(*record, sequence, item);
                }
            }
            return true;
        }

        // A reply with "Z" ends here with false, since its body was replaced by an empty document.
        if (!body.hasField("1"))
            return false;
        kpservice::CBlockTradeDataItem item;
        std::string code;
        getStringField(code, body, "1");
        item.stockKey = utils::qzStockKey(market, code);
        // The trade's fields lie beside the code in the same document; readBlockItem does not read
        // "1", so the two don't collide. The key goes into the item only, and the record's own
        // stock key stays as it was.
        const int sequence = readBlockItem(item, body);
        storeBlockItem(*record, sequence, item);
        return true;
    });
    if (failed)
        QZ_LOG_FN(g_KPStdLogger, ERROR, "INVALID blocktrade share data : %1%", result.toString());
    return decoded;
}

}  // namespace Orv
