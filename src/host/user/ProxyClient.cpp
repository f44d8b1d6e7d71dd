#include "host/user/ProxyClient.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

std::string describeProxySettings(const CProxySettings& settings)
{
    std::string text = "type " + std::to_string(settings.proxyType) + ", " +
                       settings.host + ":" + std::to_string(settings.port) +
                       (settings.enabled ? ", enabled" : ", disabled");
    text += ", user " + settings.user;
    text += ", password ";
    text += settings.password.empty() ? "" : "***";
    return text;
}

namespace Orv {

boost::shared_ptr<const CProxySettings> CProxyClient::getProxySettings() const
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    return m_settings;
}

void CProxyClient::setProxySettings(const CProxySettings& settings)
{
    // Built before the lock: readers only ever see a complete record.
    boost::shared_ptr<const CProxySettings> fresh =
        boost::make_shared<const CProxySettings>(settings);
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    m_settings.swap(fresh);
    // The previous record (now in fresh) is released after the unlock, by
    // its last holder.
}

void CProxyClient::clearProxySettings()
{
    boost::shared_ptr<const CProxySettings> old;
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    m_settings.swap(old);
}

CProxyClient* getProxyClient()
{
    // Deliberately never destroyed: a detached speed-test thread or a late
    // static destructor may still ask for it at exit.
    static CProxyClient* const client = new CProxyClient();
    return client;
}

} // namespace Orv
