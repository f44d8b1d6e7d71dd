#include "host/env/QuotersConfig.h"

#include <cmath>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

#include "host/common/Common.h"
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

bool readInt(const QJsonObject& object, const char* name, int32_t& out, bool required,
             std::string& error)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) {
        if (required)
            error = std::string("field ") + name + " missing";
        return !required;
    }
    const double d = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::trunc(d) != d ||
        d < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        d > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        error = std::string("field ") + name + " is not a 32-bit integer";
        return false;
    }
    out = static_cast<int32_t>(d);
    return true;
}

bool readText(const QJsonObject& object, const char* name, QString& out, bool required,
              std::string& error)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) {
        if (required)
            error = std::string("field ") + name + " missing";
        return !required;
    }
    if (!value.isString()) {
        error = std::string("field ") + name + " is not a text";
        return false;
    }
    out = value.toString().trimmed();
    if (required && out.isEmpty()) {
        error = std::string("field ") + name + " is empty";
        return false;
    }
    return true;
}

bool readServer(const QJsonValue& value, CQuoterServerParam& server, std::string& error)
{
    if (!value.isObject()) {
        error = "not an object";
        return false;
    }
    const QJsonObject object = value.toObject();
    QString key, name, address;
    int32_t brokerType = 0, serverType = eQuoterServerSpecial, port = 0, proxyType = -1;
    if (!readText(object, "key", key, true, error) ||
        !readText(object, "name", name, false, error) ||
        !readInt(object, "brokerType", brokerType, true, error) ||
        !readInt(object, "serverType", serverType, false, error) ||
        !readText(object, "address", address, false, error) ||
        !readInt(object, "port", port, false, error) ||
        !readInt(object, "proxyType", proxyType, false, error))
        return false;
    if (port < 0 || port > 65535) {
        error = "field port out of range";
        return false;
    }
    server = CQuoterServerParam(key, brokerType, serverType, address, port, name, proxyType);
    return true;
}

QJsonObject currentKeysToJson(const QuoterCurrentKeys& keys)
{
    QJsonObject object;
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        if (!it.value().isEmpty())
            object.insert(QString::number(static_cast<int>(it.key())), it.value());
    }
    return object;
}

void currentKeysFromJson(const QJsonValue& value, const char* serverType, QuoterCurrentKeys& keys)
{
    if (value.isUndefined() || value.isNull())
        return;
    if (!value.isObject()) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[env] current keys of server type {0} are not an object; ignored", serverType);
        return;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        bool isNumber = false;
        const int brokerType = it.key().toInt(&isNumber);
        if (!isNumber || !it.value().isString()) {
            QZ_LOG_FMT(g_KPStdLogger, WARN,
                       "[env] current key entry \"{0}\" of server type {1} ignored",
                       Mirt::toStdString(it.key()), serverType);
            continue;
        }
        const QString key = it.value().toString().trimmed();
        if (!key.isEmpty())
            keys.insert(static_cast<kpservice::EQZBrokerType>(brokerType), key);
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
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[env] quote servers are not valid JSON ({0} at offset {1})",
                   Mirt::toStdString(parseError.errorString()), parseError.offset);
        return false;
    }
    const QJsonObject root = document.object();
    const QJsonValue servers = root.value(kServers);
    const QJsonValue autoSwitch = root.value(kAutoSwitch);
    const QJsonValue autoReconnect = root.value(kAutoReconnect);
    if (!document.isObject() || !(servers.isArray() || servers.isUndefined()) ||
        !(autoSwitch.isBool() || autoSwitch.isUndefined()) ||
        !(autoReconnect.isBool() || autoReconnect.isUndefined())) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[env] quote servers document has the wrong shape (expected an object "
                   "with a \"servers\" array and boolean switches)");
        return false;
    }

    CQuoterServersParam result;
    result.setAutoSwitch(autoSwitch.toBool(result.isAutoSwitch()));
    result.setAutoReconnect(autoReconnect.toBool(result.isAutoReconnect()));
    const QJsonArray records = servers.toArray();
    for (int i = 0; i < records.size(); ++i) {
        CQuoterServerParam server;
        std::string error;
        if (!readServer(records.at(i), server, error)) {
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[env] quote server record {0} skipped: {1}", i, error);
            continue;
        }
        if (result.hasKey(server.getKey())) {
            QZ_LOG_FMT(g_KPStdLogger, WARN,
                       "[env] quote server record {0} skipped: key {1} already used", i,
                       Mirt::toStdString(server.getKey()));
            continue;
        }
        result.addServer(server);
    }
    const QJsonObject currentKeys = root.value(kCurrentKeys).toObject();
    currentKeysFromJson(currentKeys.value(QLatin1String("0")), "0",
                        result.getCurrentKeys(eQuoterServerGeneral));
    currentKeysFromJson(currentKeys.value(QLatin1String("1")), "1",
                        result.getCurrentKeys(eQuoterServerSpecial));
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
    CQuoterServersParam config;
    bool ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[env] cannot read quote servers {0}: {1}; starting with no servers (the "
                   "file is written on the next save)",
                   Mirt::toStdString(path), Mirt::toStdString(file.errorString()));
    } else if (!fromJson(file.readAll(), config)) {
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
