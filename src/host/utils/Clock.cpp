#include "host/utils/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace utils {
namespace {

using Source = std::function<double()>;

// The installed test clock. Readers take a shared_ptr copy under the mutex
// only when a test clock is installed; the flag keeps the common path to a
// single atomic load.
std::atomic<bool> g_hasTestClock{false};
std::mutex g_clockMutex;
std::shared_ptr<const Source> g_testClock; // GUARDED_BY(g_clockMutex)

double systemSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

double clock()
{
    if (!g_hasTestClock.load(std::memory_order_acquire))
        return systemSeconds();
    std::shared_ptr<const Source> source;
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        source = g_testClock;
    }
    // Called outside the lock: the test clock may itself be slow or re-enter.
    return source ? (*source)() : systemSeconds();
}

int64_t clockSeconds()
{
    const double now = std::floor(clock());
    if (std::isnan(now))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (now >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (now < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(now);
}

void setClockForTesting(std::function<double()> source)
{
    std::shared_ptr<const Source> installed;
    if (source)
        installed = std::make_shared<const Source>(std::move(source));
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_testClock = std::move(installed);
    g_hasTestClock.store(g_testClock != nullptr, std::memory_order_release);
}

void resetClock()
{
    setClockForTesting(nullptr);
}

} // namespace utils
