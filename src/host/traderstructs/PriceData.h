#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>

#include <boost/shared_ptr.hpp>

#include "host/traderstructs/FieldTable.h"
#include "host/traderstructs/IData.h"

namespace kpservice {

// One order-book level: side B (bid) and side A (ask).
struct CPriceLevel {
    double sideBPrice = kNoPrice;
    int32_t sideBVolume = kNoInt;
    double sideAPrice = kNoPrice;
    int32_t sideAVolume = kNoInt;

    bool operator==(const CPriceLevel& other) const;
    bool operator!=(const CPriceLevel& other) const { return !(*this == other); }

    static constexpr auto fieldTable()
    {
        using fields::field;
        return std::make_tuple(field("bp", "sideBPrice", &CPriceLevel::sideBPrice),
                               field("bv", "sideBVolume", &CPriceLevel::sideBVolume),
                               field("ap", "sideAPrice", &CPriceLevel::sideAPrice),
                               field("av", "sideAVolume", &CPriceLevel::sideAVolume));
    }
};

// One further value pair of a price record.
struct CPriceAuxPair {
    double auxDouble = kNoPrice;
    int32_t auxInt = kNoInt;

    bool operator==(const CPriceAuxPair& other) const;
    bool operator!=(const CPriceAuxPair& other) const { return !(*this == other); }

    static constexpr auto fieldTable()
    {
        using fields::field;
        return std::make_tuple(field("d", "auxDouble", &CPriceAuxPair::auxDouble),
                               field("i", "auxInt", &CPriceAuxPair::auxInt));
    }
};

// The terminal's price record: one quote snapshot of one instrument.
//
// Default construction puts the no-value marks everywhere: prices (every
// double) kNoPrice, 32-bit numbers kNoInt, volume kNoInt (the 32-bit mark,
// widened), auxWord 0, texts empty.
//
// extraValue is a double here; a source that carries it as a raw 64-bit word
// copies the bits into it unchanged (std::memcpy), so nothing is lost.
//
// BSON form: one element per field, under the short key of fieldTable()
// below ("lp" lastPrice, "lv" levels ...). levels is an array of five
// sub-documents {bp, bv, ap, av}, auxPairs an array of ten {d, i}; reading an
// array fills the entries in order, each from the fields its sub-document
// names, and throws bson::BSONException for more entries than the record
// has. auxWord travels as an int64 holding the same 64 bits.
//
// Thread-safety: none of its own (see IData).
class CPriceData : public IData {
public:
    static constexpr int kLevelCount = 5;
    static constexpr int kAuxPairCount = 10;

    int32_t sourceTag = kNoInt;
    std::string market;
    std::string code;
    std::string name;
    std::string extraText;
    double lastPrice = kNoPrice;
    double upDown = kNoPrice;
    double upDownRate = kNoPrice;
    double averagePrice = kNoPrice;
    int64_t volume = kNoInt;
    double amount = kNoPrice;
    double preClose = kNoPrice;
    double preSettlement = kNoPrice;
    double auxPrice1 = kNoPrice;
    double stockStatus = kNoPrice;
    double settlementPrice = kNoPrice;
    double quotePrice1 = kNoPrice;
    double quotePrice2 = kNoPrice;
    double quotePrice3 = kNoPrice;
    double rawLastPrice = kNoPrice;
    double instrumentPrice1 = kNoPrice;
    double instrumentPrice2 = kNoPrice;
    double extraValue = kNoPrice;
    double auxPrice2 = kNoPrice;
    int32_t updateMillisecond = kNoInt;
    std::array<CPriceLevel, kLevelCount> levels{};
    double auxPrice3 = kNoPrice;
    double dataKind = kNoPrice;
    int32_t dataFlag = kNoInt;
    uint64_t auxWord = 0;
    std::array<CPriceAuxPair, kAuxPairCount> auxPairs{};
    int32_t updateSecond = kNoInt;

    CPriceData() = default;
    CPriceData(const CPriceData&) = default;
    CPriceData(CPriceData&&) = default;
    CPriceData& operator=(const CPriceData&) = default;
    CPriceData& operator=(CPriceData&&) = default;
    ~CPriceData() override;

    std::string getStructDes() const override;
    boost::shared_ptr<IData> copy() const override;
    void toStream(std::ostringstream& out) const override;
    void toLogStream(std::ostringstream& out) const override;
    // FNV-1a of market and code, continued from seed.
    int64_t getHashKey(int64_t seed) const override;

    // Field by field, doubles compared bit for bit (NaN equals NaN).
    bool operator==(const CPriceData& other) const;
    bool operator!=(const CPriceData& other) const { return !(*this == other); }

    static constexpr auto fieldTable()
    {
        using fields::field;
        using R = CPriceData;
        return std::make_tuple(
            field("st", "sourceTag", &R::sourceTag), field("mk", "market", &R::market),
            field("cd", "code", &R::code), field("nm", "name", &R::name),
            field("et", "extraText", &R::extraText), field("lp", "lastPrice", &R::lastPrice),
            field("ud", "upDown", &R::upDown), field("udr", "upDownRate", &R::upDownRate),
            field("avp", "averagePrice", &R::averagePrice), field("vol", "volume", &R::volume),
            field("amt", "amount", &R::amount), field("pc", "preClose", &R::preClose),
            field("ps", "preSettlement", &R::preSettlement),
            field("ax1", "auxPrice1", &R::auxPrice1), field("ss", "stockStatus", &R::stockStatus),
            field("sp", "settlementPrice", &R::settlementPrice),
            field("qp1", "quotePrice1", &R::quotePrice1),
            field("qp2", "quotePrice2", &R::quotePrice2),
            field("qp3", "quotePrice3", &R::quotePrice3),
            field("rlp", "rawLastPrice", &R::rawLastPrice),
            field("ip1", "instrumentPrice1", &R::instrumentPrice1),
            field("ip2", "instrumentPrice2", &R::instrumentPrice2),
            field("ev", "extraValue", &R::extraValue), field("ax2", "auxPrice2", &R::auxPrice2),
            field("ums", "updateMillisecond", &R::updateMillisecond),
            field("lv", "levels", &R::levels), field("ax3", "auxPrice3", &R::auxPrice3),
            field("dk", "dataKind", &R::dataKind), field("df", "dataFlag", &R::dataFlag),
            field("aw", "auxWord", &R::auxWord), field("apr", "auxPairs", &R::auxPairs),
            field("us", "updateSecond", &R::updateSecond));
    }

protected:
    void appendFields(bson::BSONObjBuilder& builder) const override;
    void readFields(const bson::BSONObj& obj, bool strict) override;
    int fieldCount() const override;
};

typedef boost::shared_ptr<CPriceData> CPriceDataPtr;

} // namespace kpservice
