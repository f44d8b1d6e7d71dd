/*
 * Checks the record of which proxy addresses are connected for each kind, first on a local object
 * and then on the shared instance under several threads.
 */
#include "host/datasource/ProxyConns.h"

#include <gmock/gmock.h>

#include <thread>
#include <vector>

#include "host/utils/Singleton.h"

TEST(ProxyConnsTest, TracksAddressesByKind)
{
    se::CProxyConns conns;
    EXPECT_FALSE(conns.isConnected(11));
    EXPECT_TRUE(conns.getConnectedAddress().empty());

    conns.setConnected(11, "10.0.0.1:9000", true);
    conns.setConnected(11, "10.0.0.2:9000", true);
    conns.setConnected(12, "10.0.0.3:9001", true);
    // Addresses form a set, so a repeated connect does not add a second entry.
    conns.setConnected(12, "10.0.0.3:9001", true); // again: once
    EXPECT_TRUE(conns.isConnected(11));
    EXPECT_TRUE(conns.isConnected(12));
    EXPECT_FALSE(conns.isConnected(13));
    EXPECT_EQ(conns.getConnectedAddress(),
              (std::set<std::string>{"10.0.0.1:9000", "10.0.0.2:9000", "10.0.0.3:9001"}));

    conns.setConnected(11, "10.0.0.1:9000", false);
    EXPECT_TRUE(conns.isConnected(11)); // the other proxy of the kind is still up
    conns.setConnected(11, "10.0.0.9:1", false); // unknown: nothing
    conns.setConnected(11, "", false);           // every address of the kind
    EXPECT_FALSE(conns.isConnected(11));
    EXPECT_EQ(conns.getConnectedAddress(), std::set<std::string>{"10.0.0.3:9001"});

    conns.clear();
    EXPECT_FALSE(conns.isConnected(12));
}

TEST(ProxyConnsTest, SingletonIsSharedAndSafeFromSeveralThreads)
{
    // The instance is shared by the whole process, so it is cleared before use and after, to keep
    // entries from leaking between tests.
    se::CProxyConns* conns = utils::CSingletonT<se::CProxyConns>::instance();
    ASSERT_EQ(conns, utils::CSingletonT<se::CProxyConns>::instance());
    conns->clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([conns, t] {
            const std::string address = "10.0.0." + std::to_string(t) + ":1";
            // Even rounds connect and odd ones disconnect, so the loop ends with i = 499 on a
            // disconnect.
            for (int i = 0; i < 500; ++i) {
                conns->setConnected(11 + t, address, i % 2 == 0);
                (void)conns->getConnectedAddress();
                (void)conns->isConnected(11);
            }
            // This last connect makes the end state fixed: four threads, each with its own kind
            // and address, leave four entries.
            conns->setConnected(11 + t, address, true);
        });
    }
    // The joins must come before the count, which would otherwise race with the last connects.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(conns->getConnectedAddress().size(), 4u);
    conns->clear();
}
