#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "host/traderstructs/FieldTable.h"
#include "host/traderstructs/IData.h"

namespace kpservice {

// One quote line of a NEEQ (national equities exchange) share: a bid or
// offer of the negotiated-transfer board.
//
// Defaults: numbers the no-value marks (kNoInt, kNoPrice; volume kNoInt
// widened), texts empty.
//
// BSON form: {"seq": int32, "time": int32 hhmmss, "price": double,
// "volume": int64, "direction": int32 (1 buy, 2 sell), "remark": string}.
class NeeqShareItem : public IData {
public:
    int32_t seq = kNoInt;
    int32_t time = kNoInt;
    double price = kNoPrice;
    int64_t volume = kNoInt;
    int32_t direction = kNoInt;
    std::string remark;

    std::string getStructDes() const override;
    boost::shared_ptr<IData> copy() const override;
    void toStream(std::ostringstream& out) const override;
    void toLogStream(std::ostringstream& out) const override;

    bool operator==(const NeeqShareItem& other) const;
    bool operator!=(const NeeqShareItem& other) const { return !(*this == other); }

    static constexpr auto fieldTable()
    {
        using fields::field;
        using R = NeeqShareItem;
        return std::make_tuple(field("seq", "seq", &R::seq), field("time", "time", &R::time),
                               field("price", "price", &R::price),
                               field("volume", "volume", &R::volume),
                               field("direction", "direction", &R::direction),
                               field("remark", "remark", &R::remark));
    }

protected:
    void appendFields(bson::BSONObjBuilder& builder) const override;
    void readFields(const bson::BSONObj& obj, bool strict) override;
    int fieldCount() const override;
};

// The NEEQ share data of one instrument: its quote lines at one time.
//
// Defaults: date and time kNoInt, code empty, no items.
//
// BSON form: {"date": int32 yyyymmdd, "time": int32 hhmmss, "code": string,
// "allItems": array of NeeqShareItem documents}. Reading "allItems" replaces
// the whole list (each entry starts from a default item).
class NeeqShareData : public IData {
public:
    int32_t date = kNoInt;
    int32_t time = kNoInt;
    std::string code;
    std::vector<NeeqShareItem> allItems;

    std::string getStructDes() const override;
    boost::shared_ptr<IData> copy() const override;
    void toStream(std::ostringstream& out) const override;
    void toLogStream(std::ostringstream& out) const override;

    bool operator==(const NeeqShareData& other) const;
    bool operator!=(const NeeqShareData& other) const { return !(*this == other); }

    static constexpr auto fieldTable()
    {
        using fields::field;
        using R = NeeqShareData;
        return std::make_tuple(field("date", "date", &R::date), field("time", "time", &R::time),
                               field("code", "code", &R::code),
                               field("allItems", "allItems", &R::allItems));
    }

protected:
    void appendFields(bson::BSONObjBuilder& builder) const override;
    void readFields(const bson::BSONObj& obj, bool strict) override;
    int fieldCount() const override;
};

typedef boost::shared_ptr<NeeqShareData> NeeqShareDataPtr;
typedef boost::shared_ptr<NeeqShareItem> NeeqShareItemPtr;

} // namespace kpservice
