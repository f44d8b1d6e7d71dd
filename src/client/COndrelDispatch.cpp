// The road of a price update: sending a request item to the quoter manager,
// and every snapshot the manager delivers for it, from the bound reply
// handler through translation to the subscribers' callbacks, the
// latest-second table and the market monitor.

#include "client/COndrel.h"

#include <cmath>
#include <set>
#include <string_view>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "client/CQuoteMarketMonitor.h"
#include "client/QuoteTranslation.h"
#include "quotedata/TerminalServices.h"
#include "host/common/Common.h"
#include "host/exchange/ExchangeClient.h"
#include "host/formula/FormulaManager.h"
#include "host/utils/Hash.h"
#include "host/utils/LogFormat.h"
#include "host/utils/Markets.h"
#include "host/utils/Time.h"
#include "host/vrbase/VrBase.h"
#include "host/vrdata/PriceDataHelper.h"

namespace Orv {

namespace {

// Gold-delivery prices come as snapshots of kGoldDeliveryMarket and this kind.
constexpr double kGoldDeliveryDataKind = 11.0;

bool isGoldDelivery(const CPriceData& price)
{
    // The kind is an exact marker, not a measured value.
    return std::string_view(price.market) == kGoldDeliveryMarket &&
           price.dataKind == kGoldDeliveryDataKind;
}

}  // namespace

void COndrel::subscribeFromNet(RequestItemPtr item)
{
    if (!item) {
        QZ_LOG_OBJ(g_KPStdLogger, ERROR, "[quoter] fail : reqPtr = %1%",
                   static_cast<const void*>(item.get()));
        return;
    }
    TClaimedSubscription claimed;
    {
        boost::lock_guard<boost::recursive_mutex> decision(item->subscriptionMutex());
        sendItemLocked(item, claimed);
    }
    // The old subscription ends only after the new one exists, so the item
    // is never without one; a snapshot may reach it twice meanwhile.
    cancelClaimed(claimed);
}

bool COndrel::sendItemLocked(const RequestItemPtr& item, TClaimedSubscription& claimed)
{
    // Held through the quoter manager's subscribe, so the object's
    // destruction sees this subscription when it cancels.
    CCallGate::TPass door(m_door);
    if (!door)
        return false;
    const std::string key = Mirt::toStdString(item->m_code);
    const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(item->m_code);
    if (!instrument) {
        QZ_LOG_FMT(g_KPStdLogger, ERROR, "[quoter] subscribeFromNet {0} fail : null stockinfo",
                   key);
        return false;
    }
    if (instrument->market.empty() || instrument->code.empty()) {
        QZ_LOG_FMT(g_KPStdLogger, ERROR, "[quoter] subscribeFromNet {0} fail : stock = {1}", key,
                   instrument->toString());
        return false;
    }
    item->setInstrument(instrument);

    const std::string mk = item->m_isHK ? std::string("HK") : instrument->market;
    // Stock Connect instruments are quoted under the Hong Kong market,
    // except the quota placeholders, which have quotes of their own.
    const std::string rMk = isStockConnectMarket(mk) && !kpservice::isGgtVirtualCode(instrument->code)
                                ? std::string("HK")
                                : mk;

    const int64_t oldSeq = item->m_seq.exchange(kNoSubscription);
    if (oldSeq != kNoSubscription) {
        claimed.live = true;
        claimed.proxyType = item->m_proxyType.load();
        claimed.seq = oldSeq;
        claimed.market = rMk;
        claimed.code = instrument->code;
        claimed.force = item->m_force;
    }

    const int proxyType = translateProxyType(item->m_proxyType.load());
    item->m_proxyType = proxyType;
    const RequestItemPtr boundItem = item;
    const int64_t seq = quoterManager()->subscribeMirrorQuoter(
        proxyType, rMk, instrument->code, item->m_force,
        [this, boundItem](const CFormulaManager::QuoterAllDataPtr& snapshot) {
            dispatchSnapshot(snapshot, boundItem);
        });
    item->m_seq = seq;
    QZ_LOG_FMT(g_KPStdLogger, INFO, "[quoter] subscribe mk:{0}, rMk:{1} stk:{2}, seq:{3}, f:{4}.",
               mk, rMk, instrument->code, seq, item->m_force);
    return true;
}

void COndrel::cancelClaimed(const TClaimedSubscription& claimed)
{
    if (!claimed.live)
        return;
    quoterManager()->unsubMirrorQuoter(claimed.proxyType, claimed.seq, claimed.market,
                                       claimed.code, claimed.force);
}

bool COndrel::claimLiveSubscription(const RequestItemPtr& item, TClaimedSubscription& claimed)
{
    const kpservice::CInstrumentDetailPtr instrument = item->getInstrument();
    if (item->m_seq.load() == kNoSubscription || !instrument)
        return false;
    claimed.live = true;
    claimed.proxyType = item->m_proxyType.load();
    claimed.seq = item->m_seq.exchange(kNoSubscription);
    claimed.market = quoterCacheMarket(*instrument);
    claimed.code = instrument->code;
    claimed.force = item->m_force;
    return true;
}

void COndrel::cancelAllPriceSubscriptions()
{
    for (TRequestPriceTable* table : {m_subTable, m_forceSubTable}) {
        if (!table)
            continue;
        const TRequestPriceTable::ItemMap items = table->getItems();
        for (const RequestItemPtr& item : items) {
            if (!item)
                continue;
            TClaimedSubscription claimed;
            {
                boost::lock_guard<boost::recursive_mutex> decision(item->subscriptionMutex());
                claimLiveSubscription(item, claimed);
            }
            cancelClaimed(claimed);
        }
    }
}

void COndrel::onPriceData(boost::shared_ptr<quoter::QuoterAllData> snapshot, RequestItemPtr item)
{
    dispatchSnapshot(snapshot, item);
}

void COndrel::dispatchSnapshot(const boost::shared_ptr<quoter::QuoterAllData>& snapshot,
                               const RequestItemPtr& item)
{
    if (!item)
        return;
    const PriceRoutePtr route = item->getRoute();
    if (route->instrument && route->facts.stockConnect) {
        if (const TRequestPriceTable* table = getSubTable(item->m_force)) {
            RequestItemPtr twin;
            // The table has not changed since the twin was looked up: it
            // would give the same answer again.
            TPriceRoute::ETwin known = TPriceRoute::eTwinNone;
            if (!route->knowsTwinAt(table->generation(), known))
                twin = lookUpStockConnectTwin(*table, item, *route);
            else if (known == TPriceRoute::eTwinOther)
                twin = route->otherTwin();
            // An item that is its own twin is served once, below.
            if (twin && twin != item)
                handleItemPrice(snapshot, twin, *twin->getRoute());
        }
    }
    handleItemPrice(snapshot, item, *route);
}

RequestItemPtr COndrel::lookUpStockConnectTwin(const TRequestPriceTable& table,
                                               const RequestItemPtr& item,
                                               const TPriceRoute& route) const
{
    uint64_t generation = 0;
    const RequestItemPtr twin = table.getItem(route.facts.twinKey, generation);
    route.rememberTwin(generation, twin, item.get());
    return twin;
}

void COndrel::handleRquestItemPrice(boost::shared_ptr<quoter::QuoterAllData> snapshot,
                                    RequestItemPtr item)
{
    if (!item)
        return;
    handleItemPrice(snapshot, item, *item->getRoute());
}

void COndrel::handleItemPrice(const boost::shared_ptr<quoter::QuoterAllData>& snapshot,
                              const RequestItemPtr& item, const TPriceRoute& route)
{
    if (!snapshot || !route.instrument)
        return;
    const CPriceDataPtr price = boost::make_shared<CPriceData>();
    translateSnapshot(*price, *snapshot, *route.instrument, route.facts,
                      calcUpDownRateBySettlePrice);
    // The record reports the market the facts name, so they answer for it.
    dispatchPrice(price, item,
                  route.facts.reportsGoldDelivery && price->dataKind == kGoldDeliveryDataKind,
                  route.facts.reportedMarketHash);
}

void COndrel::handlePriceData(CPriceDataPtr price, RequestItemPtr item)
{
    if (!price || !item)
        return;
    dispatchPrice(price, item, isGoldDelivery(*price), utils::hash(price->market));
}

void COndrel::dispatchPrice(const CPriceDataPtr& price, const RequestItemPtr& item,
                            const bool goldDelivery, const uint64_t marketHash)
{
    bool priced = false;
    if (goldDelivery) {
        item->setDeliveryPriceData(price);
        priced = item->hasLastPrice();
    } else {
        priced = item->setPriceData(price);
    }

    if (!priced) {
        // The record's code is written once, when the item is made.
        QZ_LOG_FMT(g_KPStdLogger, INFO, "[quoter] : invalid price for {0}",
                   item->getPriceData()->code);
    }

    {
        const TRequestItem::TCallbackWalk walk = item->beginWalk();
        if (goldDelivery) {
            const std::set<int64_t> deliveryIds = item->getDeliveryIds();
            walk.forEach([&](int64_t id, const PriceCallback& callback) {
                if (deliveryIds.count(id) != 0)
                    callback(price);
            });
        } else {
            walk.forEach([&](int64_t, const PriceCallback& callback) { callback(price); });
        }
    }

    // The update line is written once per market and accepted second, in
    // the order the seconds are accepted.
    const int32_t updateSecond = price->updateSecond;
    const bool accepted = m_latestSecond.advance(
        marketHash, updateSecond, &kpservice::CPriceDataHelper::isNewPriceSecond,
        [&price](int32_t previousSecond, int32_t currentSecond) {
            if (!QZ_LOG_IS_ON(g_KPStdLogger, INFO))
                return;
            const int64_t dateTime = utils::secondsToTime(currentSecond);
            const double loggedPrice =
                price->lastPrice == kpservice::kNoPrice ? 0.0 : price->lastPrice;
            QZ_LOG_FMT(g_KPStdLogger, INFO,
                       "[quoter] market = {0}, update_second = {1} -> {2}, code = {3}, "
                       "price_time = {4} {5}, price = {6:#.4f}.",
                       price->market, previousSecond, currentSecond, price->code,
                       static_cast<int32_t>(dateTime / 1000000),
                       static_cast<int32_t>(dateTime % 1000000), loggedPrice);
        });
    const int32_t currentSecond = accepted ? updateSecond : 0;
    if (m_marketMonitor && currentSecond != 0)
        m_marketMonitor->setLatestQuoteTime(price->market, currentSecond);
}

void COndrel::onUnsubscribe(const bson::BSONObj& /*reply*/, const bson::BSONObj& /*data*/,
                            const bool& /*flag*/)
{
    // Nothing to do: an unsubscribe request is done once it is sent.
}

}  // namespace Orv
