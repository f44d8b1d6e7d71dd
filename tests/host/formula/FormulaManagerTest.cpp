/*
 * Tests the quoter manager: delivery of published snapshots to subscribers, cancelling, the cache,
 * time series, connection status and settings. Most tests publish hand-made snapshots on the
 * fixture's manager and call waitIdle() before they look at the results, because callbacks run on
 * the manager's delivery threads. The snapshots carry test data in ordinary fields: timeTag is
 * mostly a running number, and volume can name the publisher. Status reports take one more step,
 * since a receiver on the main thread gets them only when waitUntil() runs the Qt event loop.
 * Connection state also goes into the CProxyConns singleton, which the fixture clears around each
 * test.
 */
#include "host/formula/FormulaManager.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/datasource/ProxyConns.h"
#include "host/utils/Clock.h"
#include "host/utils/Singleton.h"
#include "support/TestLogging.h"

using namespace std::chrono_literals;
using Orv::CFormulaManager;

namespace {

// Fills in only the fields the tests look at. timeTag and volume need not be realistic; tests use
// them to recognise a snapshot when it arrives.
boost::shared_ptr<quoter::QuoterAllData> makeSnapshot(const std::string& market,
                                                      const std::string& code, int64_t timeTag,
                                                      int64_t volume = 0)
{
    auto snapshot = boost::shared_ptr<quoter::QuoterAllData>(new quoter::QuoterAllData);
    snapshot->market = market;
    snapshot->code = code;
    snapshot->timeTag = timeTag;
    snapshot->volume = volume;
    return snapshot;
}

// Polls pred until it holds or bound passes; on the main thread queued Qt
// events run meanwhile.
const std::thread::id mainThread = std::this_thread::get_id(); // static init runs on main

// Running the event loop is essential on the main thread: a slot called through a queued
// connection cannot run there otherwise, and waiting for it would time out. pred is tested before
// the deadline, so a condition that already holds succeeds whatever the bound.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds bound = 5000ms)
{
    // The steady clock keeps the bound independent of the clock that some tests replace through
    // utils.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (std::this_thread::get_id() == mainThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        else
            std::this_thread::yield();
    }
    return true;
}

// Two instrument codes of market "SH" whose deliveries run on different threads.
std::pair<std::string, std::string> codesOnDifferentThreads(const CFormulaManager& manager)
{
    // Which thread an instrument belongs to is the manager's decision, so the second code is
    // searched for by asking the manager and not assumed.
    const int first = manager.deliveryThreadOf("SH", "600000");
    for (int i = 1; i < 1000; ++i) {
        std::string code = std::to_string(600000 + i);
        if (manager.deliveryThreadOf("SH", code) != first)
            return {"600000", code};
    }
    // Two equal codes mean that the search found nothing; the caller has to check that they
    // differ.
    return {"600000", "600000"};
}

se::LoginParam login(int proxyType, const std::string& address, uint16_t port)
{
    se::LoginParam param;
    param.userName = "user";
    param.password = "secret";
    param.address = address;
    param.port = port;
    param.proxyType = proxyType;
    return param;
}

class FormulaManagerTest : public ::testing::Test {
protected:
    // The connection table is a singleton that outlives each test's manager. Entries left by
    // another test would upset the comparisons of the full set of connected addresses.
    void SetUp() override { utils::CSingletonT<se::CProxyConns>::instance()->clear(); }
    void TearDown() override { utils::CSingletonT<se::CProxyConns>::instance()->clear(); }

    // Each test gets its own manager with four delivery threads. As a member it is destroyed after
    // the test body's locals, which many callbacks capture by reference, so a test must not return
    // while deliveries are pending.
    CFormulaManager manager{4};
};

} // namespace

// --- Delivery ----------------------------------------------------------------

TEST_F(FormulaManagerTest, DeliversEachSnapshotOnAManagerThread)
{
    std::mutex mutex;
    std::vector<boost::shared_ptr<quoter::QuoterAllData>> seen;
    std::set<std::thread::id> threads;
    manager.subscribeMirrorQuoter(11, "SH", "600000", false,
                                  [&](const boost::shared_ptr<quoter::QuoterAllData>& s) {
                                      std::lock_guard<std::mutex> lock(mutex);
                                      seen.push_back(s);
                                      threads.insert(std::this_thread::get_id());
                                  });
    auto first = makeSnapshot("SH", "600000", 1000);
    manager.publish(first);
    manager.publish(makeSnapshot("SH", "600001", 1000)); // another instrument
    manager.publish(makeSnapshot("SH", "600000", 2000));
    manager.waitIdle();

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], first); // the published object itself, not a copy
    EXPECT_EQ(seen[1]->timeTag, 2000);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(FormulaManagerTest, NoReplayOfTheCacheAndEmptyCallbackIsHarmless)
{
    // Delivered and done with before anyone subscribes, so this snapshot exists only in the cache.
    // The count of 0 further down shows that a new subscriber does not receive it.
    manager.publish(makeSnapshot("SH", "600000", 1000));
    manager.waitIdle();
    std::atomic<int> calls{0};
    manager.subscribeMirrorQuoter(11, "SH", "600000", false,
                                  [&](const boost::shared_ptr<quoter::QuoterAllData>&) { ++calls; });
    // The empty callback is registered for the same instrument as the counting one, so the next
    // publish has to get past it and still reach the other.
    const int64_t empty = manager.subscribeMirrorQuoter(11, "SH", "600000", false, {});
    EXPECT_GT(empty, 0);
    manager.waitIdle();
    EXPECT_EQ(calls.load(), 0);
    manager.publish(makeSnapshot("SH", "600000", 2000));
    manager.waitIdle();
    EXPECT_EQ(calls.load(), 1);
}

// Several publishers, many instruments, some callbacks now and then slow so
// that free threads take over instruments of busy ones: every instrument's
// updates arrive in the order each publisher sent them, never two at once,
// none lost or merged.
TEST_F(FormulaManagerTest, KeepsPerInstrumentOrderUnderLoad)
{
    // Each publisher sends 2000 / 16 = 125 updates to each instrument, so each instrument expects
    // 4 * 125 = 500. kUpdates has to stay a multiple of kInstruments, or the instruments would get
    // unequal shares and the check of the count would fail.
    constexpr int kPublishers = 4;
    constexpr int kInstruments = 16;
    constexpr int kUpdates = 2000;

    // What one instrument's callback has seen. The two flags are atomic because they have to work
    // when two callbacks run at once; the other fields are guarded by the mutex.
    struct Track {
        std::atomic<bool> inside{false};
        std::atomic<bool> overlapped{false};
        std::mutex mutex;
        std::set<std::thread::id> threads;
        bool outOfOrder = false;
        // One entry for each publisher, starting below the first number, 0. With a larger
        // kPublishers the list needs more values of -1: the remaining entries would start at 0,
        // and update 0 would be taken for out of order.
        int64_t lastSeq[kPublishers] = {-1, -1, -1, -1};
        int count = 0;
    };
    std::vector<std::unique_ptr<Track>> tracks;
    for (int i = 0; i < kInstruments; ++i) {
        // Held by pointer, so the address captured by the callback stays valid while the vector
        // grows.
        tracks.push_back(std::make_unique<Track>());
        Track* track = tracks.back().get();
        const bool slowNowAndThen = i % 4 == 0;
        manager.subscribeMirrorQuoter(
            11, "SZ", std::to_string(i), false,
            [track, slowNowAndThen](const boost::shared_ptr<quoter::QuoterAllData>& s) {
                // exchange() returns the former value, so true means that another callback of this
                // instrument has not left yet. This happens before the mutex is taken, since the
                // mutex would make the two wait for each other and hide the overlap.
                if (track->inside.exchange(true))
                    track->overlapped = true;
                {
                    std::lock_guard<std::mutex> lock(track->mutex);
                    ++track->count;
                    track->threads.insert(std::this_thread::get_id());
                    // volume holds the publisher's index and timeTag its running number. Updates
                    // of different publishers may mix freely, so each is compared only with the
                    // last one of the same publisher.
                    const int publisher = static_cast<int>(s->volume);
                    if (s->timeTag <= track->lastSeq[publisher])
                        track->outOfOrder = true;
                    track->lastSeq[publisher] = s->timeTag;
                }
                // The multiples of 100 all fall on slow instruments: 100 % 16 = 4, 200 % 16 = 8,
                // 300 % 16 = 12, 400 % 16 = 0, and so on. Each publisher thus causes 2000 / 100 =
                // 20 busy spells.
                if (slowNowAndThen && s->timeTag % 100 == 0) {
                    // Busy for a while (no sleep: the load is the point).
                    const auto until = std::chrono::steady_clock::now() + 200us;
                    while (std::chrono::steady_clock::now() < until) {
                    }
                }
                // Cleared last, so the busy spell counts as being inside the callback too.
                track->inside = false;
            });
    }

    std::vector<std::thread> publishers;
    for (int p = 0; p < kPublishers; ++p) {
        // p is captured by value, because the loop changes it while the thread may still be
        // starting.
        publishers.emplace_back([&, p] {
            for (int u = 0; u < kUpdates; ++u)
                manager.publish(makeSnapshot("SZ", std::to_string(u % kInstruments), u, p));
        });
    }
    // The publishers are joined before waitIdle(); otherwise the manager could be idle for a
    // moment while more updates are still to come.
    for (auto& t : publishers)
        t.join();
    manager.waitIdle();

    std::set<std::thread::id> used;
    for (int i = 0; i < kInstruments; ++i) {
        Track& track = *tracks[i];
        std::lock_guard<std::mutex> lock(track.mutex);
        EXPECT_EQ(track.count, kPublishers * kUpdates / kInstruments) << i;
        EXPECT_FALSE(track.outOfOrder) << i;
        EXPECT_FALSE(track.overlapped) << i;
        used.insert(track.threads.begin(), track.threads.end());
    }
    EXPECT_GT(used.size(), 1u); // instruments spread over the threads
    EXPECT_EQ(manager.mergedSnapshotCount(), 0);
}

TEST_F(FormulaManagerTest, DeliversDifferentInstrumentsInParallel)
{
    const auto codes = codesOnDifferentThreads(manager);
    ASSERT_NE(codes.first, codes.second);
    std::mutex mutex;
    std::condition_variable changed;
    bool secondRan = false;
    bool firstSawSecond = false;
    manager.subscribeMirrorQuoter(11, "SH", codes.first, false,
                                  [&](const boost::shared_ptr<quoter::QuoterAllData>&) {
                                      // The first callback waits on its delivery thread until the
                                      // second has run; the wait lets go of the mutex, so the
                                      // second can take it. If the manager delivered one after the
                                      // other, the wait would end after 5 s with false and the
                                      // test would fail instead of hanging.
                                      std::unique_lock<std::mutex> lock(mutex);
                                      firstSawSecond =
                                          changed.wait_for(lock, 5s, [&] { return secondRan; });
                                  });
    manager.subscribeMirrorQuoter(11, "SH", codes.second, false,
                                  [&](const boost::shared_ptr<quoter::QuoterAllData>&) {
                                      std::lock_guard<std::mutex> lock(mutex);
                                      secondRan = true;
                                      changed.notify_all();
                                  });
    // Either callback may start first. secondRan is a flag that stays set, so a second callback
    // that has already finished is still noticed.
    manager.publish(makeSnapshot("SH", codes.first, 1));
    manager.publish(makeSnapshot("SH", codes.second, 1));
    manager.waitIdle();
    EXPECT_TRUE(firstSawSecond); // the blocked first callback did not hold up the second
}

TEST_F(FormulaManagerTest, AThrowingSubscriberDoesNotStopTheOthers)
{
    std::atomic<int> calls{0};
    manager.subscribeMirrorQuoter(11, "SH", "600000", false,
                                  [](const boost::shared_ptr<quoter::QuoterAllData>&) {
                                      throw std::runtime_error("subscriber failed");
                                  });
    manager.subscribeMirrorQuoter(11, "SH", "600000", false,
                                  [&](const boost::shared_ptr<quoter::QuoterAllData>&) { ++calls; });
    // The first snapshot shows that the other subscriber is called in spite of the exception, the
    // second that delivery for the instrument goes on afterwards.
    manager.publish(makeSnapshot("SH", "600000", 1));
    manager.publish(makeSnapshot("SH", "600000", 2));
    manager.waitIdle();
    EXPECT_EQ(calls.load(), 2);
}

// One instrument's callback blocks. The other instruments, those of its home
// thread included, still get every snapshot; the blocked one's queue stops
// at its bound by merging, with one WARN line a minute; once it is released
// it gets what is left, in order, ending with the latest.
TEST_F(FormulaManagerTest, AStalledInstrumentIsMergedWhileTheOthersGetEverything)
{
    constexpr int kMax = CFormulaManager::kMaxQueuedSnapshots;
    // The limit of one warning a minute follows the replaceable clock, so the test decides when a
    // minute has passed and does not have to wait for it.
    std::atomic<double> now{1700000000.0};
    utils::setClockForTesting([&now] { return now.load(); });
    // Puts the real clock back on every way out of the test. It is declared after now and so
    // destroyed before it, while the clock function's reference is still valid.
    struct ClockReset {
        ~ClockReset() { utils::resetClock(); }
    } clockReset;
    qztest::LogCapture capture;

    const std::string stalled = "600000";
    std::vector<std::string> others; // two on each home thread
    std::map<int, int> perThread;
    // Takes the first two codes met for each home thread, so 4 threads give 8 codes, and two of
    // them share the thread of the stalled instrument. The 8 must not exceed twice the fixture's
    // thread count, or the loop would not end.
    for (int n = 600001; others.size() < 8; ++n) {
        const std::string code = std::to_string(n);
        if (perThread[manager.deliveryThreadOf("SH", code)]++ < 2)
            others.push_back(code);
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::vector<int64_t> stalledSeen; // GUARDED_BY(mutex)
    // The flag is set under the mutex, so the callback cannot miss the change between testing it
    // and going to sleep. A second call only sets it again, which is why the scope guard can
    // repeat the explicit call.
    const auto release = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    };
    // An assertion that ends the test early still lets the callback go.
    struct Release {
        std::function<void()> run;
        ~Release() { run(); }
    } releaseOnExit{release};
    manager.subscribeMirrorQuoter(11, "SH", stalled, false,
                                  [&](const boost::shared_ptr<quoter::QuoterAllData>& s) {
                                      std::unique_lock<std::mutex> lock(mutex);
                                      stalledSeen.push_back(s->timeTag);
                                      // Only the first delivery blocks. Later ones find entered
                                      // set and just record their number, so the queue drains
                                      // without a stop after the release.
                                      if (!entered) {
                                          entered = true;
                                          changed.notify_all();
                                          changed.wait(lock, [&] { return released; });
                                      }
                                  });
    struct Other {
        std::atomic<int> count{0};
        std::atomic<int64_t> last{-1};
        std::atomic<bool> outOfOrder{false};
    };
    // Given its full size at once: the callbacks keep pointers to the elements, and the atomics in
    // them cannot be moved, so the vector must not grow.
    std::vector<Other> seen(others.size());
    for (size_t i = 0; i < others.size(); ++i) {
        Other* other = &seen[i];
        manager.subscribeMirrorQuoter(11, "SH", others[i], false,
                                      [other](const boost::shared_ptr<quoter::QuoterAllData>& s) {
                                          // Stores the new number and gets the former one in a
                                          // single step. An equal number counts as an error too,
                                          // so a repeated delivery is noticed.
                                          if (s->timeTag <= other->last.exchange(s->timeTag))
                                              other->outOfOrder = true;
                                          ++other->count;
                                      });
    }

    manager.publish(makeSnapshot("SH", stalled, 0));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The flood starts only when snapshot 0 is known to be inside the callback. From then on
        // the stalled instrument's snapshots can only queue up.
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return entered; }));
    }
    int64_t t = 0;
    int perOther = 0;
    // Sends the next count numbers to the stalled instrument and every hundredth of them to each
    // of the others as well. Their load stays light, so they have no reason to reach the bound
    // themselves.
    const auto publishRound = [&](int count) {
        for (int k = 0; k < count; ++k) {
            manager.publish(makeSnapshot("SH", stalled, ++t));
            if (t % 100 == 0) {
                ++perOther;
                for (const std::string& code : others)
                    manager.publish(makeSnapshot("SH", code, t));
            }
        }
    };
    publishRound(3 * kMax); // merges two or three times within the minute
    // Polls instead of calling waitIdle(), which could not finish while the first callback is
    // held. This is the proof that the others are served during the stall and not after it.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(seen.begin(), seen.end(),
                           [&](const Other& o) { return o.count.load() == perOther; });
    }));
    const auto warnings = [&] { return capture.count(qztest::kWarn, "SH|600000"); };
    const int64_t mergedEarly = manager.mergedSnapshotCount("SH", stalled);
    // If a full queue is emptied into the next arrival, as CDeliveryQueue does, numbers 1 to kMax
    // fill it, number kMax + 1 merges those away, and number 2 * kMax + 1 merges the next kMax.
    EXPECT_GE(mergedEarly, 2 * kMax);
    EXPECT_EQ(warnings(), 1u);

    now = now.load() + 61.0; // a minute later it is logged again
    // At least the newest snapshot is still queued, so kMax more are sure to pass the bound once
    // again.
    publishRound(kMax);
    EXPECT_GT(manager.mergedSnapshotCount("SH", stalled), mergedEarly);
    EXPECT_EQ(warnings(), 2u);
    // The total equals the share of the stalled instrument, so nothing was merged for any other.
    EXPECT_EQ(manager.mergedSnapshotCount(), manager.mergedSnapshotCount("SH", stalled));

    // Has to come before waitIdle(), which would otherwise wait for a callback that itself waits
    // for this release.
    release();
    manager.waitIdle();
    for (size_t i = 0; i < others.size(); ++i) {
        EXPECT_EQ(seen[i].count.load(), perOther) << others[i];
        EXPECT_FALSE(seen[i].outOfOrder.load()) << others[i];
    }
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(stalledSeen.empty());
    EXPECT_TRUE(std::is_sorted(stalledSeen.begin(), stalledSeen.end()));
    // is_sorted() accepts equal neighbours, so this check is needed to exclude a snapshot
    // delivered twice.
    EXPECT_EQ(std::adjacent_find(stalledSeen.begin(), stalledSeen.end()), stalledSeen.end());
    EXPECT_EQ(stalledSeen.back(), t); // the latest arrives
    // At most the one snapshot that blocked the callback and one full queue of kMax can have been
    // delivered.
    EXPECT_LE(stalledSeen.size(), static_cast<size_t>(kMax) + 1);
    // Every snapshot was either delivered or merged away.
    EXPECT_EQ(static_cast<int64_t>(stalledSeen.size()) + manager.mergedSnapshotCount("SH", stalled),
              t + 1);
}

// --- Cancelling ----------------------------------------------------------------

TEST_F(FormulaManagerTest, UnsubscribeStopsDeliveryAndReleasesTheCallback)
{
    manager.setRecordCalls(true);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::atomic<int> calls{0};
    const int64_t id = manager.subscribeMirrorQuoter(
        11, "SH", "600000", false,
        [&calls, token](const boost::shared_ptr<quoter::QuoterAllData>&) { ++calls; });
    // From here on only the callback inside the manager owns the token, so watch expires exactly
    // when that callback is destroyed.
    token.reset();
    const int64_t other = manager.subscribeMirrorQuoter(
        11, "SH", "600000", false, [](const boost::shared_ptr<quoter::QuoterAllData>&) {});
    EXPECT_EQ(manager.liveSubscriptionCount("SH", "600000"), 2);

    manager.publish(makeSnapshot("SH", "600000", 1));
    manager.waitIdle();
    EXPECT_EQ(calls.load(), 1);

    manager.unsubMirrorQuoter(11, id, "SH", "600000", false);
    // Checked without waitIdle(): the callback has to be gone when the cancel returns, not at some
    // later time.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(manager.liveSubscriptionCount("SH", "600000"), 1);
    manager.publish(makeSnapshot("SH", "600000", 2));
    manager.waitIdle();
    EXPECT_EQ(calls.load(), 1);

    manager.unsubMirrorQuoter(11, id, "SH", "600000", false); // twice: ignored
    manager.unsubMirrorQuoter(11, other, "SH", "600000", false);
    EXPECT_EQ(manager.liveSubscriptionCount("SH", "600000"), 0);

    const auto calls2 = manager.mirrorCalls();
    // Two subscribes and three cancels; the repeated cancel is recorded although it has no effect.
    // Index 2 is therefore the first cancel.
    ASSERT_EQ(calls2.size(), 5u);
    EXPECT_TRUE(calls2[0].subscribe);
    EXPECT_FALSE(calls2[2].subscribe);
    EXPECT_EQ(calls2[2].id, id);
    EXPECT_EQ(calls2[2].market, "SH");
}

// The callback is running on its delivery thread when another thread
// cancels: the cancel returns only after the callback has returned.
TEST_F(FormulaManagerTest, UnsubscribeWaitsForARunningCallback)
{
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // The callback leaves only when the subscription count has dropped to 0, so the cancel has to
    // take the subscription off first and wait afterwards. In the reverse order, each would wait
    // for the other until waitUntil() gives up after 5 s.
    const int64_t id = manager.subscribeMirrorQuoter(
        11, "SH", "600000", false,
        [&, token](const boost::shared_ptr<quoter::QuoterAllData>&) {
            entered = true;
            // Stay inside until the cancel has taken the subscription off.
            waitUntil([&] { return manager.liveSubscriptionCount("SH", "600000") == 0; });
            finished = true;
        });
    token.reset();
    manager.publish(makeSnapshot("SH", "600000", 1));
    // Makes sure that the cancel meets a callback that is already running, which is the case under
    // test.
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));

    bool finishedWhenReturned = false;
    bool releasedWhenReturned = false;
    // Both results are taken on the cancelling thread directly after the call returns. Read later,
    // they could be true even if the cancel had not waited.
    std::thread canceller([&] {
        manager.unsubMirrorQuoter(11, id, "SH", "600000", false);
        finishedWhenReturned = finished.load();
        releasedWhenReturned = watch.expired();
    });
    canceller.join();
    EXPECT_TRUE(finishedWhenReturned);
    EXPECT_TRUE(releasedWhenReturned);
}

TEST_F(FormulaManagerTest, UnsubscribeFromInsideItsOwnCallback)
{
    std::atomic<int> calls{0};
    int64_t id = 0;
    // The callback needs the id, which is assigned only when subscribeMirrorQuoter() has returned.
    // Setting the atomic flag after the assignment makes the plain id visible to the delivery
    // thread.
    std::atomic<bool> idSet{false};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    id = manager.subscribeMirrorQuoter(11, "SH", "600000", false,
                                       [&, token](const boost::shared_ptr<quoter::QuoterAllData>&) {
                                           ++calls;
                                           waitUntil([&] { return idSet.load(); });
                                           // A cancel from another thread waits until the running
                                           // callback has returned. Here that callback is the
                                           // caller, so such a wait would not end and the manager
                                           // has to skip it.
                                           manager.unsubMirrorQuoter(11, id, "SH", "600000", false);
                                       });
    idSet = true;
    token.reset();
    for (int i = 0; i < 5; ++i)
        manager.publish(makeSnapshot("SH", "600000", i));
    manager.waitIdle();
    // Five snapshots are published and the first delivery cancels, so the others must be dropped
    // even if they were queued by then.
    EXPECT_EQ(calls.load(), 1);
    // The callback was still running when it was cancelled, so its release has to follow once it
    // has returned.
    EXPECT_TRUE(watch.expired());
}

// Subscribers come and go on several threads while publishers run. Every
// callback checks that its subscription has not been cancelled yet.
TEST_F(FormulaManagerTest, ConcurrentSubscribeUnsubscribePublishStress)
{
    constexpr int kCodes = 8;
    std::atomic<bool> stop{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int64_t> deliveries{0};

    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p) {
        threads.emplace_back([&, p] {
            int64_t t = 0;
            while (!stop) {
                ++t;
                manager.publish(makeSnapshot("SH", std::to_string(t % kCodes), t, p));
            }
        });
    }
    for (int s = 0; s < 3; ++s) {
        threads.emplace_back([&, s] {
            for (int round = 0; round < 300; ++round) {
                const std::string code = std::to_string((round + s) % kCodes);
                // Tells whether the subscription may still be called. The callback shares
                // ownership, so even a call that came too late would read a valid flag and be
                // counted.
                auto live = std::make_shared<std::atomic<bool>>(true);
                const int64_t id = manager.subscribeMirrorQuoter(
                    11, "SH", code, false,
                    [&, live](const boost::shared_ptr<quoter::QuoterAllData>& snapshot) {
                        if (!*live)
                            ++lateCalls;
                        if (snapshot && snapshot->market == "SH")
                            ++deliveries;
                    });
                std::weak_ptr<std::atomic<bool>> watch = live;
                // Some cancels come directly after the subscribe and some a little later, which
                // varies where they meet the deliveries.
                if (round % 3 == 0)
                    std::this_thread::yield();
                // Once this returns, no callback of the subscription may be running or start
                // again. That is why the flag can be cleared on the next line without any further
                // synchronisation with the callback.
                manager.unsubMirrorQuoter(11, id, "SH", code, false);
                *live = false;
                // Drops the test's own reference; if watch is still alive after that, the callback
                // has not been destroyed.
                live.reset();
                if (!watch.expired())
                    ++lateCalls; // the manager still held the callback
                (void)manager.getQuoterAllDataFromCache("SH", code);
            }
        });
    }
    // Indexes 0 and 1 are the publishers, which run until stop is set. The subscriber threads end
    // by themselves and are joined first, so publishing goes on during their whole run.
    for (size_t i = 2; i < threads.size(); ++i)
        threads[i].join();
    stop = true;
    threads[0].join();
    threads[1].join();
    manager.waitIdle();
    EXPECT_EQ(lateCalls.load(), 0);
    for (int c = 0; c < kCodes; ++c)
        EXPECT_EQ(manager.liveSubscriptionCount("SH", std::to_string(c)), 0);
}

TEST_F(FormulaManagerTest, DestructionWithQueuedDeliveriesJoinsCleanly)
{
    // Declared outside the block, so it is still there for callbacks that run while the manager is
    // being destroyed.
    std::atomic<int> calls{0};
    {
        CFormulaManager local(2);
        for (int c = 0; c < 4; ++c)
            local.subscribeMirrorQuoter(11, "SH", std::to_string(c), false,
                                        [&](const boost::shared_ptr<quoter::QuoterAllData>&) { ++calls; });
        // There is no waitIdle() after this, so the destructor meets whatever is still queued.
        // Since it need not deliver the rest, the test can only expect at most 10000 calls.
        for (int i = 0; i < 10000; ++i)
            local.publish(makeSnapshot("SH", std::to_string(i % 4), i));
        // Leaves a status report pending as well, so the destructor has to cope with both kinds of
        // work.
        local.reportStatus(11, 0, "a:1");
    }
    const int after = calls.load();
    EXPECT_LE(after, 10000);
    EXPECT_EQ(calls.load(), after); // nothing runs once the manager is gone
}

// --- Cache -------------------------------------------------------------------

TEST_F(FormulaManagerTest, CacheHoldsTheLatestSnapshotOfEachInstrument)
{
    EXPECT_FALSE(manager.getQuoterAllDataFromCache("SH", "600000"));
    EXPECT_EQ(manager.getLatestQuoteTime("SH"), 0);
    manager.publish(makeSnapshot("SH", "600000", 3000));
    // Kept to show further down that the cache returns the published object itself.
    auto latest = makeSnapshot("SH", "600000", 4000);
    manager.publish(latest);
    manager.publish(makeSnapshot("SH", "600001", 2000));
    manager.publish(makeSnapshot("SZ", "000001", 9000));
    // A null snapshot must be ignored; the checks that follow expect the cache as it was before.
    manager.publish(nullptr);

    // The cache is written before publish returns.
    EXPECT_EQ(manager.getQuoterAllDataFromCache("SH", "600000"), latest);
    EXPECT_EQ(manager.getQuoterAllDataFromCache("SH", "600001")->timeTag, 2000);
    EXPECT_FALSE(manager.getQuoterAllDataFromCache("SH", "600002"));
    // The latest time of a market is the highest among its instruments: 4000, although 600001 was
    // published later with 2000.
    EXPECT_EQ(manager.getLatestQuoteTime("SH"), 4000);
    EXPECT_EQ(manager.getLatestQuoteTime("SZ"), 9000);
    // Here the time is taken across markets, so the 9000 of SZ wins over the 4000 of SH.
    EXPECT_EQ(manager.getQuoterDetail(11).lastQuoteTime, 9000);

    manager.clearCache();
    EXPECT_FALSE(manager.getQuoterAllDataFromCache("SH", "600000"));
    EXPECT_EQ(manager.getLatestQuoteTime("SH"), 0);
}

// --- Time series ---------------------------------------------------------------

TEST_F(FormulaManagerTest, SeriesSubscriptionsGetTheirBatchesUntilCancelled)
{
    quoter::TSMetaInfo meta{"SH", "600000", "kline", 60};
    // Differs from meta only in the last value, 300 instead of 60, so that value has to be part of
    // what identifies a series.
    quoter::TSMetaInfo other{"SH", "600000", "kline", 300};
    std::atomic<int> calls{0};
    std::atomic<int> lastFirst{0};
    std::atomic<size_t> lastSize{0};
    const int64_t id = manager.subscribeQuoter(
        11, meta, quoter::TRegionInfo{631123200000, 0, 2147483632000, 0, 1}, 3, false, true,
        [&](int first, int, const std::vector<boost::shared_ptr<quoter::QuoterBase>>& records) {
            ++calls;
            lastFirst = first;
            lastSize = records.size();
        });
    EXPECT_GT(id, 0);
    EXPECT_EQ(manager.liveSeriesSubscriptionCount(meta), 1);
    // The same record object three times over; only the number of records is checked.
    std::vector<boost::shared_ptr<quoter::QuoterBase>> records(
        3, boost::shared_ptr<quoter::QuoterBase>(new quoter::QuoterBase));
    manager.publishSeries(meta, 7, 0, records);
    // If this batch reached the subscriber, calls would be 2 and lastFirst could be 8.
    manager.publishSeries(other, 8, 0, records);
    manager.waitIdle();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(lastFirst.load(), 7);
    EXPECT_EQ(lastSize.load(), 3u);

    manager.unsubQuoter(id, meta);
    EXPECT_EQ(manager.liveSeriesSubscriptionCount(meta), 0);
    manager.publishSeries(meta, 9, 0, records);
    manager.waitIdle();
    EXPECT_EQ(calls.load(), 1);
}

// --- Status reports and connections --------------------------------------------

namespace {

// Lives on the test's main thread, as the client does.
class StatusReceiver : public QObject
{
    Q_OBJECT

public:
    using string = std::string;

    // What one call of a slot received. onMainThread compares the running thread with the one the
    // receiver lives in, which is the main thread in these tests.
    struct Report {
        int tag;
        int code;
        std::string address;
        bool onMainThread;
    };

    std::vector<Report> reports;
    std::vector<Report> textReports;

public Q_SLOTS:
    void slotStatusCallBack(int tag, int code, std::string address)
    {
        reports.push_back({tag, code, address, QThread::currentThread() == thread()});
    }
    // The parameter has to be spelled "string", because connections made with SIGNAL and SLOT are
    // matched by the text of the signature. With std::string here, the string-based connection in
    // the test would not be found.
    void slotTextStatus(int tag, int code, string address)
    {
        textReports.push_back({tag, code, address, QThread::currentThread() == thread()});
    }
};

} // namespace

TEST_F(FormulaManagerTest, StatusReportsReachAMainThreadSlotQueued)
{
    StatusReceiver receiver;
    std::atomic<int> wrongThread{0};
    // No connection type is given, so Qt decides at each emit: the signal comes from another
    // thread than the receiver's, and the call is therefore queued for the main thread.
    ASSERT_TRUE(QObject::connect(&manager, &CFormulaManager::sigRegisterStatusCallBack, &receiver,
                                 &StatusReceiver::slotStatusCallBack));
    // The terminal's string-based form of the same connection.
    ASSERT_TRUE(QObject::connect(&manager, SIGNAL(sigRegisterStatusCallBack(int, int, string)),
                                 &receiver, SLOT(slotTextStatus(int, int, string))));
    // A direct connection runs the function on the thread that emits, so it shows where the signal
    // was raised and not where a receiver lives.
    QObject::connect(
        &manager, &CFormulaManager::sigRegisterStatusCallBack, &manager,
        [&](int, int, std::string) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++wrongThread;
        },
        Qt::DirectConnection);
    QSignalSpy spy(&manager, &CFormulaManager::sigRegisterStatusCallBack);

    manager.reportStatus(17, 3, "10.0.0.1:9000");
    manager.waitIdle();
    EXPECT_TRUE(receiver.reports.empty()); // queued: not before the main loop runs
    ASSERT_TRUE(waitUntil([&] { return receiver.reports.size() == 1 && receiver.textReports.size() == 1; }));

    EXPECT_EQ(receiver.reports[0].tag, 17);
    EXPECT_EQ(receiver.reports[0].code, 3);
    EXPECT_EQ(receiver.reports[0].address, "10.0.0.1:9000");
    EXPECT_TRUE(receiver.reports[0].onMainThread);
    EXPECT_EQ(receiver.textReports[0].address, "10.0.0.1:9000");
    EXPECT_EQ(wrongThread.load(), 0); // emitted from the manager's status thread
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 17);
    EXPECT_EQ(spy.at(0).at(2).value<std::string>(), "10.0.0.1:9000");
    EXPECT_FALSE(manager.isConnected(17)); // a bare report changes no state
}

TEST_F(FormulaManagerTest, ConnectionLifecycleIsReportedInOrder)
{
    manager.setRecordCalls(true);
    StatusReceiver receiver;
    QObject::connect(&manager, &CFormulaManager::sigRegisterStatusCallBack, &receiver,
                     &StatusReceiver::slotStatusCallBack);
    se::CProxyConns* conns = utils::CSingletonT<se::CProxyConns>::instance();

    manager.setInitClientConfig(login(11, "10.0.0.1", 9000));
    manager.changeServer(login(12, "10.0.0.2", 9001));
    manager.setInitClientConfig(login(21, "10.0.0.3", 9002)); // the stock-list client
    manager.waitIdle();
    EXPECT_TRUE(manager.isConnected(11));
    EXPECT_TRUE(manager.isConnected(12));
    EXPECT_TRUE(manager.isConnected(21));
    // Three connections are up, but only 11 and 12 are counted; 21 is not included in this number.
    EXPECT_EQ(manager.getQuoterConnectedNum(), 2);
    EXPECT_TRUE(conns->isConnected(11));
    EXPECT_EQ(conns->getConnectedAddress(),
              (std::set<std::string>{"10.0.0.1:9000", "10.0.0.2:9001", "10.0.0.3:9002"}));
    EXPECT_EQ(manager.getQuoterDetail(12).address, "10.0.0.2:9001");
    EXPECT_TRUE(manager.getQuoterDetail(12).connected);

    // Moving to another server drops the old address.
    manager.changeServer(login(11, "10.0.0.9", 9100));
    manager.testLoginOut(12);
    manager.waitIdle();
    EXPECT_TRUE(manager.isConnected(11));
    EXPECT_FALSE(manager.isConnected(12));
    EXPECT_FALSE(conns->isConnected(12));
    EXPECT_EQ(conns->getConnectedAddress(),
              (std::set<std::string>{"10.0.0.9:9100", "10.0.0.3:9002"}));

    // Three logins with two reports each, two for the move of 11 and one for the logout of 12: 6 +
    // 2 + 1 = 9.
    ASSERT_TRUE(waitUntil([&] { return receiver.reports.size() == 9; }));
    const std::vector<std::tuple<int, int, std::string>> expected = {
        {11, Orv::QUOTER_STATUS_CONNECTING, "10.0.0.1:9000"},
        {11, Orv::QUOTER_STATUS_CONNECTED, "10.0.0.1:9000"},
        {12, Orv::QUOTER_STATUS_CONNECTING, "10.0.0.2:9001"},
        {12, Orv::QUOTER_STATUS_CONNECTED, "10.0.0.2:9001"},
        {21, Orv::QUOTER_STATUS_CONNECTING, "10.0.0.3:9002"},
        {21, Orv::QUOTER_STATUS_CONNECTED, "10.0.0.3:9002"},
        {11, Orv::QUOTER_STATUS_CONNECTING, "10.0.0.9:9100"},
        {11, Orv::QUOTER_STATUS_CONNECTED, "10.0.0.9:9100"},
        {12, Orv::QUOTER_STATUS_LOGGED_OUT, "10.0.0.2:9001"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(receiver.reports[i].tag, std::get<0>(expected[i])) << i;
        EXPECT_EQ(receiver.reports[i].code, std::get<1>(expected[i])) << i;
        EXPECT_EQ(receiver.reports[i].address, std::get<2>(expected[i])) << i;
    }

    // The two kinds of call are recorded in separate lists, each in call order:
    // setInitClientConfig() for 11 and 21, changeServer() for 12 and then 11.
    EXPECT_EQ(manager.initClientConfigs().size(), 2u);
    EXPECT_EQ(manager.initClientConfigs()[0], login(11, "10.0.0.1", 9000));
    ASSERT_EQ(manager.changedServers().size(), 2u);
    EXPECT_EQ(manager.changedServers()[1].address, "10.0.0.9");
    EXPECT_EQ(manager.loggedOutKinds(), std::vector<int>{12});
}

TEST_F(FormulaManagerTest, ConnectionOutcomeCanBeLeftToTheFeed)
{
    StatusReceiver receiver;
    QObject::connect(&manager, &CFormulaManager::sigRegisterStatusCallBack, &receiver,
                     &StatusReceiver::slotStatusCallBack);
    manager.changeServer(login(13, "", 0)); // unusable server
    // From here on changeServer() gets no further than CONNECTING, and the outcome has to be
    // supplied through feedStatus().
    manager.setAutoConnect(false);
    manager.changeServer(login(14, "10.0.0.4", 9004));
    manager.waitIdle();
    EXPECT_FALSE(manager.isConnected(13));
    EXPECT_FALSE(manager.isConnected(14));

    // Unlike reportStatus(), which only emits the signal, feedStatus() also changes the connection
    // state.
    manager.feedStatus(14, Orv::QUOTER_STATUS_CONNECTED, "10.0.0.4:9004");
    manager.waitIdle();
    EXPECT_TRUE(manager.isConnected(14));
    manager.feedStatus(14, Orv::QUOTER_STATUS_LOST, "10.0.0.4:9004");
    manager.waitIdle();
    EXPECT_FALSE(manager.isConnected(14));
    EXPECT_FALSE(utils::CSingletonT<se::CProxyConns>::instance()->isConnected(14));

    // Two reports for 13, with the failed login at index 1, and three for 14: connecting,
    // connected and lost.
    ASSERT_TRUE(waitUntil([&] { return receiver.reports.size() == 5; }));
    EXPECT_EQ(receiver.reports[1].code, Orv::QUOTER_STATUS_LOGIN_FAILED);
    EXPECT_EQ(receiver.reports[2].code, Orv::QUOTER_STATUS_CONNECTING);
    EXPECT_EQ(receiver.reports[3].code, Orv::QUOTER_STATUS_CONNECTED);
    EXPECT_EQ(receiver.reports[4].code, Orv::QUOTER_STATUS_LOST);
}

// A receiver connected directly runs on the status thread and already sees
// the new state there, as the client's resubscription needs.
TEST_F(FormulaManagerTest, StateIsUpdatedBeforeItsReportIsEmitted)
{
    std::atomic<int> wrong{0};
    QObject::connect(
        &manager, &CFormulaManager::sigRegisterStatusCallBack, &manager,
        [&](int tag, int code, std::string) {
            // For each outcome, the manager and the connection table both have to say "connected"
            // exactly when the code is CONNECTED. CONNECTING is left out because it is not an
            // outcome yet.
            const bool up = code == Orv::QUOTER_STATUS_CONNECTED;
            if (code != Orv::QUOTER_STATUS_CONNECTING &&
                (manager.isConnected(tag) != up ||
                 utils::CSingletonT<se::CProxyConns>::instance()->isConnected(tag) != up))
                ++wrong;
        },
        Qt::DirectConnection);
    manager.changeServer(login(11, "10.0.0.1", 9000));
    // The login covers the change to connected and this logout the change back, so both directions
    // are checked.
    manager.testLoginOut(11);
    manager.waitIdle();
    EXPECT_EQ(wrong.load(), 0);
}

// --- Settings and singleton ----------------------------------------------------

TEST_F(FormulaManagerTest, WholeQuoteSettingsAreKept)
{
    // Needed for the list of resubscribed kinds, since such calls are recorded only while this is
    // on.
    manager.setRecordCalls(true);
    auto division = boost::shared_ptr<kpservice::CWholeQuotedivision>(new kpservice::CWholeQuotedivision);
    division->markets = {"SH", "SZ"};
    manager.setWholeQuote(division);
    manager.setLiteWholeQuoteLevel(2);
    manager.setExtendCompactQuoteData(1);
    for (int kind : {11, 12, 13})
        manager.resubWholeQuote(kind);
    EXPECT_EQ(manager.wholeQuote(), division);
    EXPECT_EQ(manager.liteWholeQuoteLevel(), 2);
    EXPECT_EQ(manager.extendCompactQuoteData(), 1);
    EXPECT_EQ(manager.resubWholeQuoteKinds(), (std::vector<int>{11, 12, 13}));
    manager.clearRecords();
    EXPECT_TRUE(manager.resubWholeQuoteKinds().empty());
}

TEST_F(FormulaManagerTest, CallRecordsAreKeptOnlyWhileAsked)
{
    // Makes each kind of recorded call, so that one run shows for all five record lists whether
    // recording is on.
    const auto callAll = [&] {
        const int64_t id = manager.subscribeMirrorQuoter(
            11, "SH", "600000", false, [](const boost::shared_ptr<quoter::QuoterAllData>&) {});
        manager.unsubMirrorQuoter(11, id, "SH", "600000", false);
        manager.setInitClientConfig(login(11, "10.0.0.1", 9000));
        manager.changeServer(login(12, "10.0.0.2", 9001));
        manager.testLoginOut(12);
        manager.resubWholeQuote(11);
        manager.waitIdle();
    };
    const auto recorded = [&] {
        return std::vector<size_t>{manager.mirrorCalls().size(), manager.initClientConfigs().size(),
                                   manager.changedServers().size(), manager.loggedOutKinds().size(),
                                   manager.resubWholeQuoteKinds().size()};
    };
    const std::vector<size_t> none(5, 0);

    callAll(); // recording is off after construction
    EXPECT_EQ(recorded(), none);
    manager.setRecordCalls(true);
    callAll();
    // The subscribe and the cancel share the list of mirror calls, hence 2; each of the other
    // calls has a list of its own.
    EXPECT_EQ(recorded(), (std::vector<size_t>{2, 1, 1, 1, 1}));
    manager.setRecordCalls(false); // forgets them and records no more
    EXPECT_EQ(recorded(), none);
    callAll();
    EXPECT_EQ(recorded(), none);
    EXPECT_TRUE(manager.isConnected(11)); // the calls themselves took effect
}

TEST_F(FormulaManagerTest, SingletonIsCreatedOnceAndReleasedCleanly)
{
    // A manager apart from the fixture's own, which exists at the same time.
    CFormulaManager* first = utils::CSingletonT<CFormulaManager>::instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(utils::CSingletonT<CFormulaManager>::instance(), first);
    EXPECT_EQ(first->deliveryThreadCount(), CFormulaManager::kDefaultDeliveryThreads);
    std::atomic<int> calls{0};
    first->subscribeMirrorQuoter(11, "SH", "600000", false,
                                 [&](const boost::shared_ptr<quoter::QuoterAllData>&) { ++calls; });
    first->publish(makeSnapshot("SH", "600000", 1));
    first->waitIdle();
    EXPECT_EQ(calls.load(), 1);
    // The callback refers to a local of this test, so the singleton has to be gone before the test
    // returns.
    utils::CSingletonT<CFormulaManager>::release();
}

#include "FormulaManagerTest.moc"
