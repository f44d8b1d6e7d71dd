#include "host/exchange/ExchangeClient.h"

#include <limits>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include "host/common/Common.h"
#include "host/utils/LogFormat.h"
#include "host/utils/Markets.h"
#include "host/utils/StockKey.h"

namespace Orv {

namespace {

// Reads one record; false (with the reason in error) when a required text is
// missing or a field has the wrong type. Absent optional fields keep the
// defaults of CInstrumentDetail.
class CRecordReader {
public:
    CRecordReader(const QJsonObject& object, std::string& error) : m_object(object), m_error(error)
    {
    }

    bool text(const char* name, std::string& out, bool required)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull()) {
            if (required)
                return fail(name, "missing");
            return true;
        }
        if (!value.isString())
            return fail(name, "not a text");
        out = value.toString().toStdString();
        if (required && out.empty())
            return fail(name, "empty");
        return true;
    }

    bool number(const char* name, double& out)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isDouble())
            return fail(name, "not a number");
        out = value.toDouble();
        return true;
    }

    template <class Int> bool integer(const char* name, Int& out)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isDouble())
            return fail(name, "not a number");
        const double d = value.toDouble();
        if (d != static_cast<double>(static_cast<int64_t>(d)) ||
            d < static_cast<double>(std::numeric_limits<Int>::min()) ||
            d > static_cast<double>(std::numeric_limits<Int>::max()))
            return fail(name, "not an integer in range");
        out = static_cast<Int>(d);
        return true;
    }

private:
    bool fail(const char* name, const char* why)
    {
        m_error = std::string("field ") + name + " " + why;
        return false;
    }

    const QJsonObject& m_object;
    std::string& m_error;
};

kpservice::CInstrumentDetailPtr readRecord(const QJsonObject& object, std::string& error)
{
    auto detail = boost::shared_ptr<kpservice::CInstrumentDetail>(new kpservice::CInstrumentDetail);
    CRecordReader r(object, error);
    const bool ok =
        r.text("market", detail->market, true) && r.text("code", detail->code, true) &&
        r.text("name", detail->name, false) && r.text("extraText", detail->extraText, false) &&
        r.text("dateText", detail->dateText, false) &&
        r.integer("volumeMultiple", detail->volumeMultiple) &&
        r.number("priceThreshold", detail->priceThreshold) &&
        r.number("preClose", detail->preClose) &&
        r.number("instrumentPrice1", detail->instrumentPrice1) &&
        r.number("instrumentPrice2", detail->instrumentPrice2) &&
        r.number("preSettlement", detail->preSettlement) &&
        r.integer("stockConnectFlags", detail->stockConnectFlags) &&
        r.integer("stopFlag", detail->stopFlag) && r.integer("typeNumber", detail->typeNumber) &&
        r.integer("securityCategory", detail->securityCategory) &&
        r.integer("kindFlags", detail->kindFlags);
    if (!ok)
        return kpservice::CInstrumentDetailPtr();
    return detail;
}

std::shared_ptr<const CExchangeClient::InstrumentMap>
buildMap(const std::vector<kpservice::CInstrumentDetailPtr>& instruments)
{
    auto map = std::make_shared<CExchangeClient::InstrumentMap>();
    map->reserve(instruments.size());
    for (const auto& detail : instruments) {
        if (detail)
            (*map)[utils::qzStockKey(detail->market, detail->code)] = detail;
    }
    return map;
}

} // namespace

CExchangeClient::CExchangeClient() : m_list(std::make_shared<const InstrumentMap>())
{
}

CExchangeClient::~CExchangeClient() = default;

std::shared_ptr<const CExchangeClient::InstrumentMap> CExchangeClient::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_list;
}

void CExchangeClient::swapIn(std::shared_ptr<const InstrumentMap> list)
{
    // The old list is released outside the lock: destroying a large map must
    // not stall readers.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_list.swap(list);
    }
}

kpservice::CInstrumentDetailPtr CExchangeClient::getInstrument(const QString& stockKey) const
{
    const auto list = snapshot();
    const auto it = list->find(Mirt::toStdString(stockKey));
    return it == list->end() ? kpservice::CInstrumentDetailPtr() : it->second;
}

kpservice::CInstrumentDetailPtr CExchangeClient::getInstrument(const std::string& market,
                                                               const std::string& code) const
{
    const auto list = snapshot();
    const auto it = list->find(utils::qzStockKey(market, code));
    return it == list->end() ? kpservice::CInstrumentDetailPtr() : it->second;
}

bool CExchangeClient::hasStock(const QString& stockKey) const
{
    return static_cast<bool>(getInstrument(stockKey));
}

bool CExchangeClient::hasNeeq(const QString& stockKey) const
{
    const auto detail = getInstrument(stockKey);
    return detail && utils::isNew3BoardMarket(detail->market);
}

int CExchangeClient::count() const
{
    return static_cast<int>(snapshot()->size());
}

std::vector<kpservice::CInstrumentDetailPtr> CExchangeClient::getInstruments() const
{
    const auto list = snapshot();
    std::vector<kpservice::CInstrumentDetailPtr> result;
    result.reserve(list->size());
    for (const auto& entry : *list)
        result.push_back(entry.second);
    return result;
}

bool CExchangeClient::loadFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[exchange] cannot read stock list {0}: {1}; keeping the current list",
                   Mirt::toStdString(path), Mirt::toStdString(file.errorString()));
        return false;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[exchange] cannot read stock list {0}: {1}; keeping the current list",
                   Mirt::toStdString(path), Mirt::toStdString(file.errorString()));
        return false;
    }
    return loadFromJson(content);
}

bool CExchangeClient::loadFromJson(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[exchange] stock list is not valid JSON ({0} at offset {1}); keeping the "
                   "current list",
                   Mirt::toStdString(parseError.errorString()), parseError.offset);
        return false;
    }
    const QJsonValue records = document.object().value(QLatin1String("instruments"));
    if (!document.isObject() || !records.isArray()) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[exchange] stock list has no \"instruments\" array; keeping the current list");
        return false;
    }

    const QJsonArray array = records.toArray();
    std::vector<kpservice::CInstrumentDetailPtr> instruments;
    instruments.reserve(static_cast<size_t>(array.size()));
    int skipped = 0;
    for (int i = 0; i < array.size(); ++i) {
        std::string error = "not an object";
        const auto detail = array.at(i).isObject() ? readRecord(array.at(i).toObject(), error)
                                                   : kpservice::CInstrumentDetailPtr();
        if (!detail) {
            ++skipped;
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[exchange] stock list record {0} skipped: {1}", i,
                       error);
            continue;
        }
        instruments.push_back(detail);
    }

    auto map = buildMap(instruments);
    const size_t loaded = map->size();
    swapIn(std::move(map));
    QZ_LOG_FMT(g_KPStdLogger, INFO,
               "[exchange] stock list loaded: {0} instruments, {1} records skipped", loaded,
               skipped);
    return true;
}

void CExchangeClient::replaceList(const std::vector<kpservice::CInstrumentDetailPtr>& instruments)
{
    swapIn(buildMap(instruments));
}

} // namespace Orv
