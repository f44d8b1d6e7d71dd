// Request documents sent to the quote proxy through the RPC client.

#include <cstring>
#include <vector>

#include "host/common/Common.h"
#include "quotedata/QuoteConstants.h"
#include "quotedata/quoteBson.h"

namespace Orv {

namespace {

const int kLatestPriceMetaId = 1010;
const int kBlockTradeMetaId = 5100;
// (2^31 - 2) * 1000: a time in milliseconds far in the future.
const long long kFarFutureTimeTag = 2147483646000LL;

// What the latest-price request asks for, in the proxy's field numbers.
const std::vector<std::string>& latestPriceFields()
{
    static const std::vector<std::string> fields = {"1",  "4",  "6",  "11", "12",
                                                    "13", "22", "23", "24", "25"};
    return fields;
}

bool isPlainAscii(const std::string& text)
{
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == 0 || byte > 0x7F)
            return false;
    }
    return true;
}

// The text as the terminal's QString turns it into UTF-8: invalid sequences
// replaced, cut at the first NUL. Plain ASCII comes out unchanged, so it
// skips the round trip.
std::string wireText(const std::string& text)
{
    if (isPlainAscii(text))
        return text;
    return Mirt::toStdString(Mirt::sToQs(text));
}

bson::BSONObj genSubscribeByCountParam(const std::string& market, const std::string& stock,
                                       const std::vector<std::string>& fields)
{
    bson::BSONObjBuilder builder;
    builder.append("market", wireText(market));
    builder.append("stock", wireText(stock));
    builder.append("metaId", kLatestPriceMetaId);
    if (!fields.empty()) {
        bson::BSONArrayBuilder list = builder.subarrayStart("fields");
        for (const std::string& field : fields)
            list.append(wireText(field));
        list.done();
    }
    builder.append("timeTag", kFarFutureTimeTag);
    builder.append("period", 0LL);
    builder.append("count", 1);
    builder.append("subCompress", 1);
    return builder.obj();
}

void appendBlockTradeHead(bson::BSONObjBuilder& builder, const std::string& market,
                          const std::string& stock)
{
    builder.append("market", market);
    builder.append("stock", stock);
    builder.append("metaId", kBlockTradeMetaId);
    builder.append("period", 0LL);
    builder.append("compress", false);
}

}  // namespace

bson::BSONObj genUnsubscribeParam(long long seq)
{
    bson::BSONObjBuilder builder;
    builder.append("seq", seq);
    return builder.obj();
}

bson::BSONObj genLatestPriceParam(int /*unused*/,
                                  const boost::shared_ptr<kpservice::CInstrumentDetail>& instrument)
{
    if (!instrument)
        return bson::BSONObj();
    return genSubscribeByCountParam(instrument->market, instrument->code, latestPriceFields());
}

bson::BSONObj genBlockTradeParam(const boost::shared_ptr<kpservice::CInstrumentDetail>& instrument,
                                 int seq)
{
    if (!instrument)
        return bson::BSONObj();
    bson::BSONObjBuilder builder;
    appendBlockTradeHead(builder, instrument->market, instrument->code);
    if (seq != 0)
        builder.append("seq", instrument->code + ":" + std::to_string(seq));
    return builder.obj();
}

bson::BSONObj genAllBlockTradeParam(const std::string& market,
                                    const std::map<std::string, int>& seqByStockKey)
{
    bson::BSONObjBuilder builder;
    appendBlockTradeHead(builder, market, kAllCodes);

    // "code:seq," for every 8-character key of the market, in key order.
    // Only a two-character market can match a key's first two characters.
    std::string resume;
    for (const auto& entry : seqByStockKey) {
        const std::string& key = entry.first;
        if (key.size() != 8 || key.compare(0, 2, market) != 0 || market.size() != 2)
            continue;
        resume.append(key, 2, 6);
        resume += ':';
        resume += std::to_string(entry.second);
        resume += ',';
    }
    if (!resume.empty())
        builder.append("seq", resume);
    return builder.obj();
}

}  // namespace Orv
