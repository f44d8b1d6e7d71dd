#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/user/ProxyClient.h"

namespace {

CProxySettings makeSettings(int32_t port)
{
    CProxySettings s;
    s.proxyType = 3;
    s.host = "proxy" + std::to_string(port);
    s.port = port;
    s.enabled = true;
    s.user = "alice";
    s.password = "secret-" + std::to_string(port);
    return s;
}

TEST(UserProxyClient, ProcessWideClientIsOneNonNullObject)
{
    Orv::CProxyClient* first = Orv::getProxyClient();
    ASSERT_NE(first, nullptr);
    std::vector<Orv::CProxyClient*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = Orv::getProxyClient(); });
    for (auto& t : threads)
        t.join();
    for (Orv::CProxyClient* p : seen)
        EXPECT_EQ(p, first);
}

TEST(UserProxyClient, HoldsNoSettingsUntilSetAndAfterClear)
{
    Orv::CProxyClient client;
    EXPECT_EQ(client.getProxySettings(), nullptr);

    client.setProxySettings(makeSettings(1080));
    auto held = client.getProxySettings();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->proxyType, 3);
    EXPECT_EQ(held->host, "proxy1080");
    EXPECT_EQ(held->port, 1080);
    EXPECT_TRUE(held->enabled);
    EXPECT_EQ(held->user, "alice");
    EXPECT_EQ(held->password, "secret-1080");

    client.clearProxySettings();
    EXPECT_EQ(client.getProxySettings(), nullptr);
    // A record handed out before stays whole.
    EXPECT_EQ(held->host, "proxy1080");
}

TEST(UserProxyClient, HandedOutRecordDoesNotChangeWhenSettingsAreReplaced)
{
    Orv::CProxyClient client;
    client.setProxySettings(makeSettings(1));
    auto before = client.getProxySettings();
    client.setProxySettings(makeSettings(2));
    EXPECT_EQ(before->port, 1);
    EXPECT_EQ(before->host, "proxy1");
    EXPECT_EQ(client.getProxySettings()->port, 2);
}

TEST(UserProxyClient, ReadersSeeOnlyWholeRecordsWhileAWriterReplacesThem)
{
    Orv::CProxyClient client;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread writer([&] {
        for (int i = 1; i <= 2000; ++i)
            client.setProxySettings(makeSettings(i));
        done = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                auto s = client.getProxySettings();
                if (s && (s->host != "proxy" + std::to_string(s->port) ||
                          s->password != "secret-" + std::to_string(s->port)))
                    ++torn;
            }
        });
    }
    writer.join();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(client.getProxySettings()->port, 2000);
}

TEST(UserProxyClient, DescriptionNeverShowsThePassword)
{
    const CProxySettings s = makeSettings(1080);
    const std::string text = describeProxySettings(s);
    EXPECT_EQ(text, "type 3, proxy1080:1080, enabled, user alice, password ***");
    EXPECT_EQ(text.find("secret"), std::string::npos);

    CProxySettings none;
    EXPECT_EQ(describeProxySettings(none), "type 0, :0, disabled, user , password ");
}

} // namespace
