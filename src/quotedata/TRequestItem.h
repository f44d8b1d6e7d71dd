#pragma once

// Request items: the client's record of one subscribed stock key, shared by
// every subscriber of that key in one request table. An item holds the key,
// the live subscription at the quote side (sequence and proxy kind), the
// subscribers' callbacks by subscription id, the resolved instrument and the
// last data received, which a new subscriber is served from at once.
//
// Items are made with boost::make_shared and held by shared pointer: the
// tables, the reply handlers bound at the quoter manager or RPC client and
// the client's queued signals share one item.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include <QMap>
#include <QString>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/atomic_shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/weak_ptr.hpp>

#include "host/exchange/InstrumentDetail.h"
#include "host/traderstructs/BlockTradeData.h"
#include "host/traderstructs/NeeqShareData.h"
#include "quotedata/CPriceData.h"
#include "quotedata/TInstrumentFacts.h"

namespace Orv {

// Sequence of an item without a live subscription.
constexpr int64_t kNoSubscription = -100;

typedef boost::function<void(CPriceDataPtr)> PriceCallback;
typedef boost::function<void(kpservice::NeeqShareDataPtr)> NeeqCallback;
typedef boost::function<void(kpservice::CBlockTradeDataPtr, const std::string&)> BlockCallback;

// What every kind of item holds. Callbacks are keyed by subscription id and
// walked in ascending id order; an empty callback is kept but never called.
//
// Thread-safety: every operation is safe from any thread. m_mutex guards the
// callbacks (and, in a price item, the gold-delivery ids); m_instrumentLock
// guards the instrument; no operation holds both. m_seq and m_proxyType are
// atomics the subscription and reply paths read and write directly.
//
// Deliveries walk the callbacks far more often than subscribers change
// them: callbacksToWalk hands out one frozen copy, made on the first walk
// after a change, for every walk until the next change.
template <class Callback>
class TRequestItemBase {
public:
    typedef Callback CallbackType;
    typedef QMap<int64_t, Callback> CallbackMap;

    bool isEmpty() const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        return m_callbacks.isEmpty();
    }

    int count() const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        return m_callbacks.size();
    }

    // Replaces a callback already stored under the id.
    void addCallback(int64_t id, const Callback& callback)
    {
        FrozenCallbacks stale;
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        m_callbacks.insert(id, callback);
        stale.swap(m_frozenCallbacks);
    }

    void removeCallback(int64_t id)
    {
        FrozenCallbacks stale;
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        m_callbacks.remove(id);
        stale.swap(m_frozenCallbacks);
    }

    bool hasCallback(int64_t id) const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        return m_callbacks.contains(id);
    }

    // Copies the callback of the id into `out`; absent: false, `out` untouched.
    bool findCallback(int64_t id, Callback& out) const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        typename CallbackMap::const_iterator it = m_callbacks.constFind(id);
        if (it == m_callbacks.constEnd())
            return false;
        out = it.value();
        return true;
    }

    // A copy to walk with no lock held (implicitly shared: no allocation
    // while the callbacks do not change), so a callback may subscribe or
    // unsubscribe on this very item.
    CallbackMap getCallbacks() const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        return m_callbacks;
    }

    // Drops a copy taken with getCallbacks, under the lock. The next change
    // of the callbacks may happen in place once no copy shares them, and
    // the map tells that with a relaxed read of its share count: dropping
    // the copy under the lock orders every read made through it before that
    // change. A walk on another thread than the changes should end this way.
    void releaseCallbacks(CallbackMap& copy) const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        copy = CallbackMap();
    }

    typedef boost::shared_ptr<const CallbackMap> FrozenCallbacks;

    // The callbacks as they are now, never changed afterwards: walk it with
    // no lock held, on any thread, and simply drop it (nothing writes the
    // map it holds, so no release under the lock is needed). Never null.
    FrozenCallbacks callbacksToWalk() const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        if (!m_frozenCallbacks) {
            // Detached: a later change of m_callbacks in place must not
            // write the data this copy reads.
            const boost::shared_ptr<CallbackMap> frozen =
                boost::make_shared<CallbackMap>(m_callbacks);
            frozen->detach();
            m_frozenCallbacks = frozen;
        }
        return m_frozenCallbacks;
    }

    kpservice::CInstrumentDetailPtr getInstrument() const
    {
        std::shared_lock<std::shared_mutex> lock(m_instrumentLock);
        return m_instrument;
    }

    void setInstrument(const kpservice::CInstrumentDetailPtr& instrument)
    {
        std::unique_lock<std::shared_mutex> lock(m_instrumentLock);
        m_instrument = instrument;
    }

    // The stock key; set at construction, never changed.
    const QString m_code;
    // Id of the live subscription at the quoter manager or RPC client;
    // kNoSubscription when none is live.
    std::atomic<int64_t> m_seq;
    // se::EProxyType through which the item is subscribed.
    std::atomic<int> m_proxyType;

protected:
    explicit TRequestItemBase(const QString& code)
        : m_code(code), m_seq(kNoSubscription), m_proxyType(11)
    {
    }
    ~TRequestItemBase() = default;
    TRequestItemBase(const TRequestItemBase&) = delete;
    TRequestItemBase& operator=(const TRequestItemBase&) = delete;

    mutable boost::recursive_mutex m_mutex;
    mutable std::shared_mutex m_instrumentLock;
    CallbackMap m_callbacks;                  // GUARDED_BY(m_mutex)
    // Null until a walk after the last change of m_callbacks.
    mutable FrozenCallbacks m_frozenCallbacks; // GUARDED_BY(m_mutex)
    kpservice::CInstrumentDetailPtr m_instrument; // GUARDED_BY(m_instrumentLock)
};

class TRequestItem;

// What the price road reads of a price item on every snapshot, resolved
// once when the item is given its instrument; a new instrument brings a new
// route. Beside it, the route remembers the item's Stock Connect twin as
// the item's table gave it at one generation, so that the road asks the
// table again only after the table changed. That memo is the only part
// that changes, in place: no snapshot makes or replaces a route.
//
// Thread-safety: the instrument and facts are never changed once the route
// is shared; the twin memo may be read and written from any thread.
//
// Every snapshot changes the count of the shared pointer that holds the
// route, on the delivering thread: it keeps cache lines of its own (64
// bytes, the line of the machines the terminal runs on), so that no record
// written by another delivery thread shares them.
struct alignas(64) TPriceRoute {
    // The twin, as remembered.
    enum ETwin : uint64_t {
        eTwinNone = 0,  // the table held no item under the twin key
        eTwinSelf = 1,  // the item is its own twin
        eTwinOther = 2, // another item (see otherTwin)
    };

    TPriceRoute() = default;
    TPriceRoute(const TPriceRoute&) = delete;
    TPriceRoute& operator=(const TPriceRoute&) = delete;

    // Null until the item is first sent: its snapshots are then dropped.
    kpservice::CInstrumentDetailPtr instrument;
    TInstrumentFacts facts;

    // Whether the twin remembered is what the table gives at `generation`;
    // then `twin` tells what it gave.
    bool knowsTwinAt(uint64_t generation, ETwin& twin) const;
    // The twin remembered when it is another item; null once that item is
    // gone (it is held weakly, so that one replaced in the table is let go).
    boost::shared_ptr<TRequestItem> otherTwin() const;
    // Remembers what the table gave for the item `self` at `generation`
    // (twin null: nothing), unless a later generation is remembered already.
    void rememberTwin(uint64_t generation, const boost::shared_ptr<TRequestItem>& twin,
                      const TRequestItem* self) const;

private:
    static constexpr uint64_t kNothingRemembered = ~uint64_t(0);

    // generation * 4 + ETwin in one word, so that one read tells both;
    // tables count far below 2^62 changes.
    mutable std::atomic<uint64_t> m_twinStamp{kNothingRemembered};
    mutable std::mutex m_twinMutex;
    mutable boost::weak_ptr<TRequestItem> m_twin; // GUARDED_BY(m_twinMutex)
};
typedef boost::shared_ptr<const TPriceRoute> PriceRoutePtr;

// A price subscription of one stock key and `force` flag.
//
// The item keeps one price record for its whole life and copies every new
// price into it, so a holder of the record sees the latest values; the
// gold-delivery record is made on the first gold-delivery price and then
// reused the same way. The copies into both records, and the client's own
// reads of them, hold m_priceLock; a reader outside the library that holds
// a live record may still see a mix of old and new values.
class TRequestItem : public TRequestItemBase<PriceCallback> {
public:
    // Resolves the key in the stock list: a known instrument gives the
    // price record its market, code, name, previous close and day limits,
    // and the item its proxy kind. The instrument itself is not kept.
    TRequestItem(const QString& code, bool force);

    // True when the key's instrument was found at construction.
    bool isValid() const;

    // Replaces the instrument and resolves the item's route for it anew
    // (its twin is looked up again on the next snapshot). Stands in for
    // TRequestItemBase::setInstrument, so that no instrument of a price
    // item goes without its route.
    void setInstrument(const kpservice::CInstrumentDetailPtr& instrument);
    // The route for the current instrument; never null.
    PriceRoutePtr getRoute() const;

    // Returns whether the price record now has a last price (hasLastPrice).
    bool setPriceData(const CPriceDataPtr& price);
    // Copies `price` in only when its update second is later than the
    // record's (both counted as priceUpdateSecond counts them), in one step
    // under the lock, so an older price never overwrites a newer one copied
    // in meanwhile. True when it copied.
    bool setPriceDataIfNewer(const CPriceDataPtr& price);
    void setDeliveryPriceData(const CPriceDataPtr& price);

    void addDeliveryId(int64_t id);
    void removeDeliveryId(int64_t id);
    bool hasDeliveryId(int64_t id) const;
    std::set<int64_t> getDeliveryIds() const;

    // The records themselves (never null for the price record; null until
    // the first gold-delivery price for the other).
    CPriceDataPtr getPriceData() const { return m_priceData; }
    CPriceDataPtr getDeliveryPriceData() const;

    // Reads of the price record made consistent with concurrent copies.
    // The update second counts 0 when the record has none.
    int32_t priceUpdateSecond() const;
    // Whether the price record's last price is a value (not the no-price mark).
    bool hasLastPrice() const;
    // A copy of the price record taken under the lock; `into` keeps its
    // texts and identity (see CPriceData::setPriceData).
    void copyPriceDataTo(const CPriceDataPtr& into) const;
    // Runs update on the price record itself under the lock, so that it
    // neither overwrites nor mixes with a price copied in meanwhile. For the
    // library's own recomputations; update must not call back into the item.
    void updatePriceData(const boost::function<void(const CPriceDataPtr&)>& update);

    const bool m_isHK;
    const bool m_force;

    // Serialises the decisions about the item's quoter subscription: whether
    // a subscriber arriving or leaving makes the item send or cancel, and
    // the exchange of m_seq for a new subscription. Held only around those
    // decisions and the quoter manager's subscribe call (which never waits),
    // never while a subscriber's callback runs or while a cancellation waits
    // for a delivery. m_mutex and m_instrumentLock may be taken under it.
    boost::recursive_mutex& subscriptionMutex() const { return m_subscriptionMutex; }

private:
    static bool keyIsHK(const QString& code);

    mutable boost::recursive_mutex m_subscriptionMutex; // the decisions above

    // Read on every snapshot, so held apart from m_instrumentLock: a
    // pointer copy under a lock of its own. Replaced with m_instrument;
    // never null.
    boost::atomic_shared_ptr<const TPriceRoute> m_route;

    mutable boost::mutex m_priceLock;
    const CPriceDataPtr m_priceData;    // contents GUARDED_BY(m_priceLock)
    CPriceDataPtr m_deliveryPriceData;  // GUARDED_BY(m_priceLock)
    std::set<int64_t> m_deliveryIds;    // GUARDED_BY(m_mutex)
};

// A NEEQ share-data subscription of one stock key.
class TRequestNeeqItem : public TRequestItemBase<NeeqCallback> {
public:
    explicit TRequestNeeqItem(const QString& code);

    // The latest record; replaced whole, under m_mutex.
    kpservice::NeeqShareDataPtr getData() const;
    void setData(const kpservice::NeeqShareDataPtr& data);

private:
    kpservice::NeeqShareDataPtr m_data; // GUARDED_BY(m_mutex)
};

// A block-trade subscription of one stock key (or of a whole market).
class TRequestBlockItem : public TRequestItemBase<BlockCallback> {
public:
    explicit TRequestBlockItem(const QString& code);

    kpservice::CBlockTradeDataPtr getData() const;
    void setData(const kpservice::CBlockTradeDataPtr& data);

private:
    kpservice::CBlockTradeDataPtr m_data; // GUARDED_BY(m_mutex)
};

typedef boost::shared_ptr<TRequestItem> RequestItemPtr;
typedef boost::shared_ptr<TRequestNeeqItem> RequestNeeqItemPtr;
typedef boost::shared_ptr<TRequestBlockItem> RequestBlockItemPtr;

}  // namespace Orv
