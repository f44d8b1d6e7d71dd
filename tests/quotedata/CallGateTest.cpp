// The gate every lifetime of the library ends through: closing waits for the
// passes under way on other threads, never for the closing thread's own, and
// lets no pass through afterwards.

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quotedata/CallGate.h"
#include "support/Wait.h"

namespace {

using Orv::CCallGate;
using namespace std::chrono_literals;

constexpr auto kBound = 10s;

// A pass held on a thread of its own until released.
class HeldPass {
public:
    explicit HeldPass(CCallGate& gate)
        : m_thread([this, &gate] {
              CCallGate::TPass pass(gate);
              m_entered.store(bool(pass));
              m_inside.store(true);
              m_release.get_future().wait_for(kBound);
          })
    {
        qztest::waitUntil([this] { return m_inside.load(); }, kBound);
    }
    ~HeldPass()
    {
        release();
        m_thread.join();
    }
    void release()
    {
        if (!m_released.exchange(true))
            m_release.set_value();
    }
    bool entered() const { return m_entered.load(); }

private:
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_inside{false};
    std::atomic<bool> m_released{false};
    std::promise<void> m_release;
    std::thread m_thread;
};

TEST(CallGateTest, CloseWaitsForAPassOnAnotherThreadAndRefusesLaterOnes)
{
    CCallGate gate;
    HeldPass held(gate);
    ASSERT_TRUE(held.entered());
    EXPECT_EQ(gate.passes(), 1);

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        gate.close();
        closed.store(true);
    });
    ASSERT_TRUE(qztest::waitUntil([&] { return !gate.isOpen(); }, kBound));
    EXPECT_FALSE(closed.load()) << "returned while a pass was under way";
    EXPECT_FALSE(CCallGate::TPass(gate)) << "shut: no new pass";

    held.release();
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(gate.passes(), 0);
}

TEST(CallGateTest, ClosingFromInsideOwnPassesReturnsAtOnce)
{
    CCallGate gate;
    CCallGate::TPass outer(gate);
    CCallGate::TPass nested(gate);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(nested);
    EXPECT_TRUE(gate.heldHere());
    gate.close(); // would wait for itself for ever otherwise
    EXPECT_EQ(gate.passes(), 2);
    nested.end();
    outer.end();
    EXPECT_FALSE(gate.heldHere());
    EXPECT_EQ(gate.passes(), 0);
}

// Deliveries nest passes (a callback subscribing from inside a delivery):
// however deep, and in whatever order they end, the thread knows which
// gates it still holds, so a close from inside returns and one after the
// last pass finds nothing of this thread's to skip.
TEST(CallGateTest, DeeplyNestedPassesOfManyGatesAreEachKnownToTheirThread)
{
    constexpr int kGates = 40;
    std::vector<CCallGate> gates(kGates);
    std::vector<CCallGate::TPass> passes;
    passes.reserve(2 * kGates);
    for (int round = 0; round < 2; ++round) {
        for (CCallGate& gate : gates)
            passes.emplace_back(gate);
    }
    for (CCallGate& gate : gates) {
        EXPECT_TRUE(gate.heldHere());
        EXPECT_EQ(gate.passes(), 2);
    }
    // End the first round's passes, outermost first, while the second
    // round's stay held.
    for (int i = 0; i < kGates; ++i)
        passes[static_cast<size_t>(i)].end();
    for (CCallGate& gate : gates) {
        ASSERT_TRUE(gate.heldHere()) << "the second pass is still held";
        gate.close(); // returns: the pass left is this thread's own
        EXPECT_EQ(gate.passes(), 1);
    }
    for (size_t i = passes.size(); i-- > kGates;)
        passes[i].end();
    for (CCallGate& gate : gates) {
        EXPECT_FALSE(gate.heldHere());
        EXPECT_EQ(gate.passes(), 0);
    }
}

TEST(CallGateTest, DrainWithoutShutLetsNewPassesThroughAndReopenUndoesShut)
{
    CCallGate gate;
    gate.drain();
    EXPECT_TRUE(CCallGate::TPass(gate));
    gate.shut();
    EXPECT_FALSE(CCallGate::TPass(gate));
    gate.reopen();
    EXPECT_TRUE(CCallGate::TPass(gate));
}

TEST(CallGateTest, APassMovesWithoutLeavingTwice)
{
    CCallGate gate;
    {
        CCallGate::TPass first(gate);
        CCallGate::TPass moved(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_TRUE(moved);
        EXPECT_EQ(gate.passes(), 1);
    }
    EXPECT_EQ(gate.passes(), 0);
    EXPECT_FALSE(gate.heldHere());
}

TEST(CallGateTest, ManyPassesAndDrainersNeverLoseAWakeUp)
{
    CCallGate gate;
    std::atomic<bool> stop{false};
    std::atomic<int> inside{0};
    std::atomic<int> violations{0};
    std::vector<std::thread> passers;
    for (int t = 0; t < 4; ++t) {
        passers.emplace_back([&] {
            while (!stop.load()) {
                CCallGate::TPass pass(gate);
                if (pass) {
                    inside.fetch_add(1);
                    inside.fetch_sub(1);
                }
            }
        });
    }
    // Each round shuts, drains and checks that nobody is inside, then opens.
    for (int round = 0; round < 2000; ++round) {
        gate.close();
        if (inside.load() != 0)
            violations.fetch_add(1);
        gate.reopen();
    }
    stop.store(true);
    for (std::thread& passer : passers)
        passer.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(gate.passes(), 0);
}

}  // namespace
