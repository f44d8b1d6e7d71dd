#include "host/traderstructs/PriceData.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "bson/bson.h"

namespace kpservice {
namespace {

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A record whose every field holds a value of its own, including the awkward
// ones: NaN, -0.0, a volume beyond 32 bits, an auxWord with the top bit set.
CPriceData filledRecord()
{
    CPriceData r;
    r.sourceTag = 7;
    r.market = "SH";
    r.code = "600000";
    r.name = "\xe6\xb5\xa6\xe5\x8f\x91\xe9\x93\xb6\xe8\xa1\x8c"; // UTF-8 name
    r.extraText = "extra";
    r.lastPrice = 10.25;
    r.upDown = -0.0;
    r.upDownRate = std::numeric_limits<double>::quiet_NaN();
    r.averagePrice = 10.1;
    r.volume = 5000000000LL;
    r.amount = 1.5e10;
    r.preClose = 10.0;
    r.preSettlement = 9.9;
    r.auxPrice1 = 1.0;
    r.stockStatus = 1.0;
    r.settlementPrice = 10.2;
    r.quotePrice1 = 2.0;
    r.quotePrice2 = 3.0;
    r.quotePrice3 = 4.0;
    r.rawLastPrice = 10.26;
    r.instrumentPrice1 = 11.0;
    r.instrumentPrice2 = 9.0;
    r.extraValue = 1e-300;
    r.auxPrice2 = 5.0;
    r.updateMillisecond = 123;
    for (int k = 0; k < CPriceData::kLevelCount; ++k) {
        r.levels[k].sideBPrice = 10.2 - 0.01 * k;
        r.levels[k].sideBVolume = 100 + k;
        r.levels[k].sideAPrice = 10.3 + 0.01 * k;
        r.levels[k].sideAVolume = -200 - k;
    }
    r.auxPrice3 = 6.0;
    r.dataKind = 11.0;
    r.dataFlag = 15;
    r.auxWord = 0x8000000000000001ULL;
    for (int k = 0; k < CPriceData::kAuxPairCount; ++k) {
        r.auxPairs[k].auxDouble = 0.5 * k;
        r.auxPairs[k].auxInt = k;
    }
    r.updateSecond = 1700000000;
    return r;
}

TEST(PriceDataDefaults, EveryFieldHoldsItsNoValueMark)
{
    const CPriceData r;
    EXPECT_EQ(kNoPrice, std::numeric_limits<double>::max());
    EXPECT_EQ(kNoInt, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(r.sourceTag, kNoInt);
    EXPECT_TRUE(r.market.empty() && r.code.empty() && r.name.empty() && r.extraText.empty());
    for (double price : {r.lastPrice, r.upDown, r.upDownRate, r.averagePrice, r.amount,
                         r.preClose, r.preSettlement, r.auxPrice1, r.stockStatus,
                         r.settlementPrice, r.quotePrice1, r.quotePrice2, r.quotePrice3,
                         r.rawLastPrice, r.instrumentPrice1, r.instrumentPrice2, r.extraValue,
                         r.auxPrice2, r.auxPrice3, r.dataKind})
        EXPECT_EQ(price, kNoPrice);
    EXPECT_EQ(r.volume, 2147483647);
    EXPECT_EQ(r.updateMillisecond, kNoInt);
    EXPECT_EQ(r.dataFlag, kNoInt);
    EXPECT_EQ(r.updateSecond, kNoInt);
    EXPECT_EQ(r.auxWord, 0u);
    for (const CPriceLevel& level : r.levels) {
        EXPECT_EQ(level.sideBPrice, kNoPrice);
        EXPECT_EQ(level.sideAPrice, kNoPrice);
        EXPECT_EQ(level.sideBVolume, kNoInt);
        EXPECT_EQ(level.sideAVolume, kNoInt);
    }
    for (const CPriceAuxPair& pair : r.auxPairs) {
        EXPECT_EQ(pair.auxDouble, kNoPrice);
        EXPECT_EQ(pair.auxInt, kNoInt);
    }
}

TEST(PriceDataBson, RoundTripGivesAnEqualRecord)
{
    const CPriceData source = filledRecord();
    const bson::BSONObj doc = source.toBsonWithBson();

    CPriceData target;
    target.bsonValueFromObj(doc, true, nullptr);

    EXPECT_TRUE(target == source);
    EXPECT_TRUE(target.isEqual(&source));
    EXPECT_TRUE(sameBits(target.upDown, -0.0));
    EXPECT_TRUE(std::isnan(target.upDownRate));
    EXPECT_EQ(target.volume, 5000000000LL);
    EXPECT_EQ(target.auxWord, 0x8000000000000001ULL);
    EXPECT_EQ(target.name, source.name);
}

TEST(PriceDataBson, WritesTheDocumentedKeysAndTypes)
{
    const bson::BSONObj doc = filledRecord().toBsonWithBson();
    EXPECT_EQ(doc.nFields(), 32);
    EXPECT_EQ(doc["st"].type(), bson::NumberInt);
    EXPECT_EQ(doc["mk"].String(), "SH");
    EXPECT_EQ(doc["lp"].Double(), 10.25);
    EXPECT_EQ(doc["vol"].type(), bson::NumberLong);
    EXPECT_EQ(doc["aw"].type(), bson::NumberLong);
    EXPECT_EQ(doc["us"].Int(), 1700000000);

    ASSERT_EQ(doc["lv"].type(), bson::Array);
    const std::vector<bson::BSONElement> levels = doc["lv"].Array();
    ASSERT_EQ(levels.size(), 5u);
    const bson::BSONObj second = levels[1].Obj();
    EXPECT_DOUBLE_EQ(second["bp"].Double(), 10.19);
    EXPECT_EQ(second["bv"].Int(), 101);
    EXPECT_DOUBLE_EQ(second["ap"].Double(), 10.31);
    EXPECT_EQ(second["av"].Int(), -201);

    ASSERT_EQ(doc["apr"].type(), bson::Array);
    const std::vector<bson::BSONElement> pairs = doc["apr"].Array();
    ASSERT_EQ(pairs.size(), 10u);
    EXPECT_EQ(pairs[3].Obj()["d"].Double(), 1.5);
    EXPECT_EQ(pairs[3].Obj()["i"].Int(), 3);
}

TEST(PriceDataBson, ReaderFillsOnlyTheNamedFields)
{
    CPriceData expected = filledRecord();
    CPriceData r = filledRecord();

    r.bsonValueFromObj(bson::fromjson(R"({"lp": 2.5, "cd": "600001", "unknown": 1,
                                          "lv": [{"bp": 1.5}, {}, {"av": 9}]})"),
                       true, nullptr);

    expected.lastPrice = 2.5;
    expected.code = "600001";
    expected.levels[0].sideBPrice = 1.5;
    expected.levels[2].sideAVolume = 9;
    EXPECT_TRUE(r == expected);
}

TEST(PriceDataBson, FirstElementWithAKeyCounts)
{
    CPriceData r;
    bson::BSONObjBuilder b;
    b.append("lp", 1.5);
    b.append("lp", 2.5);
    r.bsonValueFromObj(b.obj(), true, nullptr);
    EXPECT_EQ(r.lastPrice, 1.5);
}

TEST(PriceDataBson, Int32IsWidenedForSixtyFourBitFields)
{
    CPriceData r;
    r.bsonValueFromObj(bson::fromjson(R"({"vol": 42, "aw": 7})"), true, nullptr);
    EXPECT_EQ(r.volume, 42);
    EXPECT_EQ(r.auxWord, 7u);
}

struct WrongTypeCase {
    const char* json;
};

class PriceDataWrongType : public ::testing::TestWithParam<WrongTypeCase> {};

TEST_P(PriceDataWrongType, StrictReadThrowsLenientReadSkips)
{
    const bson::BSONObj doc = bson::fromjson(GetParam().json);
    const CPriceData before = filledRecord();

    CPriceData strict = before;
    EXPECT_THROW(strict.bsonValueFromObj(doc, true, nullptr), bson::BSONException);

    CPriceData lenient = before;
    EXPECT_NO_THROW(lenient.bsonValueFromObj(doc, false, nullptr));
    EXPECT_TRUE(lenient == before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PriceDataWrongType,
    ::testing::Values(WrongTypeCase{R"({"lp": 1})"},                 // int for a double
                      WrongTypeCase{R"({"lp": "1.5"})"},             // text for a double
                      WrongTypeCase{R"({"st": 1.0})"},               // double for an int32
                      WrongTypeCase{R"({"us": {"$numberLong": "5"}})"}, // int64 for an int32
                      WrongTypeCase{R"({"mk": 5})"},                 // int for a text
                      WrongTypeCase{R"({"vol": 1.5})"},              // double for an int64
                      WrongTypeCase{R"({"lv": {"0": {"bp": 1.0}}})"}, // document for a list
                      WrongTypeCase{R"({"lv": [5]})"},               // entry not a document
                      WrongTypeCase{R"({"lv": [{"bp": 1}]})"},       // wrong type inside an entry
                      WrongTypeCase{R"({"lv": [{}, {}, {}, {}, {}, {}]})"})); // six levels

TEST(PriceDataBson, FieldsReadBeforeAWrongOneStayWritten)
{
    CPriceData r;
    EXPECT_THROW(r.bsonValueFromObj(bson::fromjson(R"({"lp": 2.5, "us": "late"})"), true,
                                    nullptr),
                 bson::BSONException);
    EXPECT_EQ(r.lastPrice, 2.5);
    EXPECT_EQ(r.updateSecond, kNoInt);
}

TEST(PriceDataBson, TemplateRecordSuppliesTheFieldsTheDocumentLacks)
{
    const CPriceData templ = filledRecord();
    CPriceData r;
    r.bsonValueFromObj(bson::fromjson(R"({"lp": 3.5})"), true, &templ);

    CPriceData expected = templ;
    expected.lastPrice = 3.5;
    EXPECT_TRUE(r == expected);
}

TEST(PriceDataBson, TemplateOfAnotherRecordTypeIsIgnored)
{
    class COther : public IData {};
    const COther other;
    CPriceData r;
    r.bsonValueFromObj(bson::fromjson(R"({"lp": 3.5})"), true, &other);
    CPriceData expected;
    expected.lastPrice = 3.5;
    EXPECT_TRUE(r == expected);
}

TEST(PriceDataIData, CopyIsAnEqualIndependentRecord)
{
    const CPriceData source = filledRecord();
    const boost::shared_ptr<IData> copy = source.copy();
    const auto price = boost::dynamic_pointer_cast<CPriceData>(copy);
    ASSERT_TRUE(price);
    EXPECT_NE(price.get(), &source);
    EXPECT_TRUE(*price == source);
    price->lastPrice = 1.0;
    EXPECT_EQ(source.lastPrice, 10.25);
}

TEST(PriceDataIData, IsEqualComparesTypeAndValues)
{
    const CPriceData a = filledRecord();
    CPriceData b = filledRecord();
    EXPECT_TRUE(a.isEqual(&b));
    b.levels[4].sideAVolume = 1;
    EXPECT_FALSE(a.isEqual(&b));
    EXPECT_FALSE(a.isEqual(nullptr));
    const IData plain;
    EXPECT_FALSE(a.isEqual(&plain));
}

TEST(PriceDataText, FullFormIsStableAndShowsNoValueMarks)
{
    const CPriceData a = filledRecord();
    const std::string text = a.toString();
    EXPECT_EQ(text, filledRecord().toString());
    EXPECT_EQ(text.rfind("CPriceData{sourceTag=7, market=SH, code=600000", 0), 0u) << text;
    EXPECT_NE(text.find("lastPrice=10.25"), std::string::npos) << text;
    EXPECT_NE(text.find("volume=5000000000"), std::string::npos) << text;

    const std::string empty = CPriceData().toString();
    EXPECT_NE(empty.find("lastPrice=-"), std::string::npos) << empty;
    EXPECT_NE(empty.find("levels=[{sideBPrice=-, sideBVolume=-"), std::string::npos) << empty;
}

TEST(PriceDataText, LogFormListsOnlyFieldsWithValues)
{
    CPriceData r;
    r.code = "IF2401";
    r.lastPrice = 3500.2;
    r.levels[0].sideAPrice = 3500.4;
    std::ostringstream out;
    r.toLogStream(out);
    EXPECT_EQ(out.str(),
              "CPriceData{code=IF2401, lastPrice=3500.2, "
              "levels=[{sideAPrice=3500.4}, {}, {}, {}, {}]}");
}

TEST(PriceDataIData, DescriptionNamesKeysTypesAndFields)
{
    const std::string des = CPriceData().getStructDes();
    EXPECT_EQ(des.rfind("CPriceData{st:int32 sourceTag, mk:string market", 0), 0u) << des;
    EXPECT_NE(des.find("lv:[5]{bp:double sideBPrice, bv:int32 sideBVolume"), std::string::npos)
        << des;
    EXPECT_NE(des.find("aw:uint64 auxWord"), std::string::npos) << des;
}

TEST(PriceDataIData, HashKeyFollowsMarketCodeAndSeed)
{
    CPriceData a;
    a.market = "SH";
    a.code = "600000";
    CPriceData b = a;
    b.lastPrice = 1.0;
    EXPECT_EQ(a.getHashKey(1), b.getHashKey(1));
    EXPECT_NE(a.getHashKey(1), a.getHashKey(2));
    b.market = "SH6";
    b.code = "00000"; // same bytes run together, different instrument
    EXPECT_NE(a.getHashKey(1), b.getHashKey(1));
}

TEST(PriceDataIData, OffsetIsTheFieldIndexWithinTheTable)
{
    const CPriceData r;
    EXPECT_EQ(r.getOffset(0), 0);
    EXPECT_EQ(r.getOffset(31), 31);
    EXPECT_EQ(r.getOffset(32), -1);
    EXPECT_EQ(r.getOffset(-1), -1);
    EXPECT_EQ(IData().getOffset(0), -1);
}

} // namespace
} // namespace kpservice
