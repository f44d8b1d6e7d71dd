#include "host/exchange/InstrumentDetail.h"

#include <fmt/format.h>

namespace kpservice {

std::string CInstrumentDetail::toString() const
{
    return fmt::format(
        "{{market:{}, code:{}, name:{}, extraText:{}, dateText:{}, volumeMultiple:{}, "
        "priceThreshold:{}, preClose:{}, instrumentPrice1:{}, instrumentPrice2:{}, "
        "preSettlement:{}, stockConnectFlags:{:#x}, stopFlag:{}, typeNumber:{}, "
        "securityCategory:{}, kindFlags:{:#x}}}",
        market, code, name, extraText, dateText, volumeMultiple, priceThreshold, preClose,
        instrumentPrice1, instrumentPrice2, preSettlement, stockConnectFlags, stopFlag, typeNumber,
        securityCategory, kindFlags);
}

} // namespace kpservice
