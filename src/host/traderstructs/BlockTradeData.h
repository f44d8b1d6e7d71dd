#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include <boost/shared_ptr.hpp>

#include "host/traderstructs/FieldTable.h"
#include "host/traderstructs/IData.h"

namespace kpservice {

// One block trade. The fields are named after the keys of the quote proxy's
// block-trade items ("0" -> field0 ...); stockKey is the client's key of the
// instrument.
//
// Defaults: texts empty, field2 and field3 kNoPrice, field4 kNoInt, field5
// kNoInt widened; a decoder that finds no value for a field leaves these.
//
// BSON form: the proxy's own keys: {"0": string, "9": string, "stockKey":
// string, "2": double, "3": double, "4": int32, "10": string, "8": string,
// "5": int64, "6": string}.
class CBlockTradeDataItem : public IData {
public:
    std::string field0;
    std::string field9;
    std::string stockKey;
    double field2 = kNoPrice;
    double field3 = kNoPrice;
    int32_t field4 = kNoInt;
    std::string field10;
    std::string field8;
    int64_t field5 = kNoInt;
    std::string field6;

    std::string getStructDes() const override;
    boost::shared_ptr<IData> copy() const override;
    void toStream(std::ostringstream& out) const override;
    void toLogStream(std::ostringstream& out) const override;

    // Field by field, doubles compared bit for bit.
    bool operator==(const CBlockTradeDataItem& other) const;
    bool operator!=(const CBlockTradeDataItem& other) const { return !(*this == other); }

    static constexpr auto fieldTable()
    {
        using fields::field;
        using R = CBlockTradeDataItem;
        return std::make_tuple(
            field("0", "field0", &R::field0), field("9", "field9", &R::field9),
            field("stockKey", "stockKey", &R::stockKey), field("2", "field2", &R::field2),
            field("3", "field3", &R::field3), field("4", "field4", &R::field4),
            field("10", "field10", &R::field10), field("8", "field8", &R::field8),
            field("5", "field5", &R::field5), field("6", "field6", &R::field6));
    }

protected:
    void appendFields(bson::BSONObjBuilder& builder) const override;
    void readFields(const bson::BSONObj& obj, bool strict) override;
    int fieldCount() const override;
};

// The block trades of one instrument, keyed by their sequence.
//
// BSON form: {"stockKey": string, "items": {"<sequence>": item document, ...}}.
// Reading "items" replaces the whole map; a key that is not a decimal int32
// throws bson::BSONException (strict) or skips that entry.
class CBlockTradeData : public IData {
public:
    std::string stockKey;
    std::map<int, CBlockTradeDataItem> items;

    std::string getStructDes() const override;
    boost::shared_ptr<IData> copy() const override;
    void toStream(std::ostringstream& out) const override;
    void toLogStream(std::ostringstream& out) const override;

    bool operator==(const CBlockTradeData& other) const;
    bool operator!=(const CBlockTradeData& other) const { return !(*this == other); }

    static constexpr auto fieldTable()
    {
        using fields::field;
        using R = CBlockTradeData;
        return std::make_tuple(field("stockKey", "stockKey", &R::stockKey),
                               field("items", "items", &R::items));
    }

protected:
    void appendFields(bson::BSONObjBuilder& builder) const override;
    void readFields(const bson::BSONObj& obj, bool strict) override;
    int fieldCount() const override;
};

typedef boost::shared_ptr<CBlockTradeData> CBlockTradeDataPtr;
typedef boost::shared_ptr<CBlockTradeDataItem> CBlockTradeDataItemPtr;

} // namespace kpservice
