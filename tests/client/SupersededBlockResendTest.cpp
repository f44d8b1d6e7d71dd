// A whole-market block item that a forced subscription put aside, whose last
// subscriber leaves while a connection of broker type 2 sends every
// whole-market item again, is not sent again: nothing could cancel that
// request any more.
//
// The walk takes its list of items first and then sends them one after the
// other; the leaver goes once the walk's first request is out, while the
// item is still far down the list. Nothing in the library lets a test hold
// the walk between two items, so the interleaving is raced over rounds.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/BlockRoadTestSupport.h"
#include "host/utils/LogCenter.h"
#include "support/Latch.h"
#include "support/SanitizerLane.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using namespace blocktest;
using Orv::kNoSubscription;
using qztest::JoiningThread;

const QString kMarket = QStringLiteral("SH");
// Forced items after the one that leaves: the walk sends them before it.
constexpr int kLaterItems = 40;

using SupersededBlockResendTest = BlockTest;

TEST_F(SupersededBlockResendTest, ItemWhoseLastSubscriberLeftDuringAConnectionWalkIsNotSentAgain)
{
    const qztest::ScopedLogLevel quiet(g_KPStdLogger, qztest::kWarn);
    const int rounds = qztest::roundsForLane(30, 20, 15);
    const Orv::BlockCallback ignore = [](kpservice::CBlockTradeDataPtr, const std::string&) {};
    int resent = 0;
    for (int round = 0; round < rounds; ++round) {
        // The first forced item is walked last: later ones are put aside
        // in front of it.
        const int64_t leaving = m_client->subscribeAllBlock(kMarket, ignore, true);
        const Orv::RequestBlockItemPtr item = m_client->item(kMarket);
        std::vector<int64_t> staying;
        for (int i = 0; i < kLaterItems; ++i)
            staying.push_back(m_client->subscribeAllBlock(kMarket, ignore, true));
        m_rpc->clearRequests();

        roadtest::StartLine start;
        JoiningThread walker([&] {
            start.arriveAndWait();
            m_client->subscribeAllBlockRequestsForConnect(kpservice::eQZBrokerStock);
        });
        JoiningThread leaver([&] {
            start.arriveAndWait();
            // The walk has its list once its first request is out. Spun
            // for: a poll that sleeps would miss the whole walk.
            const auto deadline = std::chrono::steady_clock::now() + kBound;
            while (m_rpc->requests().empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            m_client->unsubscribeBlock(leaving);
        });
        walker.join();
        leaver.join();

        ASSERT_TRUE(item->isEmpty());
        if (item->m_seq.load() != kNoSubscription)
            ++resent;

        for (int64_t id : staying)
            m_client->unsubscribeBlock(id);
    }
    EXPECT_EQ(resent, 0) << "of " << rounds
                         << " rounds, the item left was sent again (live for good) in so many";
}

}  // namespace
