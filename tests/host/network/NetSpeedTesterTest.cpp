#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "host/network/NetSpeedTester.h"

namespace {

using boost::asio::ip::tcp;

// A listening socket on 127.0.0.1 that never accepts: the kernel completes
// handshakes into its queue until the backlog is full.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 64) : m_acceptor(m_io)
    {
        const tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), 0);
        m_acceptor.open(endpoint.protocol());
        m_acceptor.bind(endpoint);
        m_acceptor.listen(backlog);
    }
    uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    void close() { m_acceptor.close(); }

private:
    boost::asio::io_context m_io;
    tcp::acceptor m_acceptor;
};

Mirt::CNetSpeedData runTest(Mirt::CNetSpeedTester& tester, const std::string& address)
{
    Mirt::CNetSpeedData data;
    data.address = address;
    data.success = false;
    data.errorCode = Mirt::kNetSpeedNotTested;
    tester.synTest(&data);
    return data;
}

TEST(NetSpeedTester, ReachableLoopbackListenerSucceeds)
{
    LoopbackListener listener;
    Mirt::CNetSpeedTester tester;
    const Mirt::CNetSpeedData data = runTest(tester, listener.address());
    EXPECT_TRUE(data.success);
    EXPECT_EQ(data.errorCode, 0);
    EXPECT_GE(data.latencyMs, 0);
}

TEST(NetSpeedTester, ClosedPortIsRefused)
{
    LoopbackListener listener;
    const std::string address = listener.address();
    listener.close();
    Mirt::CNetSpeedTester tester;
    const Mirt::CNetSpeedData data = runTest(tester, address);
    EXPECT_FALSE(data.success);
    EXPECT_EQ(data.errorCode, static_cast<int32_t>(boost::asio::error::connection_refused));
    EXPECT_EQ(data.latencyMs, -1);
}

TEST(NetSpeedTester, ConnectionThatNeverCompletesTimesOut)
{
    // Backlog 0: once the one queued connection is in, further handshakes are
    // dropped and connecting hangs until the tester gives up.
    LoopbackListener listener(0);
    Mirt::CNetSpeedTester tester(200);
    bool timedOut = false;
    for (int attempt = 0; attempt < 8 && !timedOut; ++attempt) {
        const auto started = std::chrono::steady_clock::now();
        const Mirt::CNetSpeedData data = runTest(tester, listener.address());
        if (!data.success) {
            EXPECT_EQ(data.errorCode, Mirt::kNetSpeedTimedOut);
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
            timedOut = true;
        }
    }
    EXPECT_TRUE(timedOut);
}

TEST(NetSpeedTester, MalformedAddressesFailWithoutConnecting)
{
    const char* const cases[] = {
        "", "127.0.0.1", "127.0.0.1:", ":8000", "127.0.0.1:0", "127.0.0.1:65536",
        "127.0.0.1:80x", "127.0.0.1:-1", "127.0.0.1:8000:1", "::1:8000", "[]:8000",
        "127.0.0.1:000000080",
    };
    Mirt::CNetSpeedTester tester;
    for (const char* address : cases) {
        const Mirt::CNetSpeedData data = runTest(tester, address);
        EXPECT_FALSE(data.success) << address;
        EXPECT_EQ(data.errorCode, Mirt::kNetSpeedBadAddress) << address;
    }
}

TEST(NetSpeedTester, SplitsHostAndPort)
{
    struct Case {
        const char* address;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:8000", "127.0.0.1", 8000},
        {"localhost:1", "localhost", 1},
        {"[::1]:65535", "::1", 65535},
        {"quote.example:0443", "quote.example", 443},
    };
    for (const Case& c : cases) {
        std::string host;
        uint16_t port = 0;
        ASSERT_TRUE(Mirt::splitHostPort(c.address, host, port)) << c.address;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
    std::string host = "kept";
    uint16_t port = 7;
    EXPECT_FALSE(Mirt::splitHostPort("nohost", host, port));
    EXPECT_EQ(host, "kept");
    EXPECT_EQ(port, 7);
}

TEST(NetSpeedTester, ConcurrentTestsOnOneTesterAllSucceed)
{
    LoopbackListener listener;
    Mirt::CNetSpeedTester tester;
    std::vector<std::future<Mirt::CNetSpeedData>> results;
    for (int i = 0; i < 8; ++i)
        results.push_back(std::async(std::launch::async,
                                     [&] { return runTest(tester, listener.address()); }));
    for (auto& r : results)
        EXPECT_TRUE(r.get().success);
}

TEST(NetSpeedTester, NullRecordIsIgnored)
{
    Mirt::CNetSpeedTester tester;
    tester.synTest(nullptr);
}

// Resets the hook even when an assertion leaves a test early.
struct HookGuard {
    ~HookGuard() { Mirt::CNetSpeedTester::setTestHookForTesting({}); }
};

TEST(NetSpeedTesterHook, HookBlocksTheTestUntilReleasedAndDecidesItsOutcome)
{
    HookGuard guard;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Mirt::CNetSpeedTester::setTestHookForTesting([&entered, released](Mirt::CNetSpeedData* d) {
        entered.set_value();
        released.wait();
        d->success = true;
        d->errorCode = 0;
    });

    Mirt::CNetSpeedTester tester;
    Mirt::CNetSpeedData data;
    data.address = "192.0.2.1:8000"; // never contacted: the hook answers
    std::future<void> running = std::async(std::launch::async, [&] { tester.synTest(&data); });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    release.set_value();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(data.success);
    EXPECT_EQ(data.errorCode, 0);
}

TEST(NetSpeedTesterHook, ReplacedHookStaysAliveForTheCallStillInIt)
{
    HookGuard guard;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto marker = std::make_shared<int>(42);
    Mirt::CNetSpeedTester::setTestHookForTesting(
        [&entered, released, marker](Mirt::CNetSpeedData* d) {
            entered.set_value();
            released.wait();
            d->errorCode = *marker; // reads state owned by the hook itself
        });
    marker.reset();

    Mirt::CNetSpeedTester tester;
    Mirt::CNetSpeedData blocked;
    std::future<void> running = std::async(std::launch::async, [&] { tester.synTest(&blocked); });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // Back to real tests while the first call is still inside the old hook.
    Mirt::CNetSpeedTester::setTestHookForTesting({});
    LoopbackListener listener;
    EXPECT_TRUE(runTest(tester, listener.address()).success);

    release.set_value();
    running.get();
    EXPECT_EQ(blocked.errorCode, 42);
}

} // namespace
