#pragma once

#include <QObject>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/datasource/LoginParam.h"
#include "host/datasource/QuoterDetail.h"
#include "host/formula/StdStringMetaType.h"
#include "host/formula/WholeQuote.h"
#include "host/quoter/QuoterData.h"
#include "host/utils/HostExport.h"

namespace Orv {

// Codes of sigRegisterStatusCallBack (second argument).
enum EQuoterStatusCode {
    QUOTER_STATUS_CONNECTED = 0,    // logged in: the connection is up
    QUOTER_STATUS_LOST = 1,         // an established connection broke
    QUOTER_STATUS_LOGIN_FAILED = 2, // the server could not be reached or refused the login
    QUOTER_STATUS_RECONNECTED = 3,  // up again after a loss
    QUOTER_STATUS_LOGGED_OUT = 4,   // logged out on request (testLoginOut); not to be retried
    QUOTER_STATUS_CONNECTING = 5    // a connection attempt started; listeners may ignore it
};

// The terminal's quoter manager: quote connections by proxy kind, the cache
// of the latest full snapshot of each instrument and the delivery of
// snapshots to subscriptions. Reached through
// utils::CSingletonT<Orv::CFormulaManager>::instance().
//
// Threads. The manager owns N delivery threads (default 4) and one status
// thread. The snapshots of one instrument (market + code) are delivered one
// at a time and in publishing order, never two at once; different
// instruments are delivered in parallel. Each instrument has a home
// delivery thread (deliveryThreadOf) that serves it whenever it is free;
// while the home thread is busy, for instance in a slow callback, another
// free delivery thread takes the instrument, so no instrument waits behind
// another one's callback while a thread is free. Consecutive snapshots of
// one instrument may therefore run on different threads, never at once.
// Idle delivery threads spin briefly on memory, then sleep until woken.
//
// Backlog. At most kMaxQueuedSnapshots snapshots of one instrument wait for
// delivery (besides the few a delivery thread has taken): when a subscriber
// falls that far behind, the queued snapshots are merged into the newest one
// (each is a full image, so nothing but intermediate states is lost),
// counted (mergedSnapshotCount) and logged as one WARN line per instrument
// and minute while it goes on. Under normal load nothing is merged.
//
// Status reports (sigRegisterStatusCallBack) are emitted from the status
// thread, never from the caller's: receivers on other threads get them
// queued. No lock of the manager is held while a callback or a receiver
// runs, so callbacks may call back into the manager (subscribe, unsubscribe,
// read the cache, publish).
//
// Cancelling: once unsubMirrorQuoter/unsubQuoter returns, the callback is
// never called again and has been released (what is bound into it is gone),
// even when a delivery to it was running on a delivery thread at the time:
// the call waits for that delivery to end. Called from inside that very
// callback it cannot wait; the callback is then released as soon as it
// returns. Therefore do not cancel while holding a lock that the callback
// itself takes, and do not let two callbacks on different delivery threads
// cancel each other's running subscription.
//
// All members are thread-safe.
class QZ_HOST_API CFormulaManager : public QObject
{
    Q_OBJECT

public:
    // The status signal is declared with this name so that its signature
    // reads "sigRegisterStatusCallBack(int,int,string)", the text that
    // string-based connections of the terminal use.
    using string = std::string;

    using QuoterAllDataPtr = boost::shared_ptr<quoter::QuoterAllData>;
    using QuoterBasePtr = boost::shared_ptr<quoter::QuoterBase>;
    using MirrorCallback = boost::function<void(const QuoterAllDataPtr&)>;
    using SeriesCallback = boost::function<void(int, int, const std::vector<QuoterBasePtr>&)>;

    // What the client asked of subscribeMirrorQuoter/unsubMirrorQuoter, in
    // call order (for tests, see setRecordCalls).
    struct TMirrorCall {
        bool subscribe = true; // false for unsubMirrorQuoter
        int proxyType = 0;
        int64_t id = 0;
        std::string market;
        std::string code;
        bool force = false;
    };

    static constexpr int kDefaultDeliveryThreads = 4;
    // Snapshots of one instrument that may wait for delivery (see Backlog).
    static constexpr int kMaxQueuedSnapshots = 16384;

    // deliveryThreads is clamped to 1..64.
    explicit CFormulaManager(int deliveryThreads = kDefaultDeliveryThreads,
                             QObject* parent = nullptr);
    // Stops and joins every thread of the manager; queued deliveries and
    // reports that did not run yet are dropped.
    ~CFormulaManager() override;

    // --- Snapshots ---------------------------------------------------------

    // Every snapshot of market/code published from now on calls callback on
    // a delivery thread until the returned id (> 0) is cancelled. The cache
    // is not replayed: read it with getQuoterAllDataFromCache. An empty
    // callback gets an id and is never called.
    int64_t subscribeMirrorQuoter(int proxyType, const std::string& market,
                                  const std::string& code, bool force,
                                  MirrorCallback callback);

    // Ends subscription id (see "Cancelling" above). The subscription is
    // found by its id; an unknown id is ignored.
    void unsubMirrorQuoter(int proxyType, int64_t id, const std::string& market,
                           const std::string& code, bool force);

    // The latest snapshot of market/code, or null. Never blocks on delivery.
    QuoterAllDataPtr getQuoterAllDataFromCache(const std::string& market,
                                               const std::string& code) const;

    // --- Time series -------------------------------------------------------

    // Every batch published with publishSeries for the same meta info
    // (market, code, metaName, period) calls callback on a delivery thread
    // until unsubQuoter. Returns an id > 0.
    int64_t subscribeQuoter(int proxyType, const quoter::TSMetaInfo& meta,
                            const quoter::TRegionInfo& region,
                            const quoter::DataDemand& demand, bool withHistory,
                            bool withUpdates, SeriesCallback callback);
    void unsubQuoter(int64_t id, const quoter::TSMetaInfo& meta);

    // --- Connections -------------------------------------------------------

    // Takes param for the connection of param.proxyType and starts it:
    // reports QUOTER_STATUS_CONNECTING, then (unless setAutoConnect(false))
    // QUOTER_STATUS_CONNECTED, or QUOTER_STATUS_LOGIN_FAILED when the
    // address is empty or the port 0. Reports carry "host:port".
    void setInitClientConfig(const se::LoginParam& param);
    // Moves the connection of param.proxyType to that server; reports as
    // setInitClientConfig.
    void changeServer(const se::LoginParam& param);
    // Logs the connection of proxyType out: QUOTER_STATUS_LOGGED_OUT.
    void testLoginOut(int proxyType);

    // Connection states change on the status thread just before their
    // report is emitted, so a receiver of a report sees the new state here.
    // Every change is mirrored into se::CProxyConns.
    bool isConnected(int proxyType) const;
    // Connected kinds, the stock-list client (21) not counted.
    int getQuoterConnectedNum() const;
    // Newest snapshot time of market, milliseconds since the epoch; 0 when none.
    int64_t getLatestQuoteTime(const std::string& market) const;
    se::QuoterDetail getQuoterDetail(int proxyType) const;

    // --- Whole-quote settings (kept; readable below) -----------------------

    void setWholeQuote(boost::shared_ptr<kpservice::CWholeQuotedivision> division);
    void setLiteWholeQuoteLevel(int level);
    void setExtendCompactQuoteData(int value);
    void resubWholeQuote(int proxyType);

    // --- Host and test entries ---------------------------------------------

    // Stores snapshot as the latest of its market/code, then queues it for
    // the subscribers of that market/code; returns at once. A null snapshot
    // is ignored. Snapshots that were delivered meanwhile are released here,
    // on the publishing thread that most likely made them.
    void publish(const QuoterAllDataPtr& snapshot);
    // Queues a time-series batch for the subscribers of meta.
    void publishSeries(const quoter::TSMetaInfo& meta, int first, int second,
                       const std::vector<QuoterBasePtr>& records);

    // Emits sigRegisterStatusCallBack(proxyTag, code, address) from the
    // status thread; no connection state changes.
    void reportStatus(int proxyTag, int code, const std::string& address);
    // What the feed says about a connection: applies it (codes 0 and 3 up,
    // 1, 2, 4 and 5 down, others no change), then reports it as reportStatus.
    void feedStatus(int proxyType, int code, const std::string& address);
    // When false, setInitClientConfig/changeServer report only
    // QUOTER_STATUS_CONNECTING and the outcome is left to feedStatus.
    void setAutoConnect(bool autoConnect);
    void setQuoterLatency(int proxyType, int64_t latencyMs);

    // Blocks until every queued delivery and status report has run, also
    // those queued meanwhile by callbacks. Not to be called from a callback
    // or a receiver running on the manager's threads (returns at once there).
    void waitIdle();

    int deliveryThreadCount() const;
    // Index of the home delivery thread of market/code (see Threads).
    int deliveryThreadOf(const std::string& market, const std::string& code) const;
    // Snapshots merged away so far (see Backlog), of market/code or of all.
    int64_t mergedSnapshotCount(const std::string& market, const std::string& code) const;
    int64_t mergedSnapshotCount() const;

    // The call records for tests (initClientConfigs, changedServers,
    // loggedOutKinds, mirrorCalls, resubWholeQuoteKinds) are kept only while
    // recording is on, off after construction, so that they do not grow for
    // ever in the terminal; turning it off forgets them.
    void setRecordCalls(bool record);
    std::vector<se::LoginParam> initClientConfigs() const; // setInitClientConfig, in call order
    std::vector<se::LoginParam> changedServers() const;    // changeServer, in call order
    std::vector<int> loggedOutKinds() const;              // testLoginOut, in call order
    std::vector<TMirrorCall> mirrorCalls() const;
    int liveSubscriptionCount(const std::string& market, const std::string& code) const;
    int liveSeriesSubscriptionCount(const quoter::TSMetaInfo& meta) const;
    boost::shared_ptr<kpservice::CWholeQuotedivision> wholeQuote() const;
    int liteWholeQuoteLevel() const;
    int extendCompactQuoteData() const;
    std::vector<int> resubWholeQuoteKinds() const;        // resubWholeQuote, in call order
    // Forgets the call records above (not subscriptions, cache or states).
    void clearRecords();
    // Forgets the cache and the latest quote times.
    void clearCache();

Q_SIGNALS:
    // proxy tag (se::EProxyType), EQuoterStatusCode, server "host:port".
    void sigRegisterStatusCallBack(int proxyTag, int code, string address);

private:
    class Impl;
    friend class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Orv
