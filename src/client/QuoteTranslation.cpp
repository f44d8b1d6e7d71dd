#include "client/QuoteTranslation.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host/utils/Markets.h"
#include "host/utils/Time.h"
#include "host/vrbase/VrBase.h"

namespace Orv {

namespace {

// A value counts as present above this magnitude.
constexpr double kPresentAbove = 1e-5;
// A base price below this magnitude would blow a rate up.
constexpr double kUsableBaseFrom = 1e-6;

// Stock-list types of first-day listings (main board, STAR market, ChiNext).
constexpr int kFirstDayListingTypes[] = {1062, 1173, 1117};

// Stock Connect flag pairs (kpservice::EStockConnectFlag).
constexpr uint32_t kTradeChannelBits = 0x3;
constexpr uint32_t kQuoteChannelBits = 0xC;

// Bonds (and repos, see TInstrumentFacts::exchangeLots) are quoted in lots
// of ten shares.
constexpr int32_t kCategoryBond = kpservice::eSecurityCategoryBond;
constexpr double kSharesPerLot = 10.0;

bool isPresent(double value)
{
    return std::abs(value) > kPresentAbove;
}

bool isUsableBase(double base)
{
    return std::abs(base) >= kUsableBaseFrom;
}

double rateOf(double change, double base)
{
    return isUsableBase(base) ? change / base : 0.0;
}

// A price without value gets the previous close, and so no change.
void fallBackWhenNoPrice(CPriceData& price)
{
    if (!isPresent(price.lastPrice) || price.lastPrice == std::numeric_limits<double>::max()) {
        price.lastPrice = price.preClose;
        price.upDown = 0.0;
        price.upDownRate = 0.0;
    }
}

// The low 32 bits of a book volume, as the record's 32-bit field holds them.
int32_t low32(int64_t volume)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(volume)));
}

// Truncation toward zero into the 64-bit range; NaN gives 0 (a volume the
// average cannot be taken over).
int64_t truncateToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (value >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (value < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// The one rule for the base of a record's change, so that a snapshot, a new
// stock list and the setting all measure a record against the same price
// and its base moves only when the setting does. `followsSetting`:
// changeFollowsSettlementSetting of the instrument's market.
double changeBase(const kpservice::CInstrumentDetail& instrument, bool followsSetting,
                  bool bySettlement)
{
    return bySettlement && followsSetting ? instrument.preSettlement : instrument.preClose;
}

double changeBase(const kpservice::CInstrumentDetail& instrument, bool bySettlement)
{
    return changeBase(instrument, changeFollowsSettlementSetting(instrument.market),
                      bySettlement);
}

// The snapshot's own value when present, else the instrument's.
double snapshotOr(double snapshotValue, double instrumentValue)
{
    return isPresent(snapshotValue) ? snapshotValue : instrumentValue;
}

void translateAveragePrice(CPriceData& price, const quoter::QuoterAllData& snapshot,
                           const kpservice::CInstrumentDetail& instrument,
                           const TInstrumentFacts& facts)
{
    const double multiple = static_cast<double>(instrument.volumeMultiple);

    if (snapshot.unitVolume > 0) {
        double average = price.amount / static_cast<double>(snapshot.unitVolume);
        if (facts.securityCategory != kCategoryBond) {
            // A stock list without a multiple gives no average rather than
            // an infinite one.
            if (multiple == 0.0)
                return;
            average /= multiple;
        }
        price.averagePrice = average;
        return;
    }

    // In double, so that no volume overflows on the way.
    const double shares = facts.exchangeLots
                              ? static_cast<double>(snapshot.volume) * kSharesPerLot
                              : static_cast<double>(truncateToInt64(
                                    static_cast<double>(snapshot.volume) * multiple));
    if (shares != 0.0)
        price.averagePrice = price.amount / shares;
}

}  // namespace

std::string quoterCacheMarket(const kpservice::CInstrumentDetail& instrument)
{
    const uint32_t flags = instrument.stockConnectFlags;
    if (utils::isHGTMarket(instrument.market) && (flags & kTradeChannelBits) != 0 &&
        (flags & kQuoteChannelBits) != 0)
        return "SGT";
    return instrument.market;
}

void translateSnapshot(CPriceData& price, const quoter::QuoterAllData& snapshot,
                       const kpservice::CInstrumentDetailPtr& instrument,
                       const QString& itemStockKey, bool calcUpDownRateBySettlePrice)
{
    if (!instrument)
        return;
    translateSnapshot(price, snapshot, *instrument,
                      resolveInstrumentFacts(*instrument, itemStockKey),
                      calcUpDownRateBySettlePrice);
}

void translateSnapshot(CPriceData& price, const quoter::QuoterAllData& snapshot,
                       const kpservice::CInstrumentDetail& detail, const TInstrumentFacts& facts,
                       bool calcUpDownRateBySettlePrice)
{
    price.sourceTag = 0;
    // The Stock Connect quota placeholders are quoted as Hong Kong codes.
    if (facts.reportsHK)
        price.market = "HK";
    else
        price.market = detail.market;
    price.code = detail.code;
    price.name = detail.name;
    price.extraText = detail.extraText;

    price.updateMillisecond = static_cast<int32_t>(snapshot.timeTag % 1000);
    price.updateSecond = static_cast<int32_t>(snapshot.timeTag / 1000);

    price.stockStatus = static_cast<double>(snapshot.stockStatus);
    price.dataFlag = snapshot.dataFlag;
    price.lastPrice = snapshot.lastPrice;

    // A stock that has not traded yet shows its best bid, else its best ask.
    const double threshold = detail.priceThreshold;
    if (std::abs(price.lastPrice) <= threshold && facts.stockMarket) {
        if (std::abs(snapshot.sideBPrices[0]) > threshold)
            price.lastPrice = snapshot.sideBPrices[0];
        else if (std::abs(snapshot.sideAPrices[0]) > threshold)
            price.lastPrice = snapshot.sideAPrices[0];
    }

    price.preClose = snapshotOr(snapshot.preClose, detail.preClose);
    price.quotePrice1 = snapshot.quotePrice1;
    price.quotePrice2 = snapshot.quotePrice2;
    price.quotePrice3 = snapshot.quotePrice3;
    price.volume = snapshot.volume;
    price.amount = snapshot.amount;

    for (int k = 0; k < CPriceData::kLevelCount; ++k) {
        kpservice::CPriceLevel& level = price.levels[k];
        level.sideBPrice = snapshot.sideBPrices[k];
        level.sideAPrice = snapshot.sideAPrices[k];
        level.sideAVolume = low32(snapshot.sideAVolumes[k]);
        level.sideBVolume = low32(snapshot.sideBVolumes[k]);
    }

    price.rawLastPrice = snapshot.lastPrice;

    if (facts.changeRule == TInstrumentFacts::eChangeSettled) {
        price.preSettlement = snapshotOr(snapshot.preSettlement, detail.preSettlement);
        // Only a real settlement price; a futures record keeps its own until then.
        if (snapshot.settlementPrice > kPresentAbove)
            price.settlementPrice = snapshot.settlementPrice;
        const double base = changeBase(detail, true, calcUpDownRateBySettlePrice);
        price.upDown = snapshot.lastPrice - base;
        price.upDownRate = rateOf(price.upDown, base);
    } else {
        if (facts.changeRule == TInstrumentFacts::eChangeForeignFuture) {
            price.preSettlement = snapshotOr(snapshot.preSettlement, detail.preSettlement);
            price.upDown = price.lastPrice - price.preClose;
        } else {
            // Funds that settle at a net value carry it as their settlement base.
            price.preSettlement = facts.fundSettles ? detail.preSettlement : detail.preClose;
            price.upDown = price.lastPrice - detail.preClose;
        }
        price.settlementPrice = price.lastPrice;
        price.upDownRate = rateOf(price.upDown, price.preClose);
    }

    price.instrumentPrice1 = detail.instrumentPrice1;
    price.instrumentPrice2 = detail.instrumentPrice2;

    fallBackWhenNoPrice(price);

    translateAveragePrice(price, snapshot, detail, facts);

    // The snapshot's word travels bit for bit inside the record's double.
    static_assert(sizeof(price.extraValue) == sizeof(snapshot.extraValue),
                  "extraValue is copied as one 64-bit word");
    std::memcpy(&price.extraValue, &snapshot.extraValue, sizeof(price.extraValue));
    price.dataKind = snapshot.dataKind;
}

bool isListedToday(const kpservice::CInstrumentDetailPtr& instrument)
{
    if (!instrument || instrument->dateText.empty() || !utils::isToday(instrument->dateText))
        return false;
    for (int type : kFirstDayListingTypes) {
        if (kpservice::isTypedStock(type, instrument->market, instrument->code, std::string(),
                                    instrument))
            return true;
    }
    return kpservice::isIssueAdditionalStock(instrument->market, instrument->code);
}

void rebaseChange(CPriceData& price, const kpservice::CInstrumentDetail& instrument,
                  bool bySettlement)
{
    // Futures options too are measured against the close by every snapshot;
    // rebasing them would last only until the next one.
    if (!changeFollowsSettlementSetting(instrument.market))
        return;
    if (price.lastPrice == std::numeric_limits<double>::max()) {
        price.upDown = 0.0;
        price.upDownRate = 0.0;
        return;
    }
    const double base = changeBase(instrument, bySettlement);
    price.upDown = price.lastPrice - base;
    price.upDownRate = rateOf(price.upDown, base);
}

void calcPriceChange(CPriceDataPtr& price, kpservice::CInstrumentDetailPtr& instrument,
                     bool bySettlement)
{
    if (!price || !instrument)
        return;
    CPriceData& record = *price;
    const kpservice::CInstrumentDetail& detail = *instrument;
    const std::string& market = detail.market;

    record.preClose = detail.preClose;
    // The markets whose records carry a previous settlement of their own.
    const bool settles = changeFollowsSettlementSetting(market) || utils::isForeignFuture(market);
    record.preSettlement = settles ? detail.preSettlement : detail.preClose;

    // The base a snapshot of the new instrument would take.
    const double base = changeBase(detail, bySettlement);
    record.upDown = record.lastPrice - base;
    record.upDownRate = rateOf(record.upDown, base);

    record.instrumentPrice1 = detail.instrumentPrice1;
    record.instrumentPrice2 = detail.instrumentPrice2;

    fallBackWhenNoPrice(record);
}

}  // namespace Orv
