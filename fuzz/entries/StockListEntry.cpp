/*
 * Feeds the input to the stock list as JSON and checks that the list agrees with itself. The count
 * must match the instruments handed out, and each instrument must be found again by its stock key
 * and by its market and code. The first mismatch ends the run as the finding.
 */
#include <string>

#include <QByteArray>

#include "FindingText.h"
#include "FuzzEntries.h"
#include "host/common/Common.h"
#include "host/exchange/ExchangeClient.h"
#include "host/utils/StockKey.h"

namespace qzfuzz {

Finding stockListEntry(const std::uint8_t* data, std::size_t size)
{
    Orv::CExchangeClient stockList;
    // Input that does not parse is no finding by itself; the checks run on whatever list results.
    stockList.loadFromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));

    const auto instruments = stockList.getInstruments();
    if (static_cast<int>(instruments.size()) != stockList.count())
        return "the count differs from the instruments handed out";
    for (const kpservice::CInstrumentDetailPtr& instrument : instruments) {
        if (!instrument)
            return "a null instrument in the list";
        // The stock key as subscriptions carry it (a QString).
        const std::string key = utils::qzStockKey(instrument->market, instrument->code);
        if (stockList.getInstrument(Mirt::sToQs(key)) != instrument || !stockList.hasStock(Mirt::sToQs(key)))
            return "instrument " + printable(key) + " (" + std::to_string(key.size()) +
                   " bytes) is listed but its stock key does not find it";
        if (stockList.getInstrument(instrument->market, instrument->code) != instrument)
            return "instrument " + printable(key) + " is listed but market and code do not find it";
        (void)instrument->toString();
    }
    // The answers are dropped: the lookups only have to finish without crashing, also for "SH", a
    // market with no code.
    for (const char* key : {"SH600000", "SZ000001", "", "SH"})
        (void)stockList.hasNeeq(QString::fromUtf8(key));
    return {};
}

} // namespace qzfuzz
