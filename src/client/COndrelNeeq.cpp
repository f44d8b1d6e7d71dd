// NEEQ share-data subscriptions: ids and the request items that hold the
// callbacks, the "subscribeByCount" requests sent through the RPC client of
// the item's proxy kind and their cancellation, the decoding of replies on
// the RPC client's thread and their delivery on this object's thread.
//
// Every decision about an item's request (a subscriber arriving or leaving,
// a resend) is taken under m_neeqMutex, so a newcomer and the last leaver of
// one key on two threads cannot both miss the request. Reply handlers never
// take that mutex: an "unsubscribe" sent under it waits for the handler of
// the ended request to finish.
//
// The reply handlers reach this object through a gate that the object
// closes when it goes, so a reply arriving late finds the gate closed
// instead of a destroyed object.

#include "client/COndrel.h"

#include <optional>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "client/RpcRequest.h"
#include "host/common/Common.h"
#include "host/datasource/ProxyClient.h"
#include "host/exchange/ExchangeClient.h"
#include "host/formula/FormulaManager.h"
#include "host/net/RPCClient.h"
#include "host/utils/LogFormat.h"
#include "quotedata/TerminalServices.h"
#include "quotedata/quoteBson.h"

namespace Orv {

namespace {

// The first argument of the latest-price request.
constexpr int kLatestPriceCount = 5000;
constexpr int kNeeqProxyTag = se::PROXY_NEEQ;
// Result of subscribeNeeq for a key that is not a NEEQ instrument.
constexpr int64_t kInvalidNeeqId = -100;

}  // namespace

int64_t COndrel::subscribeNeeq(const QString& stockKey, const NeeqCallback& callback)
{
    CCallGate::TPass door(m_door);
    if (!door)
        return refusedSubscription("NEEQ");
    const std::string keyText = Mirt::toStdString(stockKey);
    const CExchangeClient* stockList = utils::CManualSingletonT<CExchangeClient>::instance();
    if (!stockList || !stockList->hasNeeq(stockKey)) {
        QZ_LOG_OBJ(g_KPStdLogger, WARN, "[quoter] invalid neeq code : %1%", keyText);
        return kInvalidNeeqId;
    }
    const int32_t id = static_cast<int32_t>(nextSubscriptionId());

    kpservice::NeeqShareDataPtr held;
    {
        boost::lock_guard<boost::recursive_mutex> decision(m_neeqMutex);
        m_neeqSubTable->setCode(id, stockKey);
        RequestNeeqItemPtr item = m_neeqSubTable->getItem(stockKey);
        bool send = true;
        if (!item) {
            item = m_neeqSubTable->getOrInsertItem(stockKey,
                                                   boost::make_shared<TRequestNeeqItem>(stockKey));
        } else if (!item->isEmpty()) {
            QZ_LOG_OBJ(g_KPStdLogger, DEBUG,
                       "[quoter] %1% already subscribed (sub_id = %2%), do not subscribe.", keyText,
                       id);
            send = false;
        }
        // Filed before the request goes out, so its first reply finds it.
        item->addCallback(id, callback);
        if (send)
            subscribeNeeqFromNet(item);
        // Read under the same lock as a delivery replaces it: the newcomer
        // gets each record once, either here or in that delivery.
        if (callback)
            held = item->getData();
    }
    // The first call runs outside the door: the object's destruction need
    // not wait for what a subscriber does with it.
    door.end();
    if (held)
        callback(held);
    return id;
}

void COndrel::subscribeNeeqFromNet(RequestNeeqItemPtr item)
{
    if (!item) {
        QZ_LOG_OBJ(g_KPStdLogger, ERROR, "[quoter] fail : reqPtr = %1%",
                   static_cast<const void*>(item.get()));
        return;
    }
    const std::string keyText = Mirt::toStdString(item->m_code);
    const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(item->m_code);
    if (!instrument) {
        QZ_LOG_OBJ(g_KPStdLogger, ERROR, "[quoter] %1% fail : null stockinfo", keyText);
        return;
    }
    if (instrument->market.empty() || instrument->code.empty()) {
        QZ_LOG_OBJ(g_KPStdLogger, ERROR, "[quoter] %1% fail : stockinfo = %2%", keyText,
                   instrument->toString());
        return;
    }
    item->setInstrument(instrument);

    CCallGate::TPass door(m_door);
    boost::lock_guard<boost::recursive_mutex> decision(m_neeqMutex);
    const boost::shared_ptr<net::RPCClient> client = se::getProxyClient(item->m_proxyType.load());
    if (door && client && client->isConnected()) {
        cancelNeeqRequest(client, item);
        const RequestNeeqItemPtr bound = item;
        sendRpcSubscribe(*client, genLatestPriceParam(kLatestPriceCount, instrument), item->m_seq,
                         m_neeqGate,
                         [this, bound](const RpcRequestPtr& request, const bson::BSONObj& result,
                                       const bson::BSONObj& error, bool flag) {
                             onNeeqData(request, result, error, flag, bound);
                         });
    }
    QZ_LOG_OBJ(g_KPStdLogger, INFO, "[quoter] %1% subscribe, seq = %2%.", keyText,
               item->m_seq.load());
}

void COndrel::cancelNeeqRequest(const boost::shared_ptr<net::RPCClient>& client,
                                const RequestNeeqItemPtr& item)
{
    cancelRpcSubscribe(*client, item->m_seq, m_neeqGate,
                       [this](const bson::BSONObj& result, const bson::BSONObj& error, bool flag) {
                           onUnsubscribe(result, error, flag);
                       });
}

bool COndrel::decodeNeeqReply(const bson::BSONObj& result, const bson::BSONObj& error,
                              kpservice::NeeqShareDataPtr& record)
{
    record = boost::make_shared<kpservice::NeeqShareData>();
    try {
        return parseNeeqData(record, result, error);
    } catch (...) {
        return false;
    }
}

void COndrel::onNeeqData(const bson::BSONObj& result, const bson::BSONObj& error,
                         const bool& flag, RequestNeeqItemPtr item)
{
    onNeeqData(RpcRequestPtr(), result, error, flag, item);
}

void COndrel::onNeeqData(const RpcRequestPtr& request, const bson::BSONObj& result,
                         const bson::BSONObj& error, bool flag, const RequestNeeqItemPtr& item)
{
    if (!item || (request && request->ended.load()))
        return;
    kpservice::NeeqShareDataPtr record;
    const bool parsed = decodeNeeqReply(result, error, record);
    if (!parsed)
        QZ_LOG_OBJ(g_KPStdLogger, WARN, "[quoter] %1% parse neeq data error : %2%, error msg: %3%",
                   Mirt::toStdString(item->m_code), result.toString(), error.toString());
    if (parsed && error.isEmpty()) {
        Q_EMIT sigNeeqShareData(record, flag, item);
        return;
    }
    if (request) {
        request->markFailed(item->m_seq);
        rememberEndedRequest(request);
    } else {
        item->m_seq.store(kNoSubscription);
    }
}

void COndrel::slotNeeqShareData(kpservice::NeeqShareDataPtr data, bool /*flag*/,
                                RequestNeeqItemPtr item)
{
    if (!data || !item)
        return;
    std::optional<TRequestNeeqItem::TCallbackWalk> walk;
    {
        boost::lock_guard<boost::recursive_mutex> delivery(m_neeqMutex);
        item->setData(data);
        walk.emplace(item->beginWalk());
    }
    walk->forEach([&](int64_t, const NeeqCallback& callback) { callback(data); });
}

void COndrel::unsubscribeNeeq(int64_t id)
{
    const int32_t subId = static_cast<int32_t>(id);
    QString key;
    if (!m_neeqSubTable->getCode(subId, key)) {
        QZ_LOG_OBJ(g_KPStdLogger, DEBUG,
                   "unsubscribe sub_id %1%, but not in m_id2CodeNeeqMap, return.", id);
        return;
    }
    const RequestNeeqItemPtr item = m_neeqSubTable->getItem(key);
    if (!item) {
        QZ_LOG_OBJ(g_KPStdLogger, DEBUG,
                   "unsubscribe sub_id %1%, but its code %2% not in m_code2RequestNeeqMap, return.",
                   id, Mirt::toStdString(key));
        return;
    }

    // Declared before the lock: waits for a delivery under way once the
    // lock is released.
    TRequestNeeqItem::TReleasedCallback released;
    boost::lock_guard<boost::recursive_mutex> decision(m_neeqMutex);
    if (item->hasCallback(subId)) {
        released = item->removeCallback(subId);
        if (item->isEmpty()) {
            const boost::shared_ptr<net::RPCClient> client =
                se::getProxyClient(item->m_proxyType.load());
            const int64_t seq = item->m_seq.load();
            if (client && seq != kNoSubscription) {
                cancelNeeqRequest(client, item);
                QZ_LOG_OBJ(g_KPStdLogger, INFO, "[quoter] %1% unsubscribe, seq = %2%.",
                           Mirt::toStdString(key), seq);
            }
        }
    }
    m_neeqSubTable->removeCode(subId);
}

void COndrel::subscribeNeeqFromNetAll(int proxyTag)
{
    QZ_LOG_OBJ(g_KPStdLogger, INFO, "[quoter] subscribeNeeqFromNet all.");
    if (proxyTag != kNeeqProxyTag)
        return;
    const TRequestNeeqTable::ItemMap items = m_neeqSubTable->getItems();
    for (TRequestNeeqTable::ItemMap::const_iterator it = items.constBegin();
         it != items.constEnd(); ++it) {
        const RequestNeeqItemPtr& item = it.value();
        if (!item || !item->getInstrument())
            continue;
        // Decided with the subscribers: an item whose last subscriber left
        // meanwhile is not sent again.
        boost::lock_guard<boost::recursive_mutex> decision(m_neeqMutex);
        if (item->m_proxyType.load() == kNeeqProxyTag && !item->isEmpty())
            subscribeNeeqFromNet(item);
    }
}

se::QuoterDetail COndrel::getQuoterDetail(se::EProxyType proxyType) const
{
    return quoterManager()->getQuoterDetail(proxyType);
}

}  // namespace Orv
