#pragma once

#include <boost/shared_ptr.hpp>

namespace net {
class RPCClient;
}

namespace se {

// The shared RPC client of a proxy kind, or null when the host configured
// none for it. Thread-safe.
boost::shared_ptr<net::RPCClient> getProxyClient(const int& proxyType);

// Installs (or, with null, removes) the RPC client of proxyType. For the host
// program and tests. Thread-safe; callers that already hold the old client
// keep it alive.
void setProxyClient(int proxyType, boost::shared_ptr<net::RPCClient> client);

// Removes every installed client.
void clearProxyClients();

} // namespace se
