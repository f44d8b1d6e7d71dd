#include "host/exchange/ExchangeClient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "host/common/Common.h"
#include "host/utils/JsonFieldReader.h"
#include "host/utils/JsonInput.h"
#include "host/utils/LogFormat.h"
#include "host/utils/Markets.h"
#include "host/utils/StockKey.h"

namespace Orv {

namespace {

// One record; null (with the reason in error) when a market or code is
// missing or unusable as a lookup key, or a field has the wrong type or
// range. Absent optional fields keep the defaults of CInstrumentDetail.
kpservice::CInstrumentDetailPtr readRecord(const QJsonValue& value, std::string& error)
{
    if (!value.isObject()) {
        error = "not an object";
        return kpservice::CInstrumentDetailPtr();
    }
    const QJsonObject object = value.toObject();
    auto detail = boost::shared_ptr<kpservice::CInstrumentDetail>(new kpservice::CInstrumentDetail);
    utils::CJsonFieldReader r(object);
    // The stock key is made of market and code, and lookups come as C
    // strings: a control character (a zero above all) would file the record
    // under a key that no lookup can name.
    const bool ok =
        r.text("market", detail->market, utils::EJsonText::Name) &&
        r.text("code", detail->code, utils::EJsonText::Name) && r.text("name", detail->name) &&
        r.text("extraText", detail->extraText) && r.text("dateText", detail->dateText) &&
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
    if (!ok) {
        error = r.error();
        return kpservice::CInstrumentDetailPtr();
    }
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
    QByteArray content;
    std::string error;
    if (!utils::readFileBytes(path, content, error)) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[exchange] cannot read stock list {0}: {1}; keeping the current list",
                   Mirt::toStdString(path), error);
        return false;
    }
    return load(content, "stock list " + Mirt::toStdString(path));
}

bool CExchangeClient::loadFromJson(const QByteArray& json)
{
    return load(json, "stock list");
}

bool CExchangeClient::load(const QByteArray& json, const std::string& source)
{
    QJsonObject root;
    std::string error;
    if (!utils::parseJsonObject(json, root, error)) {
        QZ_LOG_FMT(g_KPStdLogger, WARN, "[exchange] {0} refused: {1}; keeping the current list",
                   source, error);
        return false;
    }
    const QJsonValue records = root.value(QLatin1String("instruments"));
    if (!records.isArray()) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[exchange] {0} has no \"instruments\" array; keeping the current list", source);
        return false;
    }

    const QJsonArray array = records.toArray();
    std::vector<kpservice::CInstrumentDetailPtr> instruments;
    instruments.reserve(static_cast<size_t>(array.size()));
    int refused = 0;
    for (int i = 0; i < array.size(); ++i) {
        const auto detail = readRecord(array.at(i), error);
        if (!detail) {
            ++refused;
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[exchange] {0} record {1} skipped: {2}", source, i,
                       error);
            continue;
        }
        instruments.push_back(detail);
    }
    // A list without one usable instrument is a broken list, not an empty
    // market: the terminal goes on with the one it has.
    if (instruments.empty()) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[exchange] {0} holds no usable record ({1} refused); keeping the current list",
                   source, refused);
        return false;
    }

    auto map = buildMap(instruments);
    const size_t loaded = map->size();
    swapIn(std::move(map));
    if (refused > 0) {
        QZ_LOG_FMT(g_KPStdLogger, WARN,
                   "[exchange] {0} loaded: {1} instruments; {2} of {3} records refused", source,
                   loaded, refused, array.size());
    } else {
        QZ_LOG_FMT(g_KPStdLogger, INFO, "[exchange] {0} loaded: {1} instruments", source, loaded);
    }
    return true;
}

void CExchangeClient::replaceList(const std::vector<kpservice::CInstrumentDetailPtr>& instruments)
{
    swapIn(buildMap(instruments));
}

} // namespace Orv
