#pragma once

// The quote wire codec: the BSON request documents sent to the quote proxy,
// the decoders of its replies, and the mapping between broker types and proxy
// kinds. Free functions without state or locks: any thread may call them, and
// a decoder writes only into the record it is given.

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "bson/bson.h"
#include "host/exchange/InstrumentDetail.h"
#include "host/traderstructs/BlockTradeData.h"
#include "host/traderstructs/Enums.h"
#include "host/traderstructs/NeeqShareData.h"
#include "host/traderstructs/PriceData.h"
#include "quotedata/QuoteExport.h"

namespace Orv {

// Requests. Each returns a document that owns its bytes.

// {"seq": int64}: ends the subscription that emitSubscribe returned `seq` for.
QUOTE_API bson::BSONObj genUnsubscribeParam(long long seq);

// The "subscribeByCount" latest-price request of one instrument; the first
// argument does not change the document. A null instrument gives the empty
// document.
QUOTE_API bson::BSONObj genLatestPriceParam(
    int unused, const boost::shared_ptr<kpservice::CInstrumentDetail>& instrument);

// Block trades of one instrument, resuming after `seq` when it is not 0. A
// null instrument gives the empty document.
QUOTE_API bson::BSONObj genBlockTradeParam(
    const boost::shared_ptr<kpservice::CInstrumentDetail>& instrument, int seq);

// Block trades of a whole market, resuming each instrument of `market` from
// its entry of `seqByStockKey` (stock key -> highest sequence received).
QUOTE_API bson::BSONObj genAllBlockTradeParam(
    const std::string& market, const std::map<std::string, int>& seqByStockKey);

// Replies. Each returns false when the reply cannot be decoded; fields
// written before a failure stay written. `error` is not read. No exception
// of any type leaves a decoder: a failure inside is an ERROR line and false.
//
// Reply bytes from a transport become a document through
// bson::BSONObj::fromUntrustedBytes(bytes, size, bson::StringBytes::Any):
// the proxy sends block-trade item "8" as GBK, which is not UTF-8, and
// parseBlockData converts it; structure, lengths and keys are still checked.

QUOTE_API bool parsePrice(boost::shared_ptr<kpservice::CPriceData> record,
                          const bson::BSONObj& result, const bson::BSONObj& error);

QUOTE_API bool parseNeeqData(boost::shared_ptr<kpservice::NeeqShareData> record,
                             const bson::BSONObj& result, const bson::BSONObj& error);

// `market` is the market of the subscription; it makes the stock keys.
QUOTE_API bool parseBlockData(boost::shared_ptr<kpservice::CBlockTradeData> record,
                              const bson::BSONObj& result, const std::string& market,
                              const bson::BSONObj& error);

// Broker types and proxy kinds. The two tables are not inverses of each
// other; 10000 means "no quote proxy" and unknown proxy kinds map to stocks.
QUOTE_API int getProxyType(const kpservice::EQZBrokerType& brokerType);
QUOTE_API kpservice::EQZBrokerType getBrokerType(const int& proxyType);

}  // namespace Orv
