// Once a subscriber's cancel (or its handle's release) has returned, its
// callback is never called again, in every family: not by a delivery of its
// key that was already under way on another thread, not later in the
// delivery whose callback cancelled it; and a callback that cancels itself
// returns without waiting for its own delivery.
//
// A and B subscribe the same key, A first, so every delivery calls A before
// B. Price deliveries run on the quoter manager's threads; NEEQ and block
// deliveries on this (the client's) thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "client/LifetimeTestSupport.h"
#include "support/Latch.h"
#include "support/Wait.h"

namespace {

using namespace lifetimetest;
using qztest::JoiningThread;
using qztest::Latch;
using qztest::Watchdog;

class LifetimeCancelTest : public LifetimeTest, public ::testing::WithParamInterface<TFamily> {};

TEST_P(LifetimeCancelTest, ReleaseOnAnotherThreadWhileADeliveryOfTheKeyRunsEndsItsCalls)
{
    const TFamily& family = GetParam();
    const Watchdog watchdog(4 * kBound, "a release waiting for a delivery");
    Latch armed;
    Latch bReleased;
    Latch aReturned;
    std::atomic<bool> aFirst{true};
    std::atomic<int> bLateCalls{0};
    std::function<void()> releaseB;
    JoiningThread releaser;

    THeld a = subscribe(family, [&] {
        if (!armed.isOpen() || !aFirst.exchange(false))
            return;
        // B goes on another thread while this delivery, which will call B
        // next, is still running. A sound release waits for this call to
        // end, so it is given a bounded while to (wrongly) return first.
        releaser = JoiningThread([&] {
            releaseB();
            bReleased.open();
        });
        bReleased.wait(kGrace);
        aReturned.open();
    });
    THeld b = subscribe(family, [&] {
        if (bReleased.isOpen())
            ++bLateCalls;
    });
    releaseB = b.cancel;
    armed.open();

    deliver(family, 1);
    ASSERT_TRUE(qztest::waitUntil([&] { return aReturned.isOpen() && bReleased.isOpen(); },
                                  kBound));
    releaser.join();
    settle(family);
    EXPECT_EQ(bLateCalls.load(), 0) << "B was called after its release had returned";
    a.cancel();
}

TEST_P(LifetimeCancelTest, CallbackCancellingAnotherSubscriberOfItsKeyEndsItsCallsAtOnce)
{
    const TFamily& family = GetParam();
    const Watchdog watchdog(2 * kBound, "a cancel from inside a delivery");
    Latch armed;
    Latch bCancelled;
    std::atomic<bool> aFirst{true};
    std::atomic<int> bLateCalls{0};
    std::function<void()> cancelB;

    THeld a = subscribe(family, [&] {
        if (!armed.isOpen() || !aFirst.exchange(false))
            return;
        cancelB();
        bCancelled.open();
    });
    THeld b = subscribe(family, [&] {
        if (bCancelled.isOpen())
            ++bLateCalls;
    });
    cancelB = b.cancel;
    armed.open();

    deliver(family, 1);
    ASSERT_TRUE(qztest::waitUntil([&] { return bCancelled.isOpen(); }, kBound));
    settle(family);
    EXPECT_EQ(bLateCalls.load(), 0) << "B was called in the delivery that had cancelled it";
    a.cancel();
}

TEST_P(LifetimeCancelTest, CallbackCancellingItselfReturnsAndIsNotCalledAgain)
{
    const TFamily& family = GetParam();
    const Watchdog watchdog(2 * kBound, "a cancel from inside its own callback");
    Latch armed;
    Latch aCancelled;
    std::atomic<bool> aFirst{true};
    std::atomic<int> aLateCalls{0};
    std::atomic<int> bCalls{0};
    std::function<void()> cancelA;

    THeld a = subscribe(family, [&] {
        if (!armed.isOpen())
            return;
        if (aCancelled.isOpen())
            ++aLateCalls;
        if (aFirst.exchange(false)) {
            cancelA();
            aCancelled.open();
        }
    });
    cancelA = a.cancel;
    THeld b = subscribe(family, [&] {
        if (armed.isOpen())
            ++bCalls;
    });
    armed.open();

    deliver(family, 1);
    ASSERT_TRUE(qztest::waitUntil([&] { return aCancelled.isOpen() && bCalls.load() >= 1; },
                                  kBound));
    deliver(family, 2);
    ASSERT_TRUE(qztest::waitUntil([&] { return bCalls.load() >= 2; }, kBound))
        << "the key's other subscriber is still served";
    settle(family);
    EXPECT_EQ(aLateCalls.load(), 0);
    b.cancel();
}

INSTANTIATE_TEST_SUITE_P(Families, LifetimeCancelTest, ::testing::ValuesIn(allFamilies()), familyName);

}  // namespace
