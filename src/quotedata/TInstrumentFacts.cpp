/*
 * Condenses an instrument and its stock key into the flags, category and hash that snapshots are
 * later judged by. resolveInstrumentFacts puts the market through the predicates and returns a
 * fresh value, with no state shared between calls. The two keys it tests for can override the
 * instrument's market in what is reported.
 */
#include "quotedata/TInstrumentFacts.h"

#include <cmath>
#include <string>
#include <string_view>

#include "host/common/Common.h"
#include "host/utils/Hash.h"
#include "host/utils/Markets.h"
#include "host/utils/StockKey.h"
#include "host/vrbase/VrBase.h"

namespace Orv {

namespace {

// A settlement price counts as present above this magnitude.
constexpr double kPresentAbove = 1e-5;

// Being a std::string, it lets the choice of the reported market below bind a reference to an
// existing string without a copy.
const std::string kHongKongMarket = "HK";

}  // namespace

bool isQuotaPlaceholderKey(const QString& stockKey)
{
    return stockKey == QLatin1String("HK99999") || stockKey == QLatin1String("HK99998");
}

bool isStockConnectMarket(const std::string& market)
{
    return utils::isHGTMarket(market) || utils::isSGTMarket(market);
}

bool changeFollowsSettlementSetting(const std::string& market)
{
    return utils::isFutureMarket(market) || utils::isStockOptionMarket(market) ||
           utils::isGoldMarket(market);
}

TInstrumentFacts resolveInstrumentFacts(const kpservice::CInstrumentDetail& instrument,
                                        const QString& stockKey)
{
    const std::string& market = instrument.market;
    TInstrumentFacts facts;
    if (changeFollowsSettlementSetting(market))
        facts.changeRule = TInstrumentFacts::eChangeSettled;
    else if (utils::isForeignFuture(market))
        facts.changeRule = TInstrumentFacts::eChangeForeignFuture;
    else
        facts.changeRule = TInstrumentFacts::eChangeClose;
    facts.stockMarket = utils::isStockMarket(market);
    // The magnitude is compared, so a negative settlement price also counts as present, while
    // 0.000005 does not. A Shenzhen ETF qualifies without one.
    facts.fundSettles =
        (std::abs(instrument.preSettlement) > kPresentAbove && kpservice::isLOF(instrument)) ||
        kpservice::isShenzhenETF(instrument);
    facts.securityCategory = kpservice::securityCategoryOf(instrument);
    facts.exchangeLots = (std::string_view(market) == "SZ" || std::string_view(market) == "SH") &&
                         (facts.securityCategory == kpservice::eSecurityCategoryBond ||
                          facts.securityCategory == kpservice::eSecurityCategoryRepo);
    facts.stockConnect = isStockConnectMarket(market);
    facts.reportsHK = isQuotaPlaceholderKey(stockKey);
    if (facts.stockConnect) {
        // Built from a fixed market name, not from the instrument's own market: code 00700 gives
        // qzStockKey("HGT", "00700") or qzStockKey("SGT", "00700").
        facts.twinKey = facts.reportsHK ? stockKey
                                        : Mirt::sToQs(utils::qzStockKey(
                                              utils::isHGTMarket(market) ? "HGT" : "SGT",
                                              instrument.code));
    }
    // Both facts below must use this market and not the instrument's: a placeholder key hashes as
    // "HK" and so is never marked for gold delivery.
    const std::string& reported = facts.reportsHK ? kHongKongMarket : market;
    facts.reportsGoldDelivery = std::string_view(reported) == kGoldDeliveryMarket;
    facts.reportedMarketHash = utils::hash(reported);
    return facts;
}

}  // namespace Orv
