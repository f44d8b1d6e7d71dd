// Quote-server connections of the client: connecting and disconnecting
// servers through the quoter manager, the server configuration, the server
// status table and the reconnection of lost connections.

#include <chrono>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QString>
#include <QVector>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/COndrel.h"
#include "host/common/Common.h"
#include "host/env/QuotersConfig.h"
#include "host/formula/FormulaManager.h"
#include "host/indexuser/LoginParam.h"
#include "host/utils/Singleton.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using Orv::COndrel;
using Orv::CQuoterServerParam;
using Orv::CQuoterServersParam;
using Orv::QuoterServerMap;
using ::testing::ElementsAre;

constexpr kpservice::EQZBrokerType kStockBroker = kpservice::eQZBrokerStock;
constexpr kpservice::EQZBrokerType kFutureBroker = kpservice::eQZBrokerFuture;

// One manager serves the whole process, so its switches and its records carry over from test to
// test unless the fixture resets them.
Orv::CFormulaManager* manager()
{
    return utils::CSingletonT<Orv::CFormulaManager>::instance();
}

// Servers are told apart by key and port, as the host stays the same. The last two constructor
// arguments are the same for all test servers.
CQuoterServerParam server(const QString& key, int brokerType, int serverType,
                          const QString& host = QStringLiteral("127.0.0.1"), int port = 9000)
{
    return CQuoterServerParam(key, brokerType, serverType, host, port, QString(), -1);
}

// Opens the protected connection operations.
class ConnectionsClient : public COndrel {
public:
    using COndrel::doReconnectOnLost;
    using COndrel::getNextKey;
    using COndrel::getServers;
    using COndrel::getServerTypeKey;
    using COndrel::reconnectOnLost;
};

// The proxy kinds the manager was asked to log out, and the server
// addresses it was asked to connect, in call order.
std::vector<int> loggedOut()
{
    return manager()->loggedOutKinds();
}

std::vector<std::string> connected()
{
    std::vector<std::string> out;
    for (const se::LoginParam& param : manager()->changedServers())
        out.push_back(param.fullAddress());
    return out;
}

// Keeps the process-wide state in order around each test: the terminal's configuration is saved
// and put back, and the manager is set to record requests without completing them. Tests get their
// client from clientWith(), which must come before any use of m_client.
class ConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = Orv::getQuotersConfig()->getConfig();
        manager()->setRecordCalls(true); // the tests read what the client asked
        // Requests stay "connecting": the test reports what it needs.
        manager()->setAutoConnect(false);
    }

    void TearDown() override
    {
        // The client goes first, so whatever it still asks of the manager while ending is waited
        // for and cleared by settleManager(). The saved configuration is put back last, when no
        // client is there to overwrite it.
        m_client.reset();
        settleManager();
        manager()->setAutoConnect(true);
        Orv::getQuotersConfig()->setConfig(m_saved);
    }

    static void settleManager()
    {
        // The order matters: wait for the manager's pending work, deliver the events it left for
        // this thread, and clear the records last, so that nothing arrives after the clearing.
        manager()->waitIdle();
        QCoreApplication::processEvents();
        manager()->clearRecords();
    }

    // Installs config as the terminal's and makes a client that took it.
    ConnectionsClient& clientWith(const CQuoterServersParam& config)
    {
        // Has to precede the construction, because the client takes its own copy of the terminal's
        // configuration when it is made.
        Orv::getQuotersConfig()->setConfig(config);
        // Replaces the client of an earlier call, so a reference returned before is no longer
        // valid. The new client is constructed before the old one is destroyed.
        m_client.reset(new ConnectionsClient());
        // Drops what the construction asked of the manager, so a test's records start with its own
        // calls.
        settleManager();
        return *m_client;
    }

    // Stocks (broker type 2): special servers "s1" .. "s3" (current "s2")
    // and general server "g1" (current); futures (broker type 1): special
    // server "f1" (current) and a general current key it does not hold.
    static CQuoterServersParam twoBrokers()
    {
        CQuoterServersParam config;
        config.addServer(server("s1", kStockBroker, Orv::eQuoterServerSpecial, "127.0.0.1", 9101));
        config.addServer(server("s2", kStockBroker, Orv::eQuoterServerSpecial, "127.0.0.1", 9102));
        config.addServer(server("s3", kStockBroker, Orv::eQuoterServerSpecial, "127.0.0.1", 9103));
        config.addServer(server("g1", kStockBroker, Orv::eQuoterServerGeneral, "127.0.0.1", 9100));
        config.addServer(server("f1", kFutureBroker, Orv::eQuoterServerSpecial, "127.0.0.1", 9201));
        config.getCurrentKeys(Orv::eQuoterServerSpecial)[kStockBroker] = "s2";
        config.getCurrentKeys(Orv::eQuoterServerGeneral)[kStockBroker] = "g1";
        config.getCurrentKeys(Orv::eQuoterServerSpecial)[kFutureBroker] = "f1";
        // A current key without a server is a state the client has to tolerate: walks over the
        // current servers and reconnection passes skip it.
        config.getCurrentKeys(Orv::eQuoterServerGeneral)[kFutureBroker] = "gone";
        // Automatic switching is not turned on here, so a lost connection is retried on the same
        // server.
        config.setAutoReconnect(true);
        return config;
    }

    // An unknown key fails the test without stopping it, and the caller then gets a
    // default-constructed parameter.
    static CQuoterServerParam held(const CQuoterServersParam& config, const QString& key)
    {
        CQuoterServerParam out;
        EXPECT_TRUE(config.findServer(key, out)) << key.toStdString();
        return out;
    }

    std::unique_ptr<ConnectionsClient> m_client;

private:
    // Taken in SetUp and written back in TearDown, because tests change the terminal's
    // configuration, both directly and through the client's saving.
    CQuoterServersParam m_saved;
};

// ---------------------------------------------------------------------------
// The next server of a type

TEST_F(ConnectionsTest, NextKeyIsTheNextOfTheSameTypeInKeyOrderWrappingAround)
{
    // An empty configuration is enough, as getNextKey works on the map it is passed.
    ConnectionsClient& client = clientWith(CQuoterServersParam());
    QuoterServerMap abc;
    for (const char* key : {"a", "b", "c"})
        abc.insert(key, server(key, kStockBroker, Orv::eQuoterServerSpecial));
    // "bb" sorts between "b" and "c", so going on from "b" among the special servers has to step
    // over it to reach "c".
    abc.insert("bb", server("bb", kStockBroker, Orv::eQuoterServerGeneral)); // another type
    QuoterServerMap onlyB;
    onlyB.insert("b", server("b", kStockBroker, Orv::eQuoterServerSpecial));

    struct Case {
        const QuoterServerMap* servers;
        const char* current;
        Orv::EQuoterServerType type;
        const char* next;
    };
    const Case cases[] = {
        {&abc, "b", Orv::eQuoterServerSpecial, "c"},
        {&abc, "c", Orv::eQuoterServerSpecial, "a"}, // wraps around
        {&abc, "x", Orv::eQuoterServerSpecial, "a"}, // not among them: the smallest
        {&abc, "a", Orv::eQuoterServerSpecial, "b"}, // "bb" is of the other type
        {&abc, "bb", Orv::eQuoterServerGeneral, "bb"}, // alone of its type
        {&abc, "a", Orv::eQuoterServerGeneral, "bb"},
        {&onlyB, "b", Orv::eQuoterServerSpecial, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " type " + std::to_string(c.type));
        EXPECT_EQ(client.getNextKey(*c.servers, c.current, c.type), QString(c.next));
    }
    // With no servers to choose from, the current key comes back unchanged.
    EXPECT_EQ(client.getNextKey(QuoterServerMap(), "b", Orv::eQuoterServerSpecial), "b");
    // The key text is the broker type, 2 for stocks, then an underscore and the number of the
    // server type.
    EXPECT_EQ(client.getServerTypeKey(kpservice::eQZBrokerStock, Orv::eQuoterServerSpecial),
              "2_1");
}

// ---------------------------------------------------------------------------
// Connecting and disconnecting

TEST_F(ConnectionsTest, ConnectAndDisconnectMarkTheStatusAndAskTheManager)
{
    const CQuoterServersParam config = twoBrokers();
    ConnectionsClient& client = clientWith(config);
    // The spies are attached after the client is built, so signals from its construction are not
    // counted.
    QSignalSpy statuses(&client, &COndrel::sigStatus);
    QSignalSpy counts(&client, &COndrel::sigQuoteConnectNum);
    qztest::LogCapture capture;

    const CQuoterServerParam s1 = held(config, "s1");
    const CQuoterServerParam f1 = held(config, "f1");
    client.connectServers(QVector<CQuoterServerParam>{s1, f1});
    client.disconnectServers(QVector<CQuoterServerParam>{s1});
    // An empty list must do nothing: the three signals counted below belong to the two connects
    // and the one disconnect.
    client.connectServers(QVector<CQuoterServerParam>());
    // The manager works through its requests asynchronously, so the records are read after it is
    // idle.
    manager()->waitIdle();

    EXPECT_THAT(connected(), ElementsAre("127.0.0.1:9101", "127.0.0.1:9201"));
    EXPECT_EQ(manager()->changedServers().front(), Orv::getLoginParam(s1));
    EXPECT_THAT(loggedOut(), ElementsAre(Orv::getProxyType(s1)));
    // Status 1 means a connection was asked for and 2 that the server was disconnected. A server
    // that has had no status yet reports -1.
    EXPECT_EQ(client.getQuoterServerStatus("s1"), 2);
    EXPECT_EQ(client.getQuoterServerStatus("f1"), 1);
    EXPECT_EQ(client.getQuoterServerStatus("s2"), -1);

    // The signal carries key, broker type, new status and previous status. For "s1" that is 0 to 1
    // and then 1 to 2. A missing previous status is sent as 0, not as the -1 the getter returns.
    ASSERT_EQ(statuses.count(), 3);
    EXPECT_EQ(statuses.at(0), (QList<QVariant>{"s1", int(kStockBroker), 1, 0}));
    EXPECT_EQ(statuses.at(1), (QList<QVariant>{"f1", int(kFutureBroker), 1, 0}));
    EXPECT_EQ(statuses.at(2), (QList<QVariant>{"s1", int(kStockBroker), 2, 1}));
    // The count signal goes out once per status change, so it matches the number of status
    // signals.
    EXPECT_EQ(counts.count(), 3);
    EXPECT_TRUE(capture.contains(qztest::kInfo, "[quoter] connect to server s1"));
    EXPECT_TRUE(capture.contains(qztest::kInfo, "[quoter] disconnect to server s1"));
    EXPECT_TRUE(capture.contains(qztest::kInfo, "[quoter] key:s1 type:2 status:2"));
}

TEST_F(ConnectionsTest, BreakAndReconnectAllWalkTheCurrentServersInOrder)
{
    const CQuoterServersParam config = twoBrokers();
    ConnectionsClient& client = clientWith(config);

    // Disconnects the current servers of each broker. "s1" and "s3" are configured but not
    // current, so they are not asked for.
    client.breakAll();
    manager()->waitIdle();
    // Futures first: "f1" (its general key "gone" is passed over); then
    // stocks: general "g1", then special "s2".
    EXPECT_THAT(loggedOut(), ElementsAre(Orv::getProxyType(held(config, "f1")),
                                         Orv::getProxyType(held(config, "g1")),
                                         Orv::getProxyType(held(config, "s2"))));
    EXPECT_TRUE(connected().empty());
    for (const char* key : {"g1", "s2", "f1"})
        EXPECT_EQ(client.getQuoterServerStatus(key), 2) << key;

    // Clears the logouts just checked. Otherwise the empty check at the end would see them.
    settleManager();
    client.reconnectAll();
    manager()->waitIdle();
    // The same walk as for breaking: "f1" on 9201, "g1" on 9100, "s2" on 9102.
    EXPECT_THAT(connected(), ElementsAre("127.0.0.1:9201", "127.0.0.1:9100", "127.0.0.1:9102"));
    EXPECT_TRUE(loggedOut().empty());
}

// ---------------------------------------------------------------------------
// Server status table and configuration

TEST_F(ConnectionsTest, ConnectedStatusMakesTheServerCurrentAndSaveHandsItOn)
{
    ConnectionsClient& client = clientWith(twoBrokers());
    QSignalSpy statuses(&client, &COndrel::sigStatus);
    QSignalSpy counts(&client, &COndrel::sigQuoteConnectNum);
    qztest::LogCapture capture;

    client.setQuoterStatus(QString(), kStockBroker, 3); // no key: nothing at all
    EXPECT_EQ(statuses.count(), 0);
    EXPECT_EQ(counts.count(), 0);
    EXPECT_EQ(capture.count(qztest::kInfo, "[quoter] key:"), 0u);

    client.setQuoterStatus("s3", kStockBroker, 3);
    client.setQuoterStatus("s3", kStockBroker, 3); // unchanged, still told
    // Repeating a status is not filtered out. The second signal has 3 as both the new and the
    // previous status, where the first had 0 as the previous one.
    ASSERT_EQ(statuses.count(), 2);
    EXPECT_EQ(statuses.at(0), (QList<QVariant>{"s3", int(kStockBroker), 3, 0}));
    EXPECT_EQ(statuses.at(1), (QList<QVariant>{"s3", int(kStockBroker), 3, 3}));
    EXPECT_EQ(counts.count(), 2);
    EXPECT_EQ(client.getQuoterServerStatus("s3"), 3);

    // The client's copy changed; the terminal's only once saved.
    EXPECT_EQ(Orv::getQuotersConfig()->getConfig().getCurrentKeys(Orv::eQuoterServerSpecial)
                  .value(kStockBroker),
              "s2");
    client.save();
    const CQuoterServersParam saved = Orv::getQuotersConfig()->getConfig();
    EXPECT_EQ(saved.getCurrentKeys(Orv::eQuoterServerSpecial).value(kStockBroker), "s3");
    // "s3" is a special server, so its connection leaves the general current key of the same
    // broker as it was.
    EXPECT_EQ(saved.getCurrentKeys(Orv::eQuoterServerGeneral).value(kStockBroker), "g1");

    // A connected general server becomes the general current server.
    client.setQuoterStatus("g1", kFutureBroker, 3);
    client.save();
    EXPECT_EQ(Orv::getQuotersConfig()->getConfig()
                  .getCurrentKeys(Orv::eQuoterServerGeneral)
                  .value(kFutureBroker),
              "g1");
}

TEST_F(ConnectionsTest, ReloadTakesTheTerminalsConfigurationAndReconnectSaysSoAtTheEnd)
{
    ConnectionsClient& client = clientWith(twoBrokers());
    CQuoterServersParam changed = twoBrokers();
    changed.addServer(server("s4", kStockBroker, Orv::eQuoterServerSpecial, "127.0.0.1", 9104));
    changed.getCurrentKeys(Orv::eQuoterServerSpecial)[kStockBroker] = "s4";
    Orv::getQuotersConfig()->setConfig(changed);
    // The client works on its own copy, so a change to the terminal's configuration does not show
    // until a reload.
    EXPECT_FALSE(client.getServers().value(kStockBroker).contains("s4"));

    QSignalSpy counts(&client, &COndrel::sigQuoteConnectNum);
    // The old servers have to be disconnected before the new configuration is taken, as their keys
    // come from the old one. Here "s2" goes down and "s4" comes up.
    client.reloadAndReconnect();
    manager()->waitIdle();

    EXPECT_TRUE(client.getServers().value(kStockBroker).contains("s4"));
    // The old current servers went, the new ones came.
    EXPECT_EQ(loggedOut().size(), 3u);
    EXPECT_THAT(connected(), ElementsAre("127.0.0.1:9201", "127.0.0.1:9100", "127.0.0.1:9104"));
    // One per status change (three down, three up), one at the end.
    EXPECT_EQ(counts.count(), 7);

    client.reload(); // again: the same configuration
    // Loading the same configuration again must replace the servers, not add to them.
    EXPECT_EQ(client.getServers(), changed.getServers());
}

// ---------------------------------------------------------------------------
// Reconnection of lost connections

TEST_F(ConnectionsTest, LostConnectionIsRetriedOncePerPass)
{
    const CQuoterServersParam config = twoBrokers();
    ConnectionsClient& client = clientWith(config);

    // This call just notes the broker and server type. Nothing is asked of the manager until
    // doReconnectOnLost() runs, which the test calls itself instead of waiting for the timer.
    client.reconnectOnLost(kStockBroker, Orv::eQuoterServerSpecial);
    client.reconnectOnLost(kStockBroker, Orv::eQuoterServerSpecial); // same pair: one attempt
    client.doReconnectOnLost();
    manager()->waitIdle();
    // The pass looks up the current key of the noted pair, "s2" for special stock servers, and
    // connects that server.
    EXPECT_THAT(connected(), ElementsAre("127.0.0.1:9102"));
    EXPECT_TRUE(loggedOut().empty()); // no switching asked for
    EXPECT_EQ(client.getQuoterServerStatus("s2"), 1);

    settleManager();
    // Without emptying, each later pass would ask for "s2" again although no new loss was
    // reported.
    client.doReconnectOnLost(); // the pass emptied the set
    manager()->waitIdle();
    EXPECT_TRUE(connected().empty());
}

TEST_F(ConnectionsTest, PassSkipsConnectedServersUnknownKeysAndDropsWhenReconnectIsOff)
{
    CQuoterServersParam config = twoBrokers();
    ConnectionsClient& client = clientWith(config);
    QSignalSpy statuses(&client, &COndrel::sigStatus);

    // "s2" was already the current key, so the one thing that changes here is its status, and
    // status 3 is what makes the pass skip it.
    client.setQuoterStatus("s2", kStockBroker, 3);               // came back meanwhile
    client.reconnectOnLost(kStockBroker, Orv::eQuoterServerSpecial);
    client.reconnectOnLost(kFutureBroker, Orv::eQuoterServerGeneral); // current key not held
    client.reconnectOnLost(kpservice::eQZBrokerGold, Orv::eQuoterServerSpecial); // no current key
    client.doReconnectOnLost();
    manager()->waitIdle();
    EXPECT_TRUE(connected().empty());
    EXPECT_TRUE(loggedOut().empty());
    // The three skipped entries change no status either, so a skipped server is never shown as
    // connecting.
    EXPECT_EQ(statuses.count(), 1); // only the status set above

    config.setAutoReconnect(false);
    // Builds a new client with reconnection off and ends the previous one, so client must not be
    // used from here on.
    ConnectionsClient& quiet = clientWith(config);
    quiet.reconnectOnLost(kStockBroker, Orv::eQuoterServerSpecial);
    quiet.doReconnectOnLost();
    manager()->waitIdle();
    EXPECT_TRUE(connected().empty());
}

TEST_F(ConnectionsTest, AutoSwitchMovesToTheNextServerOfTheTypeAndSavesIt)
{
    // A lost current server with auto-switch on: the key that must become current, and the
    // addresses that must be asked for afterwards.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> servers; // key, port
        const char* current;
        const char* switchedTo;
        std::vector<std::string> connectedAfter;
    };
    // In the first case "s2" is lost, so it is logged out and "s3" on 9103 is connected and saved.
    // A single server is its own successor and is connected again. With port 0 the next server
    // becomes current and is saved, but no connection is asked for.
    const Case cases[] = {
        {"next", {{"s1", 9101}, {"s2", 9102}, {"s3", 9103}}, "s2", "s3", {"127.0.0.1:9103"}},
        {"wraps", {{"s1", 9101}, {"s2", 9102}, {"s3", 9103}}, "s3", "s1", {"127.0.0.1:9101"}},
        {"single server", {{"s1", 9101}}, "s1", "s1", {"127.0.0.1:9101"}},
        {"next unusable", {{"s1", 9101}, {"s2", 0}}, "s1", "s2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQuoterServersParam config;
        for (const auto& entry : c.servers)
            config.addServer(server(entry.first, kStockBroker, Orv::eQuoterServerSpecial,
                                    "127.0.0.1", entry.second));
        config.addServer(server("g1", kStockBroker, Orv::eQuoterServerGeneral)); // never chosen
        config.getCurrentKeys(Orv::eQuoterServerSpecial)[kStockBroker] = c.current;
        config.setAutoReconnect(true);
        config.setAutoSwitch(true);
        // Overwrites the configuration the previous case saved and clears its records, so the
        // cases do not affect each other.
        ConnectionsClient& client = clientWith(config);

        client.reconnectOnLost(kStockBroker, Orv::eQuoterServerSpecial);
        client.doReconnectOnLost();
        manager()->waitIdle();

        const CQuoterServerParam lost = held(config, c.current);
        // The lost server is logged out once in all four cases, even where it is also the one
        // connected again.
        EXPECT_THAT(loggedOut(), ElementsAre(Orv::getProxyType(lost)));
        // A server that switches to itself is logged out and then asked for again, so it ends at
        // 1. Any other lost server stays at 2.
        EXPECT_EQ(client.getQuoterServerStatus(c.current), QString(c.current) == c.switchedTo ? 1 : 2);
        EXPECT_EQ(connected(), c.connectedAfter);
        // Read from the terminal's configuration without a call to save(), so the pass itself must
        // have stored the new key.
        EXPECT_EQ(Orv::getQuotersConfig()->getConfig()
                      .getCurrentKeys(Orv::eQuoterServerSpecial)
                      .value(kStockBroker),
                  c.switchedTo);
    }
}

TEST_F(ConnectionsTest, ReconnectionTimerRunsThePassOnTheClientThread)
{
    ConnectionsClient& client = clientWith(twoBrokers());
    QSignalSpy statuses(&client, &COndrel::sigStatus);
    // Nothing here calls doReconnectOnLost(), so a status signal can come only from the timer.
    client.reconnectOnLost(kFutureBroker, Orv::eQuoterServerSpecial);
    // The timer fires every 3000 ms on this thread's event loop.
    ASSERT_TRUE(qztest::waitUntil([&] { return statuses.count() > 0; }, std::chrono::seconds(8)));
    EXPECT_EQ(statuses.at(0), (QList<QVariant>{"f1", int(kFutureBroker), 1, 0}));
    // The status signal can be seen before the manager has handled the request, so its record is
    // read after waiting.
    manager()->waitIdle();
    EXPECT_THAT(connected(), ElementsAre("127.0.0.1:9201"));
}

}  // namespace
