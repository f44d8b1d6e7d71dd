#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "host/utils/HostExport.h"

namespace se {

// Which proxies have a live connection now, by proxy kind and "host:port"
// address. Reached through utils::CSingletonT<se::CProxyConns>::instance().
// The host (and the quoter manager, when its connections change) records
// connections with setConnected; the client only reads.
// Thread-safe: every member takes m_mutex for its whole (short) run.
class QZ_HOST_API CProxyConns {
public:
    CProxyConns() = default;
    CProxyConns(const CProxyConns&) = delete;
    CProxyConns& operator=(const CProxyConns&) = delete;

    // True when at least one proxy of proxyType is connected.
    bool isConnected(int proxyType) const;

    // Addresses connected now, over every kind ("host:port").
    std::set<std::string> getConnectedAddress() const;

    // Records that the proxy at address (of proxyType) is connected or not.
    // An empty address with connected false drops every address of the kind.
    void setConnected(int proxyType, const std::string& address, bool connected);

    // Forgets every connection.
    void clear();

private:
    mutable std::mutex m_mutex;
    std::map<int, std::set<std::string>> m_addressesByKind; // GUARDED_BY(m_mutex)
};

} // namespace se
