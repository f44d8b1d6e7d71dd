/*
 * Holds a set of connected addresses per proxy kind. A kind whose last address goes is erased from
 * the map, and queries copy their results out under the lock.
 */
#include "host/datasource/ProxyConns.h"

namespace se {

bool CProxyConns::isConnected(int proxyType) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_addressesByKind.find(proxyType);
    return it != m_addressesByKind.end() && !it->second.empty();
}

std::set<std::string> CProxyConns::getConnectedAddress() const
{
    // An address connected under two kinds appears once in the merged set.
    std::set<std::string> result;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& kind : m_addressesByKind)
        result.insert(kind.second.begin(), kind.second.end());
    return result;
}

void CProxyConns::setConnected(int proxyType, const std::string& address, bool connected)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (connected) {
        // Connections are not counted: reporting an address twice keeps one entry, and one
        // disconnect removes it.
        m_addressesByKind[proxyType].insert(address);
        return;
    }
    auto it = m_addressesByKind.find(proxyType);
    if (it == m_addressesByKind.end())
        return;
    if (address.empty())
        it->second.clear();
    else
        it->second.erase(address);
    if (it->second.empty())
        m_addressesByKind.erase(it);
}

void CProxyConns::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addressesByKind.clear();
}

} // namespace se
