// g++ 12 under ASan flags the slot-group key of Boost.Signals2's connect()
// as maybe uninitialised (a false positive inside Boost); it must be off
// before the standard headers that hold the flagged code are read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "client/CQuoterProxyOptimiz.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "client/COndrel.h"
#include "host/datasource/ProxyConns.h"
#include "host/env/Config.h"
#include "host/env/QuotersConfig.h"
#include "host/formula/FormulaManager.h"
#include "host/network/NetSpeedTester.h"
#include "host/utils/Singleton.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kStockListProxyKind = 21;
constexpr int kStockProxyKind = 11;
const milliseconds kBound(10000);
const char kUnavailable[] = "[quoter] all proxy is Unavailable";

Orv::CFormulaManager* manager() { return utils::CSingletonT<Orv::CFormulaManager>::instance(); }
se::CProxyConns* proxyConns() { return utils::CSingletonT<se::CProxyConns>::instance(); }

// A TCP socket on 127.0.0.1 with a port of the system's choosing; listening
// when asked, otherwise only bound (so that, once closed, its port refuses).
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || (listening && ::listen(m_fd, 8) != 0))
            return;
        socklen_t length = sizeof address;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { close(); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    unsigned short port() const { return m_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

// What the speed-test hook does, per address: succeed, fail with a code, or
// block until released. Shared with the hook by a shared_ptr, so a test left
// running past its test case still finds it.
struct HookScript {
    enum class Action { Succeed, Fail, Block };

    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::map<std::string, Action> actions;  // missing: Fail
    int32_t failCode = Mirt::kNetSpeedTimedOut;
    std::map<std::string, int> entered;    // calls begun, by address
    int running = 0;                        // calls not yet returned
    std::vector<Clock::time_point> callTimes;

    void run(Mirt::CNetSpeedData* data)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered[data->address];
        ++running;
        callTimes.push_back(Clock::now());
        const auto found = actions.find(data->address);
        const Action action = found == actions.end() ? Action::Fail : found->second;
        if (action == Action::Block)
            released.wait(lock, [this] { return release; });
        // A late result is written as a real test would write it.
        data->success = action != Action::Fail;
        data->errorCode = action == Action::Fail ? failCode : 0;
        --running;
    }
    int enteredCount(const std::string& address)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entered[address];
    }
    int runningCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return running;
    }
    std::vector<Clock::time_point> times()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return callTimes;
    }
    void releaseAll()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        released.notify_all();
    }
};

// Records the emissions of sigProxyAddress and the threads they came on.
struct SignalRecorder {
    std::mutex mutex;
    std::vector<std::string> addresses;
    std::vector<std::thread::id> threads;

    void connectTo(Orv::CQuoterProxyOptimiz& optimiser)
    {
        optimiser.sigProxyAddress.connect([this](const std::string& address) {
            std::lock_guard<std::mutex> lock(mutex);
            addresses.push_back(address);
            threads.push_back(std::this_thread::get_id());
        });
    }
    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return addresses;
    }
    std::vector<std::thread::id> receivedOn()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }
};

class ProxyOptimizTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager()->setAutoConnect(false);
        manager()->setRecordCalls(true); // the tests read what the client asked
        manager()->clearRecords();
        proxyConns()->clear();
        m_script = std::make_shared<HookScript>();
    }

    void TearDown() override
    {
        if (m_script) {
            m_script->releaseAll();
            EXPECT_TRUE(qztest::waitUntil([this] { return m_script->runningCount() == 0; }, kBound));
        }
        Mirt::CNetSpeedTester::setTestHookForTesting(Mirt::CNetSpeedTester::TestHook());
        manager()->waitIdle();
        utils::CManualSingletonT<Orv::COndrel>::release();
        Orv::getConfig()->setDefaultStockListAddress(std::string());
        Orv::getQuotersConfig()->setConfig(Orv::CQuoterServersParam());
        proxyConns()->clear();
        manager()->clearRecords();
        manager()->setAutoConnect(true);
    }

    // Registers a client whose proxy list is addresses, in this order: the
    // first as the default stock-list address, the others ("host:port") as
    // stock servers with keys in ascending order.
    void useProxyList(const std::vector<std::string>& addresses)
    {
        Orv::CQuoterServersParam servers;
        for (std::size_t i = 1; i < addresses.size(); ++i) {
            const std::string& text = addresses[i];
            const std::size_t colon = text.rfind(':');
            ASSERT_NE(colon, std::string::npos) << text;
            const QString key = QString::asprintf("s%03d", static_cast<int>(i));
            servers.addServer(Orv::CQuoterServerParam(
                key, kpservice::eQZBrokerStock, Orv::eQuoterServerSpecial,
                QString::fromStdString(text.substr(0, colon)),
                std::stoi(text.substr(colon + 1))));
        }
        Orv::getQuotersConfig()->setConfig(servers);
        Orv::getConfig()->setDefaultStockListAddress(addresses.empty() ? std::string()
                                                                       : addresses.front());
        ASSERT_TRUE(utils::CManualSingletonT<Orv::COndrel>::initInstance(new Orv::COndrel()));
        ASSERT_EQ(std::list<std::string>(addresses.begin(), addresses.end()),
                  utils::CManualSingletonT<Orv::COndrel>::instance()->getProxyList());
    }

    void installScript()
    {
        std::shared_ptr<HookScript> script = m_script;
        Mirt::CNetSpeedTester::setTestHookForTesting(
            [script](Mirt::CNetSpeedData* data) { script->run(data); });
    }

    // The stock-list resets the client handed to the quoter manager.
    static std::vector<se::LoginParam> stockListResets()
    {
        std::vector<se::LoginParam> resets;
        for (const se::LoginParam& param : manager()->initClientConfigs())
            if (param.proxyType == kStockListProxyKind)
                resets.push_back(param);
        return resets;
    }

    std::shared_ptr<HookScript> m_script;
    qztest::LogCapture m_log;
};

// --- One pass ---------------------------------------------------------------

TEST_F(ProxyOptimizTest, ConnectedAddressIsTakenWithoutSpeedTest)
{
    useProxyList({"127.0.0.1:7001", "127.0.0.1:7002"});
    proxyConns()->setConnected(kStockProxyKind, "127.0.0.1:7001", true);
    installScript();

    Orv::CQuoterProxyOptimiz optimiser;
    EXPECT_TRUE(optimiser.findPriorityAddress());

    EXPECT_EQ(0, m_script->enteredCount("127.0.0.1:7001"));
    EXPECT_EQ(0, m_script->enteredCount("127.0.0.1:7002"));
    EXPECT_EQ(std::vector<std::string>{"[quoter] optimiz address 127.0.0.1:7001, already connect."},
              m_log.messages(qztest::kWarn));
    const std::vector<se::LoginParam> resets = stockListResets();
    ASSERT_EQ(1u, resets.size());
    EXPECT_EQ("127.0.0.1", resets[0].address);
    EXPECT_EQ(7001, resets[0].port);
}

TEST_F(ProxyOptimizTest, EarlierReachableAddressWinsOverLaterConnectedOne)
{
    useProxyList({"127.0.0.1:7001", "127.0.0.1:7002"});
    proxyConns()->setConnected(kStockProxyKind, "127.0.0.1:7002", true);
    m_script->actions["127.0.0.1:7001"] = HookScript::Action::Succeed;
    installScript();

    Orv::CQuoterProxyOptimiz optimiser;
    EXPECT_TRUE(optimiser.findPriorityAddress());

    EXPECT_EQ(1, m_script->enteredCount("127.0.0.1:7001"));
    EXPECT_TRUE(m_log.messages(qztest::kWarn).empty());
    ASSERT_EQ(1u, stockListResets().size());
    EXPECT_EQ(7001, stockListResets()[0].port);
}

TEST_F(ProxyOptimizTest, ReachableLoopbackListenerIsChosen)
{
    LoopbackSocket listener(true);
    ASSERT_NE(0, listener.port());
    useProxyList({listener.address()});

    Orv::CQuoterProxyOptimiz optimiser;
    SignalRecorder signal;
    signal.connectTo(optimiser);
    EXPECT_TRUE(optimiser.findPriorityAddress());

    EXPECT_TRUE(m_log.messages(qztest::kWarn).empty());
    const std::vector<se::LoginParam> resets = stockListResets();
    ASSERT_EQ(1u, resets.size());
    EXPECT_EQ("127.0.0.1", resets[0].address);
    EXPECT_EQ(listener.port(), resets[0].port);
    EXPECT_EQ(std::vector<std::string>{listener.address()}, signal.received());
}

TEST_F(ProxyOptimizTest, RefusedPortIsLoggedWithItsErrorAndSkipped)
{
    LoopbackSocket refused(false);
    ASSERT_NE(0, refused.port());
    const std::string refusedAddress = refused.address();
    refused.close();
    LoopbackSocket listener(true);
    ASSERT_NE(0, listener.port());
    useProxyList({refusedAddress, listener.address()});

    Orv::CQuoterProxyOptimiz optimiser;
    EXPECT_TRUE(optimiser.findPriorityAddress());

    EXPECT_EQ(std::vector<std::string>{"[quoter] optimiz address: " + refusedAddress
                                       + ", error: " + std::to_string(ECONNREFUSED) + "."},
              m_log.messages(qztest::kWarn));
    ASSERT_EQ(1u, stockListResets().size());
    EXPECT_EQ(listener.port(), stockListResets()[0].port);
}

TEST_F(ProxyOptimizTest, BlockedTestTimesOutAndItsLateResultIsIgnored)
{
    useProxyList({"127.0.0.1:7001", "127.0.0.1:7002"});
    m_script->actions["127.0.0.1:7001"] = HookScript::Action::Block;
    m_script->actions["127.0.0.1:7002"] = HookScript::Action::Succeed;
    installScript();

    Orv::CQuoterProxyOptimiz optimiser;
    const Clock::time_point begin = Clock::now();
    EXPECT_TRUE(optimiser.findPriorityAddress());
    const Clock::duration took = Clock::now() - begin;

    // The second address was tested while the first test was still blocked.
    EXPECT_EQ(1, m_script->runningCount());
    EXPECT_EQ(1, m_script->enteredCount("127.0.0.1:7002"));
    EXPECT_GE(took, milliseconds(990));
    EXPECT_EQ(std::vector<std::string>{"[quoter] optimiz address 127.0.0.1:7001 time out."},
              m_log.messages(qztest::kWarn));
    ASSERT_EQ(1u, stockListResets().size());
    EXPECT_EQ(7002, stockListResets()[0].port);

    // The abandoned test now succeeds on its own thread; nobody listens.
    m_script->releaseAll();
    EXPECT_TRUE(qztest::waitUntil([this] { return m_script->runningCount() == 0; }, kBound));
    EXPECT_EQ(1u, stockListResets().size());
    EXPECT_EQ(1u, m_log.messages(qztest::kWarn).size());
}

TEST_F(ProxyOptimizTest, NothingAvailableIsReportedAndNothingApplied)
{
    struct Case {
        const char* name;
        std::vector<std::string> list;
        std::vector<std::string> warnings;
    };
    const std::string unavailable = kUnavailable;
    const Case cases[] = {
        {"empty list", {}, {unavailable}},
        {"every test fails",
         {"127.0.0.1:7001", "127.0.0.1:7002"},
         {"[quoter] optimiz address: 127.0.0.1:7001, error: -3.",
          "[quoter] optimiz address: 127.0.0.1:7002, error: -3.", unavailable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        useProxyList(c.list);
        installScript();
        SignalRecorder signal;
        {
            Orv::CQuoterProxyOptimiz optimiser;
            signal.connectTo(optimiser);
            EXPECT_FALSE(optimiser.findPriorityAddress());
        }
        EXPECT_EQ(c.warnings, m_log.messages(qztest::kWarn));
        EXPECT_TRUE(stockListResets().empty());
        EXPECT_TRUE(signal.received().empty());
        utils::CManualSingletonT<Orv::COndrel>::release();
    }
}

TEST_F(ProxyOptimizTest, PassWithoutRegisteredClientFails)
{
    ASSERT_EQ(nullptr, utils::CManualSingletonT<Orv::COndrel>::instance());
    Orv::CQuoterProxyOptimiz optimiser;
    EXPECT_FALSE(optimiser.findPriorityAddress());
    EXPECT_EQ(1u, m_log.count(qztest::kError, "no quote client"));
    EXPECT_EQ(std::vector<std::string>{kUnavailable}, m_log.messages(qztest::kWarn));
}

// --- Applying the chosen address -------------------------------------------

TEST_F(ProxyOptimizTest, ChosenAddressIsSplitIntoHostAndPort)
{
    struct Case {
        std::string address;
        bool applied;
        std::string host;
        unsigned short port;
    };
    const Case cases[] = {
        {"127.0.0.1:8000", true, "127.0.0.1", 8000},
        {"localhost", false, "", 0},
        {"127.0.0.1:80:81", false, "", 0},
        {"127.0.0.1::8000", false, "", 0},
        {"127.0.0.1:abc", true, "127.0.0.1", 0},
        {"127.0.0.1:", true, "127.0.0.1", 0},
        {":8000", true, "", 8000},
        {"127.0.0.1:70000", true, "127.0.0.1", 70000 % 65536},
        {"127.0.0.1:12ab", true, "127.0.0.1", 12},
        {"127.0.0.1:99999999999999999999", true, "127.0.0.1", 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        m_log.clear();
        manager()->clearRecords();
        proxyConns()->clear();
        useProxyList({c.address});
        proxyConns()->setConnected(kStockProxyKind, c.address, true);
        SignalRecorder signal;
        {
            Orv::CQuoterProxyOptimiz optimiser;
            signal.connectTo(optimiser);
            EXPECT_TRUE(optimiser.findPriorityAddress());
        }
        const std::vector<se::LoginParam> resets = stockListResets();
        const std::size_t infoLines =
            m_log.count(qztest::kInfo, "[quoter] find available stocklist proxy " + c.address);
        if (c.applied) {
            ASSERT_EQ(1u, resets.size());
            EXPECT_EQ(c.host, resets[0].address);
            EXPECT_EQ(c.port, resets[0].port);
            EXPECT_EQ(1u, infoLines);
            EXPECT_EQ(std::vector<std::string>{c.address}, signal.received());
        } else {
            EXPECT_TRUE(resets.empty());
            EXPECT_EQ(0u, m_log.count(qztest::kInfo, "[quoter] find available stocklist proxy"));
            EXPECT_TRUE(signal.received().empty());
        }
        manager()->waitIdle();
        utils::CManualSingletonT<Orv::COndrel>::release();
    }
}

// --- Retrying ---------------------------------------------------------------

class ProxyOptimizRetryTest : public ProxyOptimizTest {
protected:
    void TearDown() override
    {
        if (m_optimiser) {
            m_optimiser->stop();
            destroyOptimiser();
        }
        ProxyOptimizTest::TearDown();
    }

    void makeOptimiser()
    {
        m_optimiser = boost::make_shared<Orv::CQuoterProxyOptimiz>();
        m_signal.connectTo(*m_optimiser);
        m_optimiser->init();
    }

    // No wait pending and no pass running: only the test holds it.
    bool idle() const { return m_optimiser.use_count() == 1; }
    bool waitIdle() const { return qztest::waitUntil([this] { return idle(); }, kBound); }

    // Lets go of the optimiser and waits until its last owner (the test, or
    // the timer handler on the service thread) has destroyed it.
    void destroyOptimiser()
    {
        boost::weak_ptr<Orv::CQuoterProxyOptimiz> watch = m_optimiser;
        m_optimiser.reset();
        EXPECT_TRUE(qztest::waitUntil([&watch] { return watch.expired(); }, kBound));
    }

    std::size_t unavailableLines() const { return m_log.count(qztest::kWarn, kUnavailable); }

    boost::shared_ptr<Orv::CQuoterProxyOptimiz> m_optimiser;
    SignalRecorder m_signal;
};

TEST_F(ProxyOptimizRetryTest, FailedStartRetriesOnServiceThreadUntilSuccess)
{
    useProxyList({"127.0.0.1:7001"});
    makeOptimiser();

    m_optimiser->start();
    EXPECT_EQ(1u, unavailableLines());
    EXPECT_FALSE(idle()); // the retry wait holds it

    EXPECT_TRUE(qztest::waitUntil([this] { return unavailableLines() >= 2; }, kBound));
    proxyConns()->setConnected(kStockProxyKind, "127.0.0.1:7001", true);
    EXPECT_TRUE(qztest::waitUntil([this] { return !m_signal.received().empty(); }, kBound));

    // Applied on the service thread; no wait is armed after the success.
    EXPECT_TRUE(waitIdle());
    ASSERT_EQ(1u, m_signal.received().size());
    EXPECT_NE(std::this_thread::get_id(), m_signal.receivedOn()[0]);
    ASSERT_EQ(1u, stockListResets().size());
    EXPECT_EQ(7001, stockListResets()[0].port);
    EXPECT_EQ(1u, m_log.count(qztest::kInfo, "[quoter] find available stocklist proxy 127.0.0.1:7001"));
}

TEST_F(ProxyOptimizRetryTest, SuccessfulStartArmsNoRetry)
{
    useProxyList({"127.0.0.1:7001"});
    proxyConns()->setConnected(kStockProxyKind, "127.0.0.1:7001", true);
    makeOptimiser();

    m_optimiser->start();
    EXPECT_TRUE(idle());
    EXPECT_EQ(1u, m_signal.received().size());
}

TEST_F(ProxyOptimizRetryTest, StopCancelsThePendingRetry)
{
    useProxyList({});
    makeOptimiser();

    m_optimiser->start();
    EXPECT_FALSE(idle());
    m_optimiser->stop();
    // The cancelled handler has run and armed nothing: no pass can follow.
    EXPECT_TRUE(waitIdle());
    EXPECT_EQ(1u, unavailableLines());

    // Retries can be started again afterwards.
    m_optimiser->start();
    EXPECT_TRUE(qztest::waitUntil([this] { return unavailableLines() >= 3; }, kBound));
    m_optimiser->stop();
    EXPECT_TRUE(waitIdle());
}

TEST_F(ProxyOptimizRetryTest, StopDuringARetryPassArmsNoFurtherWait)
{
    useProxyList({"127.0.0.1:7001"});
    m_script->actions["127.0.0.1:7001"] = HookScript::Action::Block;
    installScript();
    makeOptimiser();
    m_optimiser->start();

    // The first retry pass is inside its speed test: nothing is pending to
    // cancel, yet the failing pass must not arm the next wait.
    ASSERT_TRUE(qztest::waitUntil(
        [this] { return m_script->enteredCount("127.0.0.1:7001") >= 2; }, kBound));
    m_optimiser->stop();
    ASSERT_TRUE(qztest::waitUntil(
        [this] { return m_log.count(qztest::kWarn, "time out.") >= 2; }, kBound));
    // Idle as soon as the pass is over; an armed wait would hold it for 3 s.
    EXPECT_TRUE(qztest::waitUntil([this] { return idle(); }, milliseconds(2000)));
    EXPECT_EQ(2, m_script->enteredCount("127.0.0.1:7001"));
}

TEST_F(ProxyOptimizRetryTest, StartWhilePendingReplacesTheWait)
{
    // Every pass times out on the blocked address, so each synchronous pass
    // of start() takes a second: the two waits expire a second apart.
    useProxyList({"127.0.0.1:7001"});
    m_script->actions["127.0.0.1:7001"] = HookScript::Action::Block;
    installScript();
    makeOptimiser();

    m_optimiser->start();
    m_optimiser->start();
    const Clock::time_point secondArmed = Clock::now();

    ASSERT_TRUE(qztest::waitUntil([this] { return m_script->times().size() >= 3; }, kBound));
    const Clock::time_point firstRetry = m_script->times()[2];
    EXPECT_GE(firstRetry - secondArmed, milliseconds(2900))
        << "the first wait was not replaced";
}

TEST_F(ProxyOptimizRetryTest, StartWithoutInitOrSharedOwnerArmsNothing)
{
    useProxyList({});
    {
        Orv::CQuoterProxyOptimiz onStack;
        onStack.init();
        onStack.start();
        EXPECT_EQ(1u, m_log.count(qztest::kError, "no shared owner"));
    }
    m_optimiser = boost::make_shared<Orv::CQuoterProxyOptimiz>();
    m_optimiser->start();
    EXPECT_EQ(1u, m_log.count(qztest::kError, "init was not called"));
    EXPECT_TRUE(idle());
    EXPECT_EQ(2u, unavailableLines());
}

// --- Destruction ------------------------------------------------------------

TEST_F(ProxyOptimizRetryTest, OwnerLettingGoWhileWaitPendingEndsWithNextSuccess)
{
    useProxyList({"127.0.0.1:7001"});
    makeOptimiser();
    m_optimiser->start();

    // The pending wait keeps it alive; the pass that succeeds lets the
    // handler drop the last reference on the service thread.
    boost::weak_ptr<Orv::CQuoterProxyOptimiz> watch = m_optimiser;
    m_optimiser.reset();
    EXPECT_FALSE(watch.expired());
    proxyConns()->setConnected(kStockProxyKind, "127.0.0.1:7001", true);
    EXPECT_TRUE(qztest::waitUntil([&watch] { return watch.expired(); }, kBound));
    EXPECT_EQ(1u, stockListResets().size());
}

TEST_F(ProxyOptimizRetryTest, StopThenLetGoWhileWaitPending)
{
    useProxyList({});
    makeOptimiser();
    m_optimiser->start();
    m_optimiser->stop();
    destroyOptimiser(); // whichever of test and handler lets go last destroys it
}

TEST_F(ProxyOptimizRetryTest, OwnerLettingGoWhilePassRunsEndsTheRetries)
{
    useProxyList({"127.0.0.1:7001"});
    m_script->actions["127.0.0.1:7001"] = HookScript::Action::Block;
    installScript();
    makeOptimiser();
    m_optimiser->start();

    // Second call: the first retry pass is testing on its own thread.
    ASSERT_TRUE(qztest::waitUntil(
        [this] { return m_script->enteredCount("127.0.0.1:7001") >= 2; }, kBound));
    boost::weak_ptr<Orv::CQuoterProxyOptimiz> watch = m_optimiser;
    m_optimiser.reset();
    proxyConns()->setConnected(kStockProxyKind, "127.0.0.1:7001", true);

    // That pass times out and, with no owner left, arms no further wait: the
    // optimiser goes with its handler, and no pass finds the address now
    // connected.
    EXPECT_TRUE(qztest::waitUntil([&watch] { return watch.expired(); }, kBound));
    EXPECT_EQ(0u, m_log.count(qztest::kWarn, "already connect."));
    EXPECT_EQ(1u, m_log.count(qztest::kInfo, "optimiz retry ends"));
    EXPECT_EQ(2, m_script->enteredCount("127.0.0.1:7001"));
}

TEST_F(ProxyOptimizRetryTest, DestroyingAStartedButIdleOptimiserJoinsItsThread)
{
    useProxyList({"127.0.0.1:7001"});
    proxyConns()->setConnected(kStockProxyKind, "127.0.0.1:7001", true);
    for (int i = 0; i < 20; ++i) {
        makeOptimiser();
        m_optimiser->start();
        ASSERT_TRUE(idle());
        destroyOptimiser();
    }
}

} // namespace
