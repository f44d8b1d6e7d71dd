// Prices from quote snapshots: the translation of one snapshot for a request
// item, the synchronous price query and the first price of a new
// subscription taken from the quoter manager's cache.

#include "client/COndrel.h"

#include <boost/make_shared.hpp>

#include "client/QuoteTranslation.h"
#include "quotedata/TerminalServices.h"
#include "host/common/Common.h"
#include "host/exchange/ExchangeClient.h"
#include "host/formula/FormulaManager.h"
#include "host/utils/Markets.h"
#include "host/utils/StockKey.h"
#include "host/utils/Time.h"
#include "host/vrbase/VrBase.h"

namespace Orv {

namespace {

// Data flag of a record made from the instrument alone (no snapshot cached).
constexpr int32_t kInstrumentOnlyDataFlag = 15;

bool isLive(const RequestItemPtr& item)
{
    return item && item->m_seq.load() != kNoSubscription;
}

int32_t updateSecondOf(const RequestItemPtr& item)
{
    return item ? item->priceUpdateSecond() : 0;
}

// Of the two items of a key, the one whose price is newer; the flag-false
// item on a tie.
const RequestItemPtr& laterOf(const RequestItemPtr& unforced, const RequestItemPtr& forced)
{
    return updateSecondOf(unforced) < updateSecondOf(forced) ? forced : unforced;
}

// The record of an instrument without a cached snapshot: what the stock list
// knows of it.
void fillFromInstrument(CPriceData& price, const kpservice::CInstrumentDetail& instrument)
{
    price.market = instrument.market;
    price.code = instrument.code;
    price.name = instrument.name;
    price.preClose = instrument.preClose;
    price.instrumentPrice1 = instrument.instrumentPrice1;
    price.instrumentPrice2 = instrument.instrumentPrice2;
    price.dataFlag = kInstrumentOnlyDataFlag;
    if (utils::isFutureMarket(instrument.market) || utils::isFutureOptionMarket(instrument.market)) {
        price.lastPrice = instrument.preSettlement;
        price.upDown = 0.0;
    }
}

}  // namespace

void COndrel::translateFromQuoter(CPriceDataPtr& price,
                                  const boost::shared_ptr<quoter::QuoterAllData>& snapshot,
                                  const kpservice::CInstrumentDetailPtr& instrument,
                                  RequestItemPtr item) const
{
    if (!price || !snapshot || !instrument)
        return;
    translateSnapshot(*price, *snapshot, instrument, item ? item->m_code : QString(),
                      calcUpDownRateBySettlePrice);
}

CPriceDataPtr COndrel::getStockPrice(const std::string& market, const std::string& code,
                                     bool force) const
{
    const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(market, code);
    const QString key =
        Mirt::sToQs(utils::qzStockKey(instrument ? instrument->market : market, code));
    return getStockPrice(instrument, key, force);
}

CPriceDataPtr COndrel::getStockPrice(const QString& stockKey, bool force) const
{
    const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(stockKey);
    if (!instrument)
        return getStockPrice(instrument, stockKey, force);
    return getStockPrice(instrument,
                         Mirt::sToQs(utils::qzStockKey(instrument->market, instrument->code)),
                         force);
}

CPriceDataPtr COndrel::getStockPrice(const kpservice::CInstrumentDetailPtr& instrument,
                                     const QString& stockKey, bool force) const
{
    const bool listedToday = isListedToday(instrument);

    const TRequestPriceTable* unforcedTable = getSubTable(false);
    const TRequestPriceTable* forcedTable = getSubTable(true);
    const RequestItemPtr unforced = unforcedTable ? unforcedTable->getItem(stockKey) : RequestItemPtr();
    const RequestItemPtr forced = forcedTable ? forcedTable->getItem(stockKey) : RequestItemPtr();

    // A live item's own record is handed out: later snapshots are copied
    // into it, so the caller keeps seeing the latest price.
    if (force && !listedToday) {
        if (isLive(forced)) {
            // A flag-true subscription that has not delivered yet is no
            // better than the flag-false one.
            if (!forced->hasPriceUpdateSecond() && isLive(unforced))
                return laterOf(unforced, forced)->getPriceData();
            return forced->getPriceData();
        }
        if (isLive(unforced))
            return unforced->getPriceData();
    } else {
        if (isLive(unforced))
            return (isLive(forced) ? laterOf(unforced, forced) : unforced)->getPriceData();
        if (isLive(forced))
            return forced->getPriceData();
    }

    const CPriceDataPtr price = boost::make_shared<CPriceData>();
    if (!instrument)
        return price;
    const boost::shared_ptr<quoter::QuoterAllData> snapshot =
        quoterManager()->getQuoterAllDataFromCache(quoterCacheMarket(*instrument),
                                                   instrument->code);
    if (snapshot) {
        CPriceDataPtr filled = price;
        translateFromQuoter(filled, snapshot, instrument, RequestItemPtr());
    } else {
        fillFromInstrument(*price, *instrument);
    }
    return price;
}

void COndrel::tryGetQuoterAllDataFromCache(RequestItemPtr& item)
{
    // A flag-true subscription waits for its own data.
    if (!item || item->m_force)
        return;
    const kpservice::CInstrumentDetailPtr instrument = item->getInstrument();
    if (!instrument || instrument->market.empty() || instrument->code.empty())
        return;
    const boost::shared_ptr<quoter::QuoterAllData> snapshot =
        quoterManager()->getQuoterAllDataFromCache(quoterCacheMarket(*instrument),
                                                   instrument->code);
    if (!snapshot)
        return;

    CPriceDataPtr price = boost::make_shared<CPriceData>();
    translateFromQuoter(price, snapshot, instrument, RequestItemPtr());
    // A live snapshot may have been copied in since the subscription was
    // sent; the cached one goes in only when it is newer.
    item->setPriceDataIfNewer(price);
}

}  // namespace Orv
