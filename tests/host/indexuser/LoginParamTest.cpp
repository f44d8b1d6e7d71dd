/*
 * Builds server descriptions, turns them into login parameters and compares the resulting fields.
 * The version comes from the process-wide config rather than from the server, so the fixture saves
 * that setting before each test and puts it back afterwards. The proxy type and port are derived
 * from the server's own values.
 */
#include "host/indexuser/LoginParam.h"

#include <gmock/gmock.h>

#include "host/common/Common.h"
#include "host/env/Config.h"

namespace {

using Orv::CQuoterServerParam;

// Restores the process-wide version source after each test.
class LoginParamTest : public ::testing::Test {
protected:
    void SetUp() override { m_savedSource = Orv::getConfig()->getVersionSource(); }
    // Runs even when an expectation in the test body failed, so a changed source can't leak into
    // later tests.
    void TearDown() override { Orv::getConfig()->setVersionSource(m_savedSource); }

    std::string m_savedSource;
};

TEST_F(LoginParamTest, LoginOfAServer)
{
    // Must be set before getLoginParam is called, as the expected version is computed from this
    // same text.
    Orv::getConfig()->setVersionSource("QuoteTerminal V5.2.0.1");
    const CQuoterServerParam server("stock-1", 2, 1, "127.0.0.1", 19011);
    const se::LoginParam login = Orv::getLoginParam(server);

    EXPECT_EQ(login.userName, "");
    EXPECT_EQ(login.password, "");
    EXPECT_EQ(login.token, "");
    EXPECT_EQ(login.version,
              Mirt::toStdString(Mirt::version(QStringLiteral("QuoteTerminal V5.2.0.1"))));
    // The comparison above would also hold if both sides were empty.
    EXPECT_FALSE(login.version.empty());
    EXPECT_EQ(login.address, "127.0.0.1");
    EXPECT_EQ(login.port, 19011);
    EXPECT_EQ(login.proxyType, 11);
    EXPECT_EQ(login.clientTag, "stock-1");
    EXPECT_EQ(login.clientId, 0);
}

TEST_F(LoginParamTest, ProxyKindFollowsTheServer)
{
    // The third argument matters too: 2 gives 11 with a 1 (tested above) but 0 with a 0. For 10, a
    // trailing 16 replaces the 15 expected without it.
    struct Case {
        CQuoterServerParam server;
        int expected;
    } const cases[] = {
        {CQuoterServerParam("f", 1, 1, "127.0.0.1", 1), 12},
        {CQuoterServerParam("g", 4, 1, "127.0.0.1", 1), 13},
        {CQuoterServerParam("hk", 7, 1, "127.0.0.1", 1), 17},
        {CQuoterServerParam("n", 10, 1, "127.0.0.1", 1), 15},
        {CQuoterServerParam("n2", 10, 1, "127.0.0.1", 1, QString(), 16), 16},
        {CQuoterServerParam("wp", 1001, 1, "127.0.0.1", 1), 20},
        {CQuoterServerParam("sg", 2, 0, "127.0.0.1", 1), 0},
        {CQuoterServerParam("fg", 1, 0, "127.0.0.1", 1), 1},
        {CQuoterServerParam("x", 9, 1, "127.0.0.1", 1), 10000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Orv::getProxyType(c.server), c.expected) << c.server.getKey().toStdString();
        EXPECT_EQ(Orv::getLoginParam(c.server).proxyType, c.expected)
            << c.server.getKey().toStdString();
    }
}

TEST_F(LoginParamTest, PortsOutsideSixteenBitsGiveZero)
{
    EXPECT_EQ(Orv::getLoginParam(CQuoterServerParam("a", 2, 1, "127.0.0.1", 65535)).port, 65535);
    EXPECT_EQ(Orv::getLoginParam(CQuoterServerParam("b", 2, 1, "127.0.0.1", 65536)).port, 0);
    // A plain cast to 16 bits would turn -1 into 65535, so this case tells a range check from
    // truncation; 65536 would give 0 either way.
    EXPECT_EQ(Orv::getLoginParam(CQuoterServerParam("c", 2, 1, "127.0.0.1", -1)).port, 0);
}

} // namespace
