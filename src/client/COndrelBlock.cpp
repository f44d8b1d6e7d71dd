// Block-trade subscriptions: ids and the request items that hold the
// callbacks, per instrument or per whole market; the "subscribeByCount"
// requests sent through the RPC client of the item's proxy kind, each
// resuming after the block trades already received, and their cancellation.
//
// Every decision about an item's request (a subscriber arriving or leaving,
// a resend) is taken under m_blockMutex, so a newcomer and the last leaver of
// one key on two threads cannot both miss the request. Reply handlers never
// take that mutex: an "unsubscribe" sent under it waits for the handler of
// the ended request to finish.
//
// The reply handlers reach this object through a gate that the object
// closes when it goes, so a reply arriving late finds the gate closed
// instead of a destroyed object.

#include "client/COndrel.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "client/RpcRequest.h"
#include "host/common/Common.h"
#include "host/datasource/ProxyClient.h"
#include "host/exchange/ExchangeClient.h"
#include "host/net/RPCClient.h"
#include "host/utils/LogFormat.h"
#include "host/utils/Markets.h"
#include "host/utils/StockKey.h"
#include "quotedata/QuoteConstants.h"
#include "quotedata/TerminalServices.h"
#include "quotedata/quoteBson.h"

namespace Orv {

namespace {

// Result of subscribeBlock for a key that the stock list does not hold.
constexpr int64_t kInvalidBlockId = -100;

}  // namespace

int64_t COndrel::subscribeBlock(const QString& stockKey, const BlockCallback& callback)
{
    CCallGate::TPass door(m_door);
    if (!door)
        return refusedSubscription("block-trade");
    const std::string keyText = Mirt::toStdString(stockKey);
    const CExchangeClient* stockList = utils::CManualSingletonT<CExchangeClient>::instance();
    if (!stockList || !stockList->hasStock(stockKey)) {
        QZ_LOG_OBJ(g_KPStdLogger, WARN, "[quoter] invalid Block code : %1%", keyText);
        return kInvalidBlockId;
    }
    const int32_t id = static_cast<int32_t>(nextSubscriptionId());

    kpservice::CBlockTradeDataPtr held;
    {
        boost::lock_guard<boost::recursive_mutex> decision(m_blockMutex);
        m_blockSubTable->setCode(id, stockKey);
        RequestBlockItemPtr item = m_blockSubTable->getItem(stockKey);
        bool send = true;
        if (!item) {
            item = m_blockSubTable->getOrInsertItem(
                stockKey, boost::make_shared<TRequestBlockItem>(stockKey));
        } else if (!item->isEmpty()) {
            QZ_LOG_OBJ(g_KPStdLogger, DEBUG,
                       "[quoter] %1% already subscribed (sub_id = %2%), do not subscribe.", keyText,
                       id);
            send = false;
        }
        item->addCallback(id, callback);
        if (send)
            subscribeBlockFromNet(item);
        // Read under the same lock as a delivery replaces it: the newcomer
        // gets each record once, either here or in that delivery.
        if (callback)
            held = item->getData();
    }
    // The first call runs outside the door: the object's destruction need
    // not wait for what a subscriber does with it.
    door.end();
    if (held)
        callback(held, Mirt::toStdString(stockKey.left(2)));
    return id;
}

int64_t COndrel::subscribeAllBlock(const QString& market, const BlockCallback& callback,
                                   bool force)
{
    CCallGate::TPass door(m_door);
    if (!door)
        return refusedSubscription("block-trade");
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    const int32_t id = static_cast<int32_t>(nextSubscriptionId());

    boost::lock_guard<boost::recursive_mutex> decision(m_blockMutex);
    m_wholeMarketBlockKeys.insert(market);
    m_blockSubTable->setCode(id, market);
    RequestBlockItemPtr item = m_blockSubTable->getItem(market);
    if (item && !force) {
        if (item->isEmpty()) {
            subscribeAllBlockFromNet(market, item);
        } else {
            QZ_LOG_OBJ(g_KPStdLogger, DEBUG,
                       "[quoter] %1% already subscribed (sub_id = %2%), do not subscribe.",
                       kAllCodes, id);
        }
    } else {
        if (item) {
            // Its subscribers keep their item and request, and stay
            // cancellable through the side list; without subscribers it is
            // simply dropped, its request ended.
            if (item->isEmpty()) {
                const boost::shared_ptr<net::RPCClient> client =
                    se::getProxyClient(item->m_proxyType.load());
                if (client)
                    cancelBlockRequest(client, item);
            } else {
                m_supersededBlockItems.insert(market, item);
            }
        }
        item = boost::make_shared<TRequestBlockItem>(market);
        m_blockSubTable->setItem(market, item);
        subscribeAllBlockFromNet(market, item);
    }
    item->addCallback(id, callback);
    return id;
}

void COndrel::subscribeBlockFromNet(RequestBlockItemPtr item)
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

    boost::lock_guard<boost::recursive_mutex> decision(m_blockMutex);
    const boost::shared_ptr<net::RPCClient> client = se::getProxyClient(item->m_proxyType.load());
    if (!client || !client->isConnected())
        return;
    cancelBlockRequest(client, item);

    const std::string stockKey = utils::qzStockKey(instrument->market, instrument->code);
    int32_t resume = 0;
    if (!stockKey.empty()) {
        const std::map<std::string, int32_t>::const_iterator held = m_blockMaxSeq.find(stockKey);
        if (held != m_blockMaxSeq.end())
            resume = held->second;
    }
    sendBlockRequest(client, genBlockTradeParam(instrument, resume), instrument->market, item);
}

void COndrel::subscribeAllBlockFromNet(QString market, RequestBlockItemPtr item)
{
    if (!item) {
        QZ_LOG_OBJ(g_KPStdLogger, ERROR, "[quoter] fail : reqPtr = %1%",
                   static_cast<const void*>(item.get()));
        return;
    }
    boost::lock_guard<boost::recursive_mutex> decision(m_blockMutex);
    const boost::shared_ptr<net::RPCClient> client = se::getProxyClient(item->m_proxyType.load());
    if (!client || !client->isConnected())
        return;
    cancelBlockRequest(client, item);
    const std::string marketText = Mirt::toStdString(market);
    sendBlockRequest(client, genAllBlockTradeParam(marketText, m_blockMaxSeq), marketText, item);
}

void COndrel::subscribeAllBlockRequestsForConnect(kpservice::EQZBrokerType /*brokerType*/)
{
    std::vector<RequestBlockItemPtr> items;
    const TRequestBlockTable::ItemMap table = m_blockSubTable->getItems();
    for (TRequestBlockTable::ItemMap::const_iterator it = table.constBegin();
         it != table.constEnd(); ++it)
        items.push_back(it.value());
    {
        // The items a forced subscription put aside serve subscribers too.
        boost::lock_guard<boost::recursive_mutex> decision(m_blockMutex);
        for (const RequestBlockItemPtr& item : m_supersededBlockItems)
            items.push_back(item);
    }

    for (const RequestBlockItemPtr& item : items) {
        if (!item)
            continue;
        const boost::shared_ptr<net::RPCClient> client =
            se::getProxyClient(item->m_proxyType.load());
        const std::string keyText = Mirt::toStdString(item->m_code);
        if (!client || !client->isConnected() || !utils::isStockMarket(keyText))
            continue;
        // Every whole-market item of a stock market is sent again, not only
        // "SH" and "SZ": one cancelled and left unsent would stop its
        // subscribers' block trades for good.
        boost::lock_guard<boost::recursive_mutex> decision(m_blockMutex);
        // Decided under the lock, with the subscribers: an item that a
        // forced subscription put aside and whose last subscriber has left
        // since the walk began is done with, and a request sent for it
        // now could never be cancelled.
        if (!isServingBlockItem(item))
            continue;
        cancelBlockRequest(client, item);
        sendBlockRequest(client, genAllBlockTradeParam(keyText, m_blockMaxSeq), keyText, item);
    }
}

void COndrel::unsubscribeBlock(int64_t id)
{
    const int32_t subId = static_cast<int32_t>(id);
    QString key;
    if (!m_blockSubTable->getCode(subId, key))
        return;
    if (!m_blockSubTable->getItem(key))
        return;

    // Declared before the lock: waits for a delivery under way once the
    // lock is released.
    TRequestBlockItem::TReleasedCallback released;
    boost::lock_guard<boost::recursive_mutex> decision(m_blockMutex);
    const RequestBlockItemPtr item = blockItemHolding(key, subId);
    if (item) {
        released = item->removeCallback(subId);
        if (item->isEmpty()) {
            const boost::shared_ptr<net::RPCClient> client =
                se::getProxyClient(item->m_proxyType.load());
            if (client)
                cancelBlockRequest(client, item);
            m_supersededBlockItems.remove(key, item);
        }
    }
    m_blockSubTable->removeCode(subId);
}

bool COndrel::isServingBlockItem(const RequestBlockItemPtr& item) const
{
    return blockItemOf(item->m_code,
                       [&item](const RequestBlockItemPtr& held) { return held == item; }) != nullptr;
}

RequestBlockItemPtr COndrel::blockItemHolding(const QString& key, int64_t id) const
{
    return blockItemOf(key, [id](const RequestBlockItemPtr& held) { return held->hasCallback(id); });
}

template <class Pred>
RequestBlockItemPtr COndrel::blockItemOf(const QString& key, Pred pred) const
{
    const RequestBlockItemPtr item = m_blockSubTable->getItem(key);
    if (item && pred(item))
        return item;
    for (QMultiMap<QString, RequestBlockItemPtr>::const_iterator it =
             m_supersededBlockItems.constFind(key);
         it != m_supersededBlockItems.constEnd() && it.key() == key; ++it) {
        if (pred(it.value()))
            return it.value();
    }
    return RequestBlockItemPtr();
}

void COndrel::sendBlockRequest(const boost::shared_ptr<net::RPCClient>& client,
                               const bson::BSONObj& request, const std::string& market,
                               const RequestBlockItemPtr& item)
{
    CCallGate::TPass door(m_door);
    if (!door)
        return;
    const RequestBlockItemPtr bound = item;
    sendRpcSubscribe(*client, request, item->m_seq, m_blockGate,
                     [this, market, bound](const RpcRequestPtr& state, const bson::BSONObj& result,
                                           const bson::BSONObj& error, bool flag) {
                         onBlockData(result, error, flag, market, bound, state);
                     });
}

void COndrel::cancelBlockRequest(const boost::shared_ptr<net::RPCClient>& client,
                                 const RequestBlockItemPtr& item)
{
    cancelRpcSubscribe(*client, item->m_seq, m_blockGate,
                       [this](const bson::BSONObj& result, const bson::BSONObj& error, bool flag) {
                           onUnsubscribe(result, error, flag);
                       });
}

}  // namespace Orv
