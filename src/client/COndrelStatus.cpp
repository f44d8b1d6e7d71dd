// The client's server status table: what each quote server was last
// reported or requested to be, and the signals that tell the terminal; the
// status queries and the whole-quote settings handed to the quoter manager.

#include "client/COndrel.h"

#include "client/ServerStatus.h"
#include "host/common/Common.h"
#include "host/formula/FormulaManager.h"
#include "host/formula/WholeQuote.h"
#include "host/utils/Hash.h"
#include "host/utils/InstrumentCodes.h"
#include "host/utils/LogFormat.h"
#include "host/utils/StockKey.h"
#include "quotedata/TerminalServices.h"
#include "quotedata/quoteBson.h"

namespace Orv {

namespace {

// Reports of the stock-list client's connection are not about a quote server.
constexpr int kStockListProxyTag = 21;
// The second NEEQ proxy kind, which getParam tells apart.
constexpr int kExtraNeeqProxyTag = 16;
// Block trades are resent when a server of this broker type comes up.
constexpr int kBlockTradeBrokerType = 2;

}  // namespace

void COndrel::slotStatusCallBack(int proxyTag, int code, string address)
{
    if (proxyTag == kStockListProxyTag)
        return;
    // Tags 0 and 1 are the general servers' shared connections.
    const int32_t serverType = static_cast<uint32_t>(proxyTag) <= 1 ? eQuoterServerGeneral
                                                                     : eQuoterServerSpecial;
    const kpservice::EQZBrokerType brokerType = getBrokerType(proxyTag);
    QString key;
    bool known = false;
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        key = m_serversParam
                  .getParam(brokerType, serverType, Mirt::sToQs(address),
                            proxyTag == kExtraNeeqProxyTag)
                  .getKey();
        known = m_serversParam.hasKey(key);
    }
    if (!known) {
        QZ_LOG_OBJ(g_KPStdLogger, INFO,
                   "[quoter] quoter isn't exist, ip = %1%, proxytag = %2%, status = %3%.", address,
                   proxyTag, code);
        return;
    }

    switch (code) {
    case QUOTER_STATUS_CONNECTED:
    case QUOTER_STATUS_RECONNECTED:
        subscribeFromNetAll(proxyTag);
        subscribeNeeqFromNetAll(proxyTag);
        if (brokerType == kBlockTradeBrokerType)
            subscribeAllBlockRequestsForConnect(brokerType);
        setQuoterStatus(key, brokerType, kServerConnected);
        break;
    case QUOTER_STATUS_LOST:
    case QUOTER_STATUS_LOGIN_FAILED:
        setQuoterStatus(key, brokerType, kServerNotConnected);
        reconnectOnLost(brokerType, static_cast<EQuoterServerType>(serverType));
        break;
    case QUOTER_STATUS_LOGGED_OUT:
        setQuoterStatus(key, brokerType, kServerNotConnected);
        break;
    default:
        break;
    }
}

void COndrel::setQuoterStatus(const QString& key, int brokerType, int status)
{
    if (key.isEmpty())
        return;
    int previous = 0;
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        previous = m_serverStatus.value(key, 0);
        m_serverStatus[key] = status;
        if (status == kServerConnected) {
            const int32_t serverType = m_serversParam.getKeyQuoterType(key);
            m_serversParam.getCurrentKeys(serverType)
                [static_cast<kpservice::EQZBrokerType>(brokerType)] = key;
        }
    }
    QZ_LOG_FMT(g_KPStdLogger, INFO, "[quoter] key:{0} type:{1} status:{2}",
               Mirt::toStdString(key), brokerType, status);
    Q_EMIT sigStatus(key, brokerType, status, previous);
    Q_EMIT sigQuoteConnectNum();
}

int COndrel::getQuoterServerStatus(const QString& key) const
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    return m_serverStatus.value(key, -1);
}

int COndrel::getQuoterConnectedNum() const
{
    return quoterManager()->getQuoterConnectedNum();
}

bool COndrel::isBrokerConnectQuoterServer(const kpservice::EQZBrokerType& brokerType)
{
    return quoterManager()->isConnected(getProxyType(brokerType));
}

int COndrel::getMarketLatestQuoteTime(const std::string& market) const
{
    // The later of the second the dispatch accepted and the quoter manager's
    // newest snapshot time; the table answers without a lock of its own.
    const int32_t stored = m_latestSecond.get(utils::hash(market));
    const int32_t quoted = static_cast<int32_t>(quoterManager()->getLatestQuoteTime(market) / 1000);
    return stored < quoted ? quoted : stored;
}

bool COndrel::isStoppedStock(const QString& stockKey) const
{
    const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(stockKey);
    return instrument && isStoppedStock(instrument->market, instrument->code);
}

bool COndrel::isStoppedStock(const std::string& market, const std::string& code) const
{
    if (!isStoppedStock(getStockPrice(Mirt::sToQs(utils::qzStockKey(market, code)), false)))
        return false;
    // Repos, subscription quotas and standard bonds are quoted, not traded:
    // a stop on their quote does not stop them.
    return !utils::isGovernmentLoanRepurchase(market, code) && !utils::isShanghaiShxged(code) &&
           !utils::isShenzhenSzxged(code) && !utils::isShanghaiStandardBond(code) &&
           !utils::isShenzhenStandardBond(code);
}

bool COndrel::isStoppedStock(const boost::shared_ptr<CPriceData>& price) const
{
    if (!price)
        return false;
    if (price->stockStatus == kpservice::kNoPrice) {
        const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(price->market, price->code);
        return instrument && instrument->stopFlag >= 1;
    }
    return price->stockStatus == 1.0;
}

void COndrel::setWholeQuote(boost::shared_ptr<kpservice::CWholeQuotedivision> division)
{
    quoterManager()->setWholeQuote(division);
}

void COndrel::setLiteWholeQuoteLevel(int level)
{
    quoterManager()->setLiteWholeQuoteLevel(level);
}

void COndrel::setExtendCompactQuoteData(int value)
{
    quoterManager()->setExtendCompactQuoteData(value);
}

void COndrel::resubWholeQuote()
{
    for (int proxyType = 11; proxyType <= 18; ++proxyType)
        quoterManager()->resubWholeQuote(proxyType);
}

}  // namespace Orv
