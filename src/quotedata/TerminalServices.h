#pragma once

// The client's reach into the terminal's services that every subscription
// path uses. The stock list is registered by the host and may be absent: a
// lookup then finds nothing.

#include <string>

#include <QString>

#include "host/exchange/ExchangeClient.h"
#include "host/exchange/InstrumentDetail.h"
#include "host/formula/FormulaManager.h"
#include "host/utils/Singleton.h"

namespace Orv {

// The instrument of a stock key, or null.
inline kpservice::CInstrumentDetailPtr lookUpInstrument(const QString& stockKey)
{
    const CExchangeClient* list = utils::CManualSingletonT<CExchangeClient>::instance();
    return list ? list->getInstrument(stockKey) : kpservice::CInstrumentDetailPtr();
}

// The instrument of a market and an instrument code, or null.
inline kpservice::CInstrumentDetailPtr lookUpInstrument(const std::string& market,
                                                        const std::string& code)
{
    const CExchangeClient* list = utils::CManualSingletonT<CExchangeClient>::instance();
    return list ? list->getInstrument(market, code) : kpservice::CInstrumentDetailPtr();
}

// The terminal's quoter manager, which exists before the client does.
inline CFormulaManager* quoterManager()
{
    return utils::CSingletonT<CFormulaManager>::instance();
}

}  // namespace Orv
