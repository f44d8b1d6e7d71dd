// The client's server status table: what each quote server was last
// reported or requested to be, and the signals that tell the terminal.

#include "client/COndrel.h"

#include "client/ServerStatus.h"
#include "host/common/Common.h"
#include "host/utils/LogFormat.h"

namespace Orv {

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

}  // namespace Orv
