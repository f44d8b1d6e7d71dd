#include "client/CQuoteMarketMonitor.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <map>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/bind/bind.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "host/utils/Clock.h"
#include "host/utils/LogFormat.h"
#include "host/utils/Markets.h"
#include "host/utils/ThreadName.h"
#include "host/utils/Time.h"

namespace Orv {
namespace {

// A market whose latest update is this many seconds old is reported late.
constexpr int64_t kDelaySeconds = 15;

// utils::clock() truncated toward zero; kept 64-bit so that neither the
// conversion nor the age computed from it can overflow.
int64_t nowSeconds()
{
    const double now = std::trunc(utils::clock());
    if (std::isnan(now))
        return 0;
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (now >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (now < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(now);
}

} // namespace

struct CQuoteMarketMonitor::Impl {
    explicit Impl(int period) : periodMs(period < 1 ? 1 : period) {}

    const int periodMs;
    std::atomic<uint64_t> passes{0};

    boost::recursive_mutex mutex;
    std::map<std::string, int32_t> latestSeconds; // GUARDED_BY(mutex)
    // Set by the destructor; no pass starts and no wait is armed after it.
    bool stopping = false;                        // GUARDED_BY(mutex)

    // Declared before the timer so that the timer, bound to it, goes first.
    boost::asio::io_service ioService;
    boost::scoped_ptr<boost::asio::io_service::work> work;
    // Every call on the timer object is made under mutex: the timer is not
    // safe to use from the run thread and a caller's thread at once.
    boost::shared_ptr<boost::asio::deadline_timer> timer; // GUARDED_BY(mutex)
    boost::scoped_ptr<boost::thread> runThread;
};

CQuoteMarketMonitor::CQuoteMarketMonitor(int periodMs)
    : m_impl(new Impl(periodMs))
{
    m_impl->work.reset(new boost::asio::io_service::work(m_impl->ioService));
    m_impl->timer = boost::make_shared<boost::asio::deadline_timer>(m_impl->ioService);
    boost::asio::io_service& service = m_impl->ioService;
    m_impl->runThread.reset(new boost::thread([&service] {
        utils::setThreadName("QuoteMonitor");
        boost::system::error_code ignored;
        service.run(ignored);
    }));
    armTimer();
}

CQuoteMarketMonitor::~CQuoteMarketMonitor()
{
    {
        // Waits for a pass in progress; later handlers see stopping.
        boost::lock_guard<boost::recursive_mutex> lock(m_impl->mutex);
        m_impl->stopping = true;
        boost::system::error_code ignored;
        m_impl->timer->cancel(ignored);
    }
    m_impl->work.reset();
    m_impl->ioService.stop();
    m_impl->runThread->join();
    // The run thread has left the loop: the timer, then the service, can go.
}

void CQuoteMarketMonitor::setLatestQuoteTime(const std::string& market, int32_t second)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_impl->mutex);
    m_impl->latestSeconds[market] = second;
}

void CQuoteMarketMonitor::clear()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_impl->mutex);
    m_impl->latestSeconds.clear();
}

void CQuoteMarketMonitor::armTimer()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_impl->mutex);
    if (m_impl->stopping || !m_impl->timer)
        return;
    boost::system::error_code ignored;
    m_impl->timer->expires_from_now(boost::posix_time::milliseconds(m_impl->periodMs), ignored);
    m_impl->timer->async_wait(
        boost::bind(&CQuoteMarketMonitor::onTimer, this, boost::placeholders::_1));
}

void CQuoteMarketMonitor::onTimer(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
        return;
    {
        boost::lock_guard<boost::recursive_mutex> lock(m_impl->mutex);
        if (m_impl->stopping || !m_impl->timer)
            return;
        try {
            runPassLocked();
        } catch (const std::exception&) {
            // A failed report must not end the monitoring: the next pass is
            // still armed below.
        }
    }
    armTimer();
}

void CQuoteMarketMonitor::runPassNow()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_impl->mutex);
    runPassLocked();
}

uint64_t CQuoteMarketMonitor::passCount() const
{
    return m_impl->passes.load(std::memory_order_acquire);
}

void CQuoteMarketMonitor::runPassLocked()
{
    struct CountPass {
        std::atomic<uint64_t>& passes;
        ~CountPass() { passes.fetch_add(1, std::memory_order_release); }
    } countPass{m_impl->passes};

    if (m_impl->latestSeconds.empty())
        return;
    const log4cxx::LoggerPtr& logger = utils::quoterFileLogger();
    QZ_LOG_FMT(logger, INFO, "*********************************************");
    const int64_t now = nowSeconds();
    for (const auto& entry : m_impl->latestSeconds) {
        const std::string& market = entry.first;
        if (!utils::isInTradingTime(market))
            continue;
        const int64_t delay = now - entry.second;
        if (delay >= kDelaySeconds)
            QZ_LOG_FMT(logger, WARN, "{} | delay | {}| {}", market, delay,
                       formatQuoteTime(entry.second));
        else
            QZ_LOG_FMT(logger, INFO, "{} | normal | {}| {}", market, delay,
                       formatQuoteTime(entry.second));
    }
}

std::string CQuoteMarketMonitor::formatQuoteTime(int64_t seconds)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    utils::secondsToDateTime(seconds, year, month, day, hour, minute, second);
    return (boost::format("%04d-%02d-%02d %02d:%02d:%02d") % year % month % day %
            hour % minute % second)
        .str();
}

} // namespace Orv
