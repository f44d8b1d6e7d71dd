#pragma once

#include <cstdint>

#include "host/datasource/LoginParam.h"
#include "host/env/QuotersConfig.h"

namespace Orv {

// The login parameters with which the quoter manager opens a connection to
// server: no user name, password or token (the quote servers take anonymous
// logins); the version text made from the terminal's version source
// (Mirt::version of Orv::getConfig()->getVersionSource()); the server's host
// and port (a port outside 0..65535 gives 0); its proxy kind
// (getProxyType); the server key as client tag; client id 0.
// Thread-safe.
se::LoginParam getLoginParam(const CQuoterServerParam& server);

// The proxy kind (se::EProxyType value) of server's connection; see
// CQuoterServerParam::getProxyType for the table. Thread-safe.
int getProxyType(const CQuoterServerParam& server);

} // namespace Orv
