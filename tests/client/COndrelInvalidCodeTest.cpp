/*
 * Follows subscriptions to codes that the stock list does not know. Such a subscription still gets
 * an id, but is kept as a record until resubInvalidSubCode takes the records out, subscribes those
 * whose code is now listed and drops the rest with a warning. Tests subscribe first, change the
 * list with listAlso and then run the retry; prices published before it are cached and served
 * during it. The later tests cancel ids while the retry is running, from a callback or from
 * another thread, and check that no subscription, callback or record is left.
 */
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/PriceRoadTestSupport.h"
#include "support/Latch.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using namespace roadtest;
using Orv::kNoSubscription;
using ::testing::Contains;
using ::testing::ElementsAre;

// Lines are compared whole, so the message must match to the last character; the "resub nums"
// messages end with a space that has to be kept.
std::string resubLine(const void* self, const std::string& message)
{
    std::ostringstream out;
    out << "[" << self << "] [Orv::COndrel::resubInvalidSubCode] " << message;
    return out.str();
}

// The known instruments plus those named.
void listAlso(const std::vector<kpservice::CInstrumentDetailPtr>& more)
{
    // Starts again from the known instruments on every call, so a code added by an earlier call is
    // gone unless it is passed again.
    std::vector<kpservice::CInstrumentDetailPtr> list = knownInstruments();
    list.insert(list.end(), more.begin(), more.end());
    setStockList(list);
}

using InvalidCodeTest = PriceRoadTest;

TEST_F(InvalidCodeTest, UnknownCodeGetsAnIdAWarningAndNoSubscription)
{
    qztest::LogCapture capture;
    const auto recorder = PriceRecorder::make();
    const int64_t byCode = subscribe("SH", "600999", recorder);
    const int64_t byKey =
        m_client->subscribe(Mirt::sToQs("SZ300999"), PriceRecorder::callbackOf(recorder), true);

    // Ids are given out before the code is known to be good, so two failed subscriptions still use
    // up 1 and 2, and the caller can cancel either of them.
    EXPECT_EQ(byCode, 1);
    EXPECT_EQ(byKey, 2);
    EXPECT_THAT(capture.messages(qztest::kWarn),
                ElementsAre("[quoter] subcribe invalid code:SH600999, seq:1, do not subscribe.",
                            "[quoter] subcribe invalid code:SZ300999, seq:2, do not subscribe."));
    // An unknown code leaves no trace outside the record: nothing is sent, and neither table holds
    // an item for it.
    EXPECT_TRUE(manager()->mirrorCalls().empty());
    EXPECT_FALSE(m_client->item("SH600999", false));
    EXPECT_FALSE(m_client->item("SZ300999", true));

    capture.clear();
    m_client->resubInvalidSubCode();
    // Both records are counted, the one made with force false and the one made with force true, so
    // a single retry covers both flags.
    EXPECT_THAT(capture.messages(qztest::kInfo),
                Contains(resubLine(m_client.get(), "[quoter] exception code resub nums = 2 ")));
}

TEST_F(InvalidCodeTest, RetryAfterANewListSubscribesUnderTheSameId)
{
    const auto recorder = PriceRecorder::make();
    const int64_t id = subscribe("SH", "600999", recorder);
    // Changing the list does not subscribe the code by itself here; the retry below does.
    listAlso({instrument("SH", "600999")});
    qztest::LogCapture capture;

    m_client->resubInvalidSubCode();

    EXPECT_THAT(capture.messages(qztest::kInfo),
                Contains(resubLine(m_client.get(), "[quoter] exception code resub nums = 1 ")));
    EXPECT_THAT(capture.messages(qztest::kInfo),
                Contains(resubLine(m_client.get(), "[quoter] exception code resub finish")));
    ASSERT_EQ(subscribeCalls().size(), 1u);
    const Orv::RequestItemPtr item = m_client->item("SH600999", false);
    ASSERT_TRUE(item);
    // The callback is filed under the id returned at the first, failed subscription, so the
    // caller's id remains valid for the unsubscribe further down.
    EXPECT_TRUE(item->hasCallback(id));
    publishAndSettle(snapshot("SH", "600999", 9.9));
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_DOUBLE_EQ(recorder->last().lastPrice, 9.9);

    m_client->unsubscribe(id, false);
    ASSERT_EQ(unsubCalls().size(), 1u);
    // Compares the manager's subscription numbers, which are separate from the client's id: the
    // cancel must name the number that the retry's subscribe call was given.
    EXPECT_EQ(unsubCalls()[0].id, subscribeCalls()[0].id);
    EXPECT_EQ(item->m_seq.load(), kNoSubscription);
    publishAndSettle(snapshot("SH", "600999", 9.8, kMorningSecond + 1));
    EXPECT_EQ(recorder->count(), 1u);
}

TEST_F(InvalidCodeTest, CodeStillUnknownIsDroppedWithAWarning)
{
    const auto recorder = PriceRecorder::make();
    const int64_t id = subscribe("SH", "600999", recorder);
    qztest::LogCapture capture;

    m_client->resubInvalidSubCode();
    // One warning and no more. The record was taken out before the code was checked and is not put
    // back, so a code still missing is tried just once.
    EXPECT_THAT(capture.messages(qztest::kWarn),
                ElementsAre(resubLine(m_client.get(),
                                      "[quoter] resub invalid code SH600999 failure! do not subscribe.")));

    // The code is listed now, yet the next retry counts 0, because the record was already dropped.
    // The caller has to subscribe again to get it.
    listAlso({instrument("SH", "600999")});
    capture.clear();
    m_client->resubInvalidSubCode();
    EXPECT_THAT(capture.messages(qztest::kInfo),
                Contains(resubLine(m_client.get(), "[quoter] exception code resub nums = 0 ")));
    EXPECT_TRUE(manager()->mirrorCalls().empty());
    m_client->unsubscribe(id, false); // finds nothing
    EXPECT_TRUE(manager()->mirrorCalls().empty());
}

TEST_F(InvalidCodeTest, IdCancelledBeforeTheRetryIsNotSubscribed)
{
    const auto recorder = PriceRecorder::make();
    const int64_t id = subscribe("SH", "600999", recorder);
    // The id was subscribed with force false and is cancelled with true. For a live item the flag
    // picks the table, but a record is found by its id alone.
    m_client->unsubscribe(id, true); // either flag removes the record
    listAlso({instrument("SH", "600999")});
    qztest::LogCapture capture;

    m_client->resubInvalidSubCode();
    EXPECT_THAT(capture.messages(qztest::kInfo),
                Contains(resubLine(m_client.get(), "[quoter] exception code resub nums = 0 ")));
    EXPECT_TRUE(manager()->mirrorCalls().empty());
}

// The retry works through the records it took out; a callback it causes
// (the first price served at once) cancels a later record, or its own.
TEST_F(InvalidCodeTest, IdCancelledWhileTheRetryRunsIsNeverSubscribed)
{
    struct Case {
        const char* name;
        bool cancelOwn; // the later record cancels itself from its own first callback
    };
    const Case cases[] = {{"a later record cancelled", false}, {"cancelled while subscribing", true}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own pair of codes, 601000 and 601001, then 601002 and 601003, so
        // items and cached prices of the first case cannot affect the second.
        const std::string first = std::to_string(601000 + 2 * index);
        const std::string second = std::to_string(601001 + 2 * index);
        ++index;
        // Declared before the callbacks because they capture it by reference. It is filled in
        // before the retry runs, so a callback reads the real id and not 0.
        std::atomic<int64_t> secondId{0};
        std::atomic<int> secondCalls{0};
        const int64_t firstId = m_client->subscribe(
            "SH", first,
            [this, &secondId, &c](Orv::CPriceDataPtr) {
                if (!c.cancelOwn)
                    m_client->unsubscribe(secondId.load(), false);
            },
            false);
        secondId = m_client->subscribe(
            "SH", second,
            [this, &secondId, &secondCalls, &c](Orv::CPriceDataPtr) {
                ++secondCalls;
                if (c.cancelOwn)
                    m_client->unsubscribe(secondId.load(), false);
            },
            false);
        // The retry takes ids in ascending order. The first record must come before the second, or
        // its callback would cancel an id that had already been subscribed.
        ASSERT_LT(firstId, secondId.load());
        listAlso({instrument("SH", first), instrument("SH", second)});
        // Cached prices are served at once on the retrying thread.
        publishAndSettle(snapshot("SH", first, 5.0));
        publishAndSettle(snapshot("SH", second, 6.0));

        m_client->resubInvalidSubCode();

        EXPECT_EQ(manager()->liveSubscriptionCount("SH", first), 1);
        // Two paths lead to 0: in the first case the record is cancelled before its turn, in the
        // other the subscription has begun and must be undone once the callback returns.
        EXPECT_EQ(manager()->liveSubscriptionCount("SH", second), 0);
        const Orv::RequestItemPtr item = m_client->item("SH" + second, false);
        // The item may or may not remain in the table; either is accepted. If it does remain, it
        // has to be empty and without a subscription number.
        if (item) {
            EXPECT_TRUE(item->isEmpty());
            EXPECT_EQ(item->m_seq.load(), kNoSubscription);
        }
        const int callsAfterRetry = secondCalls.load();
        // A record cancelled by the first callback is never called. One that cancels itself has
        // had the single call from which it did so.
        EXPECT_EQ(callsAfterRetry, c.cancelOwn ? 1 : 0);
        publishAndSettle(snapshot("SH", second, 6.1, kMorningSecond + 1));
        EXPECT_EQ(secondCalls.load(), callsAfterRetry) << "no callback after the cancellation";
        // Removes the first callback before the loop locals it refers to go out of scope.
        m_client->unsubscribe(firstId, false);
    }
}

// Cancellations from another thread while a long retry runs, each one made
// the moment the retry files its id (inside the subscription being made):
// every id cancelled ends without a subscription, a callback or a record.
TEST_F(InvalidCodeTest, CancellationsRacingARetryLeaveNothingBehind)
{
    constexpr int kCodes = 300;
    std::vector<std::string> codes;
    std::vector<int64_t> ids;
    std::vector<std::shared_ptr<std::atomic<int>>> calls;
    for (int i = 0; i < kCodes; ++i) {
        codes.push_back(std::to_string(602000 + i));
        // Each callback shares ownership of its counter, so the counter stays valid for as long as
        // the client keeps the callback.
        const auto count = std::make_shared<std::atomic<int>>(0);
        calls.push_back(count);
        // Every third code is subscribed with force, 100 of the 300, so the race runs over both
        // tables.
        ids.push_back(m_client->subscribe("SH", codes.back(),
                                          [count](Orv::CPriceDataPtr) { ++*count; }, i % 3 == 0));
    }
    std::vector<kpservice::CInstrumentDetailPtr> more;
    for (const std::string& code : codes)
        more.push_back(instrument("SH", code));
    listAlso(more);
    // Published before the retry so that every code has a cached price, which makes the retry call
    // callbacks while the other thread cancels.
    for (const std::string& code : codes)
        manager()->publish(snapshot("SH", code, 5.0));
    manager()->waitIdle();

    // Printed with any failure so that the same choice of ids can be repeated; the timing between
    // the threads still differs from run to run.
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<int> cancelled; // ascending, the order the retry takes them in
    for (int i = 0; i < kCodes; ++i)
        if (random() % 2 == 0)
            cancelled.push_back(i);

    std::atomic<bool> go{false};
    std::thread canceller([&] {
        while (!go.load())
            std::this_thread::yield();
        // One deadline for the whole loop, not one per id. After it passes, the remaining ids are
        // cancelled without waiting, so the thread ends even if an id is never filed.
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        for (int i : cancelled) {
            const bool force = i % 3 == 0;
            QString key;
            // getCode succeeds once the id is in the table. Waiting for that places the cancel
            // inside the subscription; an earlier one would just remove the record, which another
            // test covers.
            while (!m_client->getSubTable(force)->getCode(static_cast<int32_t>(ids[i]), key) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            m_client->unsubscribe(ids[i], force);
        }
    });
    go = true;
    m_client->resubInvalidSubCode();
    // The join comes before the checks, since until then a cancel may still be removing its id.
    canceller.join();

    std::vector<bool> isCancelled(kCodes, false);
    for (int i : cancelled)
        isCancelled[i] = true;
    // A cancelled id may or may not have been served its cached price before the cancel, so the
    // count at this point is not checked. It is the base for the check after the next round of
    // prices.
    std::vector<int> callsBefore(kCodes);
    for (int i = 0; i < kCodes; ++i) {
        SCOPED_TRACE(codes[i]);
        const bool force = i % 3 == 0;
        QString key;
        const bool filed = m_client->getSubTable(force)->getCode(static_cast<int32_t>(ids[i]), key);
        const Orv::RequestItemPtr item = m_client->item("SH" + codes[i], force);
        // Both halves matter: cancelled ids must be gone from the table and the manager, and the
        // ids between them must still be subscribed, so a cancel may not disturb its neighbours.
        if (isCancelled[i]) {
            EXPECT_FALSE(filed);
            EXPECT_EQ(manager()->liveSubscriptionCount("SH", codes[i]), 0);
            if (item) {
                EXPECT_FALSE(item->hasCallback(ids[i]));
                EXPECT_EQ(item->m_seq.load(), kNoSubscription);
            }
        } else {
            EXPECT_TRUE(filed);
            EXPECT_EQ(manager()->liveSubscriptionCount("SH", codes[i]), 1);
            ASSERT_TRUE(item);
            EXPECT_TRUE(item->hasCallback(ids[i]));
        }
        callsBefore[i] = calls[i]->load();
    }
    for (const std::string& code : codes)
        manager()->publish(snapshot("SH", code, 5.5, kMorningSecond + 1));
    manager()->waitIdle();
    for (int i = 0; i < kCodes; ++i)
        EXPECT_EQ(calls[i]->load(), callsBefore[i] + (isCancelled[i] ? 0 : 1)) << codes[i];

    // A last retry shows that no record was put back, neither by a cancel that met the retry nor
    // for an id that was subscribed.
    qztest::LogCapture capture;
    m_client->resubInvalidSubCode();
    EXPECT_THAT(capture.messages(qztest::kInfo),
                Contains(resubLine(m_client.get(), "[quoter] exception code resub nums = 0 ")));
}

// The retry serves a cached price at once, on its own thread, before any
// delivery walks the item: a cancel from another thread meanwhile returns
// only once that call is over, and no call follows.
TEST_F(InvalidCodeTest, CancelDuringTheRetrysFirstCallWaitsForIt)
{
    // Declared first, so it is destroyed last and still covers both joins if a thread never
    // finishes.
    const qztest::Watchdog watchdog(2 * kBound, "a cancel during a retried first call");
    qztest::Latch entered;
    qztest::Latch release;
    std::atomic<bool> cancelReturned{false};
    std::atomic<bool> returnedDuringCall{false};
    std::atomic<int> calls{0};
    const int64_t id = m_client->subscribe(
        "SH", "603100",
        [&](Orv::CPriceDataPtr) {
            // The order in here matters: entered tells the test that the call is running, release
            // holds it open, and only then is the flag read. A cancel that returned in the
            // meantime is seen as true.
            ++calls;
            entered.open();
            release.wait(kBound);
            returnedDuringCall = cancelReturned.load();
        },
        false);
    listAlso({instrument("SH", "603100")});
    publishAndSettle(snapshot("SH", "603100", 5.0));

    std::thread retry([this] { m_client->resubInvalidSubCode(); });
    // The cancel starts only after the callback has been entered, so it meets a running call and
    // not a record still waiting its turn.
    ASSERT_TRUE(entered.wait(kBound));
    std::thread canceller([&] {
        m_client->unsubscribe(id, false);
        cancelReturned = true;
    });
    // A cancel that does not wait returns at once; give it the chance.
    EXPECT_FALSE(qztest::waitUntil([&] { return cancelReturned.load(); },
                                   std::chrono::milliseconds(200)));
    // Opened only after the wait above; the cancel can return once this lets the callback finish,
    // so opening it has to come before joining the canceller.
    release.open();
    canceller.join();
    retry.join();

    EXPECT_FALSE(returnedDuringCall.load()) << "the cancel returned while its callback ran";
    publishAndSettle(snapshot("SH", "603100", 5.1, kMorningSecond + 1));
    // The one call is the cached 5.0. The 5.1 published after the cancel must not be delivered.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(manager()->liveSubscriptionCount("SH", "603100"), 0);
}

TEST_F(InvalidCodeTest, RecordingAnIdTwiceKeepsTheFirstAndAnEmptyCodeIsNotRecorded)
{
    const auto first = PriceRecorder::make();
    const auto second = PriceRecorder::make();
    // Records are written directly, with ids chosen by hand, to reach states that subscribe does
    // not produce. SH600000 is a known code, so the retry can subscribe it at once.
    m_client->setInvalidSubCode(7, Mirt::sToQs("SH600000"), false, PriceRecorder::callbackOf(first));
    // The second record for id 7 differs in code, flag and callback, so the checks below show that
    // the first was kept whole and not partly overwritten.
    m_client->setInvalidSubCode(7, Mirt::sToQs("SZ000001"), true, PriceRecorder::callbackOf(second));
    m_client->setInvalidSubCode(8, QString(), false, PriceRecorder::callbackOf(second));
    qztest::LogCapture capture;

    m_client->resubInvalidSubCode();

    // Three calls leave one record: the repeated id 7 and the empty code of id 8 are both left
    // out.
    EXPECT_THAT(capture.messages(qztest::kInfo),
                Contains(resubLine(m_client.get(), "[quoter] exception code resub nums = 1 ")));
    ASSERT_EQ(subscribeCalls().size(), 1u);
    EXPECT_EQ(subscribeCalls()[0].code, "600000");
    EXPECT_FALSE(subscribeCalls()[0].force);
    EXPECT_TRUE(m_client->item("SH600000", false)->hasCallback(7));
    publishAndSettle(snapshot("SH", "600000", 7.3));
    EXPECT_EQ(first->count(), 1u);
    EXPECT_EQ(second->count(), 0u);
}

TEST_F(InvalidCodeTest, RetryOfAnEmptyTableLogsCountZeroAndTheFinish)
{
    qztest::LogCapture capture;
    m_client->resubInvalidSubCode();
    // An exact list: an empty table still logs both the count and the finish, and nothing in
    // between.
    EXPECT_THAT(capture.messages(qztest::kInfo),
                ElementsAre(resubLine(m_client.get(), "[quoter] exception code resub nums = 0 "),
                            resubLine(m_client.get(), "[quoter] exception code resub finish")));
    EXPECT_TRUE(capture.messages(qztest::kWarn).empty());
    EXPECT_TRUE(manager()->mirrorCalls().empty());
}

TEST_F(InvalidCodeTest, ItemThatCannotResolveItsKeyRecordsTheIdInstead)
{
    const auto recorder = PriceRecorder::make();
    qztest::LogCapture capture;
    // Calling doSubscribe directly passes the id in. It returns 7 although nothing was subscribed,
    // and reports the code with an info line, where subscribe gives a warning.
    EXPECT_EQ(m_client->doSubscribe("SH", "600999", PriceRecorder::callbackOf(recorder), false, 7), 7);
    EXPECT_THAT(capture.messages(qztest::kInfo),
                Contains("[quoter] invalid request code: SH600999, subid: 7, do not subscribe."));
    // The attempt must leave neither an item nor an entry for id 7 in the table; the id lives on
    // in the invalid code records alone, which the retry below then uses.
    EXPECT_FALSE(m_client->item("SH600999", false));
    QString key;
    EXPECT_FALSE(m_client->getSubTable(false)->getCode(7, key));
    EXPECT_TRUE(manager()->mirrorCalls().empty());

    listAlso({instrument("SH", "600999")});
    m_client->resubInvalidSubCode();
    ASSERT_TRUE(m_client->item("SH600999", false));
    EXPECT_TRUE(m_client->item("SH600999", false)->hasCallback(7));
}

}  // namespace
