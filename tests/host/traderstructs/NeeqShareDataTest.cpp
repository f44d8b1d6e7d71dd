#include "host/traderstructs/NeeqShareData.h"

#include <string>

#include <gtest/gtest.h>

#include "bson/bson.h"

namespace kpservice {
namespace {

NeeqShareItem makeItem(int32_t seq, double price)
{
    NeeqShareItem item;
    item.seq = seq;
    item.time = 93000;
    item.price = price;
    item.volume = 3000000000LL;
    item.direction = 1;
    item.remark = "maker";
    return item;
}

NeeqShareData makeData()
{
    NeeqShareData data;
    data.date = 20240105;
    data.time = 150000;
    data.code = "430047";
    data.allItems = {makeItem(1, 5.5), makeItem(2, 5.6)};
    return data;
}

TEST(NeeqShareData, DefaultsAreTheNoValueMarks)
{
    const NeeqShareData data;
    EXPECT_EQ(data.date, kNoInt);
    EXPECT_EQ(data.time, kNoInt);
    EXPECT_TRUE(data.code.empty());
    EXPECT_TRUE(data.allItems.empty());

    const NeeqShareItem item;
    EXPECT_EQ(item.seq, kNoInt);
    EXPECT_EQ(item.price, kNoPrice);
    EXPECT_EQ(item.volume, kNoInt);
    EXPECT_TRUE(item.remark.empty());
}

TEST(NeeqShareData, BsonRoundTripKeepsHeaderAndItems)
{
    const NeeqShareData source = makeData();
    const bson::BSONObj doc = source.toBsonWithBson();
    EXPECT_EQ(doc["date"].Int(), 20240105);
    EXPECT_EQ(doc["code"].String(), "430047");
    ASSERT_EQ(doc["allItems"].type(), bson::Array);
    EXPECT_EQ(doc["allItems"].Array()[1].Obj()["price"].Double(), 5.6);

    NeeqShareData target;
    target.bsonValueFromObj(doc, true, nullptr);
    EXPECT_TRUE(target == source);
    EXPECT_TRUE(target.isEqual(&source));
}

TEST(NeeqShareData, ItemReadsTheWireFormOfAShareItem)
{
    NeeqShareItem item;
    item.bsonValueFromObj(bson::fromjson(R"({"seq": 3, "time": 100501, "price": 7.25,
        "volume": 1000, "direction": 2, "remark": "r", "other": true})"),
                          true, nullptr);
    EXPECT_EQ(item.seq, 3);
    EXPECT_EQ(item.time, 100501);
    EXPECT_EQ(item.price, 7.25);
    EXPECT_EQ(item.volume, 1000);
    EXPECT_EQ(item.direction, 2);
    EXPECT_EQ(item.remark, "r");
}

TEST(NeeqShareData, ReadingAllItemsReplacesTheList)
{
    NeeqShareData data = makeData();
    data.bsonValueFromObj(bson::fromjson(R"({"allItems": [{"seq": 9}]})"), true, nullptr);
    ASSERT_EQ(data.allItems.size(), 1u);
    NeeqShareItem expected;
    expected.seq = 9;
    EXPECT_TRUE(data.allItems[0] == expected); // starts from a default item
    EXPECT_EQ(data.code, "430047");            // not named, kept
}

TEST(NeeqShareData, WrongTypedEntryThrowsStrictAndGivesADefaultItemLenient)
{
    const bson::BSONObj doc = bson::fromjson(R"({"allItems": [{"seq": 1}, 5]})");

    NeeqShareData strict;
    EXPECT_THROW(strict.bsonValueFromObj(doc, true, nullptr), bson::BSONException);

    NeeqShareData lenient;
    lenient.bsonValueFromObj(doc, false, nullptr);
    ASSERT_EQ(lenient.allItems.size(), 2u);
    EXPECT_EQ(lenient.allItems[0].seq, 1);
    EXPECT_TRUE(lenient.allItems[1] == NeeqShareItem());
}

TEST(NeeqShareData, WrongTypedHeaderFieldThrows)
{
    NeeqShareData data;
    EXPECT_THROW(data.bsonValueFromObj(bson::fromjson(R"({"date": 20240105.0})"), true, nullptr),
                 bson::BSONException);
    EXPECT_EQ(data.date, kNoInt);
}

TEST(NeeqShareData, TextFormsNameEveryItem)
{
    const std::string text = makeData().toString();
    EXPECT_EQ(text, makeData().toString());
    const std::string head =
        "NeeqShareData{date=20240105, time=150000, code=430047, allItems=[{seq=1, time=93000";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;

    std::ostringstream log;
    NeeqShareData sparse;
    sparse.code = "430047";
    sparse.toLogStream(log);
    EXPECT_EQ(log.str(), "NeeqShareData{code=430047}");
}

TEST(NeeqShareData, CopyKeepsTheItems)
{
    const NeeqShareData source = makeData();
    const auto copy = boost::dynamic_pointer_cast<NeeqShareData>(source.copy());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(*copy == source);
}

} // namespace
} // namespace kpservice
