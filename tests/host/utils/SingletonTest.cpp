/*
 * Races threads against two kinds of singleton holder: one that builds its object on first use,
 * and one that holds only what initInstance hands it. Counted tallies constructions and
 * destructions, and runConcurrently releases a group of threads through a StartGate and joins them
 * before results are read. Holders and counters are static, so state survives from one test to the
 * next. Tests on a shared holder therefore release it first and zero the counters second; the
 * other way round, a leftover object's destructor would be counted.
 */
#include "host/utils/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Counts constructions and destructions per test type.
template <int Tag>
struct Counted {
    // Each Tag gets its own pair of counters, so objects of one test type never disturb the
    // numbers of another. They are atomic because constructors may run on several threads at once.
    static inline std::atomic<int> constructed{0};
    static inline std::atomic<int> destroyed{0};
    Counted() { ++constructed; }
    ~Counted() { ++destroyed; }
    static void resetCounts()
    {
        constructed = 0;
        destroyed = 0;
    }
};

// Lets every thread start its first call at the same moment.
class StartGate {
public:
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers spurious wakeups and threads that arrive after open(): m_open stays
        // true, so latecomers pass without a notification.
        m_cv.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        {
            // Setting the flag under the mutex keeps a waiter from missing it between its check
            // and its sleep. Notifying after the unlock spares woken threads an immediate block on
            // the mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false; // GUARDED_BY(m_mutex)
};

// Returns only after the joins, so the gate and fn, both captured by reference, outlive the
// threads, and the caller can read results without a lock. All threads share one fn, which must
// therefore tolerate concurrent calls; i is copied because the loop goes on changing it.
template <class Fn>
void runConcurrently(int threadCount, Fn fn)
{
    StartGate gate;
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&gate, &fn, i] {
            gate.wait();
            fn(i);
        });
    }
    gate.open();
    for (std::thread& t : threads)
        t.join();
}

using Lazy = Counted<1>;
using LazySingleton = utils::CSingletonT<Lazy>;

TEST(CSingletonT, ConcurrentFirstUseCreatesOneObject)
{
    LazySingleton::release();
    Lazy::resetCounts();
    constexpr int kThreads = 16;
    std::vector<Lazy*> seen(kThreads, nullptr);
    // Each thread writes only its own slot, so the vector needs no lock.
    runConcurrently(kThreads, [&seen](int i) { seen[i] = LazySingleton::instance(); });
    EXPECT_EQ(Lazy::constructed.load(), 1);
    for (Lazy* p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(LazySingleton::instance(), seen[0]);
}

TEST(CSingletonT, ReleaseDeletesAndNextUseCreatesAFreshObject)
{
    LazySingleton::release();
    Lazy::resetCounts();
    LazySingleton::instance();
    LazySingleton::release();
    EXPECT_EQ(Lazy::destroyed.load(), 1);
    LazySingleton::release(); // nothing held: no effect
    EXPECT_EQ(Lazy::destroyed.load(), 1);
    ASSERT_NE(LazySingleton::instance(), nullptr);
    EXPECT_EQ(Lazy::constructed.load(), 2);
    LazySingleton::release();
}

TEST(CSingletonT, UnreleasedObjectIsKeptToTheEndOfTheProcess)
{
    // Not released on purpose: it must neither be destroyed during static
    // destruction nor show as a leak (the holder still points at it).
    using Kept = Counted<3>;
    // Tag 3 belongs to this test alone, so its destroyed count starts at 0 without a reset.
    Kept* kept = utils::CSingletonT<Kept>::instance();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Kept::destroyed.load(), 0);
}

// Classes of the client derive from their own holder, as here.
class Manual : public utils::CManualSingletonT<Manual>, public Counted<2> {};
using ManualSingleton = utils::CManualSingletonT<Manual>;

class CManualSingletonTTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ManualSingleton::release();
        Manual::resetCounts();
    }
    void TearDown() override { ManualSingleton::release(); }
};

TEST_F(CManualSingletonTTest, NullUntilInitAndAfterRelease)
{
    EXPECT_EQ(ManualSingleton::instance(), nullptr);
    Manual* first = new Manual;
    EXPECT_TRUE(ManualSingleton::initInstance(first));
    EXPECT_EQ(ManualSingleton::instance(), first);
    // The inherited static member is the same function of the same template instance, so both
    // spellings read one holder.
    EXPECT_EQ(Manual::instance(), first);

    ManualSingleton::release();
    EXPECT_EQ(ManualSingleton::instance(), nullptr);
    EXPECT_EQ(Manual::destroyed.load(), 1);
    ManualSingleton::release(); // nothing held: no effect
    EXPECT_EQ(Manual::destroyed.load(), 1);
}

TEST_F(CManualSingletonTTest, SecondInitIsIgnoredAndLeftToTheCaller)
{
    Manual* first = new Manual;
    ASSERT_TRUE(ManualSingleton::initInstance(first));
    Manual* second = new Manual;
    EXPECT_FALSE(ManualSingleton::initInstance(second));
    EXPECT_EQ(ManualSingleton::instance(), first);
    // Still 0: the refused call deleted neither the held object nor the offered one.
    EXPECT_EQ(Manual::destroyed.load(), 0);
    delete second; // still the caller's
    EXPECT_FALSE(ManualSingleton::initInstance(nullptr));
    EXPECT_EQ(ManualSingleton::instance(), first);
}

TEST_F(CManualSingletonTTest, ConcurrentInitKeepsExactlyOne)
{
    constexpr int kThreads = 16;
    std::vector<Manual*> offered(kThreads, nullptr);
    // char rather than bool, because vector<bool> packs neighbours into shared bits and the
    // threads' writes would race.
    std::vector<char> won(kThreads, 0);
    for (int i = 0; i < kThreads; ++i)
        offered[i] = new Manual;
    runConcurrently(kThreads, [&](int i) {
        won[i] = ManualSingleton::initInstance(offered[i]) ? 1 : 0;
        // Holds for losers too: a refusal means another object is already in place, and nothing
        // releases it during the race.
        EXPECT_NE(ManualSingleton::instance(), nullptr);
    });
    int winners = 0;
    for (int i = 0; i < kThreads; ++i) {
        if (won[i]) {
            ++winners;
            EXPECT_EQ(ManualSingleton::instance(), offered[i]);
        } else {
            delete offered[i];
        }
    }
    EXPECT_EQ(winners, 1);
    ManualSingleton::release();
    // The loop deleted the 15 losers and release() the winner, which makes 16.
    EXPECT_EQ(Manual::destroyed.load(), kThreads);
}

TEST_F(CManualSingletonTTest, ReadersSeeNullOrALiveObjectWhileReplaced)
{
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            // The pointer is loaded but never dereferenced, since release() may delete the object
            // right after the load.
            Manual* p = ManualSingleton::instance();
            (void)p; // a load racing init/release must be clean under TSan
        }
    });
    for (int i = 0; i < 200; ++i) {
        ManualSingleton::initInstance(new Manual);
        ManualSingleton::release();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(Manual::constructed.load(), 200);
    EXPECT_EQ(Manual::destroyed.load(), 200);
}

} // namespace
