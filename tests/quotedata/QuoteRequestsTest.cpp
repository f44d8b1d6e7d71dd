// The request documents sent to the quote proxy, compared byte for byte with
// documents put together by hand (field order and element types matter to
// the proxy).

#include <climits>
#include <map>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bson/RawBson.h"
#include "quotedata/quoteBson.h"

namespace {

using namespace rawbson;
using ::testing::ElementsAre;

constexpr unsigned char kString = 0x02;
constexpr unsigned char kArray = 0x04;
constexpr unsigned char kBool = 0x08;
constexpr unsigned char kInt32 = 0x10;
constexpr unsigned char kInt64 = 0x12;

std::string bytesOf(const bson::BSONObj& obj)
{
    return std::string(obj.objdata(), static_cast<std::size_t>(obj.objsize()));
}

// Compared as hex so that a failure shows where the bytes part.
#define EXPECT_SAME_BYTES(actual, expected) EXPECT_EQ(toHex(bytesOf(actual)), toHex(expected))

boost::shared_ptr<kpservice::CInstrumentDetail> instrument(const std::string& market,
                                                           const std::string& code)
{
    auto detail = boost::make_shared<kpservice::CInstrumentDetail>();
    detail->market = market;
    detail->code = code;
    detail->name = "ignored";  // the builders read market and code only
    return detail;
}

std::vector<std::string> keysOf(const bson::BSONObj& obj)
{
    std::vector<std::string> keys;
    for (const bson::BSONElement& element : obj)
        keys.push_back(element.fieldName());
    return keys;
}

// The latest-price request as the proxy expects it, for given wire texts.
std::string latestPriceBytes(const std::string& market, const std::string& stock)
{
    const std::string fields =
        doc(elem(kString, "0", str("1")) + elem(kString, "1", str("4")) +
            elem(kString, "2", str("6")) + elem(kString, "3", str("11")) +
            elem(kString, "4", str("12")) + elem(kString, "5", str("13")) +
            elem(kString, "6", str("22")) + elem(kString, "7", str("23")) +
            elem(kString, "8", str("24")) + elem(kString, "9", str("25")));
    return doc(elem(kString, "market", str(market)) + elem(kString, "stock", str(stock)) +
               elem(kInt32, "metaId", int32le(1010)) + elem(kArray, "fields", fields) +
               elem(kInt64, "timeTag", int64le(2147483646000LL)) +
               elem(kInt64, "period", int64le(0)) + elem(kInt32, "count", int32le(1)) +
               elem(kInt32, "subCompress", int32le(1)));
}

std::string blockTradeHead(const std::string& market, const std::string& stock)
{
    return elem(kString, "market", str(market)) + elem(kString, "stock", str(stock)) +
           elem(kInt32, "metaId", int32le(5100)) + elem(kInt64, "period", int64le(0)) +
           elem(kBool, "compress", std::string(1, '\0'));
}

// ---- cancellation ----------------------------------------------------------------------------

TEST(UnsubscribeParamTest, OneInt64Seq)
{
    EXPECT_SAME_BYTES(Orv::genUnsubscribeParam(-100),
                      fromHex("12 00 00 00  12 73 65 71 00  9c ff ff ff ff ff ff ff  00"));
    EXPECT_SAME_BYTES(Orv::genUnsubscribeParam(0), doc(elem(kInt64, "seq", int64le(0))));
    EXPECT_SAME_BYTES(Orv::genUnsubscribeParam(LLONG_MAX),
                      doc(elem(kInt64, "seq", int64le(LLONG_MAX))));
    // A sequence that fits 32 bits is still written as int64.
    EXPECT_EQ(Orv::genUnsubscribeParam(7).getField("seq").type(), bson::NumberLong);
}

// ---- latest-price request --------------------------------------------------------------------

TEST(LatestPriceParamTest, ByteExactWithEightFieldsInOrder)
{
    const bson::BSONObj request = Orv::genLatestPriceParam(5000, instrument("SH", "600000"));
    EXPECT_SAME_BYTES(request, latestPriceBytes("SH", "600000"));
    EXPECT_THAT(keysOf(request), ElementsAre("market", "stock", "metaId", "fields", "timeTag",
                                             "period", "count", "subCompress"));
    // The far-future time tag, as the raw 8 bytes of 2147483646000.
    const bson::BSONElement timeTag = request.getField("timeTag");
    EXPECT_EQ(timeTag.type(), bson::NumberLong);
    EXPECT_EQ(toHex(timeTag.value(), 8), "30 f8 ff ff f3 01 00 00");
}

TEST(LatestPriceParamTest, FieldListHoldsTheTenNumbersUnderKeysZeroToNine)
{
    const bson::BSONObj request = Orv::genLatestPriceParam(0, instrument("SZ", "000001"));
    const bson::BSONElement fields = request.getField("fields");
    ASSERT_EQ(fields.type(), bson::Array);
    std::vector<std::string> keys;
    std::vector<std::string> texts;
    for (const bson::BSONElement& entry : fields.embeddedObject()) {
        keys.push_back(entry.fieldName());
        EXPECT_EQ(entry.type(), bson::String);
        texts.push_back(entry.String());
    }
    EXPECT_THAT(keys, ElementsAre("0", "1", "2", "3", "4", "5", "6", "7", "8", "9"));
    EXPECT_THAT(texts, ElementsAre("1", "4", "6", "11", "12", "13", "22", "23", "24", "25"));
}

TEST(LatestPriceParamTest, FirstArgumentDoesNotChangeTheDocument)
{
    const auto detail = instrument("SH", "600000");
    const std::string reference = bytesOf(Orv::genLatestPriceParam(5000, detail));
    for (int unused : {0, 1, -1, 5000, INT_MIN, INT_MAX})
        EXPECT_EQ(toHex(bytesOf(Orv::genLatestPriceParam(unused, detail))), toHex(reference))
            << "first argument " << unused;
}

TEST(LatestPriceParamTest, NullInstrumentGivesTheFiveByteEmptyDocument)
{
    const boost::shared_ptr<kpservice::CInstrumentDetail> none;
    EXPECT_SAME_BYTES(Orv::genLatestPriceParam(5000, none), fromHex("05 00 00 00 00"));
}

// The instrument's texts go through QString: UTF-8 passes intact, invalid
// sequences become U+FFFD and a NUL ends the text.
TEST(LatestPriceParamTest, TextsAreWrittenAsTheirQStringUtf8Form)
{
    struct Case {
        const char* what;
        std::string market, code;
        std::string wireMarket, wireCode;
    };
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // "中文"
    const std::string replacement = "\xEF\xBF\xBD";           // U+FFFD
    const Case cases[] = {
        {"plain ASCII", "SH", "600000", "SH", "600000"},
        {"UTF-8 Chinese", chinese, "600" + chinese, chinese, "600" + chinese},
        {"invalid byte", "SH", "60\xFF" "000", "SH", "60" + replacement + "000"},
        {"lone lead byte at the end", "S\xE4", "600000", "S" + replacement, "600000"},
        {"embedded NUL", "SH", std::string("600\0" "000", 7), "SH", "600"},
        {"empty texts", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_SAME_BYTES(Orv::genLatestPriceParam(5000, instrument(c.market, c.code)),
                          latestPriceBytes(c.wireMarket, c.wireCode))
            << c.what;
    }
}

// ---- block trades of one instrument ----------------------------------------------------------

TEST(BlockTradeParamTest, ByteExactWithAndWithoutSeq)
{
    const auto detail = instrument("SH", "600000");
    EXPECT_SAME_BYTES(Orv::genBlockTradeParam(detail, 0), doc(blockTradeHead("SH", "600000")));
    EXPECT_EQ(Orv::genBlockTradeParam(detail, 0).nFields(), 5);

    struct Case {
        int seq;
        const char* text;
    };
    const Case cases[] = {{7, "600000:7"},
                          {-3, "600000:-3"},
                          {1, "600000:1"},
                          {INT_MAX, "600000:2147483647"},
                          {INT_MIN, "600000:-2147483648"}};
    for (const Case& c : cases) {
        EXPECT_SAME_BYTES(Orv::genBlockTradeParam(detail, c.seq),
                          doc(blockTradeHead("SH", "600000") + elem(kString, "seq", str(c.text))))
            << "sequence " << c.seq;
    }
}

TEST(BlockTradeParamTest, HasNoFieldsOfTheLatestPriceRequest)
{
    const bson::BSONObj request = Orv::genBlockTradeParam(instrument("SZ", "000001"), 9);
    EXPECT_THAT(keysOf(request), ElementsAre("market", "stock", "metaId", "period", "compress", "seq"));
    EXPECT_EQ(request.getField("compress").type(), bson::Bool);
}

TEST(BlockTradeParamTest, NullInstrumentGivesTheFiveByteEmptyDocument)
{
    const boost::shared_ptr<kpservice::CInstrumentDetail> none;
    EXPECT_SAME_BYTES(Orv::genBlockTradeParam(none, 7), fromHex("05 00 00 00 00"));
}

// Unlike the latest-price request, the block-trade requests copy the bytes.
TEST(BlockTradeParamTest, TextBytesAreCopiedAsTheyAre)
{
    const std::string code = std::string("60\xFF" "0\0" "0", 6);
    EXPECT_SAME_BYTES(Orv::genBlockTradeParam(instrument("S\xE4", code), 2),
                      doc(blockTradeHead("S\xE4", code) + elem(kString, "seq", str(code + ":2"))));
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";
    EXPECT_SAME_BYTES(Orv::genBlockTradeParam(instrument(chinese, chinese), 0),
                      doc(blockTradeHead(chinese, chinese)));
}

// ---- block trades of a whole market ----------------------------------------------------------

TEST(AllBlockTradeParamTest, ResumeListTakesTheMarketsEightCharacterKeysWithTrailingComma)
{
    const std::map<std::string, int> seqs = {
        {"SH600000", 3}, {"SZ000001", 12}, {"SZ000002", 0}, {"SZ1234", 5}};
    EXPECT_SAME_BYTES(Orv::genAllBlockTradeParam("SZ", seqs),
                      doc(blockTradeHead("SZ", "XXXXXX") +
                          elem(kString, "seq", str("000001:12,000002:0,"))));
    EXPECT_SAME_BYTES(Orv::genAllBlockTradeParam("SH", seqs),
                      doc(blockTradeHead("SH", "XXXXXX") + elem(kString, "seq", str("600000:3,"))));
}

TEST(AllBlockTradeParamTest, ValuesAreWrittenAsTheyAreInKeyOrder)
{
    const std::map<std::string, int> seqs = {{"SZ300750", -1},
                                             {"SZ000001", INT_MAX},
                                             {"SZ0000010", 4},  // nine characters
                                             {"sz000003", 6},   // other market (bytes compare)
                                             {"SZ00000", 8}};   // seven characters
    EXPECT_EQ(Orv::genAllBlockTradeParam("SZ", seqs).getField("seq").String(),
              "000001:2147483647,300750:-1,");
}

TEST(AllBlockTradeParamTest, NoSeqWhenNothingMatches)
{
    const std::map<std::string, int> seqs = {
        {"SH600000", 3}, {"SZ000001", 12}, {"SZ000002", 0}, {"SZ1234", 5}};
    struct Case {
        std::string market;
        std::map<std::string, int> seqs;
    };
    const Case cases[] = {{"S", seqs}, {"SZX", seqs}, {"", seqs}, {"SZ", {}}, {"HK", seqs}};
    for (const Case& c : cases) {
        EXPECT_SAME_BYTES(Orv::genAllBlockTradeParam(c.market, c.seqs),
                          doc(blockTradeHead(c.market, "XXXXXX")))
            << "market \"" << c.market << "\" with " << c.seqs.size() << " entries";
    }
}

TEST(AllBlockTradeParamTest, MarketBytesAreCopiedAsTheyAre)
{
    const std::string market = "\xE4\xB8";  // two bytes, not valid UTF-8 on their own
    const std::map<std::string, int> seqs = {{market + "123456", 1}};
    EXPECT_SAME_BYTES(Orv::genAllBlockTradeParam(market, seqs),
                      doc(blockTradeHead(market, "XXXXXX") + elem(kString, "seq", str("123456:1,"))));
}

}  // namespace
