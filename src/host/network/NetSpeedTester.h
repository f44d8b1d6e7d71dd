#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <QTime>

#include "host/user/ProxyClient.h"

namespace Mirt {

// Error codes of a speed test that are not errors of the socket layer. The
// socket layer's own codes (connection refused, unreachable, ...) are passed
// on as their positive system error values.
constexpr int32_t kNetSpeedNotTested = -1;   // what a caller presets
constexpr int32_t kNetSpeedBadAddress = -2;  // not "host:port" with 1..65535
constexpr int32_t kNetSpeedTimedOut = -3;    // no connection within the limit

// One speed test: its input (address, proxySettings) and its outcome.
struct CNetSpeedData {
    bool success = false;
    QTime startTime;
    std::string address;           // "host:port"; "[v6address]:port" too
    CProxySettings proxySettings;
    int32_t errorCode = kNetSpeedNotTested; // 0 after a success
    int64_t latencyMs = -1;        // time to connect, set on success
};

// Tests whether a TCP connection to an address can be made.
// synTest() resolves the host, connects and closes the connection again,
// giving up after timeoutMs(). The test goes straight to the address:
// proxySettings travel with the record but are not used for the connection.
// Thread-safe: synTest() may run on several threads at once (every test
// keeps its state on its own stack).
class CNetSpeedTester {
public:
    static constexpr int kDefaultTimeoutMs = 3000;

    explicit CNetSpeedTester(int timeoutMs = kDefaultTimeoutMs);
    virtual ~CNetSpeedTester();

    // Blocks until the connection is made, fails or the limit passes, then
    // sets data->success and, on failure, data->errorCode (see the codes
    // above); on success errorCode is 0 and latencyMs is set. A null data
    // does nothing. When a test hook is installed, the hook runs instead.
    virtual void synTest(CNetSpeedData* data);

    int timeoutMs() const;
    // Values below 1 ms are taken as 1 ms.
    void setTimeoutMs(int timeoutMs);

    // Test seam: while a hook is installed, every synTest() of every tester
    // calls it (on the calling thread) instead of touching the network, so a
    // test can decide the outcome or block a test until it releases it.
    // The hook must be callable from any thread; it stays alive until the
    // last call running it has returned, even after it is replaced.
    // Pass an empty function to go back to real tests.
    using TestHook = std::function<void(CNetSpeedData*)>;
    static void setTestHookForTesting(TestHook hook);

private:
    std::atomic<int> m_timeoutMs;
};

// Splits "host:port" (or "[v6host]:port") into its parts. False, leaving the
// outputs untouched, when the host is empty or the port is not a decimal
// number in 1..65535.
bool splitHostPort(const std::string& address, std::string& host,
                   uint16_t& port);

} // namespace Mirt
