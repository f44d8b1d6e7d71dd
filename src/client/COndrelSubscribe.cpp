// Price subscriptions: ids, the request items that hold the callbacks, when
// an item is really subscribed at the quoter manager and when that
// subscription is dropped, resending after a proxy comes back, gold-delivery
// extensions and the pass-through of time-series subscriptions.
//
// Whether a subscriber arriving or leaving makes an item send or cancel is
// decided under the item's subscription mutex, so a newcomer and the last
// leaver of one key on two threads cannot both miss the quoter subscription.
// The cancellation itself runs after that mutex is released: it waits for a
// delivery in progress, whose callbacks may subscribe on the same item.

#include "client/COndrel.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "quotedata/TerminalServices.h"
#include "host/common/Common.h"
#include "host/datasource/ProxyConns.h"
#include "host/datasource/ProxyType.h"
#include "host/exchange/ExchangeClient.h"
#include "host/formula/FormulaManager.h"
#include "host/utils/LogFormat.h"
#include "host/utils/StockKey.h"

namespace Orv {

namespace {

// Time-series subscriptions span 1990-01-01 00:00 (UTC+8) to 2038-01-19
// 03:13:52 UTC, in milliseconds, one record per step.
constexpr int64_t kSeriesStartMs = 631123200000LL;
constexpr int64_t kSeriesEndMs = 2147483632000LL;
constexpr int32_t kSeriesStep = 1;
constexpr int32_t kSeriesDataDemand = 3;

// The proxy tag of the older futures kind stands for the futures proxy.
constexpr int kLegacyFutureTag = 10;
constexpr int kFutureTag = 12;

bool isProxyConnected(int proxyType)
{
    return utils::CSingletonT<se::CProxyConns>::instance()->isConnected(proxyType);
}

// The id as the price paths carry it (its low 32 bits) and as callers and
// callback maps hold it (that value sign-extended).
int32_t lowBits(int64_t id)
{
    return static_cast<int32_t>(id);
}

}  // namespace

int64_t COndrel::subscribe(const std::string& market, const std::string& code,
                           const PriceCallback& callback, bool force)
{
    CCallGate::TPass door(m_door);
    if (!door)
        return refusedSubscription("price");
    const int32_t id = lowBits(nextSubscriptionId());
    const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(market, code);
    if (instrument) {
        // doSubscribe passes the door itself, and leaves it before the
        // subscriber's first call.
        door.end();
        if (market == "HK") {
            // Hong Kong quotes are always taken with force; the id must be
            // found in that table again when its caller cancels it.
            if (!force)
                rememberForcedId(id);
            return doSubscribe("HK", instrument->code, callback, true, id);
        }
        return doSubscribe(instrument->market, instrument->code, callback, force, id);
    }
    setInvalidSubCode(id, Mirt::sToQs(utils::qzStockKey(market, code)), force, callback);
    QZ_LOG_FMT(g_KPStdLogger, WARN, "[quoter] subcribe invalid code:{0}{1}, seq:{2}, do not subscribe.",
               market, code, id);
    return id;
}

int64_t COndrel::subscribe(const QString& stockKey, const PriceCallback& callback, bool force)
{
    CCallGate::TPass door(m_door);
    if (!door)
        return refusedSubscription("price");
    const int32_t id = lowBits(nextSubscriptionId());
    const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(stockKey);
    if (instrument) {
        // doSubscribe passes the door itself, and leaves it before the
        // subscriber's first call.
        door.end();
        return doSubscribe(instrument->market, instrument->code, callback, force, id);
    }
    setInvalidSubCode(id, stockKey, force, callback);
    QZ_LOG_FMT(g_KPStdLogger, WARN, "[quoter] subcribe invalid code:{0}, seq:{1}, do not subscribe.",
               Mirt::toStdString(stockKey), id);
    return id;
}

int64_t COndrel::doSubscribe(const std::string& market, const std::string& code,
                             const PriceCallback& callback, bool force, int32_t id)
{
    CCallGate::TPass door(m_door);
    if (!door)
        return refusedSubscription("price");
    const QString key = Mirt::sToQs(utils::qzStockKey(market, code));
    const std::string keyText = Mirt::toStdString(key);
    TRequestPriceTable* table = getSubTable(force);
    if (!table)
        return id;

    table->setCode(id, key);
    RequestItemPtr item = table->getItem(key);
    if (!item) {
        const RequestItemPtr created = boost::make_shared<TRequestItem>(key, force);
        if (!created->isValid()) {
            setInvalidSubCode(id, key, force, callback);
            table->removeCode(id);
            QZ_LOG_FMT(g_KPStdLogger, INFO,
                       "[quoter] invalid request code: {0}, subid: {1}, do not subscribe.", keyText,
                       id);
            return id;
        }
        // A first subscriber of the key on another thread may have filed its
        // own item meanwhile: both callbacks go into the one that stays.
        item = table->getOrInsertItem(key, created);
    }

    TClaimedSubscription claimed;
    {
        boost::lock_guard<boost::recursive_mutex> decision(item->subscriptionMutex());
        const bool firstSubscriber = item->isEmpty();
        if (!firstSubscriber)
            QZ_LOG_FMT(g_KPStdLogger, DEBUG,
                       "[quoter] {0} already subscribed (sub_id = {1}), do not subscribe.", keyText,
                       id);
        // In place before the subscription exists, so its first snapshot
        // finds the callback.
        item->addCallback(id, callback);
        if (firstSubscriber)
            sendItemLocked(item, claimed);
        QZ_LOG_FMT(g_KPStdLogger, DEBUG, "[quoter] subscribe code: {0}, callback size: {1}.",
                   keyText, item->count());
    }
    cancelClaimed(claimed);
    tryGetQuoterAllDataFromCache(item);
    // The first call runs outside the door: the object's destruction need
    // not wait for what a subscriber does with its first price.
    door.end();
    // A record of its own: delivery threads write the item's record
    // meanwhile, and every later delivery brings a fresh one too.
    if (callback) {
        if (const CPriceDataPtr first = item->pricedCopy())
            callback(first);
    }
    return id;
}

void COndrel::unsubscribe(int64_t id, bool force)
{
    const int32_t subId = lowBits(id);
    removeInvalidSubCode(subId);
    // An id filed under force by the "HK" rule is cancelled there, with
    // either flag.
    const bool forced = takeForcedId(subId);
    TRequestPriceTable* table = getSubTable(force || forced);
    if (!table)
        return;
    QString key;
    if (!table->getCode(subId, key))
        return;
    if (!table->getItem(key))
        return;
    releaseSubscriber(table, key, subId);
    table->removeCode(subId);
}

bool COndrel::releaseSubscriber(TRequestPriceTable* table, const QString& key, int64_t id)
{
    const RequestItemPtr item = table->getItem(key);
    if (!item)
        return false;

    TClaimedSubscription claimed;
    // Declared before the lock: waits for a delivery under way once the
    // lock is released.
    TRequestItem::TReleasedCallback released;
    {
        boost::lock_guard<boost::recursive_mutex> decision(item->subscriptionMutex());
        if (!item->hasCallback(id))
            return false;
        released = item->removeCallback(id);
        // Claimed here, so a subscriber arriving next sends afresh instead of
        // relying on the subscription cancelled below.
        if (item->isEmpty())
            claimLiveSubscription(item, claimed);
    }
    if (claimed.live) {
        cancelClaimed(claimed);
        QZ_LOG_FMT(g_KPStdLogger, INFO, "[quoter] unsubscribe code:{0}, seq = {1}.",
                   Mirt::toStdString(key), claimed.seq);
    }
    return true;
}

void COndrel::rememberForcedId(int32_t id)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_forcedIdMutex);
    m_forcedIds.insert(id);
}

bool COndrel::takeForcedId(int32_t id)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_forcedIdMutex);
    return m_forcedIds.remove(id);
}

void COndrel::subscribeFromNetAll(int proxyTag)
{
    QZ_LOG_OBJ(g_KPStdLogger, INFO, "[quoter] subscribeFromNet all proxyTag:%1%.", proxyTag);
    const int tag = proxyTag == kLegacyFutureTag ? kFutureTag : proxyTag;
    for (bool force : {false, true}) {
        const TRequestPriceTable* table = getSubTable(force);
        if (!table)
            continue;
        const TRequestPriceTable::ItemMap items = table->getItems();
        for (TRequestPriceTable::ItemMap::const_iterator it = items.constBegin();
             it != items.constEnd(); ++it) {
            const RequestItemPtr& item = it.value();
            if (!item || !item->getInstrument())
                continue;
            if (translateProxyType(item->m_proxyType.load()) != tag)
                continue;
            TClaimedSubscription claimed;
            {
                // Decided with the subscribers: an item whose last subscriber
                // left meanwhile is not sent again.
                boost::lock_guard<boost::recursive_mutex> decision(item->subscriptionMutex());
                if (!item->isEmpty())
                    sendItemLocked(item, claimed);
            }
            cancelClaimed(claimed);
        }
    }
}

int COndrel::translateProxyType(int proxyType) const
{
    if (isProxyConnected(proxyType))
        return proxyType;
    int alternative = proxyType;
    switch (proxyType) {
    case se::PROXY_STOCK_ALT:
        alternative = se::PROXY_STOCK;
        break;
    case se::PROXY_FUTURE_ALT:
        alternative = se::PROXY_FUTURE;
        break;
    case se::PROXY_STOCK:
        alternative = se::PROXY_STOCK_ALT;
        break;
    case se::PROXY_FUTURE:
        alternative = se::PROXY_FUTURE_ALT;
        break;
    default:
        if (proxyType >= se::PROXY_GOLD && proxyType <= se::PROXY_FOREIGN_FUTURE) {
            if (isProxyConnected(se::PROXY_STOCK_ALT))
                alternative = se::PROXY_STOCK_ALT;
            else if (isProxyConnected(se::PROXY_FUTURE_ALT))
                alternative = se::PROXY_FUTURE_ALT;
        }
        break;
    }
    return isProxyConnected(alternative) ? alternative : proxyType;
}

void COndrel::subscribeGoldDelivery(int64_t id, const QString& stockKey)
{
    const TRequestPriceTable* table = getSubTable(false);
    const RequestItemPtr item = table ? table->getItem(stockKey) : RequestItemPtr();
    if (!item)
        return;
    item->addDeliveryId(id);
    // A record of its own, as for the first price of a subscription.
    const CPriceDataPtr delivery = item->deliveryCopy();
    PriceCallback callback;
    if (delivery && item->findCallback(id, callback) && callback)
        callback(delivery);
}

void COndrel::unsubscribeGoldDelivery(int64_t id)
{
    const TRequestPriceTable* table = getSubTable(false);
    QString key;
    if (!table || !table->getCode(lowBits(id), key))
        return;
    const RequestItemPtr item = table->getItem(key);
    if (item)
        item->removeDeliveryId(id);
}

int64_t COndrel::subscribeQuoter(const quoter::TSMetaInfo& meta, QuoterSeriesCallback callback)
{
    quoter::TRegionInfo region;
    region.startTime = kSeriesStartMs;
    region.startCount = 0;
    region.endTime = kSeriesEndMs;
    region.endCount = 0;
    region.step = kSeriesStep;
    const int proxyType = se::getQuoteProxyType(meta.market);
    return quoterManager()->subscribeQuoter(proxyType, meta, region,
                                            quoter::DataDemand(kSeriesDataDemand), false, true,
                                            callback);
}

void COndrel::unsubQuoter(int64_t id, const quoter::TSMetaInfo& meta)
{
    quoterManager()->unsubQuoter(id, meta);
}

}  // namespace Orv
