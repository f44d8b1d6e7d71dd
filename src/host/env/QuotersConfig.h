#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <QMap>
#include <QString>

#include "host/traderstructs/Enums.h"
#include "host/utils/HostExport.h"

namespace Orv {

// Kinds of quote server. Every broker type may have one current server of
// each kind in use at the same time.
enum EQuoterServerType : int32_t {
    eQuoterServerUnknown = -1, // answer for a key the configuration does not hold
    // A general server: one connection for every market, through the shared
    // proxy kinds 0 (stock side) and 1 (futures side).
    eQuoterServerGeneral = 0,
    // A server of the broker type's own proxy kind (11 stocks, 12 futures ...).
    eQuoterServerSpecial = 1,
};

// One quote server of the configuration. A value type; not thread-safe by
// itself (copies are cheap, share nothing).
//
// Its proxy kind (getProxyType): an explicit kind when the record carries one
// (>= 0, e.g. 16 for the second NEEQ kind); otherwise, for a general server,
// 1 when its broker type is a futures one (proxy kind 12) and 0 otherwise;
// for a special server the broker type's proxy kind:
//   1, 5 -> 12; 2, 3 -> 11; 4 -> 13; 6 -> 14; 7, 11 -> 17; 10 -> 15;
//   14, 15, 16, 17, 1001 -> 20; any other broker type -> 10000.
class QZ_HOST_API CQuoterServerParam {
public:
    CQuoterServerParam() = default;
    CQuoterServerParam(const QString& key, int32_t brokerType, int32_t serverType,
                       const QString& address, int32_t port, const QString& name = QString(),
                       int32_t proxyType = -1);

    const QString& getKey() const { return m_key; }
    void setKey(const QString& key) { m_key = key; }
    const QString& getName() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    int32_t getBrokerType() const { return m_brokerType; }
    void setBrokerType(int32_t brokerType) { m_brokerType = brokerType; }
    int32_t getServerType() const { return m_serverType; }
    void setServerType(int32_t serverType) { m_serverType = serverType; }
    // Host name or IP text, e.g. "127.0.0.1".
    const QString& getAddress() const { return m_address; }
    void setAddress(const QString& address) { m_address = address; }
    int32_t getPort() const { return m_port; }
    void setPort(int32_t port) { m_port = port; }
    // Explicit proxy kind, -1 when it follows from broker and server type.
    int32_t getExplicitProxyType() const { return m_proxyType; }
    void setExplicitProxyType(int32_t proxyType) { m_proxyType = proxyType; }

    // "host:port" (the form of proxy addresses); empty when there is no host.
    QString getFullAddress() const;
    // The proxy kind of this server's connection (see the class comment).
    int32_t getProxyType() const;
    // A server can be connected when it has a host and a port.
    bool isUsable() const { return !m_address.isEmpty() && m_port != 0; }

    bool operator==(const CQuoterServerParam& other) const;
    bool operator!=(const CQuoterServerParam& other) const { return !(*this == other); }

private:
    QString m_key;
    QString m_name;
    int32_t m_brokerType = 0;
    int32_t m_serverType = eQuoterServerSpecial;
    QString m_address;
    int32_t m_port = 0;
    int32_t m_proxyType = -1;
};

// The proxy kind of a broker type's own connection (the table above).
int32_t brokerProxyType(int32_t brokerType);

typedef QMap<QString, CQuoterServerParam> QuoterServerMap;
typedef QMap<kpservice::EQZBrokerType, QuoterServerMap> QuoterServersByBroker;
typedef QMap<kpservice::EQZBrokerType, QString> QuoterCurrentKeys;

// The quote-server configuration: every server by broker type and key, the
// current server of each broker type per server type, and two switches.
// A value type (Qt's implicitly shared maps: copies are cheap); not
// thread-safe by itself: CQuotersConfig hands out copies.
//
// Server keys are unique across broker types: addServer() moves a key that
// another broker type holds.
class QZ_HOST_API CQuoterServersParam {
public:
    CQuoterServersParam() = default;

    // Servers by broker type, then by key; both maps ascending.
    QuoterServersByBroker& getServers() { return m_servers; }
    const QuoterServersByBroker& getServers() const { return m_servers; }

    // The current-key map of a server type: 0 selects the general map, any
    // other value the special one.
    QuoterCurrentKeys& getCurrentKeys(int32_t serverType);
    const QuoterCurrentKeys& getCurrentKeys(int32_t serverType) const;

    // When on, a lost server is replaced by the next server of its type.
    bool isAutoSwitch() const { return m_autoSwitch; }
    void setAutoSwitch(bool on) { m_autoSwitch = on; }
    // When off, lost connections are not retried at all.
    bool isAutoReconnect() const { return m_autoReconnect; }
    void setAutoReconnect(bool on) { m_autoReconnect = on; }

    // Files server under its broker type and key (replacing a server of the
    // same key wherever it was). A server without key is ignored: false.
    bool addServer(const CQuoterServerParam& server);
    // Whether a server of this key exists; false for an empty key.
    bool hasKey(const QString& key) const;
    // The server of key; false (out untouched) when there is none.
    bool findServer(const QString& key, CQuoterServerParam& out) const;
    // The server type of the server of key, eQuoterServerUnknown when none.
    int32_t getKeyQuoterType(const QString& key) const;

    // The server a status report is about: the first server (ascending key)
    // of brokerType with exactly serverType whose address text or
    // "host:port" equals address, and whose proxy kind is 16 (the second
    // NEEQ kind) exactly when extraNeeqKind holds. A record with an empty key
    // (which hasKey denies) when none matches.
    CQuoterServerParam getParam(kpservice::EQZBrokerType brokerType, int32_t serverType,
                                const QString& address, bool extraNeeqKind) const;

    bool isEmpty() const { return m_servers.isEmpty(); }
    // Number of servers over all broker types.
    int serverCount() const;

    bool operator==(const CQuoterServersParam& other) const;
    bool operator!=(const CQuoterServersParam& other) const { return !(*this == other); }

private:
    QuoterServersByBroker m_servers;
    QuoterCurrentKeys m_generalKeys; // current keys of server type 0
    QuoterCurrentKeys m_specialKeys; // current keys of every other server type
    bool m_autoSwitch = false;
    bool m_autoReconnect = true;
};

// The terminal's quote-server configuration, kept in a JSON file (format in
// data/servers.json). One per process (getQuotersConfig()).
//
// Thread-safe: getConfig/setConfig/load may be called from any thread.
// setConfig saves through a temporary file that is renamed over the old one,
// so a crash leaves either the old file or the new one, never a torn file.
class QZ_HOST_API CQuotersConfig {
public:
    CQuotersConfig() = default;
    CQuotersConfig(const CQuotersConfig&) = delete;
    CQuotersConfig& operator=(const CQuotersConfig&) = delete;

    // The current configuration, by value.
    CQuoterServersParam getConfig() const;
    // Makes config current and, when a file is set, saves it there. A failed
    // save is logged; the configuration in memory stays the new one.
    void setConfig(const CQuoterServersParam& config);

    // Reads path and remembers it for later saves. A missing file, or one
    // that is not valid JSON of the expected shape (utils::parseJsonObject),
    // is logged and gives an empty configuration (false). Each refusal below
    // is a WARN line naming the file and the record or entry; the load still
    // counts as done (true):
    //   - a bad server record (no key, a key holding a control character, a
    //     field of the wrong type or range, a key already used) is skipped;
    //   - an explicit proxy kind below -1 is taken as -1 (none);
    //   - a current-key entry that is not "<broker type>": "<key>", or whose
    //     broker type has no server, is dropped.
    // So a save of what was loaded, reloaded, gives the same configuration.
    // Temporary files that an interrupted save left beside the file (QSaveFile
    // names them "<file name>.<six letters>") are removed, here and at every
    // save.
    bool load(const QString& path);
    QString filePath() const;

    // The JSON document of a configuration, and back. fromJson answers false
    // (config untouched) for text that utils::parseJsonObject refuses or a
    // document of the wrong shape; it skips and drops what load says.
    static QByteArray toJson(const CQuoterServersParam& config);
    static bool fromJson(const QByteArray& json, CQuoterServersParam& config);

private:
    // source names the document in log lines ("quote servers <path>").
    static bool fromJson(const QByteArray& json, CQuoterServersParam& config,
                         const std::string& source);
    bool save(const QString& path, const CQuoterServersParam& config) const;

    mutable std::mutex m_mutex;   // guards m_config, m_path
    std::mutex m_saveMutex;       // serialises file writes; taken before m_mutex
    CQuoterServersParam m_config; // GUARDED_BY(m_mutex)
    QString m_path;               // GUARDED_BY(m_mutex); empty: nothing is saved
};

// The process-wide quote-server configuration (created on first use).
CQuotersConfig* getQuotersConfig();

} // namespace Orv
