// g++ 12 under ASan flags the slot-group key of Boost.Signals2's connect()
// as maybe uninitialised (a false positive inside Boost); it must be off
// before the standard headers that hold the flagged code are read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The ends of a retrying proxy optimiser: one let go without stop() stops
// retrying and its thread ends; stop() returns only once no pass runs (a
// pass may stop it from inside), so that the host may then release the
// optimiser and the client.

#include "client/CQuoterProxyOptimiz.h"

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "client/COndrel.h"
#include "host/datasource/ProxyConns.h"
#include "host/env/Config.h"
#include "host/env/QuotersConfig.h"
#include "host/formula/FormulaManager.h"
#include "host/network/NetSpeedTester.h"
#include "host/utils/Singleton.h"
#include "support/Latch.h"
#include "support/TestLogging.h"
#include "support/Wait.h"

namespace {

using std::chrono::milliseconds;
using ClientHolder = utils::CManualSingletonT<Orv::COndrel>;
using OptimiserPtr = boost::shared_ptr<Orv::CQuoterProxyOptimiz>;
using qztest::JoiningThread;
using qztest::Latch;
using qztest::Watchdog;

// A retry pass comes 3 s after the one before; a few of them fit.
constexpr milliseconds kBound(10000);
const char kProxy[] = "127.0.0.1:7001";
const char kPassFailed[] = "[quoter] all proxy is Unavailable";

Orv::CFormulaManager* manager() { return utils::CSingletonT<Orv::CFormulaManager>::instance(); }

// Threads of this process that carry the optimiser's service-thread name.
int serviceThreads()
{
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* task = ::readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "ProxyOptimiz")
                ++count;
        }
        ::closedir(tasks);
    }
    return count;
}

// The speed tests of the one proxy: how the n-th test (from 1) ends is the
// test's choice; a blocked one waits for releaseBlocked() (or a bound).
class SpeedTests {
public:
    enum class EOutcome { Fail, Succeed, Block };

    void install(std::function<EOutcome(int)> outcomeOf)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_outcomeOf = std::move(outcomeOf);
        }
        Mirt::CNetSpeedTester::setTestHookForTesting([this](Mirt::CNetSpeedData* data) {
            EOutcome outcome = EOutcome::Fail;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                outcome = m_outcomeOf(++m_started);
            }
            if (outcome == EOutcome::Block)
                m_released.wait(kBound);
            data->success = outcome != EOutcome::Fail;
            data->errorCode = data->success ? 0 : Mirt::kNetSpeedTimedOut;
            ++m_finished;
        });
    }

    int started() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started;
    }
    int running() const { return started() - m_finished.load(); }
    void releaseBlocked() { m_released.open(); }

private:
    mutable std::mutex m_mutex;
    std::function<EOutcome(int)> m_outcomeOf; // GUARDED_BY(m_mutex)
    int m_started = 0;                        // GUARDED_BY(m_mutex)
    std::atomic<int> m_finished{0};
    Latch m_released;
};

class OptimiserLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager()->setAutoConnect(false);
        manager()->clearRecords();
        utils::CSingletonT<se::CProxyConns>::instance()->clear();
        Orv::getQuotersConfig()->setConfig(Orv::CQuoterServersParam());
        Orv::getConfig()->setDefaultStockListAddress(kProxy);
        ASSERT_TRUE(ClientHolder::initInstance(new Orv::COndrel()));
    }

    void TearDown() override
    {
        m_tests.releaseBlocked();
        EXPECT_TRUE(qztest::waitUntil([this] { return m_tests.running() == 0; }, kBound));
        Mirt::CNetSpeedTester::setTestHookForTesting(Mirt::CNetSpeedTester::TestHook());
        manager()->waitIdle();
        ClientHolder::release();
        Orv::getConfig()->setDefaultStockListAddress(std::string());
        manager()->clearRecords();
        manager()->setAutoConnect(true);
    }

    // A retrying optimiser whose first pass (on this thread) has failed.
    OptimiserPtr startFailing()
    {
        const OptimiserPtr optimiser = boost::make_shared<Orv::CQuoterProxyOptimiz>();
        optimiser->init();
        optimiser->start();
        EXPECT_EQ(passesFailed(), 1u);
        return optimiser;
    }

    std::size_t passesFailed() const { return m_log.count(qztest::kWarn, kPassFailed); }

    // Lets the optimiser go and waits until its last owner has destroyed it.
    static bool letGo(OptimiserPtr& optimiser)
    {
        const boost::weak_ptr<Orv::CQuoterProxyOptimiz> watch = optimiser;
        optimiser.reset();
        return qztest::waitUntil([&watch] { return watch.expired(); }, kBound);
    }

    SpeedTests m_tests;
    qztest::LogCapture m_log;
};

TEST_F(OptimiserLifetimeTest, LetGoWithoutStopWhileNoProxyAnswersItEndsAfterItsPendingWait)
{
    m_tests.install([](int) { return SpeedTests::EOutcome::Fail; });
    OptimiserPtr optimiser = startFailing();
    const boost::weak_ptr<Orv::CQuoterProxyOptimiz> watch = optimiser;
    optimiser.reset();

    // The pending wait still holds it; when it fires, nothing outside its
    // handlers owns it any more, so no further wait may be armed.
    const bool ended = qztest::waitUntil([&watch] { return watch.expired(); }, kBound);
    EXPECT_TRUE(ended) << "still retrying after " << passesFailed() << " failed passes";
    if (ended) {
        EXPECT_TRUE(qztest::waitUntil([] { return serviceThreads() == 0; }, kBound))
            << "its service thread is still running";
        return;
    }
    OptimiserPtr stray = watch.lock();
    if (stray) {
        stray->stop();
        EXPECT_TRUE(letGo(stray));
    }
}

TEST_F(OptimiserLifetimeTest, StopReturnsOnceTheRetryPassUnderWayHasEnded)
{
    const Watchdog watchdog(3 * kBound, "stop() during a retry pass");
    // The first pass fails at once; the retry pass's test blocks, and the
    // pass itself gives up on it after its one-second bound.
    m_tests.install([](int n) {
        return n == 1 ? SpeedTests::EOutcome::Fail : SpeedTests::EOutcome::Block;
    });
    OptimiserPtr optimiser = startFailing();
    ASSERT_TRUE(qztest::waitUntil([this] { return m_tests.started() >= 2; }, kBound));

    Latch stopped;
    std::atomic<bool> passEnded{false};
    JoiningThread stopper([&] {
        optimiser->stop();
        passEnded = passesFailed() >= 2;
        stopped.open();
    });
    ASSERT_TRUE(stopped.wait(kBound));
    stopper.join();
    EXPECT_TRUE(passEnded.load()) << "stop() returned while a retry pass was still running";

    // The host's sequence: the optimiser, then the client, then the proxy
    // answers late.
    EXPECT_TRUE(letGo(optimiser));
    ClientHolder::release();
    m_tests.releaseBlocked();
    EXPECT_TRUE(qztest::waitUntil([this] { return m_tests.running() == 0; }, kBound));
    EXPECT_EQ(passesFailed(), 2u) << "a pass followed stop()";
}

TEST_F(OptimiserLifetimeTest, StopFromInsideARetryPassReturns)
{
    const Watchdog watchdog(3 * kBound, "stop() from inside a pass");
    m_tests.install([](int n) {
        return n == 1 ? SpeedTests::EOutcome::Fail : SpeedTests::EOutcome::Succeed;
    });
    OptimiserPtr optimiser = startFailing();
    Latch stoppedInside;
    Orv::CQuoterProxyOptimiz* raw = optimiser.get();
    optimiser->sigProxyAddress.connect([raw, &stoppedInside](const std::string&) {
        raw->stop();
        stoppedInside.open();
    });

    ASSERT_TRUE(stoppedInside.wait(kBound));
    EXPECT_TRUE(letGo(optimiser));
    EXPECT_EQ(m_tests.started(), 2);
}

}  // namespace
