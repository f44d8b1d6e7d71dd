#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QMetaType>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/COndrel.h"
#include "host/common/Common.h"
#include "host/datasource/ProxyConns.h"
#include "host/env/Config.h"
#include "host/env/QuotersConfig.h"
#include "host/formula/FormulaManager.h"
#include "host/indexuser/LoginParam.h"
#include "host/network/NetSpeedTester.h"
#include "host/utils/Singleton.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using Orv::COndrel;
using Orv::CQuoterServerParam;
using Orv::CQuoterServersParam;
using ClientHolder = utils::CManualSingletonT<COndrel>;

constexpr std::chrono::seconds kBound(5);
constexpr int kStockListKind = 21;

Orv::CFormulaManager* manager()
{
    return utils::CSingletonT<Orv::CFormulaManager>::instance();
}

// Opens the protected operations that the life cycle sets up.
class TestClient : public COndrel {
public:
    using COndrel::getServers;
    using COndrel::getSubTable;
    using COndrel::nextSubscriptionId;
    using COndrel::reconnectTimer;

    // Cuts each wiring made by the constructor; true for each one that
    // existed. A second cut of the same wiring answers false.
    std::vector<bool> cutWiring()
    {
        return {
            QObject::disconnect(manager(), SIGNAL(sigRegisterStatusCallBack(int, int, string)),
                                this, SLOT(slotStatusCallBack(int, int, string))),
            QObject::disconnect(reconnectTimer(), &QTimer::timeout, this,
                                &TestClient::slotReconnectOnLost),
            QObject::disconnect(this, &COndrel::sigNeeqShareData, this,
                                &TestClient::slotNeeqShareData),
            QObject::disconnect(this, &COndrel::sigBlockShareData, this,
                                &TestClient::slotBlockShareData),
        };
    }
};

// Records the thread on which each queued call to an object is delivered.
// Direct calls post nothing, so they leave no record.
class QueuedCallRecorder : public QObject {
public:
    explicit QueuedCallRecorder(QObject* watched) { watched->installEventFilter(this); }

    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            m_threads.push_back(QThread::currentThread());
        return false;
    }

    const std::vector<QThread*>& threads() const { return m_threads; }

private:
    std::vector<QThread*> m_threads; // touched on the watched object's thread only
};

int processThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    }
    return -1;
}

std::string objectPrefix(const void* self, const std::string& method)
{
    std::ostringstream out;
    out << "[" << self << "] [" << method << "] ";
    return out.str();
}

CQuoterServerParam server(const QString& key, int brokerType, const QString& host, int port,
                          int explicitProxyType = -1)
{
    return CQuoterServerParam(key, brokerType, Orv::eQuoterServerSpecial, host, port, QString(),
                              explicitProxyType);
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager()->setRecordCalls(true); // the tests read what the client asked
        m_savedServers = Orv::getQuotersConfig()->getConfig();
        m_savedDefaultAddress = Orv::getConfig()->getDefaultStockListAddress();
        m_savedVersionSource = Orv::getConfig()->getVersionSource();
        Orv::getQuotersConfig()->setConfig(CQuoterServersParam());
        Orv::getConfig()->setDefaultStockListAddress(std::string());
        // Connections stay "connecting": nothing becomes a live proxy that
        // the optimiser would prefer.
        manager()->setAutoConnect(false);
        settleManager();
        utils::CSingletonT<se::CProxyConns>::instance()->clear();
        // No speed test touches the network; the test decides which
        // addresses answer.
        Mirt::CNetSpeedTester::setTestHookForTesting([this](Mirt::CNetSpeedData* data) {
            data->success = data->address == m_answeringAddress;
            data->errorCode = data->success ? 0 : 111;
        });
    }

    void TearDown() override
    {
        ClientHolder::release();
        Mirt::CNetSpeedTester::setTestHookForTesting(Mirt::CNetSpeedTester::TestHook());
        manager()->setAutoConnect(true);
        settleManager();
        utils::CSingletonT<se::CProxyConns>::instance()->clear();
        Orv::getQuotersConfig()->setConfig(m_savedServers);
        Orv::getConfig()->setDefaultStockListAddress(m_savedDefaultAddress);
        Orv::getConfig()->setVersionSource(m_savedVersionSource);
    }

    // Runs what the manager still has queued and delivers it, then forgets
    // what the manager was asked so far.
    static void settleManager()
    {
        manager()->waitIdle();
        QCoreApplication::processEvents();
        manager()->clearRecords();
    }

    // A client registered with the holder (the optimiser reaches it there);
    // released by TearDown.
    TestClient* registeredClient()
    {
        TestClient* client = new TestClient();
        EXPECT_TRUE(ClientHolder::initInstance(client));
        return client;
    }

    // Login parameters handed to the manager, without the stock-list
    // client's.
    static std::vector<se::LoginParam> serverLogins()
    {
        std::vector<se::LoginParam> out;
        for (const se::LoginParam& param : manager()->initClientConfigs()) {
            if (param.proxyType != kStockListKind)
                out.push_back(param);
        }
        return out;
    }

    static std::vector<se::LoginParam> stockListLogins()
    {
        std::vector<se::LoginParam> out;
        for (const se::LoginParam& param : manager()->initClientConfigs()) {
            if (param.proxyType == kStockListKind)
                out.push_back(param);
        }
        return out;
    }

    // The address that the speed-test hook lets through ("" for none).
    std::string m_answeringAddress;

private:
    CQuoterServersParam m_savedServers;
    std::string m_savedDefaultAddress;
    std::string m_savedVersionSource;
};

// ---------------------------------------------------------------------------
// The meta-object

TEST_F(ClientTest, MetaObjectDeclaresFiveSignalsThenFourSlots)
{
    COndrel client;
    const QMetaObject* meta = client.metaObject();
    EXPECT_STREQ(meta->className(), "Orv::COndrel");
    EXPECT_EQ(meta->superClass(), &QObject::staticMetaObject);
    ASSERT_EQ(meta->methodCount() - QObject::staticMetaObject.methodCount(), 9);

    struct Expected {
        const char* signature;
        QMetaMethod::MethodType type;
        QMetaMethod::Access access;
    };
    const Expected expected[] = {
        {"sigStatus(QString,int,int,int)", QMetaMethod::Signal, QMetaMethod::Public},
        {"sigQuoteConnectNum()", QMetaMethod::Signal, QMetaMethod::Public},
        {"sigQuoterStatus(QString,int,int)", QMetaMethod::Signal, QMetaMethod::Public},
        {"sigNeeqShareData(kpservice::NeeqShareDataPtr,bool,Orv::RequestNeeqItemPtr)",
         QMetaMethod::Signal, QMetaMethod::Public},
        {"sigBlockShareData(kpservice::CBlockTradeDataPtr,bool,std::string,Orv::"
         "RequestBlockItemPtr)",
         QMetaMethod::Signal, QMetaMethod::Public},
        {"slotStatusCallBack(int,int,string)", QMetaMethod::Slot, QMetaMethod::Protected},
        {"slotReconnectOnLost()", QMetaMethod::Slot, QMetaMethod::Protected},
        {"slotNeeqShareData(kpservice::NeeqShareDataPtr,bool,Orv::RequestNeeqItemPtr)",
         QMetaMethod::Slot, QMetaMethod::Protected},
        {"slotBlockShareData(kpservice::CBlockTradeDataPtr,bool,std::string,Orv::"
         "RequestBlockItemPtr)",
         QMetaMethod::Slot, QMetaMethod::Protected},
    };
    for (int i = 0; i < 9; ++i) {
        const QMetaMethod method = meta->method(meta->methodOffset() + i);
        EXPECT_EQ(method.methodSignature().toStdString(), expected[i].signature) << i;
        EXPECT_EQ(method.methodType(), expected[i].type) << i;
        EXPECT_EQ(method.access(), expected[i].access) << i;
    }
    // The manager's status signal and the slot speak the same text, so
    // string-based connections of the terminal fit too.
    EXPECT_TRUE(QMetaObject::checkConnectArgs("sigRegisterStatusCallBack(int,int,string)",
                                              "slotStatusCallBack(int,int,string)"));

    EXPECT_EQ(client.qt_metacast("Orv::COndrel"), static_cast<void*>(&client));
    EXPECT_EQ(client.qt_metacast("utils::CManualSingletonT<COndrel>"),
              static_cast<void*>(static_cast<ClientHolder*>(&client)));
    EXPECT_EQ(client.qt_metacast("QObject"), static_cast<void*>(static_cast<QObject*>(&client)));
    EXPECT_EQ(client.qt_metacast("Orv::CFormulaManager"), nullptr);
    EXPECT_EQ(client.qt_metacast(nullptr), nullptr);
    EXPECT_EQ(qobject_cast<COndrel*>(static_cast<QObject*>(&client)), &client);
    EXPECT_EQ(COndrel::tr("quote").toStdString(), "quote");
}

// ---------------------------------------------------------------------------
// Construction

TEST_F(ClientTest, ConstructionSetsUpCountersTablesAndAConfigurationCopy)
{
    CQuoterServersParam config;
    config.addServer(server("s1", kpservice::eQZBrokerStock, "10.0.0.1", 9000));
    Orv::getQuotersConfig()->setConfig(config);

    TestClient client;
    EXPECT_EQ(client.parent(), nullptr);
    EXPECT_EQ(client.thread(), QThread::currentThread());
    EXPECT_EQ(client.nextSubscriptionId(), 1);
    EXPECT_EQ(client.nextSubscriptionId(), 2);

    Orv::TRequestPriceTable* plain = client.getSubTable(false);
    Orv::TRequestPriceTable* forced = client.getSubTable(true);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(forced, nullptr);
    EXPECT_NE(plain, forced);
    EXPECT_TRUE(plain->getItems().isEmpty());
    EXPECT_TRUE(forced->getItems().isEmpty());

    // The configuration is a copy taken at construction.
    EXPECT_EQ(client.getServers(), config.getServers());
    Orv::getQuotersConfig()->setConfig(CQuoterServersParam());
    EXPECT_EQ(client.getServers(), config.getServers());

    QObject parent;
    COndrel child(&parent);
    EXPECT_EQ(child.parent(), &parent);
    child.setParent(nullptr);
}

TEST_F(ClientTest, SubscriptionIdsAreUniqueAcrossThreads)
{
    TestClient client;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::vector<int64_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&client, &taken, t] {
            for (int i = 0; i < kPerThread; ++i)
                taken[t].push_back(client.nextSubscriptionId());
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<int64_t> all;
    for (const std::vector<int64_t>& ids : taken)
        all.insert(ids.begin(), ids.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), kThreads * kPerThread);
}

TEST_F(ClientTest, EachWiringIsMadeOnce)
{
    TestClient client;
    EXPECT_THAT(client.cutWiring(), ::testing::ElementsAre(true, true, true, true));
    EXPECT_THAT(client.cutWiring(), ::testing::ElementsAre(false, false, false, false));
}

TEST_F(ClientTest, ReconnectionTimerRepeatsEveryThreeSecondsOnTheClientThread)
{
    TestClient client;
    QTimer* timer = client.reconnectTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->parent(), nullptr);
    EXPECT_EQ(timer->interval(), 3000);
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->thread(), client.thread());

    std::vector<QThread*> firedOn;
    QObject::connect(timer, &QTimer::timeout, timer,
                     [&firedOn] { firedOn.push_back(QThread::currentThread()); });
    QSignalSpy spy(timer, &QTimer::timeout);
    ASSERT_TRUE(spy.wait(static_cast<int>(std::chrono::milliseconds(kBound).count())));
    ASSERT_EQ(firedOn.size(), 1u);
    EXPECT_EQ(firedOn[0], client.thread());
    EXPECT_TRUE(timer->isActive()); // still repeating
}

// ---------------------------------------------------------------------------
// Delivery of the wired signals: queued from other threads, direct on the
// client's own.

TEST_F(ClientTest, SignalsFromOtherThreadsAreQueuedToTheClientThread)
{
    TestClient client;
    QueuedCallRecorder recorder(&client);
    const auto neeq = [&client] {
        Q_EMIT client.sigNeeqShareData(boost::make_shared<kpservice::NeeqShareData>(), true,
                                       Orv::RequestNeeqItemPtr());
    };
    const auto block = [&client] {
        Q_EMIT client.sigBlockShareData(boost::make_shared<kpservice::CBlockTradeData>(), false,
                                        "SH", Orv::RequestBlockItemPtr());
    };
    const auto status = [] {
        Q_EMIT manager()->sigRegisterStatusCallBack(11, Orv::QUOTER_STATUS_LOST,
                                                    "10.0.0.1:9000");
    };
    struct Case {
        const char* name;
        std::function<void()> emitOnce;
    };
    const Case cases[] = {{"status", status}, {"neeq", neeq}, {"block", block}};

    size_t delivered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread emitter(c.emitOnce);
        emitter.join();
        // The emission has returned; its slot has not run yet.
        EXPECT_EQ(recorder.threads().size(), delivered);
        ASSERT_TRUE(qztest::waitUntil(
            [&] { return recorder.threads().size() == delivered + 1; }, kBound));
        EXPECT_EQ(recorder.threads().back(), client.thread());
        ++delivered;

        // On the client's own thread the slot runs inside the emission:
        // nothing is queued.
        c.emitOnce();
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.threads().size(), delivered);
    }

    // The manager's own status thread, as in the terminal.
    manager()->reportStatus(12, Orv::QUOTER_STATUS_CONNECTED, "10.0.0.2:9001");
    manager()->waitIdle();
    ASSERT_TRUE(qztest::waitUntil(
        [&] { return recorder.threads().size() == delivered + 1; }, kBound));
    EXPECT_EQ(recorder.threads().back(), client.thread());

    for (const char* name : {"std::string", "string", "kpservice::NeeqShareDataPtr",
                             "kpservice::CBlockTradeDataPtr", "Orv::RequestNeeqItemPtr",
                             "Orv::RequestBlockItemPtr"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}

// ---------------------------------------------------------------------------
// The stock-list proxy list

struct ProxyListCase {
    const char* name;
    std::function<CQuoterServersParam()> config;
    std::string defaultAddress;
    std::list<std::string> expected;
};

// Broker types 2, 1, 7, 11, 6, 5, 4, 10 with current servers, duplicates,
// a server of proxy kind 10 and keys that are empty or not held; servers
// of broker types 3, 14 and 1001 are never stock-list proxies.
CQuoterServersParam fullConfig()
{
    CQuoterServersParam config;
    config.addServer(server("a", kpservice::eQZBrokerStock, "10.0.2.1", 1));
    config.addServer(server("b", kpservice::eQZBrokerStock, "10.0.2.2", 1));
    config.addServer(server("z", kpservice::eQZBrokerStock, "10.0.2.26", 1));
    config.getCurrentKeys(Orv::eQuoterServerSpecial)[kpservice::eQZBrokerStock] = "z";
    config.getCurrentKeys(Orv::eQuoterServerGeneral)[kpservice::eQZBrokerStock] = "b";

    config.addServer(server("f1", kpservice::eQZBrokerFuture, "10.0.1.1", 1));
    config.addServer(server("f9", kpservice::eQZBrokerFuture, "10.0.0.9", 9000)); // the default

    config.addServer(server("c1", kpservice::eQZBrokerCredit, "10.0.3.1", 1));

    config.addServer(server("h1", kpservice::eQZBrokerHK, "10.0.7.1", 1));
    config.addServer(server("h2", kpservice::eQZBrokerHK, "10.0.7.2", 1, 10));
    config.getCurrentKeys(Orv::eQuoterServerSpecial)[kpservice::eQZBrokerHK] = "h2";

    config.addServer(server("g1", kpservice::eQZBrokerStockConnect, "10.0.7.1", 1)); // as h1
    config.addServer(server("g2", kpservice::eQZBrokerStockConnect, "10.0.11.2", 1));

    config.addServer(server("o1", kpservice::eQZBrokerStockOption, "10.0.6.1", 1));
    config.getCurrentKeys(Orv::eQuoterServerSpecial)[kpservice::eQZBrokerStockOption] = "gone";
    config.getCurrentKeys(Orv::eQuoterServerGeneral)[kpservice::eQZBrokerStockOption] = "";

    config.addServer(server("fo1", kpservice::eQZBrokerFutureOption, "10.0.5.1", 1));
    config.addServer(server("au1", kpservice::eQZBrokerGold, "10.0.4.1", 1));
    config.addServer(server("n1", kpservice::eQZBrokerNeeq, "10.0.10.1", 1));
    config.addServer(server("x1", kpservice::eQZBrokerForeignFutureHK, "10.0.14.1", 1));
    config.addServer(server("q1", kpservice::eQZBrokerForeignFutureQuote, "10.0.100.1", 1));
    config.getCurrentKeys(Orv::eQuoterServerSpecial)[kpservice::eQZBrokerForeignFutureQuote] =
        "q1";
    return config;
}

const std::list<std::string> kFullList = {
    "10.0.0.9:9000",                              // the default, once
    "10.0.2.26:1", "10.0.2.2:1", "10.0.2.1:1",    // 2: type-1 current, type-0 current, rest
    "10.0.1.1:1",                                 // 1
    "10.0.7.1:1",                                 // 7 (h2 is of proxy kind 10)
    "10.0.11.2:1",                                // 11 (g1 repeats h1)
    "10.0.6.1:1",                                 // 6
    "10.0.5.1:1",                                 // 5
    "10.0.4.1:1",                                 // 4
    "10.0.10.1:1",                                // 10
};

class ProxyListTest : public ClientTest, public ::testing::WithParamInterface<ProxyListCase> {};

TEST_P(ProxyListTest, ListsTheStockListProxiesInTheirOrder)
{
    Orv::getQuotersConfig()->setConfig(GetParam().config());
    Orv::getConfig()->setDefaultStockListAddress(GetParam().defaultAddress);
    COndrel client;
    EXPECT_EQ(client.getProxyList(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyListTest,
    ::testing::Values(
        ProxyListCase{"Empty", [] { return CQuoterServersParam(); }, "", {}},
        ProxyListCase{"DefaultOnly", [] { return CQuoterServersParam(); }, "10.9.9.9:7", {"10.9.9.9:7"}},
        ProxyListCase{"Full", fullConfig, "10.0.0.9:9000", kFullList},
        ProxyListCase{"FullWithoutDefault", fullConfig, "",
                      {"10.0.2.26:1", "10.0.2.2:1", "10.0.2.1:1", "10.0.1.1:1", "10.0.0.9:9000",
                       "10.0.7.1:1", "10.0.11.2:1", "10.0.6.1:1", "10.0.5.1:1", "10.0.4.1:1",
                       "10.0.10.1:1"}},
        ProxyListCase{"OnlyOtherBrokerTypes",
                      [] {
                          CQuoterServersParam config;
                          config.addServer(server("c1", kpservice::eQZBrokerCredit, "10.0.3.1", 1));
                          config.addServer(
                              server("x1", kpservice::eQZBrokerForeignFutureUS, "10.0.16.1", 1));
                          config.addServer(
                              server("q1", kpservice::eQZBrokerForeignFutureQuote, "10.0.100.1", 1));
                          return config;
                      },
                      "", {}}),
    [](const ::testing::TestParamInfo<ProxyListCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// init

// Current servers of broker types 1, 2, 7 and 10, some current keys empty or
// not held.
CQuoterServersParam loginConfig()
{
    CQuoterServersParam config;
    config.addServer(CQuoterServerParam("s-gen", kpservice::eQZBrokerStock,
                                        Orv::eQuoterServerGeneral, "10.0.2.1", 9001));
    config.addServer(server("s-spec", kpservice::eQZBrokerStock, "10.0.2.2", 9002));
    config.getCurrentKeys(Orv::eQuoterServerGeneral)[kpservice::eQZBrokerStock] = "s-gen";
    config.getCurrentKeys(Orv::eQuoterServerSpecial)[kpservice::eQZBrokerStock] = "s-spec";

    config.addServer(server("f-spec", kpservice::eQZBrokerFuture, "10.0.1.2", 9012));
    config.getCurrentKeys(Orv::eQuoterServerGeneral)[kpservice::eQZBrokerFuture] = "";
    config.getCurrentKeys(Orv::eQuoterServerSpecial)[kpservice::eQZBrokerFuture] = "f-spec";

    config.addServer(server("h-spec", kpservice::eQZBrokerHK, "10.0.7.2", 9072));
    config.getCurrentKeys(Orv::eQuoterServerGeneral)[kpservice::eQZBrokerHK] = "not-there";
    config.getCurrentKeys(Orv::eQuoterServerSpecial)[kpservice::eQZBrokerHK] = "h-spec";

    config.addServer(server("n-other", kpservice::eQZBrokerNeeq, "10.0.10.1", 9101));
    return config;
}

TEST_F(ClientTest, InitHandsTheCurrentServersToTheManagerInBrokerOrder)
{
    const CQuoterServersParam config = loginConfig();
    Orv::getQuotersConfig()->setConfig(config);
    Orv::getConfig()->setVersionSource("Terminal V5.2.0.1");
    qztest::LogCapture capture;
    TestClient* client = registeredClient();

    client->init(false);

    const auto login = [&config](const char* key) {
        CQuoterServerParam found;
        EXPECT_TRUE(config.findServer(key, found)) << key;
        return Orv::getLoginParam(found);
    };
    EXPECT_THAT(serverLogins(),
                ::testing::ElementsAre(login("f-spec"), login("s-gen"), login("s-spec"),
                                       login("h-spec")));
    EXPECT_EQ(serverLogins().front().version, "5.2.0.1");
    // No address answered the optimiser's speed tests.
    EXPECT_TRUE(stockListLogins().empty());
    EXPECT_THAT(capture.messages(qztest::kInfo),
                ::testing::Contains(objectPrefix(client, "Orv::COndrel::init") +
                                    "[quoter] init stockList, list size = 5, defaultAddress = "
                                    "10.0.2.2:9002"));
}

TEST_F(ClientTest, InitRunsOneOptimiserPassWithOrWithoutLogins)
{
    for (bool skipLogin : {false, true}) {
        SCOPED_TRACE(skipLogin);
        Orv::getQuotersConfig()->setConfig(loginConfig());
        Orv::getConfig()->setDefaultStockListAddress("10.0.0.9:9000");
        Orv::getConfig()->setVersionSource("5.3.1");
        m_answeringAddress = "10.0.7.2:9072";
        settleManager();
        qztest::LogCapture capture;
        TestClient* client = registeredClient();

        client->init(skipLogin);

        EXPECT_EQ(serverLogins().size(), skipLogin ? 0u : 4u);
        // The first answering address of the list points the stock-list
        // client at it, through the registered client.
        const se::LoginParam expected{"", "", "", "5.3.1", "10.0.7.2", 9072, kStockListKind, "", 0};
        EXPECT_THAT(stockListLogins(), ::testing::ElementsAre(expected));
        EXPECT_THAT(capture.messages(qztest::kInfo),
                    ::testing::Contains(objectPrefix(client, "Orv::COndrel::init") +
                                        "[quoter] init stockList, list size = 6, defaultAddress = "
                                        "10.0.0.9:9000"));
        ClientHolder::release();
    }
}

TEST_F(ClientTest, InitWithNothingToOfferLogsAnEmptyList)
{
    qztest::LogCapture capture;
    TestClient* client = registeredClient();
    client->init(false);
    EXPECT_TRUE(manager()->initClientConfigs().empty());
    EXPECT_THAT(capture.messages(qztest::kInfo),
                ::testing::Contains(objectPrefix(client, "Orv::COndrel::init") +
                                    "[quoter] init stockList, list size = 0, defaultAddress = "
                                    "empty"));
}

// ---------------------------------------------------------------------------
// The stock-list client

TEST_F(ClientTest, ResetOfTheStockListClientHandsKindTwentyOneToTheManager)
{
    struct Case {
        const char* versionSource;
        const char* version;
    };
    const Case cases[] = {
        {"Terminal V5.2.0.1 beta", "5.2.0.1"},
        {"", ""}, // Mirt::version falls back to the library's own version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.versionSource);
        Orv::getConfig()->setVersionSource(c.versionSource);
        settleManager();
        COndrel client;
        qztest::LogCapture capture;

        client.resetInitStockListClient("10.1.2.3", 8443);

        const std::string version =
            *c.version != '\0' ? std::string(c.version) : Mirt::version();
        const se::LoginParam expected{"", "", "", version, "10.1.2.3", 8443, kStockListKind, "", 0};
        EXPECT_THAT(manager()->initClientConfigs(), ::testing::ElementsAre(expected));
        // The manager may say what it does; the client says nothing.
        for (const qztest::LogLine& line : capture.lines()) {
            EXPECT_THAT(line.message, ::testing::Not(::testing::HasSubstr("Orv::COndrel")));
            EXPECT_THAT(line.message, ::testing::Not(::testing::StartsWith("[quoter]")));
        }
    }
}

// ---------------------------------------------------------------------------
// The singleton holder and destruction

TEST_F(ClientTest, HolderKeepsTheFirstClientAndReleaseDeletesIt)
{
    QPointer<COndrel> first = new COndrel();
    std::unique_ptr<COndrel> second(new COndrel());

    EXPECT_EQ(ClientHolder::instance(), nullptr);
    EXPECT_TRUE(ClientHolder::initInstance(first));
    EXPECT_FALSE(ClientHolder::initInstance(second.get()));
    EXPECT_EQ(ClientHolder::instance(), first.data());

    ClientHolder::release();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(ClientHolder::instance(), nullptr);
    ClientHolder::release(); // nothing registered: nothing happens
    EXPECT_EQ(ClientHolder::instance(), nullptr);
}

TEST_F(ClientTest, DestructionStopsTheMonitorAndDropsPendingDeliveries)
{
    const int before = processThreadCount();
    ASSERT_GT(before, 0);
    COndrel* client = new COndrel();
    // The market monitor runs its own thread.
    EXPECT_TRUE(qztest::waitUntil([&] { return processThreadCount() == before + 1; }, kBound));

    int listenerCalls = 0;
    QObject listener;
    QObject::connect(client, &COndrel::sigQuoteConnectNum, &listener,
                     [&listenerCalls] { ++listenerCalls; });
    // Deliveries still queued when the client goes are dropped with it.
    std::thread([client] {
        Q_EMIT client->sigNeeqShareData(boost::make_shared<kpservice::NeeqShareData>(), true,
                                        Orv::RequestNeeqItemPtr());
    }).join();
    manager()->reportStatus(11, Orv::QUOTER_STATUS_LOST, "10.0.0.1:9000");
    manager()->waitIdle();

    delete client;
    QCoreApplication::processEvents();
    EXPECT_EQ(listenerCalls, 0);
    EXPECT_TRUE(qztest::waitUntil([&] { return processThreadCount() == before; }, kBound));
}

TEST_F(ClientTest, ClientsComeAndGoWhileTheManagerReports)
{
    // The reporter waits for each report to go out before the next: an
    // unpaced reporter would queue reports for this thread faster than it
    // can take them, and the test would measure the queue, not the race.
    constexpr int kReports = 400;
    std::atomic<int> reported{0};
    std::thread reporter([&reported] {
        for (int i = 0; i < kReports; ++i) {
            manager()->reportStatus(11, Orv::QUOTER_STATUS_LOST, "10.0.0.1:9000");
            manager()->waitIdle();
            reported.store(i + 1);
        }
    });
    int clients = 0;
    while (clients < 20 || reported.load() < kReports) {
        std::unique_ptr<COndrel> client(new COndrel());
        QCoreApplication::processEvents();
        ++clients;
    }
    reporter.join();
    settleManager();
}

}  // namespace
