// Life cycle of the quote client: construction and wiring, init, the
// stock-list proxy list, destruction. The operations of each subscription
// family, the connections and the status table live in their own files.

#include "client/COndrel.h"

#include <initializer_list>
#include <set>

#include <QMetaType>
#include <QTimer>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "client/CQuoteMarketMonitor.h"
#include "client/CQuoterProxyOptimiz.h"
#include "client/RpcRequest.h"
#include "host/common/Common.h"
#include "host/datasource/ProxyClient.h"
#include "host/net/RPCClient.h"
#include "host/env/Config.h"
#include "host/formula/FormulaManager.h"
#include "host/formula/StdStringMetaType.h"
#include "host/indexuser/LoginParam.h"
#include "host/utils/LogFormat.h"
#include "quotedata/TerminalServices.h"
#include "quotedata/quoteBson.h"

namespace Orv {

namespace {

constexpr int kReconnectIntervalMs = 3000;
// Proxy kind of the stock-list client connection.
constexpr int kStockListProxyType = 21;
// Servers of this proxy kind are never stock-list proxies.
constexpr int kNoStockListProxyType = 10;

// Broker types whose servers may serve the stock list, in the order they are
// tried.
const kpservice::EQZBrokerType kStockListBrokerOrder[] = {
    kpservice::eQZBrokerStock,       kpservice::eQZBrokerFuture,
    kpservice::eQZBrokerHK,          kpservice::eQZBrokerStockConnect,
    kpservice::eQZBrokerStockOption, kpservice::eQZBrokerFutureOption,
    kpservice::eQZBrokerGold,        kpservice::eQZBrokerNeeq,
};

// The NEEQ and block-trade replies cross from the RPC client's threads to the
// client's thread, and status reports from the quoter manager's: their
// argument types must be known to Qt before the first queued emission.
void registerQueuedArgumentTypes()
{
    static const bool registered = [] {
        registerStdStringMetaType();
        qRegisterMetaType<kpservice::NeeqShareDataPtr>("kpservice::NeeqShareDataPtr");
        qRegisterMetaType<kpservice::CBlockTradeDataPtr>("kpservice::CBlockTradeDataPtr");
        qRegisterMetaType<RequestNeeqItemPtr>("Orv::RequestNeeqItemPtr");
        qRegisterMetaType<RequestBlockItemPtr>("Orv::RequestBlockItemPtr");
        return true;
    }();
    (void)registered;
}

// The server of brokerServers named by key, when key is set and held.
const CQuoterServerParam* findCurrent(const QuoterServerMap& brokerServers,
                                      const QuoterCurrentKeys& currentKeys,
                                      kpservice::EQZBrokerType brokerType)
{
    const QuoterCurrentKeys::const_iterator key = currentKeys.constFind(brokerType);
    if (key == currentKeys.constEnd() || key.value().isEmpty())
        return nullptr;
    const QuoterServerMap::const_iterator server = brokerServers.constFind(key.value());
    return server == brokerServers.constEnd() ? nullptr : &server.value();
}

}  // namespace

COndrel::COndrel(QObject* parent)
    : QObject(parent),
      m_subId(0),
      calcUpDownRateBySettlePrice(false),
      m_subTable(nullptr),
      m_forceSubTable(nullptr),
      m_neeqSubTable(nullptr),
      m_blockSubTable(nullptr),
      m_reconnectTimer(nullptr),
      m_holderGate(boost::make_shared<CCallGate>()),
      m_neeqGate(boost::make_shared<CCallGate>()),
      m_blockGate(boost::make_shared<CCallGate>())
{
    registerQueuedArgumentTypes();

    // Automatic connections: the manager reports from its own thread, the
    // RPC client's replies come from its threads; both reach the slots
    // queued on this object's thread. Emitted here, they run at once.
    //
    // The manager's signal is connected by signature, as the terminal's
    // modules do: such a connection owns no slot object, which Qt 5 would
    // otherwise keep until the manager's end when this object dies while a
    // report is being emitted.
    if (!connect(quoterManager(),
                 SIGNAL(sigRegisterStatusCallBack(int, int, string)), this,
                 SLOT(slotStatusCallBack(int, int, string)))) {
        QZ_LOG_OBJ(g_KPStdLogger, ERROR,
                   "[quoter] cannot connect the quoter manager's status signal");
    }
    connect(this, &COndrel::sigNeeqShareData, this, &COndrel::slotNeeqShareData);
    connect(this, &COndrel::sigBlockShareData, this, &COndrel::slotBlockShareData);

    m_reconnectTimer = new QTimer();
    connect(m_reconnectTimer, &QTimer::timeout, this, &COndrel::slotReconnectOnLost);
    m_reconnectTimer->start(kReconnectIntervalMs);

    m_marketMonitor = boost::make_shared<CQuoteMarketMonitor>();

    m_subTable = new TRequestPriceTable();
    m_forceSubTable = new TRequestPriceTable();
    m_neeqSubTable = new TRequestNeeqTable();
    m_blockSubTable = new TRequestBlockTable();

    m_serversParam = getQuotersConfig()->getConfig();
}

COndrel::~COndrel()
{
    // Listeners of this object hear nothing more from here on.
    disconnect(this, nullptr, nullptr, nullptr);
    // No subscription and no send from here on; those under way on other
    // threads (a delivery's callback subscribing, say) end first, so that
    // the cancels below see every one of them.
    m_door.close();
    // The quoter manager must not deliver to this object once it is gone:
    // each cancel waits for a delivery under way. With the door closed no
    // subscription comes after these, so one round ends them all.
    cancelAllPriceSubscriptions();
    cancelAllRpcRequests();
    m_neeqGate->close();
    m_blockGate->close();
    // Handles, the quota manager and the optimiser find this object gone.
    m_holderGate->close();

    delete m_reconnectTimer;
    m_reconnectTimer = nullptr;
    // The monitor's last owner stops its timer and joins its thread.
    m_marketMonitor.reset();
    delete m_blockSubTable;
    delete m_neeqSubTable;
    delete m_forceSubTable;
    delete m_subTable;
    m_blockSubTable = nullptr;
    m_neeqSubTable = nullptr;
    m_forceSubTable = nullptr;
    m_subTable = nullptr;
}

int64_t COndrel::refusedSubscription(const char* family)
{
    QZ_LOG_FMT(g_KPStdLogger, WARN,
               "[quoter] {0} subscription refused: the quote client is being destroyed.", family);
    return kNoSubscription;
}

namespace {

// Sends "unsubscribe" for the live request of each item, deciding under the
// family's mutex as its other paths do.
template <class ItemPtr, class Cancel>
void cancelRequestsOf(const std::vector<ItemPtr>& items, boost::recursive_mutex& decisions,
                      const Cancel& cancel)
{
    for (const ItemPtr& item : items) {
        if (!item)
            continue;
        boost::lock_guard<boost::recursive_mutex> decision(decisions);
        if (const boost::shared_ptr<net::RPCClient> client =
                se::getProxyClient(item->m_proxyType.load()))
            cancel(client, item);
    }
}

}  // namespace

void COndrel::cancelAllRpcRequests()
{
    const TRequestNeeqTable::ItemMap neeqTable = m_neeqSubTable->getItems();
    cancelRequestsOf(std::vector<RequestNeeqItemPtr>(neeqTable.begin(), neeqTable.end()),
                     m_neeqMutex,
                     [this](const boost::shared_ptr<net::RPCClient>& client,
                            const RequestNeeqItemPtr& item) { cancelNeeqRequest(client, item); });

    const TRequestBlockTable::ItemMap blockTable = m_blockSubTable->getItems();
    std::vector<RequestBlockItemPtr> blockItems(blockTable.begin(), blockTable.end());
    {
        boost::lock_guard<boost::recursive_mutex> decision(m_blockMutex);
        for (const RequestBlockItemPtr& item : m_supersededBlockItems)
            blockItems.push_back(item);
    }
    cancelRequestsOf(blockItems, m_blockMutex,
                     [this](const boost::shared_ptr<net::RPCClient>& client,
                            const RequestBlockItemPtr& item) { cancelBlockRequest(client, item); });

    std::vector<RpcRequestPtr> ended;
    {
        std::lock_guard<std::mutex> lock(m_endedRequestsMutex);
        ended.swap(m_endedRequests);
    }
    for (const RpcRequestPtr& request : ended) {
        const int64_t seq = request->sentSeq.load();
        const boost::shared_ptr<net::RPCClient> client = se::getProxyClient(request->proxyType);
        if (client && seq > 0)
            client->emitSubscribe("unsubscribe", genUnsubscribeParam(seq),
                                  net::RPCClient::ReplyCallback());
    }
}

void COndrel::rememberEndedRequest(const RpcRequestPtr& request)
{
    if (!request)
        return;
    std::lock_guard<std::mutex> lock(m_endedRequestsMutex);
    m_endedRequests.push_back(request);
}

void COndrel::init(bool skipLogin)
{
    if (!skipLogin) {
        const CQuoterServersParam config = serversParam();
        const QuoterServersByBroker& servers = config.getServers();
        CFormulaManager* manager = quoterManager();
        for (QuoterServersByBroker::const_iterator broker = servers.constBegin();
             broker != servers.constEnd(); ++broker) {
            for (int serverType : {eQuoterServerGeneral, eQuoterServerSpecial}) {
                const CQuoterServerParam* server = findCurrent(
                    broker.value(), config.getCurrentKeys(serverType), broker.key());
                if (server != nullptr)
                    manager->setInitClientConfig(getLoginParam(*server));
            }
        }
    }

    // One synchronous pass; a pass that finds no proxy leaves the stock-list
    // client as it was and is not retried from here.
    {
        CQuoterProxyOptimiz optimiser;
        optimiser.findPriorityAddress();
    }

    const std::list<std::string> proxies = getProxyList();
    QZ_LOG_OBJ(g_KPStdLogger, INFO,
               "[quoter] init stockList, list size = %1%, defaultAddress = %2%", proxies.size(),
               proxies.empty() ? std::string("empty") : proxies.front());
}

std::list<std::string> COndrel::getProxyList() const
{
    std::list<std::string> result;
    std::set<std::string> taken;
    const auto offer = [&result, &taken](const std::string& address) {
        if (taken.insert(address).second)
            result.push_back(address);
    };

    const std::string defaultAddress = getConfig()->getDefaultStockListAddress();
    if (!defaultAddress.empty())
        offer(defaultAddress);

    const CQuoterServersParam config = serversParam();
    const QuoterServersByBroker& servers = config.getServers();
    const auto offerServer = [&offer](const CQuoterServerParam* server) {
        if (server != nullptr && Orv::getProxyType(*server) != kNoStockListProxyType)
            offer(Mirt::toStdString(server->getFullAddress()));
    };
    for (kpservice::EQZBrokerType brokerType : kStockListBrokerOrder) {
        const QuoterServersByBroker::const_iterator broker = servers.constFind(brokerType);
        if (broker == servers.constEnd())
            continue;
        const QuoterServerMap& brokerServers = broker.value();
        offerServer(findCurrent(brokerServers, config.getCurrentKeys(eQuoterServerSpecial),
                                brokerType));
        offerServer(findCurrent(brokerServers, config.getCurrentKeys(eQuoterServerGeneral),
                                brokerType));
        for (const CQuoterServerParam& server : brokerServers)
            offerServer(&server);
    }
    return result;
}

void COndrel::resetInitStockListClient(const std::string& address, unsigned short port)
{
    const std::string version =
        Mirt::toStdString(Mirt::version(Mirt::sToQs(getConfig()->getVersionSource())));
    const se::LoginParam param{std::string(), std::string(), std::string(), version,
                               address,       port,          kStockListProxyType,
                               std::string(), 0};
    quoterManager()->setInitClientConfig(param);
}

QuoterServersByBroker COndrel::getServers() const
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    return m_serversParam.getServers();
}

CQuoterServersParam COndrel::serversParam() const
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    return m_serversParam;
}

int64_t COndrel::nextSubscriptionId()
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    return ++m_subId;
}

TRequestPriceTable* COndrel::getSubTable(bool force) const
{
    return force ? m_forceSubTable : m_subTable;
}

}  // namespace Orv
