#pragma once

#include <cstdint>
#include <memory>

#include "host/utils/HostExport.h"

namespace Orv {

// A quote feed without servers: for every instrument of the stock list
// (utils::CManualSingletonT<Orv::CExchangeClient>) it makes plausible full
// snapshots (see CPriceWalk) and publishes them into the quoter manager
// (utils::CSingletonT<Orv::CFormulaManager>), as the terminal's quote
// connections would. Snapshot times (timeTag, ms) are read from
// utils::clock().
//
// A round is one snapshot of every instrument of the current list, taken in
// stock-key order (plus the gold-delivery snapshot of each SHGE T+D contract,
// published before its ordinary one so that the manager's cache ends with the
// ordinary snapshot). Stock Connect instruments of "HGT" and "SGT" are
// quoted under "HK" like the quoter manager's subscriptions of the client
// expect: they share the walk of the HK code, and the HK snapshot is
// published even when the list holds no HK record of the code. Each
// instrument's walk depends only on the seed and its stock key, so equal
// seeds repeat the same day whatever else the list holds.
//
// Threads. start() runs rounds on a thread of the feed at the configured
// rate until stop(). publishRound() runs one round on the caller's thread.
// Rounds never overlap (one mutex serialises them); the feed holds it while
// it hands snapshots to the manager's publish(), which only queues them and
// calls no subscriber. All members are thread-safe.
//
// The stock list and the quoter manager are looked up at every round; stop
// the feed before releasing either of them.
class QZ_HOST_API CSimulatedFeed {
public:
    struct TOptions {
        // Snapshots per second of each instrument (rounds per second).
        double ratePerInstrument = 2.0;
        // When > 0: snapshots per second over all instruments together; the
        // round rate is then this divided by the number of instruments.
        double totalRate = 0.0;
        // Seed of the walks.
        uint64_t seed = 1;
        // Also publish the gold-delivery snapshots (dataKind 11).
        bool goldDelivery = true;
    };

    // Round rates are clamped to this range.
    static constexpr double kMinRoundsPerSecond = 0.01;
    static constexpr double kMaxRoundsPerSecond = 1000.0;

    CSimulatedFeed();
    explicit CSimulatedFeed(const TOptions& options);
    // Stops the feed's thread (as stop()).
    ~CSimulatedFeed();
    CSimulatedFeed(const CSimulatedFeed&) = delete;
    CSimulatedFeed& operator=(const CSimulatedFeed&) = delete;

    // Starts the feed's thread; the first round is published at once.
    // Does nothing while the thread runs.
    void start();
    // Asks the thread to finish and joins it; a round under way is
    // completed first. No round of the thread follows. Does nothing when
    // the thread does not run.
    void stop();
    bool isRunning() const;

    // Publishes one round now, on the calling thread. Returns the number of
    // snapshots published (0 when no stock list is registered).
    int publishRound();

    // Rounds per second for a list of instrumentCount instruments.
    double roundsPerSecond(int instrumentCount) const;

    const TOptions& options() const;
    // Rounds and snapshots published so far (thread and publishRound).
    uint64_t roundCount() const;
    uint64_t snapshotCount() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Orv
