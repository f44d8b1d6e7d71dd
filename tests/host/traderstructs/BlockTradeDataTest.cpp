#include "host/traderstructs/BlockTradeData.h"

#include <string>

#include <gtest/gtest.h>

#include "bson/bson.h"

namespace kpservice {
namespace {

CBlockTradeDataItem makeItem(const std::string& buyer)
{
    CBlockTradeDataItem item;
    item.field0 = "20240105";
    item.field9 = "9";
    item.stockKey = "SH600000";
    item.field2 = 10.5;
    item.field3 = 2.1e7;
    item.field4 = 200;
    item.field10 = "10";
    item.field8 = buyer;
    item.field5 = 6000000000LL;
    item.field6 = "6";
    return item;
}

TEST(BlockTradeData, DefaultItemHoldsEmptyTextsAndNoValueMarks)
{
    const CBlockTradeDataItem item;
    EXPECT_TRUE(item.field0.empty() && item.field9.empty() && item.stockKey.empty() &&
                item.field10.empty() && item.field8.empty() && item.field6.empty());
    EXPECT_EQ(item.field2, kNoPrice);
    EXPECT_EQ(item.field3, kNoPrice);
    EXPECT_EQ(item.field4, kNoInt);
    EXPECT_EQ(item.field5, kNoInt);
    EXPECT_TRUE(item == CBlockTradeDataItem());
}

TEST(BlockTradeData, ItemComparisonSeesEveryField)
{
    const CBlockTradeDataItem a = makeItem("x");
    CBlockTradeDataItem b = a;
    EXPECT_TRUE(a == b);
    b.field6 = "other";
    EXPECT_TRUE(a != b);
    b = a;
    b.field5 = 1;
    EXPECT_FALSE(a == b);
}

TEST(BlockTradeData, ItemUsesTheProxyKeys)
{
    const bson::BSONObj doc = makeItem("buyer").toBsonWithBson();
    EXPECT_EQ(doc["0"].String(), "20240105");
    EXPECT_EQ(doc["2"].Double(), 10.5);
    EXPECT_EQ(doc["4"].Int(), 200);
    EXPECT_EQ(doc["5"].Long(), 6000000000LL);
    EXPECT_EQ(doc["8"].String(), "buyer");
    EXPECT_EQ(doc["stockKey"].String(), "SH600000");
}

TEST(BlockTradeData, BsonRoundTripKeepsTheItemsBySequence)
{
    CBlockTradeData source;
    source.stockKey = "SH600000";
    source.items[3] = makeItem("a");
    source.items[-1] = makeItem("b");
    source.items[12] = makeItem("c");

    const bson::BSONObj doc = source.toBsonWithBson();
    ASSERT_EQ(doc["items"].type(), bson::Object);
    EXPECT_EQ(doc["items"].Obj()["12"].Obj()["8"].String(), "c");

    CBlockTradeData target;
    target.items[99] = makeItem("stale");
    target.bsonValueFromObj(doc, true, nullptr);
    EXPECT_TRUE(target == source);
}

TEST(BlockTradeData, ItemKeyThatIsNotAnIntThrowsStrictAndIsSkippedLenient)
{
    const bson::BSONObj doc = bson::fromjson(R"({"items": {"7": {"8": "ok"}, "x7": {}}})");

    CBlockTradeData strict;
    EXPECT_THROW(strict.bsonValueFromObj(doc, true, nullptr), bson::BSONException);

    CBlockTradeData lenient;
    lenient.bsonValueFromObj(doc, false, nullptr);
    ASSERT_EQ(lenient.items.size(), 1u);
    EXPECT_EQ(lenient.items.at(7).field8, "ok");
}

TEST(BlockTradeData, WrongTypedItemFieldThrows)
{
    CBlockTradeDataItem item;
    EXPECT_THROW(item.bsonValueFromObj(bson::fromjson(R"({"4": "200"})"), true, nullptr),
                 bson::BSONException);
    EXPECT_EQ(item.field4, kNoInt);
}

TEST(BlockTradeData, TextFormIsStable)
{
    CBlockTradeData data;
    data.stockKey = "SZ000001";
    data.items[5] = makeItem("z");
    const std::string text = data.toString();
    EXPECT_EQ(text, data.toString());
    EXPECT_EQ(text.rfind("CBlockTradeData{stockKey=SZ000001, items={5:{field0=20240105", 0), 0u)
        << text;
}

} // namespace
} // namespace kpservice
