#include "host/env/Config.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "host/common/Common.h"
#include "host/utils/LogFormat.h"

namespace Orv {

std::string CConfig::getDefaultStockListAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_defaultStockListAddress;
}

void CConfig::setDefaultStockListAddress(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultStockListAddress = address;
}

std::string CConfig::getVersionSource() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_versionSource;
}

void CConfig::setVersionSource(const std::string& source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_versionSource = source;
}

bool CConfig::load(const QString& path)
{
    std::string address;
    std::string source;
    bool ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[env] cannot read terminal settings {0}: {1}; using empty settings",
                   Mirt::toStdString(path), Mirt::toStdString(file.errorString()));
    } else {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            QZ_LOG_FMT(g_KPStdLogger, WARN,
                       "[env] terminal settings {0} are not a JSON object ({1}); using empty "
                       "settings",
                       Mirt::toStdString(path), Mirt::toStdString(error.errorString()));
        } else {
            ok = true;
            const QJsonObject object = document.object();
            const auto readText = [&](const char* name, std::string& out) {
                const QJsonValue value = object.value(QLatin1String(name));
                if (value.isString()) {
                    out = value.toString().toStdString();
                } else if (!value.isUndefined() && !value.isNull()) {
                    ok = false;
                    QZ_LOG_FMT(g_KPStdLogger, WARN,
                               "[env] terminal setting {0} in {1} is not a text; ignored", name,
                               Mirt::toStdString(path));
                }
            };
            readText("defaultStockListAddress", address);
            readText("versionSource", source);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultStockListAddress = address;
    m_versionSource = source;
    return ok;
}

CConfig* getConfig()
{
    static CConfig s_config;
    return &s_config;
}

} // namespace Orv
