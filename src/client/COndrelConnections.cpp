// The connection side of the client: connecting and disconnecting quote
// servers through the quoter manager, keeping the server configuration,
// and the reconnection of lost connections every reconnection interval.

#include "client/COndrel.h"

#include "client/ServerStatus.h"
#include "host/common/Common.h"
#include "host/formula/FormulaManager.h"
#include "host/indexuser/LoginParam.h"
#include "host/utils/LogFormat.h"
#include "quotedata/TerminalServices.h"

namespace Orv {

namespace {

const EQuoterServerType kServerTypes[] = {eQuoterServerGeneral, eQuoterServerSpecial};

// Calls visit with the current server of each broker type (ascending) and
// server type (general first) that the broker type's servers hold.
template <class Visit>
void visitCurrentServers(const CQuoterServersParam& config, Visit visit)
{
    const QuoterServersByBroker& servers = config.getServers();
    for (QuoterServersByBroker::const_iterator broker = servers.constBegin();
         broker != servers.constEnd(); ++broker) {
        for (EQuoterServerType serverType : kServerTypes) {
            // A broker type without a current key of this server type yields an empty string here,
            // which the check below skips along with a key that no longer names one of the
            // broker's servers.
            const QString key = config.getCurrentKeys(serverType).value(broker.key());
            const QuoterServerMap::const_iterator server = broker.value().constFind(key);
            if (!key.isEmpty() && server != broker.value().constEnd())
                visit(server.value());
        }
    }
}

}  // namespace

void COndrel::doConnectServer(const CQuoterServerParam& server)
{
    const QString key = server.getKey();
    QZ_LOG_FMT(g_KPStdLogger, INFO, "[quoter] connect to server {0}", Mirt::toStdString(key));
    // Recorded before the request goes out, so a status reported while changeServer runs is not
    // overwritten by this one.
    setQuoterStatus(key, server.getBrokerType(), kServerConnectRequested);
    quoterManager()->changeServer(getLoginParam(server));
}

void COndrel::doDisConnectServer(const CQuoterServerParam& server)
{
    const QString key = server.getKey();
    QZ_LOG_FMT(g_KPStdLogger, INFO, "[quoter] disconnect to server {0}",
               Mirt::toStdString(key));
    setQuoterStatus(key, server.getBrokerType(), kServerDisconnectRequested);
    // The logout is addressed by the server's proxy type, whereas the status above is kept by
    // server key.
    quoterManager()->testLoginOut(getProxyType(server));
}

void COndrel::connectServers(const QVector<CQuoterServerParam>& servers)
{
    for (const CQuoterServerParam& server : servers)
        doConnectServer(server);
}

void COndrel::disconnectServers(const QVector<CQuoterServerParam>& servers)
{
    for (const CQuoterServerParam& server : servers)
        doDisConnectServer(server);
}

void COndrel::breakAll()
{
    visitCurrentServers(serversParam(),
                        [this](const CQuoterServerParam& server) { doDisConnectServer(server); });
}

void COndrel::reconnectAll()
{
    visitCurrentServers(serversParam(),
                        [this](const CQuoterServerParam& server) { doConnectServer(server); });
}

void COndrel::save()
{
    getQuotersConfig()->setConfig(serversParam());
}

void COndrel::reload()
{
    // Read before m_mutex is taken, so the lock covers only the assignment. Changes held only in
    // m_serversParam are replaced.
    const CQuoterServersParam config = getQuotersConfig()->getConfig();
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    m_serversParam = config;
}

void COndrel::reloadAndReconnect()
{
    // Must come before reload: breakAll finds the servers through the current keys in memory, and
    // once those are replaced, a server that is no longer current would not be disconnected.
    breakAll();
    reload();
    reconnectAll();
    Q_EMIT sigQuoteConnectNum();
}

// With keys a, b and c of one type, b gives c, and c wraps around to a. If no other server has the
// type, current itself comes back, even when it is not in the map, so callers must look the result
// up.
QString COndrel::getNextKey(const QuoterServerMap& servers, const QString& current,
                            EQuoterServerType serverType) const
{
    // Walking down the keys, the last one seen above current is the
    // smallest greater key; past current, the smallest key of all (the
    // wrap-around) stands until the walk ends.
    QString result = current;
    QuoterServerMap::const_iterator it = servers.constEnd();
    while (it != servers.constBegin()) {
        --it;
        if (it.value().getServerType() != serverType)
            continue;
        if (it.key() != current) {
            result = it.key();
            continue;
        }
        if (!result.isEmpty() && result != current)
            return result;
    }
    return result;
}

QString COndrel::getServerTypeKey(kpservice::EQZBrokerType brokerType,
                                  EQuoterServerType serverType)
{
    // The separator keeps pairs distinct: 1 and 12 give "1_12", 11 and 2 give "11_2".
    return QString::number(static_cast<int>(brokerType)) + QLatin1Char('_') +
           QString::number(static_cast<int>(serverType));
}

// Only records the loss; doReconnectOnLost does the work on its next pass. Repeated reports of one
// pair before that pass collapse into one entry.
void COndrel::reconnectOnLost(kpservice::EQZBrokerType brokerType, EQuoterServerType serverType)
{
    if (!serversParam().isAutoReconnect())
        return;
    boost::recursive_mutex::scoped_lock lock(m_lostMutex);
    m_lostConnections.insert(qMakePair(static_cast<int32_t>(brokerType),
                                       static_cast<int32_t>(serverType)));
}

void COndrel::slotReconnectOnLost()
{
    doReconnectOnLost();
}

void COndrel::doReconnectOnLost()
{
    // Held for the whole pass, with m_mutex taken inside it, so code holding m_mutex must not wait
    // for m_lostMutex. Being recursive, it lets a listener on this thread call reconnectOnLost
    // during the pass.
    boost::recursive_mutex::scoped_lock lost(m_lostMutex);
    // The pass works through the pairs recorded so far; one recorded while
    // it runs (a listener of the status signals it emits) waits for the
    // next pass instead of changing the set under the walk.
    QSet<QPair<int32_t, int32_t>> pairs;
    // The pairs leave the set whatever the outcome below; a connection that stays lost is tried
    // again only after another reconnectOnLost.
    pairs.swap(m_lostConnections);

    for (const QPair<int32_t, int32_t>& pair : qAsConst(pairs)) {
        const kpservice::EQZBrokerType brokerType = static_cast<kpservice::EQZBrokerType>(pair.first);
        const int32_t serverType = pair.second;
        // Fetched anew for each pair, because an earlier pair may have switched a current key.
        const CQuoterServersParam config = serversParam();
        QString key = config.getCurrentKeys(serverType).value(brokerType);
        // The connection may have come back since the loss was recorded.
        if (key.isEmpty() || getQuoterServerStatus(key) == kServerConnected)
            continue;

        const QuoterServerMap brokerServers = config.getServers().value(brokerType);
        if (config.isAutoSwitch()) {
            const QuoterServerMap::const_iterator lostServer = brokerServers.constFind(key);
            if (lostServer != brokerServers.constEnd())
                doDisConnectServer(lostServer.value());
            const QString next =
                getNextKey(brokerServers, key, static_cast<EQuoterServerType>(serverType));
            const QuoterServerMap::const_iterator nextServer = brokerServers.constFind(next);
            // Rejects the key getNextKey hands back when it found no candidate and current is
            // missing or of another type. A sole server of the type passes and is simply connected
            // again.
            if (nextServer != brokerServers.constEnd() &&
                nextServer.value().getServerType() == serverType) {
                key = next;
                CQuoterServersParam saved;
                {
                    boost::recursive_mutex::scoped_lock lock(m_mutex);
                    m_serversParam.getCurrentKeys(serverType)[brokerType] = next;
                    // Copied under m_mutex so that setConfig can run after the lock is released.
                    saved = m_serversParam;
                }
                getQuotersConfig()->setConfig(saved);
            }
        }

        // The key is the switched one if a switch took place, otherwise still that of the lost
        // server. The map copied earlier still serves, as a switch changes only the current key.
        const QuoterServerMap::const_iterator server = brokerServers.constFind(key);
        if (server != brokerServers.constEnd() && server.value().isUsable())
            doConnectServer(server.value());
    }
}

}  // namespace Orv
