#include "host/feed/PriceWalk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/make_shared.hpp>

#include "host/utils/Markets.h"
#include "host/vrbase/VrBase.h"

namespace Orv {

namespace {

constexpr double kPresent = 1e-5; // a price at or below it is no price

// The day's Stock Connect quota of one channel, in units of 10,000 CNY
// (42 billion CNY), and what a step spends of it at most.
constexpr int64_t kQuotaTotal = 4200000;
constexpr int64_t kQuotaSpendPerStep = 2000;

// Share of steps that move the price, and the typical move relative to the
// price (the walk then takes one or two such moves in ticks).
constexpr double kMoveProbability = 0.6;
constexpr double kRelativeMove = 0.0004;
// How strongly the walk is pulled back to its reference price: at 3 %
// away, up and down moves are 5 : 95.
constexpr double kReversion = 15.0;

bool isSettledMarket(const std::string& market)
{
    return utils::isFutureMarket(market) || utils::isFutureOptionMarket(market) ||
           utils::isStockOptionMarket(market) || utils::isGoldMarket(market) ||
           utils::isForeignFuture(market);
}

bool isQuotaPlaceholder(const kpservice::CInstrumentDetail& instrument)
{
    const std::string& market = instrument.market;
    return kpservice::isGgtVirtualCode(instrument.code) &&
           (utils::isHKMarket(market) || utils::isHGTMarket(market) ||
            utils::isSGTMarket(market));
}

int securityCategory(const kpservice::CInstrumentDetail& instrument)
{
    if (instrument.securityCategory != kpservice::eSecurityCategoryUnknown)
        return instrument.securityCategory;
    return kpservice::secuCategory(
        kpservice::genSecu(boost::make_shared<kpservice::CInstrumentDetail>(instrument)));
}

// Exponent of the price step: a hundredth for exchange-traded stocks and
// indices, a thousandth for their funds, bonds and repos, elsewhere about a
// ten-thousandth of the price (78,210 -> 10, 585.3 -> 0.1, 0.1012 -> 0.0001).
int tickExponentOf(const kpservice::CInstrumentDetail& instrument, double price)
{
    const std::string& market = instrument.market;
    if (utils::isStockMarket(market) || utils::isNew3BoardMarket(market)) {
        const int category = securityCategory(instrument);
        const bool fineTick = category == kpservice::eSecurityCategoryFund ||
                              category == kpservice::eSecurityCategoryBond ||
                              category == kpservice::eSecurityCategoryRepo;
        return fineTick ? -3 : -2;
    }
    if (!(price > kPresent))
        return -2;
    const int exponent = static_cast<int>(std::floor(std::log10(price))) - 3;
    return std::max(exponent, -4);
}

} // namespace

double CPriceWalk::referencePrice(const kpservice::CInstrumentDetail& instrument)
{
    const double first = isSettledMarket(instrument.market) ? instrument.preSettlement
                                                            : instrument.preClose;
    const double second = isSettledMarket(instrument.market) ? instrument.preClose
                                                             : instrument.preSettlement;
    if (first > kPresent)
        return first;
    if (second > kPresent)
        return second;
    return 0.0;
}

double CPriceWalk::tickSize(const kpservice::CInstrumentDetail& instrument, double price)
{
    return std::pow(10.0, tickExponentOf(instrument, price));
}

bool CPriceWalk::hasGoldDelivery(const kpservice::CInstrumentDetail& instrument)
{
    return utils::isGoldMarket(instrument.market) &&
           instrument.code.find("(T+D)") != std::string::npos;
}

CPriceWalk::CPriceWalk(const kpservice::CInstrumentDetail& instrument, uint64_t seed)
    : m_rng(seed), m_volumeMultiple(std::max<int32_t>(1, instrument.volumeMultiple)),
      m_reference(referencePrice(instrument))
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    if (isQuotaPlaceholder(instrument)) {
        m_kind = eQuota;
        m_quotaTotal = kQuotaTotal;
        m_quotaLeft = kQuotaTotal - static_cast<int64_t>(unit(m_rng) * kQuotaTotal * 0.1);
        return;
    }
    if (!(m_reference > kPresent)) {
        m_kind = eUnpriced;
        return;
    }
    m_kind = instrument.stopFlag >= 1 ? eSuspended : eTraded;
    m_hasBook = securityCategory(instrument) != kpservice::eSecurityCategoryIndex;

    m_tickExponent = tickExponentOf(instrument, m_reference);
    m_tick = std::pow(10.0, m_tickExponent);
    m_lower = instrument.instrumentPrice2 > kPresent ? instrument.instrumentPrice2 : m_tick;
    m_upper = instrument.instrumentPrice1 > kPresent ? instrument.instrumentPrice1
                                                     : std::numeric_limits<double>::max();
    if (m_upper < m_lower) { // contradictory limits: trade without them
        m_lower = m_tick;
        m_upper = std::numeric_limits<double>::max();
    }

    m_ticksPerMove = std::max<int64_t>(1, std::llround(kRelativeMove * m_reference / m_tick));
    m_maxLotsPerStep = std::clamp<int64_t>(
        std::llround(5e5 / (m_reference * m_volumeMultiple)), 5, 2000);

    if (m_kind == eSuspended) {
        m_last = m_open = m_high = m_low = m_reference;
        return;
    }

    // Trading has been going on for a while: open within 1 % of the
    // reference and a day's volume so far.
    m_open = clampToLimits(roundToTick(m_reference * (1.0 + (unit(m_rng) - 0.5) * 0.02)));
    m_last = m_high = m_low = m_open;
    std::uniform_int_distribution<int64_t> earlier(200, 400);
    m_volume = m_maxLotsPerStep * earlier(m_rng);
    m_amount = static_cast<double>(m_volume) * m_open * m_volumeMultiple;
    std::uniform_int_distribution<int64_t> resting(1, 5 * m_maxLotsPerStep);
    for (int k = 0; k < 5; ++k) {
        m_bookVolumesB[k] = resting(m_rng);
        m_bookVolumesA[k] = resting(m_rng);
    }
    if (hasGoldDelivery(instrument)) {
        std::uniform_int_distribution<int64_t> applications(1000, 5000);
        m_deliveryTake = applications(m_rng);
        m_deliveryMake = applications(m_rng);
    }
}

double CPriceWalk::roundToTick(double price) const
{
    if (m_tickExponent < 0) {
        const double scale = std::pow(10.0, -m_tickExponent);
        return std::round(price * scale) / scale;
    }
    return std::round(price / m_tick) * m_tick;
}

double CPriceWalk::clampToLimits(double price) const
{
    return std::clamp(price, m_lower, m_upper);
}

void CPriceWalk::trade(double price, int64_t lots)
{
    m_volume += lots;
    m_amount += price * static_cast<double>(lots) * m_volumeMultiple;
    m_high = std::max(m_high, price);
    m_low = std::min(m_low, price);
}

void CPriceWalk::step()
{
    if (m_kind == eQuota) {
        std::uniform_int_distribution<int64_t> spend(0, kQuotaSpendPerStep);
        m_quotaLeft = std::max<int64_t>(0, m_quotaLeft - spend(m_rng));
        return;
    }
    if (m_kind != eTraded)
        return;

    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int64_t> lotsOf(0, m_maxLotsPerStep);
    const int64_t lots = lotsOf(m_rng);
    if (lots > 0 && unit(m_rng) < kMoveProbability) {
        const double deviation = (m_last - m_reference) / m_reference;
        const double upShare = 0.5 - std::clamp(deviation * kReversion, -0.45, 0.45);
        const double direction = unit(m_rng) < upShare ? 1.0 : -1.0;
        std::uniform_int_distribution<int64_t> moves(1, 2);
        const double ticks = static_cast<double>(m_ticksPerMove * moves(m_rng));
        m_last = clampToLimits(roundToTick(m_last + direction * ticks * m_tick));
    }
    if (lots > 0)
        trade(m_last, lots);

    // The resting orders change a little at every step.
    std::uniform_int_distribution<int64_t> change(-m_maxLotsPerStep, m_maxLotsPerStep);
    for (int k = 0; k < 5; ++k) {
        m_bookVolumesB[k] = std::max<int64_t>(1, m_bookVolumesB[k] + change(m_rng));
        m_bookVolumesA[k] = std::max<int64_t>(1, m_bookVolumesA[k] + change(m_rng));
    }
    if (m_deliveryTake > 0 || m_deliveryMake > 0) {
        std::uniform_int_distribution<int64_t> applications(0, 20);
        m_deliveryTake += applications(m_rng);
        m_deliveryMake += applications(m_rng);
    }
}

void CPriceWalk::fillSnapshot(const kpservice::CInstrumentDetail& instrument, int64_t timeTag,
                              quoter::QuoterAllData& snapshot) const
{
    snapshot = quoter::QuoterAllData();
    snapshot.market = instrument.market;
    snapshot.code = instrument.code;
    snapshot.timeTag = timeTag;
    snapshot.preClose = instrument.preClose;
    snapshot.preSettlement = instrument.preSettlement;

    switch (m_kind) {
    case eQuota:
        snapshot.sideBVolumes[0] = m_quotaTotal;
        snapshot.sideBVolumes[1] = m_quotaLeft;
        return;
    case eUnpriced:
        return;
    case eSuspended:
        snapshot.stockStatus = 1;
        snapshot.lastPrice = m_last;
        return;
    case eTraded:
        break;
    }

    snapshot.lastPrice = m_last;
    snapshot.volume = m_volume;
    snapshot.amount = m_amount;
    snapshot.quotePrice1 = m_open;
    snapshot.quotePrice2 = m_high;
    snapshot.quotePrice3 = m_low;
    if ((utils::isFutureMarket(instrument.market) || utils::isGoldMarket(instrument.market)) &&
        m_volume > 0) {
        // Settlement runs at the day's volume-weighted average price.
        const double traded = static_cast<double>(m_volume) * m_volumeMultiple;
        snapshot.settlementPrice = clampToLimits(roundToTick(m_amount / traded));
    }
    if (!m_hasBook)
        return;
    const double slack = m_tick * 1e-6;
    for (int k = 0; k < 5; ++k) {
        const double bid = roundToTick(m_last - (k + 1) * m_tick);
        if (bid > kPresent && bid >= m_lower - slack) {
            snapshot.sideBPrices[k] = bid;
            snapshot.sideBVolumes[k] = m_bookVolumesB[k];
        }
        const double ask = roundToTick(m_last + (k + 1) * m_tick);
        if (ask <= m_upper + slack) {
            snapshot.sideAPrices[k] = ask;
            snapshot.sideAVolumes[k] = m_bookVolumesA[k];
        }
    }
}

void CPriceWalk::fillGoldDelivery(const kpservice::CInstrumentDetail& instrument,
                                  int64_t timeTag, quoter::QuoterAllData& snapshot) const
{
    snapshot = quoter::QuoterAllData();
    snapshot.market = instrument.market;
    snapshot.code = instrument.code;
    snapshot.timeTag = timeTag;
    snapshot.dataKind = 11.0;
    snapshot.lastPrice = m_last;
    snapshot.preClose = instrument.preClose;
    snapshot.preSettlement = instrument.preSettlement;
    snapshot.sideBVolumes[0] = m_deliveryTake;
    snapshot.sideAVolumes[0] = m_deliveryMake;
}

} // namespace Orv
