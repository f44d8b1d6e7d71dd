#include "host/utils/ThreadName.h"

#include <cmath>
#include <cstdio>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/utils/Clock.h"
#include "host/utils/Time.h"

namespace utils {
namespace {

// Each thread's own name; no other thread reads it, so it needs no lock.
thread_local std::string t_threadName;

std::string defaultThreadName()
{
    const long tid = static_cast<long>(::syscall(SYS_gettid));
    if (tid == static_cast<long>(::getpid()))
        return "main";
    return "thread-" + std::to_string(tid);
}

} // namespace

void setThreadName(const std::string& name)
{
    t_threadName = name.empty() ? defaultThreadName() : name;
    // Linux limits the OS name to 15 bytes plus the terminating zero.
    const std::string osName = t_threadName.substr(0, 15);
    ::pthread_setname_np(::pthread_self(), osName.c_str());
}

std::string getThreadName()
{
    if (t_threadName.empty())
        t_threadName = defaultThreadName();
    return t_threadName;
}

std::string formatLocalMilliseconds(double secondsSinceEpoch)
{
    // Whole milliseconds first, so that 0.9999 never prints as ".1000".
    double totalMs = std::isfinite(secondsSinceEpoch) ? std::floor(secondsSinceEpoch * 1000.0) : 0.0;
    constexpr double kLimitMs = 9.0e18; // well inside int64_t
    if (totalMs > kLimitMs)
        totalMs = kLimitMs;
    if (totalMs < -kLimitMs)
        totalMs = -kLimitMs;
    const int64_t ms = static_cast<int64_t>(totalMs);
    int64_t seconds = ms / 1000;
    int64_t millis = ms % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    secondsToDateTime(seconds, year, month, day, hour, minute, second);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day, hour,
                  minute, second, static_cast<int>(millis));
    return text;
}

std::string getFormatedCurrentMilliseconds()
{
    return formatLocalMilliseconds(clock());
}

} // namespace utils
