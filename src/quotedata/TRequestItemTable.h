#pragma once

// A thread-safe registry of request items of one kind: which item serves a
// stock key, and which stock key a subscription id belongs to.
//
// Every operation holds m_mutex for its whole duration and calls nothing
// outside the table (an item it lets go is released after the lock); a
// sequence of operations is not atomic. Items are never removed, so an item
// outlives its last subscriber and serves the next one.
// Copies handed out share the item objects.
//
// Every change of the items by key (an item stored or replaced) raises the
// table's generation, so a reader that remembers what a key gave at some
// generation knows, with one atomic read, whether asking again could give
// another answer.

#include <atomic>
#include <cstdint>

#include <QMap>
#include <QString>
#include <boost/thread/recursive_mutex.hpp>

#include "quotedata/TRequestItem.h"

namespace Orv {

template <class ItemPtr>
class TRequestItemTable {
public:
    typedef QMap<QString, ItemPtr> ItemMap;

    TRequestItemTable() = default;
    TRequestItemTable(const TRequestItemTable&) = delete;
    TRequestItemTable& operator=(const TRequestItemTable&) = delete;

    // The key of the id; absent: false and `code` untouched. The 32-bit id
    // keys the map by sign extension.
    bool getCode(int32_t id, QString& code) const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        typename QMap<int64_t, QString>::const_iterator it = m_id2CodeMap.constFind(id);
        if (it == m_id2CodeMap.constEnd())
            return false;
        code = it.value();
        return true;
    }

    // The item under the key, or null.
    ItemPtr getItem(const QString& code) const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        return m_code2RequestMap.value(code);
    }

    // The same, and the generation the answer belongs to.
    ItemPtr getItem(const QString& code, uint64_t& generation) const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        generation = m_generation.load(std::memory_order_relaxed);
        return m_code2RequestMap.value(code);
    }

    // Raised by every change of the items by key; 0 for a new table.
    // getItem gives the same answer for every key while it stays the same.
    uint64_t generation() const { return m_generation.load(std::memory_order_relaxed); }

    // Stores the item under the key, replacing one already there. A replaced
    // item is let go after the lock: whatever its callbacks hold may take
    // its time to go.
    void setItem(const QString& code, const ItemPtr& item)
    {
        ItemPtr replaced; // declared before the lock: goes after it
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        m_generation.fetch_add(1, std::memory_order_relaxed);
        ItemPtr& slot = m_code2RequestMap[code];
        replaced.swap(slot);
        slot = item;
    }

    // The item under the key; when there is none, `item` is stored and
    // returned. One step under the lock, so two first subscribers of a key
    // on two threads end up sharing one item.
    ItemPtr getOrInsertItem(const QString& code, const ItemPtr& item)
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        typename ItemMap::iterator it = m_code2RequestMap.find(code);
        if (it != m_code2RequestMap.end())
            return it.value();
        m_code2RequestMap.insert(code, item);
        m_generation.fetch_add(1, std::memory_order_relaxed);
        return item;
    }

    void setCode(int32_t id, const QString& code)
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        m_id2CodeMap.insert(id, code);
    }

    void removeCode(int32_t id)
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        m_id2CodeMap.remove(id);
    }

    // A copy to walk with the table unlocked. It shares no data with the
    // table: an implicitly shared copy released on another thread would let
    // the table's next insert write in place without ordering against the
    // reads made through that copy. Walks are rare, so the deep copy is cheap.
    ItemMap getItems() const
    {
        boost::recursive_mutex::scoped_lock lock(m_mutex);
        ItemMap copy = m_code2RequestMap;
        copy.detach();
        return copy;
    }

private:
    mutable boost::recursive_mutex m_mutex;
    ItemMap m_code2RequestMap;           // GUARDED_BY(m_mutex)
    QMap<int64_t, QString> m_id2CodeMap; // GUARDED_BY(m_mutex)
    // Written under m_mutex, read without it.
    std::atomic<uint64_t> m_generation{0};
};

typedef TRequestItemTable<RequestItemPtr> TRequestPriceTable;
typedef TRequestItemTable<RequestNeeqItemPtr> TRequestNeeqTable;
typedef TRequestItemTable<RequestBlockItemPtr> TRequestBlockTable;

}  // namespace Orv
