/*
 * Builds the login parameters of one quote server from its configuration entry and the terminal's
 * version source.
 */
#include "host/indexuser/LoginParam.h"

#include "host/common/Common.h"
#include "host/env/Config.h"

namespace Orv {

se::LoginParam getLoginParam(const CQuoterServerParam& server)
{
    se::LoginParam param;
    param.version = Mirt::toStdString(Mirt::version(Mirt::sToQs(getConfig()->getVersionSource())));
    param.address = Mirt::toStdString(server.getAddress());
    const int32_t port = server.getPort();
    // The range is checked before narrowing: a plain cast would turn 65537 into port 1 instead of
    // 0.
    param.port = (port >= 0 && port <= 65535) ? static_cast<uint16_t>(port) : 0;
    param.proxyType = server.getProxyType();
    param.clientTag = Mirt::toStdString(server.getKey());
    param.clientId = 0;
    return param;
}

int getProxyType(const CQuoterServerParam& server)
{
    return server.getProxyType();
}

} // namespace Orv
