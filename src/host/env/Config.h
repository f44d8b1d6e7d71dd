#pragma once

#include <mutex>
#include <string>

#include <QString>

#include "host/utils/HostExport.h"

namespace Orv {

// The terminal's general settings that the quote client reads, kept in a
// JSON file (format in data/terminal.json). One per process (getConfig()).
//
// Thread-safe: every method may be called from any thread; the texts are
// returned by value.
class QZ_HOST_API CConfig {
public:
    CConfig() = default;
    CConfig(const CConfig&) = delete;
    CConfig& operator=(const CConfig&) = delete;

    // "host:port" of the stock-list proxy to try first; empty when none.
    std::string getDefaultStockListAddress() const;
    void setDefaultStockListAddress(const std::string& address);

    // Text from which a login's version text is made (Mirt::version).
    std::string getVersionSource() const;
    void setVersionSource(const std::string& source);

    // Reads path: {"defaultStockListAddress": "...", "versionSource": "..."}.
    // A missing file, one that utils::parseJsonObject refuses (a key holding
    // a control character, a key given twice ...), or a setting that is not
    // a text is logged at WARN; the settings it could not give are emptied:
    // false.
    bool load(const QString& path);

private:
    mutable std::mutex m_mutex;
    std::string m_defaultStockListAddress; // GUARDED_BY(m_mutex)
    std::string m_versionSource;           // GUARDED_BY(m_mutex)
};

// The process-wide terminal settings (created on first use, empty).
CConfig* getConfig();

} // namespace Orv
