#include "host/env/QuotersConfig.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include "host/common/Common.h"
#include "host/utils/JsonFieldReader.h"
#include "host/utils/JsonInput.h"
#include "host/utils/LogFormat.h"

namespace Orv {

// ---------------------------------------------------------------- server ---

CQuoterServerParam::CQuoterServerParam(const QString& key, int32_t brokerType, int32_t serverType,
                                       const QString& address, int32_t port, const QString& name,
                                       int32_t proxyType)
    : m_key(key), m_name(name), m_brokerType(brokerType), m_serverType(serverType),
      m_address(address), m_port(port), m_proxyType(proxyType)
{
}

QString CQuoterServerParam::getFullAddress() const
{
    if (m_address.isEmpty())
        return QString();
    return m_address + QLatin1Char(':') + QString::number(m_port);
}

int32_t brokerProxyType(int32_t brokerType)
{
    switch (brokerType) {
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
        return 10000;
    }
}

int32_t CQuoterServerParam::getProxyType() const
{
    if (m_proxyType >= 0)
        return m_proxyType;
    const int32_t own = brokerProxyType(m_brokerType);
    if (m_serverType == eQuoterServerGeneral)
        return own == 12 ? 1 : 0;
    return own;
}

bool CQuoterServerParam::operator==(const CQuoterServerParam& other) const
{
    return m_key == other.m_key && m_name == other.m_name && m_brokerType == other.m_brokerType &&
           m_serverType == other.m_serverType && m_address == other.m_address &&
           m_port == other.m_port && m_proxyType == other.m_proxyType;
}

// --------------------------------------------------------- configuration ---

QuoterCurrentKeys& CQuoterServersParam::getCurrentKeys(int32_t serverType)
{
    return serverType == eQuoterServerGeneral ? m_generalKeys : m_specialKeys;
}

const QuoterCurrentKeys& CQuoterServersParam::getCurrentKeys(int32_t serverType) const
{
    return serverType == eQuoterServerGeneral ? m_generalKeys : m_specialKeys;
}

bool CQuoterServersParam::addServer(const CQuoterServerParam& server)
{
    if (server.getKey().isEmpty())
        return false;
    for (auto it = m_servers.begin(); it != m_servers.end();) {
        it->remove(server.getKey());
        it = it->isEmpty() ? m_servers.erase(it) : std::next(it);
    }
    m_servers[static_cast<kpservice::EQZBrokerType>(server.getBrokerType())].insert(server.getKey(),
                                                                                    server);
    return true;
}

bool CQuoterServersParam::findServer(const QString& key, CQuoterServerParam& out) const
{
    if (key.isEmpty())
        return false;
    for (const QuoterServerMap& servers : m_servers) {
        const auto found = servers.constFind(key);
        if (found != servers.constEnd()) {
            out = found.value();
            return true;
        }
    }
    return false;
}

bool CQuoterServersParam::hasKey(const QString& key) const
{
    CQuoterServerParam ignored;
    return findServer(key, ignored);
}

int32_t CQuoterServersParam::getKeyQuoterType(const QString& key) const
{
    CQuoterServerParam server;
    return findServer(key, server) ? server.getServerType() : eQuoterServerUnknown;
}

CQuoterServerParam CQuoterServersParam::getParam(kpservice::EQZBrokerType brokerType,
                                                 int32_t serverType, const QString& address,
                                                 bool extraNeeqKind) const
{
    const auto servers = m_servers.constFind(brokerType);
    if (servers == m_servers.constEnd() || address.isEmpty())
        return CQuoterServerParam();
    for (const CQuoterServerParam& server : servers.value()) {
        if (server.getServerType() != serverType)
            continue;
        if (server.getAddress() != address && server.getFullAddress() != address)
            continue;
        if ((server.getProxyType() == 16) != extraNeeqKind)
            continue;
        return server;
    }
    return CQuoterServerParam();
}

int CQuoterServersParam::serverCount() const
{
    int count = 0;
    for (const QuoterServerMap& servers : m_servers)
        count += servers.size();
    return count;
}

bool CQuoterServersParam::operator==(const CQuoterServersParam& other) const
{
    return m_servers == other.m_servers && m_generalKeys == other.m_generalKeys &&
           m_specialKeys == other.m_specialKeys && m_autoSwitch == other.m_autoSwitch &&
           m_autoReconnect == other.m_autoReconnect;
}

// ------------------------------------------------------------- JSON form ---

namespace {

const QLatin1String kServers("servers");
const QLatin1String kCurrentKeys("currentKeys");
const QLatin1String kAutoSwitch("autoSwitch");
const QLatin1String kAutoReconnect("autoReconnect");

// The explicit proxy kind of a record that carries none.
constexpr int32_t kNoExplicitProxyType = -1;

bool readServer(const QJsonValue& value, CQuoterServerParam& server, std::string& error)
{
    if (!value.isObject()) {
        error = "not an object";
        return false;
    }
    const QJsonObject object = value.toObject();
    utils::CJsonFieldReader r(object);
    QString key, name, address;
    int32_t brokerType = 0, serverType = eQuoterServerSpecial, port = 0;
    int32_t proxyType = kNoExplicitProxyType;
    // Keys reach the quoter manager and the status table cut at a zero, and
    // go into log lines: a key holding a control character would not be the
    // same key there.
    if (!r.text("key", key, utils::EJsonText::Name, true) ||
        !r.text("name", name, utils::EJsonText::Optional, true) ||
        !r.integer("brokerType", brokerType, true) || !r.integer("serverType", serverType) ||
        !r.text("address", address, utils::EJsonText::Optional, true) ||
        !r.integer<int32_t>("port", port, false, 0, 65535) || !r.integer("proxyType", proxyType)) {
        error = r.error();
        return false;
    }
    server = CQuoterServerParam(key, brokerType, serverType, address, port, name, proxyType);
    return true;
}

// A record names its proxy kind (>= 0) or carries none (-1, or no field);
// any other negative value means none as well, and is written back as none
// so that a save and a reload give the same configuration.
void normaliseProxyType(CQuoterServerParam& server, int record, const std::string& source)
{
    const int32_t proxyType = server.getExplicitProxyType();
    if (proxyType >= kNoExplicitProxyType)
        return;
    QZ_LOG_FMT(g_KPStdLogger, WARN,
               "[env] {0} record {1} (server {2}): field proxyType {3} is not a proxy kind; taken "
               "as {4} (the kind follows from broker and server type)",
               source, record, Mirt::toStdString(server.getKey()), proxyType, kNoExplicitProxyType);
    server.setExplicitProxyType(kNoExplicitProxyType);
}

QJsonObject currentKeysToJson(const QuoterCurrentKeys& keys)
{
    // A QJsonObject keeps its keys sorted as texts and makes room for a new
    // key by moving every later one: filled in its own order, every insert is
    // an append ("10" sorts before "9", unlike the broker types).
    std::vector<std::pair<QString, QString>> entries;
    entries.reserve(static_cast<size_t>(keys.size()));
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        if (!it.value().isEmpty())
            entries.emplace_back(QString::number(static_cast<int>(it.key())), it.value());
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonObject object;
    for (const auto& entry : entries)
        object.insert(entry.first, entry.second);
    return object;
}

void currentKeysFromJson(const QJsonValue& value, const char* serverType,
                         const QuoterServersByBroker& servers, const std::string& source,
                         QuoterCurrentKeys& keys)
{
    if (value.isUndefined() || value.isNull())
        return;
    if (!value.isObject()) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[env] {0}: current keys of server type {1} are not an object; ignored", source,
                   serverType);
        return;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        bool isNumber = false;
        const int brokerType = it.key().toInt(&isNumber);
        // Only the form a save writes: "05" and "5" would both name broker
        // type 5, and one of them would vanish at the next save.
        if (!isNumber || QString::number(brokerType) != it.key()) {
            QZ_LOG_FMT(g_KPStdLogger, WARN,
                       "[env] {0}: current key entry \"{1}\" of server type {2} ignored: not a "
                       "broker type number",
                       source, Mirt::toStdString(it.key()), serverType);
            continue;
        }
        // A current key names a server, so it is held to what a server key is.
        const QString key = it.value().isString() ? it.value().toString().trimmed() : QString();
        if (key.isEmpty() || utils::hasControlCharacter(key)) {
            QZ_LOG_FMT(g_KPStdLogger, WARN,
                       "[env] {0}: current key entry \"{1}\" of server type {2} ignored: not a "
                       "server key text",
                       source, Mirt::toStdString(it.key()), serverType);
            continue;
        }
        const auto broker = static_cast<kpservice::EQZBrokerType>(brokerType);
        if (!servers.contains(broker)) {
            QZ_LOG_FMT(g_KPStdLogger, WARN,
                       "[env] {0}: current key {1} of broker type {2}, server type {3} ignored: "
                       "the broker type has no server",
                       source, Mirt::toStdString(key), brokerType, serverType);
            continue;
        }
        keys.insert(broker, key);
    }
}

// QSaveFile writes beside the file, under the file's name, a dot and six
// ASCII letters (Qt's temporary-file template), and renames that over the
// file at commit; a process killed in between leaves it behind. Nothing else
// names files so. The saves of this process hold the save mutex while this
// runs; a save of another process at that very instant would fail and say
// so, which is the price of not collecting leftovers forever.
void removeStaleSaveTemporaries(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QLatin1Char('.');
    constexpr int kRandomLetters = 6;
    const QDir dir = info.absoluteDir();
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (name.size() != prefix.size() + kRandomLetters || !name.startsWith(prefix))
            continue;
        const bool letters = std::all_of(name.cbegin() + prefix.size(), name.cend(), [](QChar c) {
            return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                   (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        });
        if (!letters)
            continue;
        QFile stale(dir.filePath(name));
        if (stale.remove()) {
            QZ_LOG_FMT(g_KPStdLogger, WARN,
                       "[env] removed {0}, a temporary file that an interrupted save of {1} left",
                       Mirt::toStdString(stale.fileName()), Mirt::toStdString(path));
        } else {
            QZ_LOG_FMT(g_KPStdLogger, WARN,
                       "[env] cannot remove {0}, a temporary file that an interrupted save of {1} "
                       "left: {2}",
                       Mirt::toStdString(stale.fileName()), Mirt::toStdString(path),
                       Mirt::toStdString(stale.errorString()));
        }
    }
}

} // namespace

QByteArray CQuotersConfig::toJson(const CQuoterServersParam& config)
{
    QJsonArray servers;
    for (const QuoterServerMap& byKey : config.getServers()) {
        for (const CQuoterServerParam& server : byKey) {
            QJsonObject object;
            object.insert(QLatin1String("key"), server.getKey());
            if (!server.getName().isEmpty())
                object.insert(QLatin1String("name"), server.getName());
            object.insert(QLatin1String("brokerType"), server.getBrokerType());
            object.insert(QLatin1String("serverType"), server.getServerType());
            object.insert(QLatin1String("address"), server.getAddress());
            object.insert(QLatin1String("port"), server.getPort());
            if (server.getExplicitProxyType() >= 0)
                object.insert(QLatin1String("proxyType"), server.getExplicitProxyType());
            servers.append(object);
        }
    }
    QJsonObject currentKeys;
    currentKeys.insert(QLatin1String("0"),
                       currentKeysToJson(config.getCurrentKeys(eQuoterServerGeneral)));
    currentKeys.insert(QLatin1String("1"),
                       currentKeysToJson(config.getCurrentKeys(eQuoterServerSpecial)));

    QJsonObject root;
    root.insert(kAutoSwitch, config.isAutoSwitch());
    root.insert(kAutoReconnect, config.isAutoReconnect());
    root.insert(kServers, servers);
    root.insert(kCurrentKeys, currentKeys);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool CQuotersConfig::fromJson(const QByteArray& json, CQuoterServersParam& config)
{
    return fromJson(json, config, "quote servers");
}

bool CQuotersConfig::fromJson(const QByteArray& json, CQuoterServersParam& config,
                              const std::string& source)
{
    QJsonObject root;
    std::string error;
    if (!utils::parseJsonObject(json, root, error)) {
        QZ_LOG_FMT(g_KPStdLogger, WARN, "[env] {0} refused: {1}", source, error);
        return false;
    }
    const QJsonValue servers = root.value(kServers);
    const QJsonValue autoSwitch = root.value(kAutoSwitch);
    const QJsonValue autoReconnect = root.value(kAutoReconnect);
    if (!(servers.isArray() || servers.isUndefined()) ||
        !(autoSwitch.isBool() || autoSwitch.isUndefined()) ||
        !(autoReconnect.isBool() || autoReconnect.isUndefined())) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[env] {0} document has the wrong shape (expected an object with a "
                   "\"servers\" array and boolean switches)",
                   source);
        return false;
    }

    CQuoterServersParam result;
    result.setAutoSwitch(autoSwitch.toBool(result.isAutoSwitch()));
    result.setAutoReconnect(autoReconnect.toBool(result.isAutoReconnect()));
    // Keys are unique across broker types; one set of the keys filed so far
    // answers that in one look-up (addServer would walk every broker type).
    const QJsonArray records = servers.toArray();
    QSet<QString> filed;
    filed.reserve(records.size());
    for (int i = 0; i < records.size(); ++i) {
        CQuoterServerParam server;
        if (!readServer(records.at(i), server, error)) {
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[env] {0} record {1} skipped: {2}", source, i, error);
            continue;
        }
        if (filed.contains(server.getKey())) {
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[env] {0} record {1} skipped: key {2} already used",
                       source, i, Mirt::toStdString(server.getKey()));
            continue;
        }
        normaliseProxyType(server, i, source);
        filed.insert(server.getKey());
        result.getServers()[static_cast<kpservice::EQZBrokerType>(server.getBrokerType())].insert(
            server.getKey(), server);
    }
    const QJsonValue currentKeys = root.value(kCurrentKeys);
    if (!currentKeys.isObject() && !currentKeys.isUndefined() && !currentKeys.isNull()) {
        QZ_LOG_FMT(g_KPStdLogger, WARN, "[env] {0}: current keys are not an object; ignored",
                   source);
    }
    const QJsonObject currentKeysByType = currentKeys.toObject();
    currentKeysFromJson(currentKeysByType.value(QLatin1String("0")), "0", result.getServers(),
                        source, result.getCurrentKeys(eQuoterServerGeneral));
    currentKeysFromJson(currentKeysByType.value(QLatin1String("1")), "1", result.getServers(),
                        source, result.getCurrentKeys(eQuoterServerSpecial));
    config = result;
    return true;
}

// ------------------------------------------------------- process object ---

CQuoterServersParam CQuotersConfig::getConfig() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config;
}

QString CQuotersConfig::filePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

void CQuotersConfig::setConfig(const CQuoterServersParam& config)
{
    // Writers queue on m_saveMutex, so the file always ends with the content
    // of the last setConfig; readers only ever wait for the short copy.
    std::lock_guard<std::mutex> saveLock(m_saveMutex);
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_config = config;
        path = m_path;
    }
    if (!path.isEmpty())
        save(path, config);
}

bool CQuotersConfig::save(const QString& path, const CQuoterServersParam& config) const
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        QZ_LOG_FMT(g_KPStdLogger, ERROR,
                   "[env] cannot save quote servers to {0}: cannot create its folder",
                   Mirt::toStdString(path));
        return false;
    }
    removeStaleSaveTemporaries(path);
    QSaveFile file(path);
    const QByteArray json = toJson(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        QZ_LOG_FMT(g_KPStdLogger, ERROR, "[env] cannot save quote servers to {0}: {1}",
                   Mirt::toStdString(path), Mirt::toStdString(file.errorString()));
        return false;
    }
    return true;
}

bool CQuotersConfig::load(const QString& path)
{
    std::lock_guard<std::mutex> saveLock(m_saveMutex);
    removeStaleSaveTemporaries(path);
    CQuoterServersParam config;
    bool ok = false;
    QByteArray content;
    std::string error;
    if (!utils::readFileBytes(path, content, error)) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[env] cannot read quote servers {0}: {1}; starting with no servers (the "
                   "file is written on the next save)",
                   Mirt::toStdString(path), error);
    } else if (!fromJson(content, config, "quote servers " + Mirt::toStdString(path))) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[env] quote servers {0} unusable; starting with no servers (the file is "
                   "replaced on the next save)",
                   Mirt::toStdString(path));
    } else {
        ok = true;
        QZ_LOG_FMT(g_KPStdLogger, INFO, "[env] quote servers loaded from {0}: {1} servers",
                   Mirt::toStdString(path), config.serverCount());
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config = config;
    m_path = path;
    return ok;
}

CQuotersConfig* getQuotersConfig()
{
    static CQuotersConfig s_config;
    return &s_config;
}

} // namespace Orv
