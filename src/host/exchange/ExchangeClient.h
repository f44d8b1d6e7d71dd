#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QString>

#include "host/exchange/InstrumentDetail.h"
#include "host/utils/HostExport.h"

namespace Orv {

// The terminal's stock list: every known instrument by stock key
// (utils::qzStockKey: market text + code, e.g. "SH600000").
//
// Reached through utils::CManualSingletonT<Orv::CExchangeClient>; the host
// creates it, registers it and loads a list. A fresh object holds no list.
//
// Thread-safety: every method may be called from any thread. A load builds
// the new list aside and then swaps it in whole, so a reader sees either the
// old list or the new one, never a mix. Records handed out are never changed
// afterwards; a new list brings new records.
class QZ_HOST_API CExchangeClient {
public:
    typedef std::unordered_map<std::string, kpservice::CInstrumentDetailPtr> InstrumentMap;

    CExchangeClient();
    ~CExchangeClient();
    CExchangeClient(const CExchangeClient&) = delete;
    CExchangeClient& operator=(const CExchangeClient&) = delete;

    // The instrument of a stock key, null when the list does not hold it.
    kpservice::CInstrumentDetailPtr getInstrument(const QString& stockKey) const;
    kpservice::CInstrumentDetailPtr getInstrument(const std::string& market,
                                                  const std::string& code) const;

    // Whether the list holds the key at all.
    bool hasStock(const QString& stockKey) const;
    // Whether the list holds the key as an instrument of the NEEQ market.
    bool hasNeeq(const QString& stockKey) const;

    // Number of instruments of the current list.
    int count() const;
    // Every instrument of the current list, in no particular order.
    std::vector<kpservice::CInstrumentDetailPtr> getInstruments() const;

    // Replace the list with the one in a JSON file / document (format in
    // data/stocklist.json: {"instruments": [{"market": ..., "code": ...}, ...]}).
    // Every refusal is a WARN line naming the list and the record or field.
    // A missing or unreadable file, a document that utils::parseJsonObject
    // refuses, one without an "instruments" array or without a single
    // usable record leaves the current list as it was: false. A record
    // without market or code, with a market or code holding a control
    // character, or with a field of the wrong type or range is skipped; the
    // rest is loaded (true), and a line says how many records were refused.
    bool loadFromFile(const QString& path);
    bool loadFromJson(const QByteArray& json);

    // Replace the list with these records (later duplicates of a key win).
    // The records must not be changed by the caller afterwards.
    void replaceList(const std::vector<kpservice::CInstrumentDetailPtr>& instruments);

private:
    // source names the list in log lines ("stock list <path>").
    bool load(const QByteArray& json, const std::string& source);
    std::shared_ptr<const InstrumentMap> snapshot() const;
    void swapIn(std::shared_ptr<const InstrumentMap> list);

    mutable std::mutex m_mutex;                  // guards the pointer m_list only
    std::shared_ptr<const InstrumentMap> m_list; // GUARDED_BY(m_mutex); never null
};

} // namespace Orv
