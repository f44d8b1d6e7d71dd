// The client's status queries and whole-quote settings.

#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "client/PriceRoadTestSupport.h"
#include "host/env/QuotersConfig.h"
#include "host/formula/WholeQuote.h"
#include "support/TestLogging.h"
#include "support/Wait.h"
#include "quotedata/quoteBson.h"

namespace {

using namespace roadtest;

std::vector<kpservice::CInstrumentDetailPtr> listWithStops()
{
    std::vector<kpservice::CInstrumentDetailPtr> list = knownInstruments();
    kpservice::CInstrumentDetailPtr stopped = instrument("SZ", "000002", 20.0);
    stopped->stopFlag = 1;
    list.push_back(stopped);
    for (const auto& codes : {std::make_pair("SH", "204001"), std::make_pair("SH", "888880"),
                              std::make_pair("SZ", "131990"), std::make_pair("SH", "SHXGED")}) {
        kpservice::CInstrumentDetailPtr special = instrument(codes.first, codes.second, 100.0);
        special->stopFlag = 1;
        list.push_back(special);
    }
    return list;
}

class StatusQueryTest : public PriceRoadTest {
protected:
    void SetUp() override
    {
        PriceRoadTest::SetUp();
        setStockList(listWithStops());
    }

    void publishStatus(const std::string& market, const std::string& code, int64_t stockStatus)
    {
        const auto data = snapshot(market, code, 10.0);
        data->stockStatus = stockStatus;
        publishAndSettle(data);
    }
};

TEST_F(StatusQueryTest, StoppedByTheQuoteStatusElseByTheStockList)
{
    const auto record = [](double stockStatus, const std::string& market, const std::string& code) {
        const Orv::CPriceDataPtr price = boost::make_shared<Orv::CPriceData>();
        price->stockStatus = stockStatus;
        price->market = market;
        price->code = code;
        return price;
    };
    struct Case {
        const char* name;
        Orv::CPriceDataPtr price;
        bool stopped;
    };
    const Case cases[] = {
        {"status 1", record(1.0, "SH", "600000"), true},
        {"status 0 beats the stock list", record(0.0, "SZ", "000002"), false},
        {"other status", record(2.0, "SH", "600000"), false},
        {"no status: the stock list stops it", record(kpservice::kNoPrice, "SZ", "000002"), true},
        {"no status: the stock list does not", record(kpservice::kNoPrice, "SH", "600000"), false},
        {"no status, unknown instrument", record(kpservice::kNoPrice, "SH", "699999"), false},
        {"no record", Orv::CPriceDataPtr(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_client->isStoppedStock(c.price), c.stopped);
    }
}

TEST_F(StatusQueryTest, QuotedOnlyCodesAreNeverStoppedByMarketAndCode)
{
    // The stock list marks all of these stopped and no quote says otherwise.
    EXPECT_TRUE(m_client->isStoppedStock("SZ", "000002"));
    EXPECT_TRUE(m_client->isStoppedStock(QStringLiteral("SZ000002")));
    for (const auto& codes : {std::make_pair("SH", "204001"), std::make_pair("SH", "888880"),
                              std::make_pair("SZ", "131990"), std::make_pair("SH", "SHXGED")}) {
        SCOPED_TRACE(codes.second);
        EXPECT_TRUE(m_client->isStoppedStock(m_client->getStockPrice(codes.first, codes.second, false)));
        EXPECT_FALSE(m_client->isStoppedStock(codes.first, codes.second));
    }
    // A quote that says stopped; one that says trading wins over the list.
    publishStatus("SH", "600000", 1);
    EXPECT_TRUE(m_client->isStoppedStock("SH", "600000"));
    publishStatus("SZ", "000002", 0);
    EXPECT_FALSE(m_client->isStoppedStock("SZ", "000002"));
    // A key the stock list does not hold is not stopped.
    EXPECT_FALSE(m_client->isStoppedStock(QStringLiteral("SH699999")));
}

TEST_F(StatusQueryTest, LatestQuoteTimeIsTheLaterOfDispatchAndQuoterManager)
{
    EXPECT_EQ(m_client->getMarketLatestQuoteTime("SH"), 0);

    // Quoted but not subscribed: only the quoter manager knows it.
    publishAndSettle(snapshot("SH", "600519", 1480.0, kMorningSecond + 5));
    EXPECT_EQ(m_client->getMarketLatestQuoteTime("SH"), kMorningSecond + 5);

    // The dispatch accepts a second of a subscribed instrument; the later wins.
    const auto recorder = PriceRecorder::make();
    subscribe("SZ", "000001", recorder);
    publishAndSettle(snapshot("SZ", "000001", 11.0, kMorningSecond + 9));
    manager()->clearCache(); // the quoter manager forgets its times
    EXPECT_EQ(m_client->getMarketLatestQuoteTime("SZ"), kMorningSecond + 9);
    EXPECT_EQ(m_client->getMarketLatestQuoteTime("SH"), 0);
}

TEST_F(StatusQueryTest, SettingsAndConnectionQueriesPassThroughToTheQuoterManager)
{
    const auto division = boost::make_shared<kpservice::CWholeQuotedivision>();
    division->divisionCount = 3;
    m_client->setWholeQuote(division);
    m_client->setLiteWholeQuoteLevel(2);
    m_client->setExtendCompactQuoteData(-7);
    m_client->resubWholeQuote();
    EXPECT_EQ(manager()->wholeQuote(), division);
    EXPECT_EQ(manager()->liteWholeQuoteLevel(), 2);
    EXPECT_EQ(manager()->extendCompactQuoteData(), -7);
    EXPECT_THAT(manager()->resubWholeQuoteKinds(), ::testing::ElementsAre(11, 12, 13, 14, 15, 16, 17, 18));

    const int before = m_client->getQuoterConnectedNum();
    EXPECT_EQ(before, manager()->getQuoterConnectedNum());
    const int stockKind = Orv::getProxyType(kpservice::eQZBrokerStock);
    manager()->feedStatus(stockKind, Orv::QUOTER_STATUS_CONNECTED, "127.0.0.1:9100");
    manager()->waitIdle();
    EXPECT_TRUE(m_client->isBrokerConnectQuoterServer(kpservice::eQZBrokerStock));
    manager()->feedStatus(stockKind, Orv::QUOTER_STATUS_LOST, "127.0.0.1:9100");
    manager()->waitIdle();
    EXPECT_FALSE(m_client->isBrokerConnectQuoterServer(kpservice::eQZBrokerStock));
    EXPECT_EQ(m_client->getQuoterConnectedNum(), manager()->getQuoterConnectedNum());
}

// ---------------------------------------------------------------------------
// Status reports of the quoter manager

class StatusClient : public TestClient {
public:
    using COndrel::doReconnectOnLost;
};

class StatusReportTest : public PriceRoadTest {
protected:
    void SetUp() override
    {
        PriceRoadTest::SetUp();
        m_saved = Orv::getQuotersConfig()->getConfig();
        Orv::CQuoterServersParam config;
        // A stock server of its own proxy kind (11) and a general server.
        config.addServer(Orv::CQuoterServerParam("stock", kpservice::eQZBrokerStock,
                                                 Orv::eQuoterServerSpecial, "127.0.0.1", 9100,
                                                 QString(), 11));
        config.addServer(Orv::CQuoterServerParam("general", kpservice::eQZBrokerStock,
                                                 Orv::eQuoterServerGeneral, "127.0.0.1", 9000,
                                                 QString(), 0));
        config.setAutoReconnect(true);
        Orv::getQuotersConfig()->setConfig(config);
        manager()->setAutoConnect(false);
        m_status.reset(new StatusClient());
    }

    void TearDown() override
    {
        manager()->waitIdle();
        m_status.reset();
        manager()->setAutoConnect(true);
        Orv::getQuotersConfig()->setConfig(m_saved);
        PriceRoadTest::TearDown();
    }

    // Reports from the manager's status thread and waits until the report
    // has reached the client's slot on this thread.
    void report(int proxyTag, int code, const std::string& address)
    {
        manager()->reportStatus(proxyTag, code, address);
        manager()->waitIdle();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<StatusClient> m_status;

private:
    Orv::CQuoterServersParam m_saved;
};

TEST_F(StatusReportTest, ReportCodesSetTheStatusResubscribeAndQueueReconnection)
{
    const auto recorder = PriceRecorder::make();
    m_status->subscribe("SH", "600000", PriceRecorder::callbackOf(recorder), false);

    struct Case {
        int code;
        int status;      // -1: nothing recorded
        bool resends;    // the price item is sent again
        bool reconnects; // the next reconnection pass asks for the server
    };
    const Case cases[] = {
        {Orv::QUOTER_STATUS_CONNECTED, 3, true, false},
        {Orv::QUOTER_STATUS_LOST, 0, false, true},
        {Orv::QUOTER_STATUS_RECONNECTED, 3, true, false},
        {Orv::QUOTER_STATUS_LOGIN_FAILED, 0, false, true},
        {Orv::QUOTER_STATUS_LOGGED_OUT, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const int previous = m_status->getQuoterServerStatus("stock");
        manager()->clearRecords();
        QSignalSpy statuses(m_status.get(), &Orv::COndrel::sigStatus);
        report(11, c.code, "127.0.0.1:9100");

        ASSERT_EQ(statuses.count(), 1);
        EXPECT_EQ(statuses.at(0), (QList<QVariant>{"stock", int(kpservice::eQZBrokerStock),
                                                   c.status, previous < 0 ? 0 : previous}));
        EXPECT_EQ(m_status->getQuoterServerStatus("stock"), c.status);
        EXPECT_EQ(subscribeCalls().size(), c.resends ? 1u : 0u);

        manager()->clearRecords();
        m_status->doReconnectOnLost();
        EXPECT_EQ(manager()->changedServers().size(), c.reconnects ? 1u : 0u);
    }
}

TEST_F(StatusReportTest, ConnectedServerBecomesTheCurrentOneOfItsType)
{
    report(0, Orv::QUOTER_STATUS_CONNECTED, "127.0.0.1:9000"); // tag 0: a general server
    EXPECT_EQ(m_status->getQuoterServerStatus("general"), 3);
    m_status->save();
    EXPECT_EQ(Orv::getQuotersConfig()
                  ->getConfig()
                  .getCurrentKeys(Orv::eQuoterServerGeneral)
                  .value(kpservice::eQZBrokerStock),
              "general");
}

TEST_F(StatusReportTest, ReportsThatChangeNothing)
{
    QSignalSpy statuses(m_status.get(), &Orv::COndrel::sigStatus);
    qztest::LogCapture capture;

    report(11, Orv::QUOTER_STATUS_CONNECTING, "127.0.0.1:9100"); // not a code handled here
    report(11, 42, "127.0.0.1:9100");
    report(21, Orv::QUOTER_STATUS_CONNECTED, "127.0.0.1:9100"); // the stock-list client
    EXPECT_EQ(statuses.count(), 0);
    EXPECT_EQ(m_status->getQuoterServerStatus("stock"), -1);

    // A server the configuration does not know is logged and ignored.
    report(11, Orv::QUOTER_STATUS_LOST, "10.9.9.9:1");
    EXPECT_EQ(statuses.count(), 0);
    std::ostringstream line;
    line << "[" << static_cast<const void*>(m_status.get())
         << "] [Orv::COndrel::slotStatusCallBack] [quoter] quoter isn't exist, ip = 10.9.9.9:1, "
            "proxytag = 11, status = 1.";
    EXPECT_THAT(capture.messages(qztest::kInfo), ::testing::Contains(line.str()));
    m_status->doReconnectOnLost();
    EXPECT_TRUE(manager()->changedServers().empty());
}

}  // namespace
