#pragma once

#include <cstdint>
#include <string>

namespace se {

// State of the quoter connection of one proxy kind, as the quoter manager
// reports it (a value; taking it does not keep anything alive).
struct QuoterDetail {
    int32_t proxyType = 0;      // se::EProxyType
    std::string address;        // "host:port" of the current server, empty when none
    bool connected = false;
    int64_t latencyMs = -1;     // last measured round trip, -1 when unknown
    int64_t lastQuoteTime = 0;  // milliseconds since the epoch of the newest snapshot, 0 when none
};

} // namespace se
