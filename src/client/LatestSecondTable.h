#pragma once

// The latest update second accepted for each market, keyed by the hash of
// the market text. Entries are never removed.
//
// Thread-safety: every operation is safe from any thread. The table is split
// into shards by hash, each with its own recursive mutex, so snapshots of
// different markets delivered on different threads do not queue behind one
// lock; one market's entry is always guarded by the same mutex.

#include <array>
#include <cstdint>
#include <map>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

namespace Orv {

class CLatestSecondTable {
public:
    // Calls judge(previous, current) with the market's entry (0 when it has
    // none) under the entry's lock; when judge returns true, current becomes
    // the entry. Returns what judge returned.
    template <class Judge>
    bool update(uint64_t marketHash, int32_t current, Judge&& judge)
    {
        Shard& shard = shardOf(marketHash);
        boost::lock_guard<boost::recursive_mutex> lock(shard.mutex);
        const std::map<uint64_t, int32_t>::const_iterator entry = shard.seconds.find(marketHash);
        const int32_t previous = entry == shard.seconds.end() ? 0 : entry->second;
        if (!judge(previous, current))
            return false;
        shard.seconds[marketHash] = current;
        return true;
    }

    // The market's entry, 0 when it has none.
    int32_t get(uint64_t marketHash) const
    {
        const Shard& shard = shardOf(marketHash);
        boost::lock_guard<boost::recursive_mutex> lock(shard.mutex);
        const std::map<uint64_t, int32_t>::const_iterator entry = shard.seconds.find(marketHash);
        return entry == shard.seconds.end() ? 0 : entry->second;
    }

private:
    static constexpr std::size_t kShardCount = 16;

    struct Shard {
        mutable boost::recursive_mutex mutex;
        std::map<uint64_t, int32_t> seconds; // GUARDED_BY(mutex)
    };

    Shard& shardOf(uint64_t marketHash) { return m_shards[marketHash % kShardCount]; }
    const Shard& shardOf(uint64_t marketHash) const { return m_shards[marketHash % kShardCount]; }

    std::array<Shard, kShardCount> m_shards;
};

}  // namespace Orv
