#include "client/CQuoterProxyOptimiz.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/make_shared.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include <QTime>

#include "client/COndrel.h"
#include "client/ClientLease.h"
#include "host/datasource/ProxyConns.h"
#include "host/network/NetSpeedTester.h"
#include "host/user/ProxyClient.h"
#include "host/utils/LogFormat.h"
#include "host/utils/Singleton.h"
#include "host/utils/ThreadName.h"

namespace Orv {
namespace {

// How long a pass waits for one address's speed test.
constexpr long kSpeedTestBoundMicroseconds = 1000000;
// Delay between two retry passes.
constexpr long kRetryDelayMicroseconds = 3000000;

typedef boost::lock_guard<boost::recursive_mutex> Lock;

// What the service thread runs on. The thread holds it as well as the
// optimiser, so that an optimiser whose last owner lets go on the service
// thread itself (the timer handler held it) can be destroyed there: the loop
// then winds down and the service is destroyed only after run() returned.
struct ServiceLoop {
    // Declared in this order so that the timer goes before the work guard
    // and both before the service they belong to.
    boost::asio::io_service m_ioService;
    boost::scoped_ptr<boost::asio::io_service::work> m_work;
    boost::shared_ptr<boost::asio::deadline_timer> m_timer; // GUARDED_BY(Impl::timerMutex)
};

// atoi's reading of a port text (leading blanks, a sign, digits; 0 when it
// holds no number), without atoi's undefined result for numbers beyond int:
// those saturate. The caller narrows modulo 65536.
long long portNumber(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

struct CQuoterProxyOptimiz::Impl {
    Impl() : loop(boost::make_shared<ServiceLoop>())
    {
        loop->m_work.reset(new boost::asio::io_service::work(loop->m_ioService));
    }

    const boost::shared_ptr<ServiceLoop> loop;

    // Guards the timer (it is not safe to use from two threads at once), the
    // thread object and the retry state.
    boost::recursive_mutex timerMutex;
    boost::scoped_ptr<boost::thread> m_thread;  // GUARDED_BY(timerMutex)
    boost::system::error_code m_runError;       // GUARDED_BY(timerMutex)
    // Between start() and stop() (or a successful retry pass).
    bool retrying = false;                      // GUARDED_BY(timerMutex)
    // Counts the waits armed or dropped; a handler whose wait is no longer
    // the current one acts as cancelled even when it had already expired
    // when it was replaced or stopped.
    uint64_t waitGeneration = 0;                // GUARDED_BY(timerMutex)
    // The client that start() found registered: the retry passes use it,
    // and only while it lives.
    TClientLease retryClient;                   // GUARDED_BY(timerMutex)

    // Every pass passes it (it is never shut); stop() drains it.
    CCallGate passes;

    boost::recursive_mutex proxyListMutex;
};

CQuoterProxyOptimiz::CQuoterProxyOptimiz()
    : m_impl(new Impl)
    , m_speedTester(boost::make_shared<Mirt::CNetSpeedTester>())
{
}

CQuoterProxyOptimiz::~CQuoterProxyOptimiz()
{
    const boost::shared_ptr<ServiceLoop> loop = m_impl->loop;
    boost::scoped_ptr<boost::thread> thread;
    {
        Lock lock(m_impl->timerMutex);
        m_impl->retrying = false;
        ++m_impl->waitGeneration;
        if (loop->m_timer) {
            boost::system::error_code ignored;
            loop->m_timer->cancel(ignored);
        }
        thread.swap(m_impl->m_thread);
    }
    loop->m_work.reset();
    loop->m_ioService.stop();
    if (!thread)
        return;
    if (thread->get_id() == boost::this_thread::get_id()) {
        // The last owner was the timer handler: run() returns as soon as the
        // handler's frame is left, and the thread releases the loop then.
        thread->detach();
        return;
    }
    try {
        thread->join();
    } catch (const std::exception& e) {
        QZ_LOG_FMT(g_KPStdLogger, ERROR, "[quoter] optimiz service thread not joined: {0}", e.what());
        thread->detach();
    }
}

void CQuoterProxyOptimiz::init()
{
    Lock lock(m_impl->timerMutex);
    if (m_impl->m_thread)
        return;
    const boost::shared_ptr<ServiceLoop>& loop = m_impl->loop;
    if (!loop->m_timer)
        loop->m_timer = boost::make_shared<boost::asio::deadline_timer>(loop->m_ioService);
    boost::shared_ptr<ServiceLoop> forThread = loop;
    const boost::system::error_code runError = m_impl->m_runError;
    // Throws boost::thread_resource_error when no thread can be made.
    m_impl->m_thread.reset(new boost::thread([forThread, runError]() mutable {
        // Moved to the stack so that the loop is released when the thread
        // function ends, not whenever the thread library drops the functor.
        boost::shared_ptr<ServiceLoop> held;
        held.swap(forThread);
        utils::setThreadName("ProxyOptimiz");
        boost::system::error_code error = runError;
        held->m_ioService.run(error);
    }));
}

void CQuoterProxyOptimiz::start()
{
    const TClientLease client = TClientLease::ofRegisteredClient();
    {
        Lock lock(m_impl->timerMutex);
        m_impl->retrying = true;
        m_impl->retryClient = client;
    }
    bool found = false;
    {
        CCallGate::TPass pass(m_impl->passes);
        found = runPass(client);
    }
    if (!found)
        startTimer();
    else {
        Lock lock(m_impl->timerMutex);
        m_impl->retrying = false;
    }
}

void CQuoterProxyOptimiz::stop()
{
    {
        Lock lock(m_impl->timerMutex);
        m_impl->retrying = false;
        ++m_impl->waitGeneration;
        if (m_impl->loop->m_timer) {
            boost::system::error_code ignored;
            m_impl->loop->m_timer->cancel(ignored);
        }
    }
    // A pass under way on another thread ends first (from inside a pass,
    // through a slot of sigProxyAddress, this returns at once).
    m_impl->passes.drain();
}

bool CQuoterProxyOptimiz::findPriorityAddress()
{
    CCallGate::TPass pass(m_impl->passes);
    return runPass(TClientLease::ofRegisteredClient());
}

bool CQuoterProxyOptimiz::runPass(const TClientLease& client)
{
    std::string address;
    if (doOptimiz(address, client) && !address.empty()) {
        setProxyAddress(address, client);
        return true;
    }
    return false;
}

bool CQuoterProxyOptimiz::doOptimiz(std::string& address, const TClientLease& client)
{
    std::list<std::string> proxyList;
    if (client.isEmpty())
        QZ_LOG_FMT(g_KPStdLogger, ERROR, "[quoter] optimiz: no quote client is registered.");
    else if (!client.run([&proxyList](COndrel& live) { proxyList = live.getProxyList(); }))
        QZ_LOG_FMT(g_KPStdLogger, ERROR, "[quoter] optimiz: the quote client has gone.");
    {
        Lock lock(m_impl->proxyListMutex);
        m_proxyList = proxyList;
    }

    // One copy for the whole pass; the record handed out does not change.
    boost::shared_ptr<const CProxySettings> settings;
    if (CProxyClient* proxyClient = getProxyClient())
        settings = proxyClient->getProxySettings();

    const std::set<std::string> connected =
        utils::CSingletonT<se::CProxyConns>::instance()->getConnectedAddress();

    for (const std::string& candidate : proxyList) {
        if (connected.count(candidate) != 0) {
            address = candidate;
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[quoter] optimiz address {0}, already connect.", candidate);
            return true;
        }

        // A record per test, shared with the test thread: a test that outlives
        // its bound still writes its result there, and must find the record
        // and the tester alive.
        const boost::shared_ptr<Mirt::CNetSpeedData> record = boost::make_shared<Mirt::CNetSpeedData>();
        if (settings)
            record->proxySettings = *settings;
        record->startTime = QTime::currentTime();
        record->address = candidate;
        record->success = false;
        record->errorCode = -1;

        const boost::shared_ptr<Mirt::CNetSpeedTester> tester = m_speedTester;
        boost::scoped_ptr<boost::thread> test;
        try {
            test.reset(new boost::thread([tester, record] { tester->synTest(record.get()); }));
        } catch (const boost::thread_resource_error&) {
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[quoter] optimiz address: {0}, error: {1}.", candidate,
                       static_cast<int32_t>(Mirt::kNetSpeedNotTested));
            continue;
        }

        if (test->timed_join(boost::posix_time::microseconds(kSpeedTestBoundMicroseconds))) {
            if (record->success) {
                address = candidate;
                return true;
            }
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[quoter] optimiz address: {0}, error: {1}.", candidate,
                       record->errorCode);
        } else {
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[quoter] optimiz address {0} time out.", candidate);
            test->detach();
        }
    }

    QZ_LOG_FMT(g_KPStdLogger, WARN, "[quoter] all proxy is Unavailable");
    return false;
}

void CQuoterProxyOptimiz::startTimer()
{
    boost::shared_ptr<CQuoterProxyOptimiz> self;
    try {
        self = shared_from_this();
    } catch (const boost::bad_weak_ptr&) {
        QZ_LOG_FMT(g_KPStdLogger, ERROR,
                   "[quoter] optimiz retry not armed: the optimiser has no shared owner.");
        return;
    }

    Lock lock(m_impl->timerMutex);
    if (!m_impl->retrying)
        return;
    const boost::shared_ptr<boost::asio::deadline_timer>& timer = m_impl->loop->m_timer;
    if (!timer) {
        QZ_LOG_FMT(g_KPStdLogger, ERROR, "[quoter] optimiz retry not armed: init was not called.");
        return;
    }
    const uint64_t generation = ++m_impl->waitGeneration;
    boost::system::error_code ignored;
    timer->expires_from_now(boost::posix_time::microseconds(kRetryDelayMicroseconds), ignored);
    // The handler is the only holder of its copy of the optimiser: asio
    // moves it out of the wait before calling it, so a count of one means
    // that no owner outside the handlers is left.
    timer->async_wait([self, generation](const boost::system::error_code& error) mutable {
        boost::shared_ptr<CQuoterProxyOptimiz> held;
        held.swap(self);
        bool current = false;
        {
            Lock lock(held->m_impl->timerMutex);
            current = generation == held->m_impl->waitGeneration;
        }
        held->onTimer(current ? error
                              : boost::system::error_code(boost::asio::error::operation_aborted),
                      held);
    });
}

void CQuoterProxyOptimiz::onTimer(const boost::system::error_code& error,
                                  const boost::shared_ptr<CQuoterProxyOptimiz>& held)
{
    if (error)
        return;
    TClientLease client;
    bool found = false;
    {
        std::optional<CCallGate::TPass> pass;
        {
            // Checked and entered in one step with stop(): a pass that stop()
            // does not wait for never starts.
            Lock lock(m_impl->timerMutex);
            if (!m_impl->retrying)
                return;
            client = m_impl->retryClient;
            if (client.hasGone()) {
                // Nothing is left to point at a proxy.
                m_impl->retrying = false;
                QZ_LOG_FMT(g_KPStdLogger, INFO,
                           "[quoter] optimiz retry ends: the quote client has gone.");
                return;
            }
            pass.emplace(m_impl->passes);
        }
        found = runPass(client);
    }
    if (found) {
        Lock lock(m_impl->timerMutex);
        m_impl->retrying = false;
        return;
    }
    if (held.use_count() <= 1) {
        // Nobody but this handler holds the optimiser any more: no further
        // wait, and the optimiser and its thread go with the handler.
        Lock lock(m_impl->timerMutex);
        m_impl->retrying = false;
        QZ_LOG_FMT(g_KPStdLogger, INFO, "[quoter] optimiz retry ends: the optimiser has no owner.");
        return;
    }
    startTimer();
}

void CQuoterProxyOptimiz::setProxyAddress(const std::string& address, const TClientLease& client)
{
    std::vector<std::string> parts;
    boost::algorithm::split(parts, address, boost::algorithm::is_any_of(":"));
    if (parts.size() != 2)
        return;

    const unsigned short port = static_cast<unsigned short>(
        static_cast<unsigned long long>(portNumber(parts[1])) & 0xFFFFu);
    if (client.isEmpty()) {
        QZ_LOG_FMT(g_KPStdLogger, ERROR, "[quoter] optimiz: no quote client is registered.");
        return;
    }
    if (!client.run([&](COndrel& live) { live.resetInitStockListClient(parts[0], port); })) {
        QZ_LOG_FMT(g_KPStdLogger, ERROR, "[quoter] optimiz: the quote client has gone.");
        return;
    }
    QZ_LOG_FMT(g_KPStdLogger, INFO, "[quoter] find available stocklist proxy {0}", address);
    try {
        sigProxyAddress(address);
    } catch (const std::exception& e) {
        // A slot's exception must not escape the service loop.
        QZ_LOG_FMT(g_KPStdLogger, ERROR, "[quoter] optimiz proxy address slot failed: {0}", e.what());
    }
}

} // namespace Orv
