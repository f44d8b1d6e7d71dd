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

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <memory>
#include <vector>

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
#include "quotedata/CallGate.h"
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
// Walks and cancels. Deliveries walk the callbacks far more often than
// subscribers change them: a walk (beginWalk) goes over one frozen copy of
// the callbacks, made on the first walk after a change and shared by every
// walk until the next change, with no lock held, so a callback may
// subscribe or unsubscribe on this very item. Each frozen copy is a gate
// its walks pass (CallGate.h). A change shuts the copy it makes stale; a
// removal also hands back the walks to wait for (TReleasedCallback): once
// its wait() returns, no walk that could still reach the removed callback
// is under way on another thread, and no copy of the item holds the
// callback any longer. A walk skips a callback removed after the walk
// began, so a callback that cancels another subscriber of the same item
// is not called again in that walk either. A removal made from inside a
// walk of the same item waits for no walk: walks of one item on two threads
// (a Stock Connect item served as its twin's too) may each be cancelling
// on it; a call of the removed callback already under way on another
// thread then ends on its own, and no further call starts.
template <class Callback>
class TRequestItemBase {
    struct TFrozenCallbacks;
    struct TStaleCopies;
    typedef std::shared_ptr<TFrozenCallbacks> FrozenPtr;

public:
    typedef Callback CallbackType;
    typedef QMap<int64_t, Callback> CallbackMap;

    // The walks a removal must wait out; see above. Waits at the latest when
    // it goes, so hold it past every lock that a callback may take (the
    // item's subscription decision, the client's family mutexes) and let it
    // go, or call wait(), after those locks are released.
    class TReleasedCallback {
    public:
        TReleasedCallback() = default;
        TReleasedCallback(TReleasedCallback&&) = default;
        TReleasedCallback& operator=(TReleasedCallback&& other)
        {
            wait();
            m_stale.swap(other.m_stale);
            m_copies.swap(other.m_copies);
            return *this;
        }
        ~TReleasedCallback() { wait(); }

        void wait()
        {
            if (!m_stale)
                return;
            // From inside a walk of this item (a callback cancelling itself
            // or a fellow subscriber) nothing is waited for: another walk of
            // the item on another thread may be cancelling on it just as well,
            // and each would wait for the other.
            const bool insideWalk =
                std::any_of(m_copies.begin(), m_copies.end(),
                            [](const FrozenPtr& copy) { return copy->walks.heldHere(); });
            for (const FrozenPtr& copy : m_copies) {
                if (!insideWalk)
                    copy->walks.drain();
            }
            // What no walk holds any more goes now, on this thread: its last
            // reference is the one dropped here. (The item itself may be gone
            // by now; the stale list is shared.)
            m_stale->forget(m_copies);
            m_copies.clear();
            m_stale.reset();
        }

    private:
        friend class TRequestItemBase;
        std::shared_ptr<TStaleCopies> m_stale;
        std::vector<FrozenPtr> m_copies;
    };

    // One walk over the callbacks as they stood when it began. Holds no lock;
    // ends on the thread that began it, before the item goes.
    class TCallbackWalk {
    public:
        TCallbackWalk(TCallbackWalk&& other) noexcept
            : m_item(other.m_item), m_frozen(other.m_frozen), m_pass(std::move(other.m_pass))
        {
            other.m_item = nullptr;
        }
        TCallbackWalk& operator=(TCallbackWalk&&) = delete;
        ~TCallbackWalk()
        {
            if (!m_item)
                return;
            const bool stale = !m_frozen->walks.isOpen();
            m_pass.end();
            // The last walk of a stale copy lets it go (a removal made on
            // this thread, from inside the walk, could not wait for it).
            if (stale)
                m_item->m_stale->dropDrained();
        }

        // The frozen copy itself.
        const CallbackMap& callbacks() const { return m_frozen->callbacks; }

        // visit(id, callback) for every non-empty callback of the copy that
        // is still subscribed.
        template <class Visit>
        void forEach(Visit&& visit) const
        {
            const CallbackMap& callbacks = m_frozen->callbacks;
            for (typename CallbackMap::const_iterator it = callbacks.constBegin();
                 it != callbacks.constEnd(); ++it) {
                if (it.value().empty())
                    continue;
                // The copy is stale once anything changed: a callback cancelled
                // meanwhile is not called again.
                if (!m_frozen->walks.isOpen() && !m_item->hasCallback(it.key()))
                    continue;
                visit(it.key(), it.value());
            }
        }

    private:
        friend class TRequestItemBase;
        TCallbackWalk(const TRequestItemBase* item, TFrozenCallbacks* frozen)
            : m_item(item), m_frozen(frozen), m_pass(frozen->walks)
        {
        }
        const TRequestItemBase* m_item;
        TFrozenCallbacks* m_frozen; // kept by the item while the pass is held
        CCallGate::TPass m_pass;
    };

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

    // Replaces a callback already stored under the id (a walk under way may
    // still call the replaced one: the client's ids are never reused).
    void addCallback(int64_t id, const Callback& callback)
    {
        std::vector<FrozenPtr> unused; // declared before the lock: goes after it
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        m_callbacks.insert(id, callback);
        retireFrozenLocked(unused, nullptr);
    }

    // Removes the callback of the id; see TReleasedCallback for the wait.
    TReleasedCallback removeCallback(int64_t id)
    {
        std::vector<FrozenPtr> unused;
        TReleasedCallback released;
        {
            boost::recursive_mutex::scoped_lock lock(m_mutex);
            if (m_callbacks.remove(id) == 0)
                return released;
            retireFrozenLocked(unused, &released);
        }
        return released;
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

    // A plain copy (not a walk: a removal does not wait for its holder).
    CallbackMap getCallbacks() const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        CallbackMap copy = m_callbacks;
        // Detached: a later change in place must not write what it reads.
        copy.detach();
        return copy;
    }

    // Begins a walk (see above). May be called under any lock of the caller;
    // the walk itself holds none.
    TCallbackWalk beginWalk() const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        if (!m_frozen)
            m_frozen = std::make_shared<TFrozenCallbacks>(m_callbacks);
        // Entered under m_mutex: a change cannot shut the copy in between.
        return TCallbackWalk(this, m_frozen.get());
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
    kpservice::CInstrumentDetailPtr m_instrument; // GUARDED_BY(m_instrumentLock)

private:
    struct TFrozenCallbacks {
        explicit TFrozenCallbacks(const CallbackMap& current) : callbacks(current)
        {
            // Its own data: a later change of m_callbacks in place must not
            // write what the walks read.
            callbacks.detach();
        }
        CallbackMap callbacks; // never changed
        CCallGate walks;       // shut once stale
    };

    // Copies made stale by a change while walks or removals may still hold
    // them. Shared with the removals waiting on them, which may outlive the
    // item. Its mutex is taken last, under m_mutex or alone.
    struct TStaleCopies {
        std::mutex mutex;
        std::vector<FrozenPtr> copies; // GUARDED_BY(mutex)

        // Files `stale` (may be null); copies nobody holds any more move to
        // `unused`, to be dropped after the caller's locks; `toWait`, when
        // given, gets every stale copy that a walk may still hold.
        void add(FrozenPtr stale, std::vector<FrozenPtr>& unused, std::vector<FrozenPtr>* toWait)
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stale)
                copies.push_back(std::move(stale));
            takeDrainedLocked(unused);
            if (toWait)
                *toWait = copies;
        }

        // Drops the copies that nobody holds any more, on this thread.
        void dropDrained()
        {
            std::vector<FrozenPtr> unused;
            std::lock_guard<std::mutex> lock(mutex);
            takeDrainedLocked(unused);
            // `unused` goes after the lock (declared before it).
        }

        // A removal's wait is over: its copies that no walk holds leave the
        // list, so that the removal's references are their last ones.
        void forget(const std::vector<FrozenPtr>& mine)
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const FrozenPtr& copy : mine) {
                if (copy->walks.passes() != 0)
                    continue;
                const typename std::vector<FrozenPtr>::iterator it =
                    std::find(copies.begin(), copies.end(), copy);
                if (it != copies.end())
                    copies.erase(it);
            }
        }

    private:
        // Takes the copies that neither a walk nor a waiting removal holds
        // (a waiting removal lets its copies go itself).
        void takeDrainedLocked(std::vector<FrozenPtr>& unused)
        {
            for (typename std::vector<FrozenPtr>::iterator it = copies.begin(); it != copies.end();) {
                if ((*it)->walks.passes() == 0 && it->use_count() == 1) {
                    unused.push_back(std::move(*it));
                    it = copies.erase(it);
                } else {
                    ++it;
                }
            }
        }
    };

    // After a change of m_callbacks (m_mutex held): the current copy goes
    // stale; see TStaleCopies::add.
    void retireFrozenLocked(std::vector<FrozenPtr>& unused, TReleasedCallback* wait)
    {
        if (m_frozen)
            m_frozen->walks.shut();
        m_stale->add(std::move(m_frozen), unused, wait ? &wait->m_copies : nullptr);
        m_frozen.reset();
        if (wait && !wait->m_copies.empty())
            wait->m_stale = m_stale;
    }

    // Null until a walk after the last change of m_callbacks.
    mutable FrozenPtr m_frozen; // GUARDED_BY(m_mutex)
    const std::shared_ptr<TStaleCopies> m_stale = std::make_shared<TStaleCopies>();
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
    // Whether the price record holds an update second at all (not the
    // no-value mark); a price of the epoch's first second holds 0.
    bool hasPriceUpdateSecond() const;
    // Whether the price record's last price is a value (not the no-price mark).
    bool hasLastPrice() const;
    // A copy of the price record taken under the lock; `into` keeps its
    // texts and identity (see CPriceData::setPriceData).
    void copyPriceDataTo(const CPriceDataPtr& into) const;
    // Records of their own for a new subscriber's first call, which reads
    // them while deliveries write the item's records: a copy of the price
    // record taken under the lock when it has a last price, of the
    // gold-delivery record once there is one; null otherwise.
    CPriceDataPtr pricedCopy() const;
    CPriceDataPtr deliveryCopy() const;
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
