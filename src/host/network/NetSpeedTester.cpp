#include "host/network/NetSpeedTester.h"

#include <chrono>
#include <memory>
#include <mutex>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace Mirt {
namespace {

std::mutex g_hookMutex;
std::shared_ptr<const CNetSpeedTester::TestHook> g_hook; // GUARDED_BY(g_hookMutex)

std::shared_ptr<const CNetSpeedTester::TestHook> currentHook()
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_hook;
}

// One connection attempt with a deadline, all on a private io_context so
// that concurrent tests share nothing.
class CConnectAttempt {
public:
    CConnectAttempt(const std::string& host, uint16_t port, int timeoutMs)
        : m_host(host), m_port(port), m_timeout(timeoutMs),
          m_resolver(m_io), m_socket(m_io), m_timer(m_io)
    {
    }

    // 0 on success, else the error code of the failed step.
    int32_t run()
    {
        m_timer.expires_after(m_timeout);
        m_timer.async_wait([this](const boost::system::error_code& ec) {
            if (ec || m_done)
                return;
            m_timedOut = true;
            m_resolver.cancel();
            boost::system::error_code ignored;
            m_socket.close(ignored);
        });
        m_resolver.async_resolve(
            m_host, std::to_string(m_port),
            boost::asio::ip::tcp::resolver::numeric_service,
            [this](const boost::system::error_code& ec,
                   const boost::asio::ip::tcp::resolver::results_type& endpoints) {
                if (ec)
                    return finish(ec);
                boost::asio::async_connect(
                    m_socket, endpoints,
                    [this](const boost::system::error_code& connectError,
                           const boost::asio::ip::tcp::endpoint&) {
                        finish(connectError);
                    });
            });
        m_io.run();
        if (m_timedOut)
            return kNetSpeedTimedOut;
        return m_error ? static_cast<int32_t>(m_error.value()) : 0;
    }

private:
    void finish(const boost::system::error_code& ec)
    {
        m_done = true;
        m_error = ec;
        m_timer.cancel();
        boost::system::error_code ignored;
        m_socket.close(ignored);
    }

    const std::string m_host;
    const uint16_t m_port;
    const std::chrono::milliseconds m_timeout;
    // Touched only by handlers of m_io, which all run inside run() on the
    // testing thread.
    bool m_done = false;
    bool m_timedOut = false;
    boost::system::error_code m_error;
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::resolver m_resolver;
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
};

} // namespace

bool splitHostPort(const std::string& address, std::string& host,
                   uint16_t& port)
{
    const std::string::size_type colon = address.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string hostPart = address.substr(0, colon);
    const std::string portPart = address.substr(colon + 1);
    if (hostPart.size() >= 2 && hostPart.front() == '[' && hostPart.back() == ']')
        hostPart = hostPart.substr(1, hostPart.size() - 2);
    else if (hostPart.find(':') != std::string::npos)
        return false; // a bare IPv6 host, or more than one separator
    if (hostPart.empty() || portPart.empty() || portPart.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : portPart) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    host = hostPart;
    port = static_cast<uint16_t>(value);
    return true;
}

CNetSpeedTester::CNetSpeedTester(int timeoutMs) : m_timeoutMs(kDefaultTimeoutMs)
{
    setTimeoutMs(timeoutMs);
}

CNetSpeedTester::~CNetSpeedTester() = default;

int CNetSpeedTester::timeoutMs() const
{
    return m_timeoutMs.load(std::memory_order_relaxed);
}

void CNetSpeedTester::setTimeoutMs(int timeoutMs)
{
    m_timeoutMs.store(timeoutMs < 1 ? 1 : timeoutMs, std::memory_order_relaxed);
}

void CNetSpeedTester::setTestHookForTesting(TestHook hook)
{
    std::shared_ptr<const TestHook> installed;
    if (hook)
        installed = std::make_shared<const TestHook>(std::move(hook));
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook.swap(installed);
}

void CNetSpeedTester::synTest(CNetSpeedData* data)
{
    if (data == nullptr)
        return;
    // Run outside the lock: a hook may block for as long as its test wants.
    if (const std::shared_ptr<const TestHook> hook = currentHook()) {
        (*hook)(data);
        return;
    }

    std::string host;
    uint16_t port = 0;
    if (!splitHostPort(data->address, host, port)) {
        data->success = false;
        data->errorCode = kNetSpeedBadAddress;
        return;
    }

    const auto started = std::chrono::steady_clock::now();
    int32_t error = kNetSpeedTimedOut;
    try {
        CConnectAttempt attempt(host, port, timeoutMs());
        error = attempt.run();
    } catch (const boost::system::system_error& e) {
        // Only resource exhaustion (no descriptors left) gets here.
        error = e.code().value() != 0 ? e.code().value() : kNetSpeedTimedOut;
    }
    data->success = (error == 0);
    data->errorCode = error;
    if (data->success) {
        data->latencyMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
    }
}

} // namespace Mirt
