#pragma once

// Values of the client's server status table (COndrel::setQuoterStatus,
// COndrel::getQuoterServerStatus answers -1 for a server it has no value of).

namespace Orv {

constexpr int kServerNotConnected = 0;        // reported lost or logged out
constexpr int kServerConnectRequested = 1;    // a connection was asked of the quoter manager
constexpr int kServerDisconnectRequested = 2; // a disconnection was asked of it
constexpr int kServerConnected = 3;           // reported up

}  // namespace Orv
