/*
 * Subscribes once to a fixed set of placeholder stocks whose price records can carry quota
 * figures, and forwards their updates as a Qt signal. initSub() registers the callbacks and keeps
 * their ids, which the destructor uses to unsubscribe. getGgtQuotaPriceData() does not depend on
 * that signal path: it asks the quote client for records directly and picks one by market and, for
 * "HK", by broker type.
 */
#include "client/CGgtQuotaManager.h"

#include <climits>

#include <QString>

#include "client/COndrel.h"

namespace Orv {

namespace {

struct TPlaceholder {
    const char* market;
    const char* code;
};

// In the order they are subscribed.
const TPlaceholder kPlaceholders[] = {
    {"HGT", "99999"}, {"SGT", "99999"}, {"SGT", "99998"}, {"HK", "99999"}, {"HK", "99998"},
};

constexpr int kHkBrokerHgt = 7;
constexpr int kHkBrokerSgt = 11;

COndrel* quoteClient()
{
    return utils::CManualSingletonT<COndrel>::instance();
}

// A record holds a quota when its first two bid volumes carry values and
// the second is not negative.
bool holdsQuota(const CPriceDataPtr& record)
{
    if (!record)
        return false;
    // INT32_MAX marks a volume without a value. A pair of 500 and 0 holds a quota, 500 and -1 does
    // not.
    const int32_t first = record->levels[0].sideBVolume;
    const int32_t second = record->levels[1].sideBVolume;
    return second != INT32_MAX && second >= 0 && first != INT32_MAX;
}

CPriceDataPtr lookUp(const COndrel& client, const char* stockKey)
{
    return client.getStockPrice(QString::fromLatin1(stockKey), false);
}

}  // namespace

CGgtQuotaManager::CGgtQuotaManager(QObject* parent) : QObject(parent), m_subscribed(false) {}

CGgtQuotaManager::~CGgtQuotaManager()
{
    // The client's callbacks hold this object by plain pointer.
    m_client.run([this](COndrel& client) {
        for (int32_t id : m_subIds)
            client.unsubscribe(id, true);
    });
}

void CGgtQuotaManager::initSub()
{
    if (m_subscribed)
        return;
    COndrel* client = quoteClient();
    if (!client)
        return;
    // Set only once a client exists, so a call made too early can be repeated, while later calls
    // subscribe nothing twice.
    m_subscribed = true;
    m_client = TClientLease::ofRegisteredClient();

    const PriceCallback callback = [this](CPriceDataPtr price) { onUpdatePriceData(price); };
    for (const TPlaceholder& placeholder : kPlaceholders) {
        const int64_t id = client->subscribe(placeholder.market, placeholder.code, callback, true);
        m_subIds.push_back(static_cast<int32_t>(id));
    }
}

const boost::shared_ptr<kpservice::CPriceData> CGgtQuotaManager::getGgtQuotaPriceData(
    const std::string& market, kpservice::EQZBrokerType brokerType)
{
    const COndrel* client = quoteClient();
    if (!client)
        return boost::shared_ptr<kpservice::CPriceData>();

    if (market == "HGT") {
        const CPriceDataPtr hgt = lookUp(*client, "HGT99999");
        // The fallback record is returned untested, so it may itself hold no quota.
        return holdsQuota(hgt) ? hgt : lookUp(*client, "HK99999");
    }
    if (market == "SGT") {
        const CPriceDataPtr sgt = lookUp(*client, "SGT99998");
        if (holdsQuota(sgt))
            return sgt;
        // Reached when SGT99998 is absent or holds no quota; HK99998 is the last resort and is
        // again returned untested.
        const CPriceDataPtr other = lookUp(*client, "SGT99999");
        return holdsQuota(other) ? other : lookUp(*client, "HK99998");
    }
    // Here the broker type alone picks the record, and any other type falls through to the null
    // result.
    if (market == "HK") {
        if (brokerType == kHkBrokerHgt)
            return lookUp(*client, "HK99999");
        if (brokerType == kHkBrokerSgt)
            return lookUp(*client, "HK99998");
    }
    return boost::shared_ptr<kpservice::CPriceData>();
}

void CGgtQuotaManager::onUpdatePriceData(const CPriceDataPtr& price)
{
    Q_EMIT sigUpdateGgtStockStatus(price);
}

}  // namespace Orv
