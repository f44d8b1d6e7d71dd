#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

// The proxy through which the terminal reaches the network, as the user set
// it up. The six fields keep this order; their meaning is ours:
//   proxyType  0 none, 1 HTTP, 2 SOCKS4, 3 SOCKS5 (other values: unknown)
//   host, port the proxy server
//   enabled    whether the terminal goes through the proxy at all
//   user, password  credentials. The password is a secret: never write it to
//              a log line or show it; describeProxySettings() masks it.
struct CProxySettings {
    int32_t proxyType = 0;
    std::string host;
    int32_t port = 0;
    bool enabled = false;
    std::string user;
    std::string password;
};

// A one-line text of settings for log lines, with the password masked as
// "***" (or empty when there is none), e.g.
// "type 3, 127.0.0.1:1080, enabled, user alice, password ***".
std::string describeProxySettings(const CProxySettings& settings);

namespace Orv {

// The terminal's proxy client: holds the proxy settings currently in force.
// The settings are kept as an immutable record that is replaced as a whole,
// so a record handed out stays valid and unchanged while its holder reads
// it. Thread-safe.
class CProxyClient {
public:
    CProxyClient() = default;
    CProxyClient(const CProxyClient&) = delete;
    CProxyClient& operator=(const CProxyClient&) = delete;

    // The current settings, or null when none were set (or they were
    // cleared).
    boost::shared_ptr<const CProxySettings> getProxySettings() const;

    // Replaces the current settings with a copy of settings.
    void setProxySettings(const CProxySettings& settings);

    // Back to "no settings": getProxySettings() returns null.
    void clearProxySettings();

private:
    mutable boost::recursive_mutex m_mutex;
    boost::shared_ptr<const CProxySettings> m_settings; // GUARDED_BY(m_mutex)
};

// The process-wide proxy client; never null, valid until the process ends.
CProxyClient* getProxyClient();

} // namespace Orv
