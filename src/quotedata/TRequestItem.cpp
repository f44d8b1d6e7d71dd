/*
 * Holds the state of one subscription per item: its latest records, its proxy kind and, for
 * prices, the route that snapshots follow. The price item's constructor fills the record from the
 * instrument and picks the proxy from it; setInstrument later publishes a new route as a whole,
 * which getRoute hands out without taking the instrument lock. Price records are guarded by
 * m_priceLock, while delivery ids and the data of the other two items are guarded by m_mutex. A
 * route also remembers the twin item found for a given generation.
 */
#include "quotedata/TRequestItem.h"

#include <cmath>

#include <boost/make_shared.hpp>

#include "quotedata/TerminalServices.h"
#include "host/datasource/ProxyType.h"
#include "host/exchange/ExchangeClient.h"
#include "host/utils/Markets.h"
#include "host/utils/Singleton.h"
#include "host/vrbase/VrBase.h"

namespace Orv {

namespace {

// The proxy kind of a price item, first rule that holds.
int priceProxyType(const kpservice::CInstrumentDetailPtr& instrument, const std::string& market)
{
    // Comes before the market rules, so a future option gets 12 whatever its market. The
    // constructor also calls this for an unknown code, with a null instrument.
    if (kpservice::isFutureOptionCode(instrument))
        return 12;
    if (utils::isFutureMarket(market))
        return 12;
    if (utils::isStockOptionMarket(market))
        return 14;
    if (utils::isGoldMarket(market))
        return 13;
    if (isStockConnectMarket(market))
        return 17;
    if (utils::isNew3BoardMarket(market))
        return 15;
    if (market == "WP" || market == "YSWP")
        return 20;
    if (utils::isHKMarket(market))
        return 17;
    return 11; // stocks, Beijing, and every other market
}

bool isNoPrice(double price)
{
    // Compares with a tolerance, so a value within 0.00001 of the marker also counts as no price.
    return std::abs(price - kpservice::kNoPrice) <= 1e-5;
}

}  // namespace

// The stamp packs generation and kind into one atomic number, generation * 4 + kind, so both are
// read together without a lock: generation 5 and a kind of value 2 give 22, and 22 / 4 is 5, 22 %
// 4 is 2. This requires kinds below 4. On false, `twin` is left untouched.
bool TPriceRoute::knowsTwinAt(uint64_t generation, ETwin& twin) const
{
    const uint64_t stamp = m_twinStamp.load(std::memory_order_acquire);
    if (stamp == kNothingRemembered || stamp / 4 != generation)
        return false;
    twin = static_cast<ETwin>(stamp % 4);
    return true;
}

// Can return null even after knowsTwinAt reported another item, because the route does not keep
// the twin alive. Callers must test the result.
boost::shared_ptr<TRequestItem> TPriceRoute::otherTwin() const
{
    std::lock_guard<std::mutex> lock(m_twinMutex);
    return m_twin.lock();
}

void TPriceRoute::rememberTwin(uint64_t generation, const boost::shared_ptr<TRequestItem>& twin,
                               const TRequestItem* self) const
{
    // The item itself is recorded by kind only, so otherTwin() returns null for it.
    const ETwin kind = !twin ? eTwinNone : twin.get() == self ? eTwinSelf : eTwinOther;
    std::lock_guard<std::mutex> lock(m_twinMutex);
    // Relaxed order is enough here because writers of the stamp hold the mutex.
    const uint64_t stamp = m_twinStamp.load(std::memory_order_relaxed);
    if (stamp != kNothingRemembered && stamp / 4 > generation)
        return; // a later answer is remembered already
    m_twin = kind == eTwinOther ? twin : boost::shared_ptr<TRequestItem>();
    // Stored after m_twin, with release order, so a reader that sees the new stamp does not find
    // the twin from before it.
    m_twinStamp.store(generation * 4 + kind, std::memory_order_release);
}

bool TRequestItem::keyIsHK(const QString& code)
{
    return code.size() >= 2 && code.at(0) == QLatin1Char('H') && code.at(1) == QLatin1Char('K');
}

TRequestItem::TRequestItem(const QString& code, bool force)
    : TRequestItemBase<PriceCallback>(code),
      m_isHK(keyIsHK(code)),
      m_force(force),
      m_route(boost::make_shared<TPriceRoute>()),
      m_priceData(boost::make_shared<CPriceData>())
{
    // If the lookup finds nothing, the record keeps its default market and code.
    const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(code);
    if (instrument) {
        m_priceData->market = instrument->market;
        m_priceData->code = instrument->code;
        m_priceData->name = instrument->name;
        m_priceData->preClose = instrument->preClose;
        m_priceData->instrumentPrice1 = instrument->instrumentPrice1;
        m_priceData->instrumentPrice2 = instrument->instrumentPrice2;
    }
    // Has to follow the copying above, since it reads the market from the record.
    m_proxyType = priceProxyType(instrument, m_priceData->market);
}

bool TRequestItem::isValid() const
{
    // Market and code are written only by the constructor.
    return !m_priceData->market.empty() && !m_priceData->code.empty();
}

void TRequestItem::setInstrument(const kpservice::CInstrumentDetailPtr& instrument)
{
    // The route is completed before it is published, so a reader sees the old instrument with its
    // facts or the new one with its own, never a mix. A null instrument leaves the default facts.
    const boost::shared_ptr<TPriceRoute> route = boost::make_shared<TPriceRoute>();
    route->instrument = instrument;
    if (instrument)
        route->facts = resolveInstrumentFacts(*instrument, m_code);
    // Declared before the lock so that it is destroyed after the unlock: if this was the last
    // reference, the old route is freed outside the lock.
    PriceRoutePtr old;
    std::unique_lock<std::shared_mutex> lock(m_instrumentLock);
    m_instrument = instrument;
    old = m_route.exchange(route);
}

PriceRoutePtr TRequestItem::getRoute() const
{
    return m_route.load();
}

// The result describes the stored record after the update, not the incoming one. A null price
// changes nothing and just reports whether a last price is held.
bool TRequestItem::setPriceData(const CPriceDataPtr& price)
{
    boost::mutex::scoped_lock lock(m_priceLock);
    if (price)
        m_priceData->setPriceData(*price);
    return !isNoPrice(m_priceData->lastPrice);
}

bool TRequestItem::setPriceDataIfNewer(const CPriceDataPtr& price)
{
    if (!price)
        return false;
    // A missing time counts as 0, so a record without one does not replace anything with a time of
    // 0 or later. Equal times keep the old record: with 100 stored, 100 is refused and 101 is
    // taken.
    const auto secondOf = [](const CPriceData& record) {
        return record.updateSecond == kpservice::kNoInt ? 0 : record.updateSecond;
    };
    // Comparison and write share one lock, otherwise a newer record could slip in between and be
    // overwritten.
    boost::mutex::scoped_lock lock(m_priceLock);
    if (secondOf(*m_priceData) >= secondOf(*price))
        return false;
    m_priceData->setPriceData(*price);
    return true;
}

void TRequestItem::setDeliveryPriceData(const CPriceDataPtr& price)
{
    boost::mutex::scoped_lock lock(m_priceLock);
    // The record is created on the first call, even for a null price, so from then on the getters
    // return non-null.
    if (!m_deliveryPriceData)
        m_deliveryPriceData = boost::make_shared<CPriceData>();
    if (price)
        m_deliveryPriceData->setPriceData(*price);
}

// Hands out the live record, which later updates change under m_priceLock. Use deliveryCopy() for
// values that must stay still.
CPriceDataPtr TRequestItem::getDeliveryPriceData() const
{
    boost::mutex::scoped_lock lock(m_priceLock);
    return m_deliveryPriceData;
}

int32_t TRequestItem::priceUpdateSecond() const
{
    boost::mutex::scoped_lock lock(m_priceLock);
    const int32_t second = m_priceData->updateSecond;
    return second == kpservice::kNoInt ? 0 : second;
}

// Tells a missing time from a real 0, which priceUpdateSecond() reports alike.
bool TRequestItem::hasPriceUpdateSecond() const
{
    boost::mutex::scoped_lock lock(m_priceLock);
    return m_priceData->updateSecond != kpservice::kNoInt;
}

bool TRequestItem::hasLastPrice() const
{
    boost::mutex::scoped_lock lock(m_priceLock);
    return !isNoPrice(m_priceData->lastPrice);
}

// `into` must not be null, and only this item's lock is held, so the caller must keep other
// threads away from the target.
void TRequestItem::copyPriceDataTo(const CPriceDataPtr& into) const
{
    boost::mutex::scoped_lock lock(m_priceLock);
    into->setPriceData(*m_priceData);
}

// Test and copy happen under one lock, so a non-null result does hold a last price.
CPriceDataPtr TRequestItem::pricedCopy() const
{
    boost::mutex::scoped_lock lock(m_priceLock);
    if (isNoPrice(m_priceData->lastPrice))
        return CPriceDataPtr();
    return boost::make_shared<CPriceData>(*m_priceData);
}

CPriceDataPtr TRequestItem::deliveryCopy() const
{
    boost::mutex::scoped_lock lock(m_priceLock);
    if (!m_deliveryPriceData)
        return CPriceDataPtr();
    return boost::make_shared<CPriceData>(*m_deliveryPriceData);
}

// The callback runs with m_priceLock held, and that mutex is not recursive: calling a method of
// this item that takes it, such as hasLastPrice(), would deadlock. The pointer should not be used
// after the callback returns, as the lock no longer covers it.
void TRequestItem::updatePriceData(const boost::function<void(const CPriceDataPtr&)>& update)
{
    boost::mutex::scoped_lock lock(m_priceLock);
    update(m_priceData);
}

void TRequestItem::addDeliveryId(int64_t id)
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    m_deliveryIds.insert(id);
}

void TRequestItem::removeDeliveryId(int64_t id)
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    m_deliveryIds.erase(id);
}

bool TRequestItem::hasDeliveryId(int64_t id) const
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    return m_deliveryIds.count(id) != 0;
}

// Returns a copy, so the caller can walk the ids while others add or remove some.
std::set<int64_t> TRequestItem::getDeliveryIds() const
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    return m_deliveryIds;
}

namespace {

int dataProxyType(const QString& code)
{
    const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(code);
    // An unknown code falls back to 11, the same value priceProxyType ends with.
    return instrument ? se::getTradeProxyType(instrument->market, std::string()) : 11;
}

}  // namespace

TRequestNeeqItem::TRequestNeeqItem(const QString& code)
    : TRequestItemBase<NeeqCallback>(code), m_data(boost::make_shared<kpservice::NeeqShareData>())
{
    m_proxyType = dataProxyType(code);
}

kpservice::NeeqShareDataPtr TRequestNeeqItem::getData() const
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    return m_data;
}

// Swaps the pointer and leaves the old record's contents alone, so a reader that fetched it
// earlier can go on using it. Null is stored as given, and getData() then returns null.
void TRequestNeeqItem::setData(const kpservice::NeeqShareDataPtr& data)
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    m_data = data;
}

TRequestBlockItem::TRequestBlockItem(const QString& code)
    : TRequestItemBase<BlockCallback>(code),
      m_data(boost::make_shared<kpservice::CBlockTradeData>())
{
    m_proxyType = dataProxyType(code);
}

kpservice::CBlockTradeDataPtr TRequestBlockItem::getData() const
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    return m_data;
}

// Replaces the whole record, so trades held only in the previous one are no longer reachable
// through getData().
void TRequestBlockItem::setData(const kpservice::CBlockTradeDataPtr& data)
{
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    m_data = data;
}

}  // namespace Orv
