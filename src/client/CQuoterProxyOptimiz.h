#pragma once

#include <list>
#include <memory>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include "quotedata/QuoteExport.h"

namespace Mirt {
class CNetSpeedTester;
}

namespace Orv {

class TClientLease;

// Picks the stock-list proxy of the client (Orv::COndrel). A pass walks the
// client's proxy list in order and takes the first address that already has
// a live proxy connection or answers a speed test within one second, then
// points the client's stock-list connection at it and emits sigProxyAddress.
//
// Two ways to use it:
//   - findPriorityAddress(): one pass on the calling thread; needs neither
//     init() nor a shared owner (the client's init uses it this way).
//   - retrying: own it by a boost::shared_ptr, init(), start(). When the
//     first pass finds nothing, a pass runs again every 3 s on the
//     optimiser's own service thread until one succeeds or stop() is called.
//     A pending wait holds the optimiser, so it lives until the wait has
//     fired or been cancelled; once no owner outside its handlers is left,
//     the next failing pass arms no further wait and the optimiser and its
//     thread go.
//
// Lifetimes. A pass uses the client registered when it began (the retry
// passes: when start() was called) only while that client lives, and does
// nothing with it once it has gone. stop() returns once no pass is running
// (except when called from inside a pass, through a slot), so a host may
// stop(), release the optimiser and release the client in that order; it
// may also release the client first.
//
// Thread-safety: every public operation may be called from any thread; the
// retry timer and the latest proxy list are guarded, so a findPriorityAddress
// running beside a retry pass is safe. Passes after start()'s first one, the
// client's resetInitStockListClient and the slots of sigProxyAddress run on
// the service thread. A speed test that outlives its one-second bound keeps
// running on its own thread and its result is ignored.
// The destructor leaves the service loop and joins its thread (or, when the
// last owner lets go on the service thread itself, lets the loop wind down
// there); it may run on any thread.
class QUOTE_API CQuoterProxyOptimiz
    : public boost::enable_shared_from_this<CQuoterProxyOptimiz> {
public:
    CQuoterProxyOptimiz();
    ~CQuoterProxyOptimiz();

    CQuoterProxyOptimiz(const CQuoterProxyOptimiz&) = delete;
    CQuoterProxyOptimiz& operator=(const CQuoterProxyOptimiz&) = delete;

    // Creates the retry timer and starts the service thread. A second call
    // does nothing. Throws boost::thread_resource_error when the thread
    // cannot be created.
    void init();

    // One pass now; when it finds nothing, arms the 3 s retry. Before init()
    // or without a shared owner the retry cannot be armed: that is logged.
    void start();

    // Cancels a pending retry; no further pass follows, and a pass running
    // on another thread has ended when it returns. The service thread keeps
    // running, so start() may be called again.
    void stop();

    // One pass on the calling thread. True when an address was chosen (even
    // one that does not split into host and port and so was not applied).
    bool findPriorityAddress();

    // Emitted with the whole chosen address ("host:port") after it has been
    // applied to the client.
    boost::signals2::signal<void(const std::string&)> sigProxyAddress;

private:
    struct Impl;

    // One pass for client; the caller holds a pass of Impl::passes.
    bool runPass(const TClientLease& client);
    bool doOptimiz(std::string& address, const TClientLease& client);
    void startTimer();
    // held: the optimiser as the timer handler holds it.
    void onTimer(const boost::system::error_code& error,
                 const boost::shared_ptr<CQuoterProxyOptimiz>& held);
    void setProxyAddress(const std::string& address, const TClientLease& client);

    // The timer, service loop, its thread and the locks; kept out of this
    // header so that its users do not compile Asio.
    const std::unique_ptr<Impl> m_impl;
    std::list<std::string> m_proxyList; // GUARDED_BY(m_impl->proxyListMutex)
    const boost::shared_ptr<Mirt::CNetSpeedTester> m_speedTester;
};

} // namespace Orv
