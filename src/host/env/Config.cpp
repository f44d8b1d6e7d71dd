#include "host/env/Config.h"

#include <QJsonObject>

#include "host/common/Common.h"
#include "host/utils/JsonFieldReader.h"
#include "host/utils/JsonInput.h"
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
    QByteArray content;
    QJsonObject object;
    std::string error;
    if (!utils::readFileBytes(path, content, error)) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[env] cannot read terminal settings {0}: {1}; using empty settings",
                   Mirt::toStdString(path), error);
    } else if (!utils::parseJsonObject(content, object, error)) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[env] terminal settings {0} refused: {1}; using empty settings",
                   Mirt::toStdString(path), error);
    } else {
        ok = true;
        utils::CJsonFieldReader reader(object);
        const auto readSetting = [&](const char* name, std::string& out) {
            if (!reader.text(name, out)) {
                ok = false;
                QZ_LOG_FMT(g_KPStdLogger, WARN, "[env] terminal settings {0}: {1}; ignored",
                           Mirt::toStdString(path), reader.error());
            }
        };
        readSetting("defaultStockListAddress", address);
        readSetting("versionSource", source);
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
