#pragma once

// The quote client of the terminal: one object per process, registered with
// utils::CManualSingletonT<Orv::COndrel>. Every price, NEEQ share-data and
// block-trade subscription, every quote-server connection and every status
// query passes through it.
//
// Threads: the object lives on the thread that constructs it, which must run
// a Qt event loop (reconnection timer, status slot, NEEQ and block-trade
// slots). Price snapshots arrive on the quoter manager's threads and are
// dispatched there, subscriber callbacks included. Subscriptions and queries
// may come from any thread.
//
// Locks (all recursive): m_mutex guards the subscription counter, the
// server configuration and the server status table; the latest-second
// table guards itself (seconds already seen are turned away without a
// lock); m_invalidCodeMutex the invalid-code table and the records a retry
// is working through; m_forcedIdMutex the ids the "HK" rule filed under
// force; m_lostMutex the lost-connection set. Tables and request items guard
// themselves. No lock of the client is held while the quoter manager or the
// RPC client is called or while a subscriber's callback runs, with two
// exceptions: a price item's subscription mutex is held around the quoter
// manager's subscribeMirrorQuoter, which never waits for a delivery; and
// m_lostMutex is held through a reconnection pass, its connection requests
// and the status signals they emit (m_mutex may be taken under it, never
// the other way round).
//
// NEEQ share data: m_neeqMutex serialises the NEEQ subscription decisions
// and is held around their RPC sends (a send waits at most for a running
// reply handler, which never takes it); it is never held while a callback
// runs. NEEQ reply handlers reach this object through a gate that closes
// when the object goes, so a late reply is dropped.
//
// Block trades: m_blockMutex does the same for the block subscriptions and
// also guards what the replies leave behind (highest sequences, cache,
// markets with data), so the queries are safe from any thread;
// subscribeAllBlock takes it under m_mutex. Block reply handlers pass a
// gate of their own.
//
// Lifetimes (the rule of the whole library). Once unsubscribe,
// unsubscribeNeeq or unsubscribeBlock has returned, the callback it
// cancelled is never called again, and neither this library nor the
// terminal layer holds it, or what is bound into it, any longer: the call
// waits for a delivery of that item already under way on another thread.
// The one exception is a cancel made from inside a delivery of the same
// key, which cannot wait for itself (nor for another delivery of that key
// that may be cancelling just as well): the cancelled callback is then not
// called again once the calls under way return, and is let go when that
// delivery ends. So cancel while holding no lock that a callback takes, and
// do not let callbacks of two keys on two threads cancel each other.
// Destruction: may run on the object's thread only, once no other thread
// calls the object except from inside the library's callbacks. It first
// refuses new subscriptions (the neutral result, -100, and a WARN line),
// waiting for those under way; then ends every quoter subscription and
// sends "unsubscribe" for every NEEQ and block-trade request it still has
// at the RPC clients, each waiting for a delivery or reply under way; then
// lets the holders of its ids (handles, the quota manager, the proxy
// optimiser) know it has gone. Every one of these waits is a pass through
// a gate (quotedata/CallGate.h), the mechanism every family shares.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <vector>
#include <string>

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QVector>
#include <QString>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "bson/bson.h"
#include "host/datasource/ProxyType.h"
#include "host/datasource/QuoterDetail.h"
#include "host/env/QuotersConfig.h"
#include "host/exchange/InstrumentDetail.h"
#include "host/quoter/QuoterData.h"
#include "host/traderstructs/BlockTradeData.h"
#include "host/traderstructs/Enums.h"
#include "host/traderstructs/NeeqShareData.h"
#include "client/LatestSecondTable.h"
#include "host/utils/Singleton.h"
#include "quotedata/CPriceData.h"
#include "quotedata/QuoteExport.h"
#include "quotedata/TRequestItem.h"
#include "quotedata/TRequestItemTable.h"

class QTimer;

namespace net {
class RPCClient;
}

namespace kpservice {
struct CWholeQuotedivision;
}

namespace Orv {

class CQuoteMarketMonitor;
class TClientLease;
struct TRpcRequest;

// A price subscription whose stock key the stock list could not resolve;
// retried under the caller's id after the next stock-list change.
struct TInvalidSubCode {
    bool force = false;
    int32_t subId = -1;
    PriceCallback callback;
    QString code;
};

typedef boost::function<void(int, int, const std::vector<boost::shared_ptr<quoter::QuoterBase>>&)>
    QuoterSeriesCallback;

class QUOTE_API COndrel : public QObject, public utils::CManualSingletonT<COndrel> {
    Q_OBJECT

public:
    // The status slot is declared with this name so that its signature reads
    // "slotStatusCallBack(int,int,string)", matching the quoter manager's
    // "sigRegisterStatusCallBack(int,int,string)" for string-based
    // connections of the terminal.
    using string = std::string;

    explicit COndrel(QObject* parent = nullptr);
    ~COndrel() override;

    // Hands the login parameters of the current quote servers to the quoter
    // manager (unless skipLogin) and picks a reachable stock-list proxy.
    void init(bool skipLogin);
    // Stock-list proxy addresses ("host:port") in the order they are tried:
    // the default address, then the servers of broker types 2, 1, 7, 11, 6,
    // 5, 4, 10 (current servers first), each address once.
    std::list<std::string> getProxyList() const;
    // Points the stock-list client (proxy kind 21) at host:port.
    void resetInitStockListClient(const std::string& address, unsigned short port);

    // Price subscriptions. The returned id is kept by the caller and given,
    // with the same force, to unsubscribe. A code the stock list does not
    // know still gets an id; it is retried after the next stock-list change.
    int64_t subscribe(const std::string& market, const std::string& code,
                      const PriceCallback& callback, bool force);
    int64_t subscribe(const QString& stockKey, const PriceCallback& callback, bool force);
    void unsubscribe(int64_t id, bool force);

    // The latest price of an instrument: a live subscription's own record,
    // else one made from the quoter manager's cache or the instrument.
    // Never null.
    CPriceDataPtr getStockPrice(const std::string& market, const std::string& code,
                                bool force) const;
    CPriceDataPtr getStockPrice(const QString& stockKey, bool force) const;
    CPriceDataPtr getStockPrice(const kpservice::CInstrumentDetailPtr& instrument,
                                const QString& stockKey, bool force) const;

    // Sends again every price item of proxy kind proxyTag that has
    // subscribers (10 is taken as 12).
    void subscribeFromNetAll(int proxyTag);

    // Gold-delivery prices for an existing price subscription id.
    void subscribeGoldDelivery(int64_t id, const QString& stockKey);
    void unsubscribeGoldDelivery(int64_t id);

    // Time-series subscriptions, passed through to the quoter manager.
    int64_t subscribeQuoter(const quoter::TSMetaInfo& meta, QuoterSeriesCallback callback);
    void unsubQuoter(int64_t id, const quoter::TSMetaInfo& meta);

    // Quote-server connections. Connecting or disconnecting marks the
    // server's status (1 requested, 2 disconnection requested) and hands
    // the request to the quoter manager, which reports the outcome through
    // its status signal.
    void connectServers(const QVector<CQuoterServerParam>& servers);
    void disconnectServers(const QVector<CQuoterServerParam>& servers);
    // Disconnects or connects the current server of each broker type and
    // server type.
    void breakAll();
    void reconnectAll();
    // Hands the client's server configuration to the terminal's, or takes
    // the terminal's again.
    void save();
    void reload();
    // breakAll, reload, reconnectAll, then sigQuoteConnectNum.
    void reloadAndReconnect();

    // Server status table: records status for the server key (nothing for
    // an empty key) and emits sigStatus and sigQuoteConnectNum; status 3
    // (connected) also makes the server the current one of its type.
    void setQuoterStatus(const QString& key, int brokerType, int status);
    // The recorded status of key; -1 when none is recorded.
    int getQuoterServerStatus(const QString& key) const;

    // Status queries, answered by the quoter manager and the latest prices.
    int getQuoterConnectedNum() const;
    bool isBrokerConnectQuoterServer(const kpservice::EQZBrokerType& brokerType);
    // The later of the dispatch's latest accepted second of market and the
    // quoter manager's newest snapshot time (seconds); 0 when neither knows.
    int getMarketLatestQuoteTime(const std::string& market) const;
    // Whether trading of the instrument is stopped: by the quote's status,
    // else by the stock list. Repos, subscription quotas and standard bonds
    // count as not stopped in the key and market/code forms.
    bool isStoppedStock(const QString& stockKey) const;
    bool isStoppedStock(const std::string& market, const std::string& code) const;
    bool isStoppedStock(const boost::shared_ptr<CPriceData>& price) const;

    // After a new stock list: retries the codes the old list did not hold,
    // gives every request item its new instrument (and a price item its
    // recomputed reference prices) and sends again every item without a
    // live subscription.
    void handleStockListChange();
    // Measures the change of futures, gold and option prices against the
    // previous settlement price (true) or the previous close (false), from
    // now on and for every price held.
    void setCalcUpDownRateBySettlePrice(bool bySettlement);

    // Whole-quote settings, handed to the quoter manager unchanged.
    void setWholeQuote(boost::shared_ptr<kpservice::CWholeQuotedivision> division);
    void setLiteWholeQuoteLevel(int level);
    void setExtendCompactQuoteData(int value);
    // Asks the quoter manager to resend the whole quote of proxy kinds 11 to 18.
    void resubWholeQuote();

    // NEEQ share-data subscriptions. The callback is called at once with
    // the key's last record (an empty one before the first reply), then on
    // this object's thread with every record delivered. -100 when the stock
    // list does not hold the key as a NEEQ instrument.
    int64_t subscribeNeeq(const QString& stockKey, const NeeqCallback& callback);
    // Ids of other families are ignored.
    void unsubscribeNeeq(int64_t id);
    // Sends again every NEEQ item with subscribers when the NEEQ proxy
    // (kind 15) comes up; other tags only log.
    void subscribeNeeqFromNetAll(int proxyTag);
    se::QuoterDetail getQuoterDetail(se::EProxyType proxyType) const;

    // Block-trade subscriptions of one stock key, or of a whole market under
    // its market text. A per-instrument callback is called at once with the
    // key's last record (an empty one before the first reply); after that
    // every callback is called on this object's thread with each record
    // delivered, with the market text of its request. -100 when the stock
    // list does not hold the key. With force, a whole-market subscription
    // gets a request item and request of its own even when the market is
    // already subscribed; the earlier subscribers keep theirs.
    int64_t subscribeBlock(const QString& stockKey, const BlockCallback& callback);
    int64_t subscribeAllBlock(const QString& market, const BlockCallback& callback, bool force);
    // Ids of other families are ignored.
    void unsubscribeBlock(int64_t id);
    // Every block-trade item that was newer than the ones already held for
    // its stock key, in order of arrival.
    QList<kpservice::CBlockTradeDataItem> getBlockDataCache() const;
    // Whether a reply carrying block trades arrived for the market text.
    bool bMarketShouldIncrementSubBlockData(const QString& market) const;

Q_SIGNALS:
    void sigStatus(QString key, int brokerType, int status, int previousStatus);
    void sigQuoteConnectNum();
    void sigQuoterStatus(QString key, int brokerType, int status);
    void sigNeeqShareData(kpservice::NeeqShareDataPtr data, bool flag,
                          Orv::RequestNeeqItemPtr item);
    void sigBlockShareData(kpservice::CBlockTradeDataPtr data, bool flag,
                           const std::string& market, Orv::RequestBlockItemPtr item);

protected Q_SLOTS:
    void slotStatusCallBack(int proxyTag, int code, string address);
    void slotReconnectOnLost();
    void slotNeeqShareData(kpservice::NeeqShareDataPtr data, bool flag,
                           Orv::RequestNeeqItemPtr item);
    void slotBlockShareData(kpservice::CBlockTradeDataPtr data, bool flag,
                            const std::string& market, Orv::RequestBlockItemPtr item);

protected:
    // The next subscription id of any kind (the first is 1).
    int64_t nextSubscriptionId();

    QuoterServersByBroker getServers() const;

    // The stock-list change's pass over one request table: new instruments
    // for the items the new list holds, then action for each of them that
    // has no live subscription, once the whole table was walked.
    template <class Item>
    void doResubscribeFromNet(const QMap<QString, boost::shared_ptr<Item>>& items,
                              boost::function<void(boost::shared_ptr<Item>)> action);
    void transferUpdownRate(const QMap<QString, RequestItemPtr>& items);

    void doConnectServer(const CQuoterServerParam& server);
    void doDisConnectServer(const CQuoterServerParam& server);
    // The next server of serverType after current among servers, in
    // ascending key order and wrapping around; current when no other
    // server of that type exists.
    QString getNextKey(const QuoterServerMap& servers, const QString& current,
                       EQuoterServerType serverType) const;
    // "<broker type>_<server type>".
    QString getServerTypeKey(kpservice::EQZBrokerType brokerType, EQuoterServerType serverType);
    // Records a lost connection for the next reconnection pass (when the
    // configuration asks for reconnection at all).
    void reconnectOnLost(kpservice::EQZBrokerType brokerType, EQuoterServerType serverType);
    // The reconnection pass, run by the reconnection timer: one attempt per
    // lost connection recorded since the last pass, moving to the next
    // server of the type first when the configuration asks for it.
    void doReconnectOnLost();

    TRequestPriceTable* getSubTable(bool force) const;

    // The reconnection timer (for tests of its wiring).
    QTimer* reconnectTimer() const { return m_reconnectTimer; }

    int64_t doSubscribe(const std::string& market, const std::string& code,
                        const PriceCallback& callback, bool force, int32_t id);
    int translateProxyType(int proxyType) const;

    void setInvalidSubCode(int32_t id, const QString& code, bool force,
                           const PriceCallback& callback);
    void removeInvalidSubCode(const int32_t& id);
    void resubInvalidSubCode();

    void subscribeFromNet(RequestItemPtr item);
    void onPriceData(boost::shared_ptr<quoter::QuoterAllData> snapshot, RequestItemPtr item);
    void handleRquestItemPrice(boost::shared_ptr<quoter::QuoterAllData> snapshot,
                               RequestItemPtr item);
    void handlePriceData(CPriceDataPtr price, RequestItemPtr item);
    // The road itself, as the callback bound at the quoter manager runs it:
    // the work of the three above, with every pointer passed on by
    // reference and the item's route read once per item and snapshot.
    void dispatchSnapshot(const boost::shared_ptr<quoter::QuoterAllData>& snapshot,
                          const RequestItemPtr& item);
    // Looks the Stock Connect twin of an item whose route is `route` up in
    // the item's table, and has the route remember it until the table
    // changes.
    RequestItemPtr lookUpStockConnectTwin(const TRequestPriceTable& table,
                                          const RequestItemPtr& item,
                                          const TPriceRoute& route) const;
    // handleRquestItemPrice with the item's route already read.
    void handleItemPrice(const boost::shared_ptr<quoter::QuoterAllData>& snapshot,
                         const RequestItemPtr& item, const TPriceRoute& route);
    // handlePriceData with whether the record is a gold-delivery price and
    // the hash of its market already known.
    void dispatchPrice(const CPriceDataPtr& price, const RequestItemPtr& item, bool goldDelivery,
                       uint64_t marketHash);
    // Sends a NEEQ item to the proxy (cancelling its live request first)
    // when the RPC client of its proxy kind can send now.
    void subscribeNeeqFromNet(RequestNeeqItemPtr item);
    // The NEEQ request table (for tests).
    TRequestNeeqTable* getNeeqSubTable() const { return m_neeqSubTable; }
    // Decodes one NEEQ reply and hands the record to this object's thread;
    // an error or undecodable reply ends the item's live request.
    void onNeeqData(const bson::BSONObj& result, const bson::BSONObj& error, const bool& flag,
                    RequestNeeqItemPtr item);
    // Reply handler of unsubscribe requests: their replies are ignored.
    void onUnsubscribe(const bson::BSONObj& reply, const bson::BSONObj& data, const bool& flag);

    // Sends a block item to the proxy (cancelling its live request first)
    // when the RPC client of its proxy kind can send now, resuming after the
    // highest block-trade sequence held for its stock key.
    void subscribeBlockFromNet(RequestBlockItemPtr item);
    // The same for a whole-market item, resuming every stock key held of
    // the market.
    void subscribeAllBlockFromNet(QString market, RequestBlockItemPtr item);
    // After a connection came up: every whole-market item of a stock market
    // is sent again; per-instrument items keep their request.
    void subscribeAllBlockRequestsForConnect(kpservice::EQZBrokerType brokerType);
    // The block request table (for tests).
    TRequestBlockTable* getBlockSubTable() const { return m_blockSubTable; }

    // Decodes one block reply and hands a record with block trades to this
    // object's thread; a reply with an error ends the item's live request.
    void onBlockData(const bson::BSONObj& result, const bson::BSONObj& error, const bool& flag,
                     const std::string& market, RequestBlockItemPtr item);
    // The same for the reply of one request: an error ends that request.
    void onBlockData(const bson::BSONObj& result, const bson::BSONObj& error, const bool& flag,
                     const std::string& market, RequestBlockItemPtr item,
                     const boost::shared_ptr<TRpcRequest>& request);
    // The highest block-trade sequence delivered for the stock key; 0 when
    // none.
    int32_t getBlockQuoterMaxSeq(const std::string& stockKey) const;

    void translateFromQuoter(CPriceDataPtr& price,
                             const boost::shared_ptr<quoter::QuoterAllData>& snapshot,
                             const kpservice::CInstrumentDetailPtr& instrument,
                             RequestItemPtr item) const;
    void tryGetQuoterAllDataFromCache(RequestItemPtr& item);

    // The market monitor fed by the price dispatch (for tests).
    boost::shared_ptr<CQuoteMarketMonitor> marketMonitor() const { return m_marketMonitor; }

private:
    // A quoter subscription taken off a request item (its m_seq set to
    // kNoSubscription) under the item's subscription mutex, to be cancelled
    // once that mutex is released: the cancellation waits for a running
    // delivery, whose callbacks may subscribe on the same item.
    struct TClaimedSubscription {
        bool live = false;
        int proxyType = 0;
        int64_t seq = kNoSubscription;
        std::string market;
        std::string code;
        bool force = false;
    };

    // subscribeFromNet's work, with the item's subscription mutex held by
    // the caller: resolves the instrument, claims a live subscription into
    // `claimed` and subscribes anew. False when nothing could be sent.
    bool sendItemLocked(const RequestItemPtr& item, TClaimedSubscription& claimed);
    // With the item's subscription mutex held: takes the item's live quoter
    // subscription (its sequence becomes -100) into `claimed` for a later
    // cancelClaimed. False when nothing was live.
    static bool claimLiveSubscription(const RequestItemPtr& item, TClaimedSubscription& claimed);
    void cancelClaimed(const TClaimedSubscription& claimed);
    // Ends the quoter subscription of every price item: their bound reply
    // handlers hold this object, so none may outlive it.
    void cancelAllPriceSubscriptions();
    // A copy of the server configuration, taken under m_mutex.
    CQuoterServersParam serversParam() const;
    // Removes the callback of id from the item of key; the last one leaving
    // cancels the item's quoter subscription. False when the item held no
    // callback of id.
    bool releaseSubscriber(TRequestPriceTable* table, const QString& key, int64_t id);
    // Ids that the market "HK" filed in the force-true table although their
    // caller gave force false.
    void rememberForcedId(int32_t id);
    bool takeForcedId(int32_t id);

    friend class TClientLease;

    // The neutral result of a subscription that comes while the object goes.
    static int64_t refusedSubscription(const char* family);
    // Sends "unsubscribe" for every live NEEQ and block-trade request and
    // for those an error reply ended (the RPC client still keeps them).
    void cancelAllRpcRequests();
    // An error reply ended request at the RPC client of proxyType.
    void rememberEndedRequest(const boost::shared_ptr<TRpcRequest>& request);

    // The reply handler bound to one request: the work of the protected
    // overload, except that a failed request ends only itself, never a
    // newer request of the item, and its later replies are dropped.
    void onNeeqData(const boost::shared_ptr<TRpcRequest>& request, const bson::BSONObj& result,
                    const bson::BSONObj& error, bool flag, const RequestNeeqItemPtr& item);
    // Decodes a reply into a new `record`; false when it cannot be decoded.
    static bool decodeNeeqReply(const bson::BSONObj& result, const bson::BSONObj& error,
                                kpservice::NeeqShareDataPtr& record);
    // Sends "unsubscribe" for the item's live request (m_neeqMutex held).
    void cancelNeeqRequest(const boost::shared_ptr<net::RPCClient>& client,
                           const RequestNeeqItemPtr& item);

    // Sends "subscribeByCount" with the request document and stores the
    // new sequence in the item (m_blockMutex held).
    void sendBlockRequest(const boost::shared_ptr<net::RPCClient>& client,
                          const bson::BSONObj& request, const std::string& market,
                          const RequestBlockItemPtr& item);
    // Sends "unsubscribe" for the item's live request, if any; its sequence
    // becomes -100 (m_blockMutex held).
    void cancelBlockRequest(const boost::shared_ptr<net::RPCClient>& client,
                            const RequestBlockItemPtr& item);
    // The item of key that holds the callback of id: the table's item or
    // one that a forced whole-market subscription put aside (m_blockMutex
    // held). Null when none holds it.
    RequestBlockItemPtr blockItemHolding(const QString& key, int64_t id) const;
    // Whether the item still serves subscribers of its key: the table's
    // item, or one a forced subscription put aside (m_blockMutex held).
    bool isServingBlockItem(const RequestBlockItemPtr& item) const;
    // The table's item of key, else one put aside for key, that pred accepts
    // (m_blockMutex held); null when none does.
    template <class Pred>
    RequestBlockItemPtr blockItemOf(const QString& key, Pred pred) const;

    int64_t m_subId;                          // GUARDED_BY(m_mutex)

protected:
    // Futures change rates against the previous settlement price instead of
    // the previous close.
    // Read on every delivery thread, written by setCalcUpDownRateBySettlePrice.
    std::atomic<bool> calcUpDownRateBySettlePrice;

private:
    mutable boost::recursive_mutex m_mutex;
    TRequestPriceTable* m_subTable;           // force false
    TRequestPriceTable* m_forceSubTable;      // force true
    TRequestNeeqTable* m_neeqSubTable;
    TRequestBlockTable* m_blockSubTable;
    CLatestSecondTable m_latestSecond;
    CQuoterServersParam m_serversParam;      // GUARDED_BY(m_mutex)
    QMap<QString, int32_t> m_serverStatus;    // GUARDED_BY(m_mutex)
    boost::shared_ptr<CQuoteMarketMonitor> m_marketMonitor;
    mutable boost::recursive_mutex m_invalidCodeMutex;
    QMap<int32_t, TInvalidSubCode> m_invalidSubCodes; // GUARDED_BY(m_invalidCodeMutex)
    // Records a retry has taken out and not finished yet, by id; the gate
    // the retried callback passes is shut when the id is cancelled meanwhile.
    QMap<int32_t, boost::shared_ptr<CCallGate>> m_retryingSubCodes; // GUARDED_BY(m_invalidCodeMutex)
    mutable boost::recursive_mutex m_forcedIdMutex;
    QSet<int32_t> m_forcedIds;                // GUARDED_BY(m_forcedIdMutex)
    mutable boost::recursive_mutex m_lostMutex;
    // (broker type, server type) pairs waiting for the next reconnection pass.
    QSet<QPair<int32_t, int32_t>> m_lostConnections; // GUARDED_BY(m_lostMutex)
    // Serialises the block subscription decisions (a subscriber arriving
    // or leaving, the exchange of an item's request) and guards what the
    // replies recorded, so a record's delivery and a newcomer's first call
    // are one step each. Taken under m_mutex, never the other way round;
    // held around RPC sends, whose waits never need it; never while a
    // subscriber's callback runs.
    mutable boost::recursive_mutex m_blockMutex;
    // Market texts with which a reply carrying block trades arrived.
    QSet<QString> m_blockIncrementMarkets;          // GUARDED_BY(m_blockMutex)
    // Stock key -> highest block-trade sequence delivered; only raised.
    std::map<std::string, int32_t> m_blockMaxSeq;   // GUARDED_BY(m_blockMutex)
    QList<kpservice::CBlockTradeDataItem> m_blockDataCache; // GUARDED_BY(m_blockMutex)
    // Whole-market items that a forced subscription took the table's place
    // of, by market text, while they still have subscribers.
    QMultiMap<QString, RequestBlockItemPtr> m_supersededBlockItems; // GUARDED_BY(m_blockMutex)
    // Keys of the block table that name a whole market, not an instrument.
    QSet<QString> m_wholeMarketBlockKeys;           // GUARDED_BY(m_blockMutex)
    QTimer* m_reconnectTimer;
    // Serialises the NEEQ subscription decisions (whether a subscriber
    // arriving or leaving sends or cancels, and the exchange of an item's
    // request), and makes a record's delivery and a newcomer's first call
    // one step each. Held around RPC sends, whose waits never need this
    // object's thread; never while a subscriber's callback runs. No other
    // lock of this object is taken under it.
    mutable boost::recursive_mutex m_neeqMutex;
    // Requests that an error reply ended; the RPC clients keep them until
    // this object goes.
    std::mutex m_endedRequestsMutex;
    std::vector<boost::shared_ptr<TRpcRequest>> m_endedRequests; // GUARDED_BY(m_endedRequestsMutex)
    // Every subscription and every send passes it; shut first when the
    // object goes.
    CCallGate m_door;
    // Passed by the holders of this object's ids (TClientLease); shut once
    // the object has cancelled everything, while it goes.
    const boost::shared_ptr<CCallGate> m_holderGate;
    // Passed by this object's NEEQ and block-trade reply handlers (see
    // RpcRequest.h); closed by the destructor once every request is cancelled.
    const boost::shared_ptr<CCallGate> m_neeqGate;
    const boost::shared_ptr<CCallGate> m_blockGate;
};

}  // namespace Orv
