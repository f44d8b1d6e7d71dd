/*
 * Checks that a server configuration survives a save and a reload. The input goes to a scratch
 * file, one object loads it and saves over the same file, and a second object reads the result;
 * both configurations must compare equal. A difference becomes a finding text that names the first
 * thing found changed.
 */
#include <string>

#include "FindingText.h"
#include "FuzzEntries.h"
#include "ScratchFile.h"
#include "host/common/Common.h"
#include "host/env/QuotersConfig.h"

namespace qzfuzz {
namespace {

// The first server record that differs between the two configurations, as
// the JSON form of each side; or what else differs.
std::string describeChange(const Orv::CQuoterServersParam& first, const Orv::CQuoterServersParam& second)
{
    const auto describe = [](const Orv::CQuoterServersParam& config, const QString& key) {
        Orv::CQuoterServerParam server;
        if (!config.findServer(key, server))
            return std::string("(none)");
        return printable("{name " + Mirt::qsToS(server.getName()) + ", brokerType " +
                             std::to_string(server.getBrokerType()) + ", serverType " +
                             std::to_string(server.getServerType()) + ", address " +
                             Mirt::qsToS(server.getAddress()) + ", port " + std::to_string(server.getPort()) +
                             ", proxyType " + std::to_string(server.getExplicitProxyType()) + "}",
                         300);
    };
    // Walks the first side only, so a server present just in the second is left to the count
    // comparison below.
    for (const Orv::QuoterServerMap& servers : first.getServers())
        for (const Orv::CQuoterServerParam& server : servers) {
            Orv::CQuoterServerParam other;
            if (!second.findServer(server.getKey(), other) || other != server)
                return "server " + printable(Mirt::qsToS(server.getKey())) + ": " +
                       describe(first, server.getKey()) + " became " + describe(second, server.getKey());
        }
    if (first.serverCount() != second.serverCount())
        return std::to_string(first.serverCount()) + " servers became " + std::to_string(second.serverCount());
    for (const int serverType : {0, 1})
        if (first.getCurrentKeys(serverType) != second.getCurrentKeys(serverType))
            return "current keys of server type " + std::to_string(serverType) + " changed";
    // Reached by elimination: the caller saw the configurations differ, yet servers, counts and
    // current keys of types 0 and 1 agree.
    return "the switches changed";
}

} // namespace

Finding serversEntry(const std::uint8_t* data, std::size_t size)
{
    const QString path = writeScratchFile("servers.json", data, size);
    if (path.isEmpty())
        return "cannot write the scratch file";
    Orv::CQuotersConfig loader;
    // The result is ignored on purpose: whatever configuration the object holds after a failed
    // load must survive the round trip too.
    loader.load(path);
    const Orv::CQuoterServersParam loaded = loader.getConfig();
    loader.setConfig(loaded); // saves to the same file

    Orv::CQuotersConfig reloader;
    // Here a failed load is a finding, because the file now holds what the loader saved and not
    // the raw input.
    if (!reloader.load(path))
        return "the saved configuration does not load again";
    const Orv::CQuoterServersParam reloaded = reloader.getConfig();
    if (reloaded != loaded)
        return "save then reload changed the configuration: " + describeChange(loaded, reloaded);
    return {};
}

} // namespace qzfuzz
