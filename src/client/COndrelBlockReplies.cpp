// Block-trade replies: decoding on the RPC client's thread, the hand-over to
// this object's thread, and there the delivery to the subscribers together
// with what the replies leave behind: the highest block-trade sequence per
// stock key (the resume point of every request sent again), the cache of
// block trades newer than those already held, and the markets that had
// data.

#include "client/COndrel.h"

#include <optional>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "client/RpcRequest.h"
#include "host/common/Common.h"
#include "host/utils/LogFormat.h"
#include "quotedata/quoteBson.h"

namespace Orv {

void COndrel::onBlockData(const bson::BSONObj& result, const bson::BSONObj& error,
                          const bool& flag, const std::string& market, RequestBlockItemPtr item)
{
    onBlockData(result, error, flag, market, item, RpcRequestPtr());
}

void COndrel::onBlockData(const bson::BSONObj& result, const bson::BSONObj& error,
                          const bool& flag, const std::string& market, RequestBlockItemPtr item,
                          const RpcRequestPtr& request)
{
    if (!item || (request && request->ended.load()))
        return;

    const kpservice::CBlockTradeDataPtr record = boost::make_shared<kpservice::CBlockTradeData>();
    bool parsed = false;
    try {
        parsed = parseBlockData(record, result, market, error);
    } catch (...) {
        parsed = false;
    }
    if (!parsed) {
        QZ_LOG_OBJ(g_KPStdLogger, WARN, "[quoter] %1% parse Block data error : %2%, error msg: %3%",
                   Mirt::toStdString(item->m_code), result.toString(), error.toString());
    }

    if (!error.isEmpty()) {
        if (!request) {
            item->m_seq.store(kNoSubscription);
            return;
        }
        request->markFailed(item->m_seq);
        rememberEndedRequest(request);
        return;
    }
    if (parsed && !record->items.empty())
        Q_EMIT sigBlockShareData(record, flag, market, item);
}

void COndrel::slotBlockShareData(kpservice::CBlockTradeDataPtr data, bool /*flag*/,
                                 const std::string& market, RequestBlockItemPtr item)
{
    if (!data || !item)
        return;
    std::optional<TRequestBlockItem::TCallbackWalk> walk;
    {
        boost::lock_guard<boost::recursive_mutex> delivery(m_blockMutex);
        walk.emplace(item->beginWalk());
        item->setData(data);
        for (std::map<int, kpservice::CBlockTradeDataItem>::const_iterator it =
                 data->items.begin();
             it != data->items.end(); ++it) {
            const kpservice::CBlockTradeDataItem& trade = it->second;
            if (!trade.stockKey.empty()) {
                const std::map<std::string, int32_t>::iterator held =
                    m_blockMaxSeq.find(trade.stockKey);
                if (held == m_blockMaxSeq.end()) {
                    m_blockMaxSeq.emplace(trade.stockKey, it->first);
                    m_blockDataCache.append(trade);
                } else if (held->second < it->first) {
                    held->second = it->first;
                    m_blockDataCache.append(trade);
                }
            }
            m_blockIncrementMarkets.insert(Mirt::sToQs(market));
        }
    }
    walk->forEach([&](int64_t, const BlockCallback& callback) { callback(data, market); });
}

QList<kpservice::CBlockTradeDataItem> COndrel::getBlockDataCache() const
{
    boost::lock_guard<boost::recursive_mutex> lock(m_blockMutex);
    // Detached: the cache's next append may then write in place without
    // ordering against a caller still reading this copy.
    QList<kpservice::CBlockTradeDataItem> copy = m_blockDataCache;
    copy.detach();
    return copy;
}

bool COndrel::bMarketShouldIncrementSubBlockData(const QString& market) const
{
    boost::lock_guard<boost::recursive_mutex> lock(m_blockMutex);
    return m_blockIncrementMarkets.contains(market);
}

int32_t COndrel::getBlockQuoterMaxSeq(const std::string& stockKey) const
{
    boost::lock_guard<boost::recursive_mutex> lock(m_blockMutex);
    const std::map<std::string, int32_t>::const_iterator held = m_blockMaxSeq.find(stockKey);
    return held == m_blockMaxSeq.end() ? 0 : held->second;
}

}  // namespace Orv
