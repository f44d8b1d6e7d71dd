/*
 * Keeps one shared RPC client per proxy kind in a process-wide map behind one mutex. A lookup
 * hands out its own shared_ptr, so replacing or removing a client never destroys it under a caller
 * still using it.
 */
#include "host/datasource/ProxyClient.h"

#include <map>
#include <mutex>

namespace se {

namespace {

struct ProxyClientRegistry {
    std::mutex mutex;
    std::map<int, boost::shared_ptr<net::RPCClient>> clients; // GUARDED_BY(mutex)
};

ProxyClientRegistry& registry()
{
    static ProxyClientRegistry instance;
    return instance;
}

} // namespace

boost::shared_ptr<net::RPCClient> getProxyClient(const int& proxyType)
{
    ProxyClientRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.clients.find(proxyType);
    return it == r.clients.end() ? boost::shared_ptr<net::RPCClient>() : it->second;
}

void setProxyClient(int proxyType, boost::shared_ptr<net::RPCClient> client)
{
    // Declared before the lock and therefore destroyed after it: if this is the last reference,
    // the client's destructor runs with the mutex free.
    boost::shared_ptr<net::RPCClient> old; // released outside the lock
    ProxyClientRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (client) {
        // For a new kind operator[] first adds a null entry, so old stays null.
        old.swap(r.clients[proxyType]);
        r.clients[proxyType] = std::move(client);
    } else {
        auto it = r.clients.find(proxyType);
        if (it != r.clients.end()) {
            old.swap(it->second);
            r.clients.erase(it);
        }
    }
}

void clearProxyClients()
{
    std::map<int, boost::shared_ptr<net::RPCClient>> old;
    ProxyClientRegistry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        old.swap(r.clients);
    }
}

} // namespace se
