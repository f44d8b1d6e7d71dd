/*
 * Translates broker types to quote proxy types and back with two fixed tables. They are not
 * inverses: several broker types share a proxy type, and the way back yields one of them, so 5
 * gives 12, and 12 gives 1.
 */
#include "quotedata/quoteBson.h"

namespace Orv {

int getProxyType(const kpservice::EQZBrokerType& brokerType)
{
    switch (static_cast<int>(brokerType)) {
    case 1:
    case 5:
        return 12;
    case 2:
    case 3:
        return 11;
    case 4:
        return 13;
    case 6:
        return 14;
    case 7:
    case 11:
        return 17;
    case 10:
        return 15;
    case 14:
    case 15:
    case 16:
    case 17:
    case 1001:
        return 20;
    default:
        // Broker types without a quote proxy of their own.
        return 10000;
    }
}

kpservice::EQZBrokerType getBrokerType(const int& proxyType)
{
    // The preset answers for 11 and for every unlisted number. A broker type that getProxyType
    // turned into 10000 therefore comes back as 2.
    int brokerType = 2;
    switch (proxyType) {
    case 1:
    case 10:
    case 12:
        brokerType = 1;
        break;
    case 13:
        brokerType = 4;
        break;
    case 14:
        brokerType = 6;
        break;
    case 15:
    case 16:
        brokerType = 10;
        break;
    case 17:
        brokerType = 7;
        break;
    case 18:
        brokerType = 11;
        break;
    case 19:
        brokerType = 5;
        break;
    case 20:
        brokerType = 1001;
        break;
    default:
        // Stocks, and every kind the table does not name.
        break;
    }
    return static_cast<kpservice::EQZBrokerType>(brokerType);
}

}  // namespace Orv
