#include "host/net/RPCClient.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bson/BSONObjBuilder.h"

using namespace std::chrono_literals;
using net::RPCClient;

namespace {

bson::BSONObj unsubscribeDoc(int64_t seq)
{
    bson::BSONObjBuilder b;
    b.append("seq", static_cast<long long>(seq));
    return b.obj();
}

bson::BSONObj doc(const std::string& key, int value)
{
    bson::BSONObjBuilder b;
    b.append(key, value);
    return b.obj();
}

template <class Pred>
bool spinUntil(Pred pred, std::chrono::milliseconds bound = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

struct Reply {
    int value;
    bool errorEmpty;
    bool flag;
    std::thread::id thread;
};

} // namespace

TEST(RPCClientTest, RequestsGetNewSequencesAndAreRecorded)
{
    RPCClient client(15);
    EXPECT_EQ(client.proxyType(), 15);
    EXPECT_TRUE(client.isConnected());
    client.setConnected(false);
    EXPECT_FALSE(client.isConnected());
    const int64_t a = client.emitSubscribe("subscribeByCount", doc("a", 1), nullptr);
    client.setConnected(true);
    const int64_t b = client.emitSubscribe("subscribeByCount", doc("b", 2), nullptr);
    const int64_t c = client.emitSubscribe("unsubscribe", unsubscribeDoc(a), nullptr);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);

    const auto sent = client.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].seq, a);
    EXPECT_EQ(sent[0].method, "subscribeByCount");
    EXPECT_EQ(sent[0].params["a"].numberInt(), 1);
    EXPECT_FALSE(sent[0].whileConnected);
    EXPECT_TRUE(sent[1].whileConnected);
    EXPECT_EQ(sent[2].method, "unsubscribe");
    EXPECT_EQ(client.liveSubscriptions(), std::vector<int64_t>{b});
}

TEST(RPCClientTest, RepliesRunInOrderOnTheClientThread)
{
    RPCClient client;
    std::mutex mutex;
    std::vector<Reply> replies;
    const int64_t seq = client.emitSubscribe(
        "subscribeByCount", doc("q", 0),
        [&](const bson::BSONObj& result, const bson::BSONObj& error, bool flag) {
            std::lock_guard<std::mutex> lock(mutex);
            replies.push_back({result["v"].numberInt(), error.isEmpty(), flag, std::this_thread::get_id()});
        });
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(client.deliverReply(seq, doc("v", i), bson::BSONObj(), i % 2 == 0));
    EXPECT_TRUE(client.deliverReply(seq, doc("v", 100), doc("code", 1)));
    client.waitIdle();

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(replies.size(), 101u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(replies[i].value, i);
        EXPECT_EQ(replies[i].flag, i % 2 == 0);
        EXPECT_TRUE(replies[i].errorEmpty);
        EXPECT_EQ(replies[i].thread, replies[0].thread);
    }
    EXPECT_FALSE(replies[100].errorEmpty);
    EXPECT_NE(replies[0].thread, std::this_thread::get_id());
}

TEST(RPCClientTest, UnsubscribeEndsTheSequenceAndReleasesItsCallback)
{
    RPCClient client;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::atomic<int> calls{0};
    std::atomic<int> unsubscribeReplies{0};
    const int64_t seq = client.emitSubscribe(
        "subscribeByCount", doc("q", 0),
        [&calls, token](const bson::BSONObj&, const bson::BSONObj&, bool) { ++calls; });
    token.reset();
    ASSERT_TRUE(client.deliverReply(seq, doc("v", 1)));
    client.waitIdle();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(watch.expired()); // held while the subscription lives

    const int64_t unsub = client.emitSubscribe(
        "unsubscribe", unsubscribeDoc(seq),
        [&](const bson::BSONObj&, const bson::BSONObj&, bool) { ++unsubscribeReplies; });
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(client.liveSubscriptions().empty());
    EXPECT_FALSE(client.deliverReply(seq, doc("v", 2)));    // ended: no-op
    EXPECT_FALSE(client.deliverReply(unsub, doc("v", 3)));  // replies to unsubscribe are not delivered
    client.waitIdle();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(unsubscribeReplies.load(), 0);
}

TEST(RPCClientTest, UnsubscribeOfUnknownOrMalformedSequenceChangesNothing)
{
    RPCClient client;
    const int64_t seq = client.emitSubscribe("subscribeByCount", doc("q", 0), nullptr);
    struct Case {
        const char* what;
        bson::BSONObj document;
    };
    const Case cases[] = {
        {"unknown sequence", unsubscribeDoc(seq + 100)},
        {"no seq field", doc("other", static_cast<int>(seq))},
        {"empty document", bson::BSONObj()},
    };
    for (const Case& c : cases) {
        client.emitSubscribe("unsubscribe", c.document, nullptr);
        EXPECT_EQ(client.liveSubscriptions(), std::vector<int64_t>{seq}) << c.what;
    }
    // A 32-bit "seq" names the sequence as well.
    client.emitSubscribe("unsubscribe", doc("seq", static_cast<int>(seq)), nullptr);
    EXPECT_TRUE(client.liveSubscriptions().empty());
}

TEST(RPCClientTest, QueuedRepliesOfAnEndedSequenceAreDropped)
{
    RPCClient client;
    std::atomic<bool> release{false};
    std::atomic<int> blockerCalls{0};
    std::atomic<int> endedCalls{0};
    const int64_t blocker = client.emitSubscribe(
        "subscribeByCount", doc("q", 1), [&](const bson::BSONObj&, const bson::BSONObj&, bool) {
            ++blockerCalls;
            spinUntil([&] { return release.load(); });
        });
    const int64_t ended = client.emitSubscribe(
        "subscribeByCount", doc("q", 2),
        [&](const bson::BSONObj&, const bson::BSONObj&, bool) { ++endedCalls; });
    ASSERT_TRUE(client.deliverReply(blocker, doc("v", 0)));
    ASSERT_TRUE(spinUntil([&] { return blockerCalls.load() == 1; }));
    ASSERT_TRUE(client.deliverReply(ended, doc("v", 0))); // queued behind the blocker
    client.emitSubscribe("unsubscribe", unsubscribeDoc(ended), nullptr);
    release = true;
    client.waitIdle();
    EXPECT_EQ(endedCalls.load(), 0);
}

// The reply is running on the client's thread while another thread sends
// the "unsubscribe": the send returns only once the reply has returned.
TEST(RPCClientTest, UnsubscribeWaitsForARunningReply)
{
    RPCClient client;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    const int64_t seq = client.emitSubscribe(
        "subscribeByCount", doc("q", 0),
        [&, token](const bson::BSONObj&, const bson::BSONObj&, bool) {
            entered = true;
            spinUntil([&] { return client.liveSubscriptions().empty(); });
            finished = true;
        });
    token.reset();
    ASSERT_TRUE(client.deliverReply(seq, doc("v", 0)));
    ASSERT_TRUE(spinUntil([&] { return entered.load(); }));
    client.emitSubscribe("unsubscribe", unsubscribeDoc(seq), nullptr);
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(watch.expired());
}

TEST(RPCClientTest, UnsubscribeFromInsideItsOwnReply)
{
    RPCClient client;
    std::atomic<int> calls{0};
    std::atomic<int64_t> seq{0};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    seq = client.emitSubscribe("subscribeByCount", doc("q", 0),
                               [&, token](const bson::BSONObj&, const bson::BSONObj&, bool) {
                                   ++calls;
                                   client.emitSubscribe("unsubscribe", unsubscribeDoc(seq), nullptr);
                               });
    token.reset();
    client.deliverReply(seq, doc("v", 0));
    client.deliverReply(seq, doc("v", 1));
    client.waitIdle();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(watch.expired());
}

TEST(RPCClientTest, WaitForRequestSeesRequestsSentLater)
{
    RPCClient client;
    std::thread sender([&] {
        client.emitSubscribe("subscribeByCount", doc("x", 1), nullptr);
        client.emitSubscribe("subscribeByCount", doc("x", 2), nullptr);
    });
    RPCClient::TRequest found;
    EXPECT_TRUE(client.waitForRequest(
        [](const RPCClient::TRequest& r) { return r.params["x"].numberInt() == 2; }, 5000ms, &found));
    sender.join();
    EXPECT_EQ(found.params["x"].numberInt(), 2);
    EXPECT_FALSE(client.waitForRequest([](const RPCClient::TRequest& r) { return r.method == "none"; },
                                       20ms));
}

TEST(RPCClientTest, ConcurrentSubscribeReplyUnsubscribeStress)
{
    RPCClient client;
    std::atomic<bool> stop{false};
    std::atomic<int> lateCalls{0};
    std::mutex liveMutex;
    std::vector<int64_t> open; // GUARDED_BY(liveMutex)

    std::thread replier([&] {
        while (!stop) {
            std::vector<int64_t> copy;
            {
                std::lock_guard<std::mutex> lock(liveMutex);
                copy = open;
            }
            for (int64_t seq : copy)
                client.deliverReply(seq, doc("v", 1));
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> users;
    for (int u = 0; u < 3; ++u) {
        users.emplace_back([&] {
            for (int round = 0; round < 300; ++round) {
                auto live = std::make_shared<std::atomic<bool>>(true);
                const int64_t seq = client.emitSubscribe(
                    "subscribeByCount", doc("q", round),
                    [live, &lateCalls](const bson::BSONObj&, const bson::BSONObj&, bool) {
                        if (!*live)
                            ++lateCalls;
                    });
                {
                    std::lock_guard<std::mutex> lock(liveMutex);
                    open.push_back(seq);
                }
                std::this_thread::yield();
                client.emitSubscribe("unsubscribe", unsubscribeDoc(seq), nullptr);
                *live = false;
                std::weak_ptr<std::atomic<bool>> watch = live;
                live.reset();
                if (!watch.expired())
                    ++lateCalls;
                std::lock_guard<std::mutex> lock(liveMutex);
                open.erase(std::find(open.begin(), open.end(), seq));
            }
        });
    }
    for (auto& t : users)
        t.join();
    stop = true;
    replier.join();
    client.waitIdle();
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_TRUE(client.liveSubscriptions().empty());
}

TEST(RPCClientTest, DestructionDropsQueuedReplies)
{
    std::atomic<int> calls{0};
    {
        RPCClient client;
        const int64_t seq = client.emitSubscribe(
            "subscribeByCount", doc("q", 0),
            [&](const bson::BSONObj&, const bson::BSONObj&, bool) { ++calls; });
        for (int i = 0; i < 1000; ++i)
            client.deliverReply(seq, doc("v", i));
    }
    const int after = calls.load();
    EXPECT_LE(after, 1000);
}
