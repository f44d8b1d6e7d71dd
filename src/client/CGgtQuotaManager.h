#pragma once

// Watches the quota data of the Stock Connect markets. The quotas arrive as
// the price records of placeholder instruments (codes "99999" and "99998" in
// the markets "HGT", "SGT" and "HK"); the manager subscribes them once
// through the quote client, passes every update on as
// sigUpdateGgtStockStatus and answers which quota record applies to a
// market and broker type.
//
// Made by the terminal's modules and registered with
// utils::CManualSingletonT<CGgtQuotaManager>; initSub once the quote client
// is registered. The destructor cancels the manager's subscriptions at the
// client that initSub subscribed through, waiting for a quota update being
// delivered to the manager on another thread (see COndrel.h; destroyed from
// inside its own update it cannot wait for that one). Once it has returned
// nothing calls the manager any more. Released after that client has gone,
// it cancels nothing there, nor at a later client.
//
// Threads: initSub and getGgtQuotaPriceData run on the caller's thread
// (initSub on one thread only). sigUpdateGgtStockStatus is emitted on the
// quote client's delivery threads, or on the thread of initSub when the
// client serves a new subscriber at once; receivers choose how it reaches
// them. The manager holds no lock; the records it hands out are the quote
// client's shared records.

#include <cstdint>
#include <string>
#include <vector>

#include <QObject>
#include <boost/shared_ptr.hpp>

#include "client/ClientLease.h"
#include "host/traderstructs/Enums.h"
#include "host/traderstructs/PriceData.h"
#include "host/utils/Singleton.h"
#include "quotedata/CPriceData.h"
#include "quotedata/QuoteExport.h"

namespace Orv {

class QUOTE_API CGgtQuotaManager : public QObject, public utils::CManualSingletonT<CGgtQuotaManager> {
    Q_OBJECT

public:
    explicit CGgtQuotaManager(QObject* parent = nullptr);
    ~CGgtQuotaManager() override;

    // Subscribes the five placeholders with force true, once per manager.
    // Without a registered quote client nothing is subscribed, and a later
    // call tries again.
    void initSub();

    // The quota record for market ("HGT", "SGT" or "HK", compared whole and
    // case-sensitive) from the client's latest prices, falling back from one
    // placeholder to another when a record holds no quota; for "HK" the
    // broker type (7 or 11) picks the placeholder. Null for other markets,
    // other "HK" broker types, or when no quote client is registered.
    const boost::shared_ptr<kpservice::CPriceData> getGgtQuotaPriceData(
        const std::string& market, kpservice::EQZBrokerType brokerType);

Q_SIGNALS:
    void sigUpdateGgtStockStatus(const Orv::CPriceDataPtr& price);

private:
    void onUpdatePriceData(const CPriceDataPtr& price);

    std::vector<int32_t> m_subIds; // in subscription order
    bool m_subscribed;
    TClientLease m_client;         // the client of m_subIds
};

}  // namespace Orv
