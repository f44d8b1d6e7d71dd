// The reply decoders: what they store, what they leave, the lines they log,
// and how they behave on replies they do not expect.

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bson/RawBson.h"
#include "host/utils/Clock.h"
#include "host/utils/LogCenter.h"
#include "host/utils/ThreadName.h"
#include "host/utils/Time.h"
#include "quotedata/quoteBson.h"
#include "support/BlockReplySamples.h"
#include "support/TestLogging.h"

namespace {

using namespace rawbson;
using qztest::blockBatch;
using qztest::fullBlockItem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using kpservice::CBlockTradeData;
using kpservice::CBlockTradeDataItem;
using kpservice::NeeqShareData;
using kpservice::NeeqShareItem;

// Written as escapes so that the bytes do not depend on the encoding of this source. The same two
// characters take 4 bytes in GBK and 6 in UTF-8, so a text that was not converted cannot pass for
// a converted one.
const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";             // "中文" in GBK
const std::string kUtf8Chinese = "\xE4\xB8\xAD\xE6\x96\x87";   // "中文" in UTF-8

// The spelling of a number picks its BSON type: 5 is an int32, 5.0 a double and {"$numberLong":
// "5"} an int64. Many tests below depend on this, so adding or dropping a ".0" changes what they
// check.
bson::BSONObj json(const char* text) { return bson::fromjson(text); }

// For documents that JSON text cannot express, such as an array with named keys or with a gap in
// its keys. The bytes are checked on the way in, and malformed ones throw.
bson::BSONObj parseBytes(const std::string& bytes)
{
    return bson::BSONObj::fromUntrustedBytes(bytes.data(), bytes.size());
}

// An empty document, passed as the last argument of every decoder call in these tests.
const bson::BSONObj kNoError;

// Every decoder test checks the exact lines of the standard logger.
class ReplyTest : public ::testing::Test {
protected:
    std::vector<std::string> debugLines() const { return m_log.messages(qztest::kDebug); }
    std::vector<std::string> errorLines() const { return m_log.messages(qztest::kError); }
    // Counts the lines of all levels, so a count of 0 proves more than empty debug and error lists
    // would.
    std::size_t lineCount() const { return m_log.lines().size(); }

    // The test framework builds a new fixture for each test, so lines do not carry over from one
    // test to the next. Loops inside one test have to call clear() themselves.
    qztest::LogCapture m_log;
};

// ---- parsePrice ------------------------------------------------------------------------------

using ParsePriceTest = ReplyTest;

TEST_F(ParsePriceTest, DataSubDocumentFillsTheRecordAndTheReplyIsLogged)
{
    // "other" is no part of the record, yet it shows up in the expected line because the whole
    // reply is logged and not just "data". The int64 is printed as a plain 1200, without a mark of
    // its type.
    const bson::BSONObj reply = json(
        R"({"data": {"mk": "SH", "cd": "600000", "lp": 10.5, "vol": {"$numberLong": "1200"}},
            "other": 1})");
    auto record = boost::make_shared<kpservice::CPriceData>();
    ASSERT_TRUE(Orv::parsePrice(record, reply, kNoError));

    // Comparing whole records also proves that the fields the reply does not name keep their
    // defaults.
    kpservice::CPriceData expected;
    expected.market = "SH";
    expected.code = "600000";
    expected.lastPrice = 10.5;
    expected.volume = 1200;
    EXPECT_EQ(*record, expected);
    EXPECT_THAT(debugLines(),
                ElementsAre("[Orv::parsePrice] price data : { data: { mk: \"SH\", cd: \"600000\", "
                            "lp: 10.5, vol: 1200 }, other: 1 }"));
    EXPECT_EQ(lineCount(), 1u);
}

TEST_F(ParsePriceTest, DataOfAnotherTypeIsSkippedWithoutComplaint)
{
    // The presence of "data" is enough for true. With a number, text, array, null or bool in it
    // nothing is stored, so a caller cannot conclude from true that the record was filled.
    for (const char* text : {R"({"data": 5})", R"({"data": "x"})", R"({"data": [1, 2]})",
                             R"({"data": null})", R"({"data": true})", R"({"data": 2.5})"}) {
        // Without this the lines of earlier rounds would still be there and ElementsAre would find
        // too many.
        m_log.clear();
        const bson::BSONObj reply = json(text);
        auto record = boost::make_shared<kpservice::CPriceData>();
        EXPECT_TRUE(Orv::parsePrice(record, reply, kNoError)) << text;
        EXPECT_EQ(*record, kpservice::CPriceData()) << text;
        EXPECT_THAT(debugLines(), ElementsAre("[Orv::parsePrice] price data : " + reply.toString()))
            << text;
        EXPECT_THAT(errorLines(), IsEmpty()) << text;
    }
    // An array is not an embedded document here, even one with the record's keys.
    const bson::BSONObj reply = parseBytes(doc(elem(0x04, "data", doc(elem(0x01, "lp", doubleLe(1.5))))));
    auto record = boost::make_shared<kpservice::CPriceData>();
    EXPECT_TRUE(Orv::parsePrice(record, reply, kNoError));
    EXPECT_EQ(*record, kpservice::CPriceData());
}

TEST_F(ParsePriceTest, NoDataOrNoRecordIsFalseAndSilent)
{
    auto record = boost::make_shared<kpservice::CPriceData>();
    // Keys are compared with their case, so "Data" does not count as "data". A reply without the
    // key is answered with a silent false, unlike a broken one, which gets an ERROR line.
    EXPECT_FALSE(Orv::parsePrice(record, json(R"({"Data": {"lp": 1.5}})"), kNoError));
    EXPECT_FALSE(Orv::parsePrice(record, bson::BSONObj(), kNoError));
    EXPECT_EQ(*record, kpservice::CPriceData());
    // The reply is a good one here, so the false can come from the null record alone.
    EXPECT_FALSE(Orv::parsePrice(nullptr, json(R"({"data": {"lp": 1.5}})"), kNoError));
    EXPECT_EQ(lineCount(), 0u);
}

TEST_F(ParsePriceTest, RecordReaderFailureIsLoggedAndWhatWasReadStays)
{
    // The record reads its fields in its own order: the market comes before
    // the last price, whatever the document's order.
    const bson::BSONObj reply = json(R"({"data": {"lp": "bad", "mk": "SH"}})");
    auto record = boost::make_shared<kpservice::CPriceData>();
    EXPECT_FALSE(Orv::parsePrice(record, reply, kNoError));
    EXPECT_EQ(record->market, "SH");
    // The failing field keeps the value it had before the call. Nothing is rolled back either, so
    // the market stored earlier remains.
    EXPECT_EQ(record->lastPrice, kpservice::kNoPrice);
    EXPECT_THAT(errorLines(), ElementsAre("[Orv::parsePrice] INVALID price data : "
                                          "{ data: { lp: \"bad\", mk: \"SH\" } }"));
    // The DEBUG line is written after the record has been read, so a failed read leaves the ERROR
    // line alone. parseBlockData does it the other way round and logs the reply before decoding
    // it.
    EXPECT_THAT(debugLines(), IsEmpty());
}

TEST_F(ParsePriceTest, MoreLevelsThanTheRecordHoldsIsAFailure)
{
    // Six entries are more than the record has room for. The reader fails on that instead of
    // dropping the surplus, and the decoder turns the failure into false and an ERROR line.
    const bson::BSONObj reply =
        json(R"({"data": {"lv": [{"bp": 1.0}, {}, {}, {}, {}, {"bp": 6.0}]}})");
    auto record = boost::make_shared<kpservice::CPriceData>();
    EXPECT_FALSE(Orv::parsePrice(record, reply, kNoError));
    EXPECT_THAT(errorLines(), ElementsAre("[Orv::parsePrice] INVALID price data : " + reply.toString()));
}

// A record of the terminal's own whose reader throws what is not a
// std::exception: the decoder still answers false with its ERROR line.
struct NotAStdException {};

class RecordThrowingNonStd : public kpservice::CPriceData {
protected:
    void readFields(const bson::BSONObj& obj, bool strict) override
    {
        // The base class reads first, so the market is already stored when the exception leaves.
        // That lets the test check both the catch and what remains in the record.
        kpservice::CPriceData::readFields(obj, strict);
        throw NotAStdException{};
    }
};

TEST_F(ParsePriceTest, ExceptionOfAnyTypeFromTheRecordIsCaughtAndLogged)
{
    const bson::BSONObj reply = json(R"({"data": {"mk": "SH", "lp": 1.5}})");
    // The decoder gets a pointer to the base class and reaches the throwing override through the
    // virtual call.
    const boost::shared_ptr<kpservice::CPriceData> record = boost::make_shared<RecordThrowingNonStd>();
    // Starts as true because the assignment is skipped if the call throws; the value would then
    // stay true and the next check would fail as well.
    bool decoded = true;
    EXPECT_NO_THROW(decoded = Orv::parsePrice(record, reply, kNoError));
    EXPECT_FALSE(decoded);
    EXPECT_EQ(record->market, "SH") << "what the reader wrote stays";
    EXPECT_THAT(errorLines(), ElementsAre("[Orv::parsePrice] INVALID price data : " + reply.toString()));
    EXPECT_THAT(debugLines(), IsEmpty());
}

// ---- log switches and the asynchronous form ---------------------------------------------------

using ReplyLoggingTest = ReplyTest;

TEST_F(ReplyLoggingTest, NoDebugLineWhenTheLoggerIsAtWarn)
{
    // Raises the threshold above DEBUG for the rest of the test. The three decoders should still
    // fill their records and give the same results, just without their reply lines.
    qztest::ScopedLogLevel quiet(g_KPStdLogger, qztest::kWarn);
    auto price = boost::make_shared<kpservice::CPriceData>();
    EXPECT_TRUE(Orv::parsePrice(price, json(R"({"data": {"lp": 1.5}})"), kNoError));
    auto neeq = boost::make_shared<NeeqShareData>();
    EXPECT_TRUE(Orv::parseNeeqData(neeq, json(R"({"C": {}})"), kNoError));
    auto block = boost::make_shared<CBlockTradeData>();
    EXPECT_TRUE(Orv::parseBlockData(block, json(R"({"1": "600000", "11": 1})"), "SH", kNoError));
    EXPECT_EQ(lineCount(), 0u);
    // The stored price shows that decoding does not hang on whether the reply line is written.
    EXPECT_EQ(price->lastPrice, 1.5);

    // ERROR lines still go out.
    EXPECT_FALSE(Orv::parseNeeqData(neeq, json(R"({"C": 5})"), kNoError));
    EXPECT_THAT(errorLines(), ElementsAre("[Orv::parseNeeqData] INVALID neeq share data : { C: 5 }"));
    EXPECT_EQ(lineCount(), 1u);
}

TEST_F(ReplyLoggingTest, NothingWhenLoggingIsSwitchedOff)
{
    // This switch also silences ERROR lines, which the WARN threshold above lets through. The
    // return values must not change: the good reply still gives true and the two bad ones false.
    utils::CLogCenter::setLogEnabled(false);
    auto price = boost::make_shared<kpservice::CPriceData>();
    EXPECT_TRUE(Orv::parsePrice(price, json(R"({"data": {"lp": 1.5}})"), kNoError));
    EXPECT_FALSE(Orv::parsePrice(price, json(R"({"data": {"lp": "x"}})"), kNoError));
    auto block = boost::make_shared<CBlockTradeData>();
    EXPECT_FALSE(Orv::parseBlockData(block, json(R"({"HIS": 2, "C": [1]})"), "SH", kNoError));
    EXPECT_EQ(lineCount(), 0u);
}

// Runs the decoders with asynchronous logging, where each line carries the thread name and the
// local time in front. Zone, thread name and clock belong to the process, not to the fixture, so
// TearDown has to put them back for the tests that follow.
class ReplyAsyncLoggingTest : public ReplyTest {
protected:
    void SetUp() override
    {
        // Read before the next line overwrites it, so that TearDown can restore the zone the
        // process had.
        m_offset = utils::timeZoneOffsetSeconds();
        utils::setTimeZoneOffsetSeconds(8 * 3600);
        utils::setThreadName("codec-tester");
        utils::CLogCenter::setAsyncLog(true);
    }
    void TearDown() override
    {
        // Comes first so that lines still queued are written while m_log exists; the fixture's
        // members are destroyed after TearDown.
        utils::CLogCenter::flushAsyncLog();
        utils::resetClock();
        utils::setTimeZoneOffsetSeconds(m_offset);
        utils::setThreadName("");
    }
    int m_offset = 0;
};

TEST_F(ReplyAsyncLoggingTest, LinesCarryThreadNameAndTimeInFront)
{
    // A fixed clock makes the whole line predictable. The zone offset set in SetUp is 8 hours, so
    // 00:59:01 UTC has to appear as 08:59:01, and the fraction .123 as the milliseconds.
    utils::setClockForTesting([] { return 1798678741.123; });  // 2026-12-31 00:59:01.123 UTC
    const bson::BSONObj reply = json(R"({"data": {"lp": 1.5}})");
    auto record = boost::make_shared<kpservice::CPriceData>();
    ASSERT_TRUE(Orv::parsePrice(record, reply, kNoError));
    auto block = boost::make_shared<CBlockTradeData>();
    // The header "F" is an int32 where a document is needed, so this call fails after its DEBUG
    // line is out. One call thus gives a line of each level.
    ASSERT_FALSE(Orv::parseBlockData(block, json(R"({"HIS": 2, "F": 1})"), "SH", kNoError));
    // Asynchronous lines are queued first, so the capture may lack some of them until the queue is
    // flushed.
    utils::CLogCenter::flushAsyncLog();

    const std::string head = "[codec-tester] [2026-12-31 08:59:01.123] ";
    EXPECT_THAT(debugLines(),
                ElementsAre(head + "[Orv::parsePrice] price data : { data: { lp: 1.5 } }",
                            head + "[Orv::parseBlockData] parse block data : { HIS: 2, F: 1 }"));
    EXPECT_THAT(errorLines(), ElementsAre(head + "[Orv::parseBlockData] INVALID blocktrade share "
                                                 "data : { HIS: 2, F: 1 }"));
}

// No test clock is set here, so the digits differ from run to run and the test compares the shape
// of the line instead of its text.
TEST_F(ReplyAsyncLoggingTest, RealClockGivesMilliseconds)
{
    auto record = boost::make_shared<kpservice::CPriceData>();
    ASSERT_TRUE(Orv::parsePrice(record, json(R"({"data": {}})"), kNoError));
    utils::CLogCenter::flushAsyncLog();
    const std::vector<std::string> lines = debugLines();
    ASSERT_EQ(lines.size(), 1u);
    // "[codec-tester] [yyyy-mm-dd hh:mm:ss.mmm] [Orv::parsePrice] ..."
    const std::string head = "[codec-tester] [";
    const std::string tail = "] [Orv::parsePrice] price data : { data: {} }";
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd";
    // Has to hold before the checks below: they index into the line and cut it at positions worked
    // out from these three lengths.
    ASSERT_EQ(lines[0].size(), head.size() + shape.size() + tail.size()) << lines[0];
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    EXPECT_EQ(lines[0].substr(head.size() + shape.size()), tail);
    // A 'd' in the shape stands for one digit; the other characters, such as '-', ':' and '.',
    // must appear as they are.
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = lines[0][head.size() + i];
        if (shape[i] == 'd')
            EXPECT_TRUE(c >= '0' && c <= '9') << lines[0];
        else
            EXPECT_EQ(c, shape[i]) << lines[0];
    }
}

// ---- parseNeeqData ---------------------------------------------------------------------------

using ParseNeeqTest = ReplyTest;

// A record that already holds data, to see what a reply leaves alone.
boost::shared_ptr<NeeqShareData> filledNeeqRecord()
{
    auto record = boost::make_shared<NeeqShareData>();
    // These values differ from the ones the replies carry, so each field tells whether a reply
    // wrote it or left it alone.
    record->date = 20200101;
    record->time = 150000;
    record->code = "old";
    NeeqShareItem item;
    item.seq = 99;
    record->allItems.push_back(item);
    return record;
}

TEST_F(ParseNeeqTest, HeaderAndItemsWithANonDocumentItemGivingADefaultOne)
{
    // The second entry, 7, is not a document. It does not fail the reply and is not dropped; it
    // becomes an item with default values, so later items keep their positions.
    const bson::BSONObj reply = json(
        R"({"C": {"data": {"date": 20240102, "time": 93000, "code": "430001",
                           "allItems": [{"seq": 1, "price": 1.5, "volume": {"$numberLong": "100"},
                                         "direction": 2, "remark": "r"}, 7]}}})");
    auto record = filledNeeqRecord();
    ASSERT_TRUE(Orv::parseNeeqData(record, reply, kNoError));
    EXPECT_EQ(record->date, 20240102);
    EXPECT_EQ(record->time, 93000);
    EXPECT_EQ(record->code, "430001");
    // Two and not three: the item with seq 99 that the record held before is gone, because the
    // list is replaced and not added to.
    ASSERT_EQ(record->allItems.size(), 2u);
    NeeqShareItem first;
    first.seq = 1;
    first.price = 1.5;
    first.volume = 100;
    first.direction = 2;
    first.remark = "r";
    EXPECT_EQ(record->allItems[0], first);
    EXPECT_EQ(record->allItems[1], NeeqShareItem());
    EXPECT_THAT(debugLines(), ElementsAre("[Orv::parseNeeqData] neeq share data : " + reply.toString()));
    EXPECT_THAT(errorLines(), IsEmpty());
}

TEST_F(ParseNeeqTest, EmptyContentLeavesTheRecordUntouched)
{
    auto record = filledNeeqRecord();
    const NeeqShareData before = *record;
    // "C" is there but has no "data", so the reply counts as decoded and even the old item list
    // stays. With "data" present and no "allItems" the list would be emptied.
    EXPECT_TRUE(Orv::parseNeeqData(record, json(R"({"C": {}})"), kNoError));
    EXPECT_EQ(*record, before);
    EXPECT_THAT(debugLines(), ElementsAre("[Orv::parseNeeqData] neeq share data : { C: {} }"));
}

TEST_F(ParseNeeqTest, ContentOfAnotherTypeIsAnError)
{
    auto record = filledNeeqRecord();
    const NeeqShareData before = *record;
    // "C" has to be something that can be read as a document. The int32 fails before a field is
    // written, which is why the record still equals its copy.
    EXPECT_FALSE(Orv::parseNeeqData(record, json(R"({"C": 5})"), kNoError));
    EXPECT_EQ(*record, before);
    EXPECT_THAT(errorLines(), ElementsAre("[Orv::parseNeeqData] INVALID neeq share data : { C: 5 }"));
    EXPECT_THAT(debugLines(), IsEmpty());
}

TEST_F(ParseNeeqTest, ReplyWithoutContentIsFalseAndSilent)
{
    auto record = filledNeeqRecord();
    const NeeqShareData before = *record;
    EXPECT_FALSE(Orv::parseNeeqData(record, bson::BSONObj(), kNoError));
    // "data" at the top level is where the price reply has it; this decoder looks for it inside
    // "C". A missing "C" gives false without a line, while a "C" of the wrong type gives an ERROR
    // line.
    EXPECT_FALSE(Orv::parseNeeqData(record, json(R"({"data": {"date": 1}})"), kNoError));
    EXPECT_FALSE(Orv::parseNeeqData(nullptr, bson::BSONObj(), kNoError));
    EXPECT_EQ(*record, before);
    EXPECT_EQ(lineCount(), 0u);
}

TEST_F(ParseNeeqTest, MissingItemsEmptyTheListAndMistypedHeaderFieldsStay)
{
    // The header fields go through the lenient typed readers: a wrong type leaves the old value
    // and does not fail the reply. Item fields are read strictly instead, and a wrong type there
    // does fail it.
    const bson::BSONObj reply = json(
        R"({"C": {"data": {"date": 20240102.0, "time": {"$numberLong": "4294967396"},
                           "code": 430001}}})");
    auto record = filledNeeqRecord();
    ASSERT_TRUE(Orv::parseNeeqData(record, reply, kNoError));
    EXPECT_EQ(record->date, 20200101) << "a double is not an int";
    EXPECT_EQ(record->time, 100) << "low 32 bits of 2^32 + 100";
    EXPECT_EQ(record->code, "old") << "an int is not a string";
    // The reply has no "allItems" at all, yet the old item is removed. Once "data" has been read,
    // the list stands for this reply and not for an earlier one.
    EXPECT_THAT(record->allItems, IsEmpty());
}

TEST_F(ParseNeeqTest, ItemsThatAreNotAnArrayGiveNone)
{
    auto record = filledNeeqRecord();
    // The document under "allItems" has the key "0", just as an array would, but its type is not
    // array. No item is taken from it, and the list is still emptied.
    ASSERT_TRUE(Orv::parseNeeqData(
        record, json(R"({"C": {"data": {"allItems": {"0": {"seq": 5}}}}})"), kNoError));
    EXPECT_THAT(record->allItems, IsEmpty());
    EXPECT_EQ(record->code, "old");
}

TEST_F(ParseNeeqTest, GapsInTheItemArrayGiveDefaultItems)
{
    // Keys "0" and "2" make an array of three positions with nothing at position 1. An array in
    // JSON text cannot have such a gap, so the bytes are put together by hand.
    const std::string items = doc(elem(0x03, "0", doc(elem(0x10, "seq", int32le(1)))) +
                                  elem(0x03, "2", doc(elem(0x10, "seq", int32le(3)))));
    const bson::BSONObj reply =
        parseBytes(doc(elem(0x03, "C", doc(elem(0x03, "data", doc(elem(0x04, "allItems", items)))))));
    auto record = boost::make_shared<NeeqShareData>();
    ASSERT_TRUE(Orv::parseNeeqData(record, reply, kNoError));
    ASSERT_EQ(record->allItems.size(), 3u);
    EXPECT_EQ(record->allItems[0].seq, 1);
    // The gap is treated like an entry that is not a document and gives a default item.
    EXPECT_EQ(record->allItems[1], NeeqShareItem());
    EXPECT_EQ(record->allItems[2].seq, 3);
}

// A hostile array key must not make the decoder allocate for it.
TEST_F(ParseNeeqTest, ItemKeyBeyondTheArrayLimitIsAnError)
{
    // Positions are sized by the highest key, so this one small element would ask for 100001 of
    // them. The decoder refuses the array instead of growing the list.
    const std::string items = doc(elem(0x03, "100000", doc("")));
    const bson::BSONObj reply = parseBytes(doc(elem(
        0x03, "C", doc(elem(0x03, "data", doc(elem(0x10, "date", int32le(20240102)) +
                                              elem(0x04, "allItems", items)))))));
    auto record = filledNeeqRecord();
    EXPECT_FALSE(Orv::parseNeeqData(record, reply, kNoError));
    // The header fields are stored before the array is read, so the new date stays although the
    // reply as a whole fails.
    EXPECT_EQ(record->date, 20240102);
    EXPECT_EQ(record->allItems.size(), 1u) << "the list is emptied only after the array was read";
    EXPECT_THAT(errorLines(),
                ElementsAre("[Orv::parseNeeqData] INVALID neeq share data : " + reply.toString()));
}

TEST_F(ParseNeeqTest, ContentWithoutDataOrANullRecordDecodesNothingButSucceeds)
{
    auto record = filledNeeqRecord();
    const NeeqShareData before = *record;
    const bson::BSONObj noData = json(R"({"C": {"date": 20240102}})");
    // True here means that nothing failed, not that something was stored.
    EXPECT_TRUE(Orv::parseNeeqData(record, noData, kNoError));
    EXPECT_EQ(*record, before);
    const bson::BSONObj withData = json(R"({"C": {"data": {"date": 20240102}}})");
    // A null record is no failure once "C" is there, and the reply is still logged. parsePrice and
    // parseBlockData answer false without a line for a null record.
    EXPECT_TRUE(Orv::parseNeeqData(nullptr, withData, kNoError));
    // Without a record "data" is never taken as a document, so its type does not matter.
    const bson::BSONObj oddData = json(R"({"C": {"data": 5}})");
    EXPECT_TRUE(Orv::parseNeeqData(nullptr, oddData, kNoError));
    EXPECT_THAT(debugLines(), ElementsAre("[Orv::parseNeeqData] neeq share data : " + noData.toString(),
                                          "[Orv::parseNeeqData] neeq share data : " + withData.toString(),
                                          "[Orv::parseNeeqData] neeq share data : " + oddData.toString()));
    EXPECT_THAT(errorLines(), IsEmpty());
    // "C" itself is taken as a document even without a record.
    EXPECT_FALSE(Orv::parseNeeqData(nullptr, json(R"({"C": 5})"), kNoError));
    EXPECT_THAT(errorLines(), ElementsAre("[Orv::parseNeeqData] INVALID neeq share data : { C: 5 }"));
}

TEST_F(ParseNeeqTest, ArraysAreTakenAsDocuments)
{
    // "C" and "data" stored as arrays (type 0x04) holding the named keys.
    const std::string data = doc(elem(0x10, "date", int32le(20240102)) +
                                 elem(0x02, "code", str("430002")));
    // "C" and "data" are accepted as arrays here, while the items inside "allItems" and the "data"
    // of a price reply must be true embedded documents. The two rules differ on purpose in these
    // checks, so a shared helper would have to keep them apart.
    const bson::BSONObj reply = parseBytes(doc(elem(0x04, "C", doc(elem(0x04, "data", data)))));
    auto record = boost::make_shared<NeeqShareData>();
    ASSERT_TRUE(Orv::parseNeeqData(record, reply, kNoError));
    EXPECT_EQ(record->date, 20240102);
    EXPECT_EQ(record->code, "430002");

    // A "data" array of junk names none of the fields.
    auto junk = filledNeeqRecord();
    // The keys of this array are "0" to "3", so none of them matches a field name. The "date"
    // inside the fourth entry lies one level too deep and is not looked at. The item list is
    // emptied all the same, because "data" itself was accepted.
    ASSERT_TRUE(Orv::parseNeeqData(junk, json(R"({"C": {"data": ["x", 1, null, {"date": 5}]}})"),
                                   kNoError));
    EXPECT_EQ(junk->date, 20200101);
    EXPECT_EQ(junk->code, "old");
    EXPECT_THAT(junk->allItems, IsEmpty());
}

TEST_F(ParseNeeqTest, DataOfAnotherTypeIsAnError)
{
    // A null counts as a value of the wrong type and not as a missing key: "data": null fails,
    // whereas a "C" without "data" succeeds.
    for (const char* text : {R"({"C": {"data": 1}})", R"({"C": {"data": "x"}})",
                             R"({"C": {"data": null}})", R"({"C": "x"})", R"({"C": true})"}) {
        m_log.clear();
        const bson::BSONObj reply = json(text);
        auto record = filledNeeqRecord();
        const NeeqShareData before = *record;
        EXPECT_FALSE(Orv::parseNeeqData(record, reply, kNoError)) << text;
        // The type is checked before the first store, so even the item list is as it was.
        EXPECT_EQ(*record, before) << text;
        EXPECT_THAT(errorLines(),
                    ElementsAre("[Orv::parseNeeqData] INVALID neeq share data : " + reply.toString()))
            << text;
    }
}

TEST_F(ParseNeeqTest, ItemReaderFailureKeepsWhatWasStoredBefore)
{
    // The price of the second item is a string, and the strict item reader throws on it. The
    // header and the first item are stored by then, and the third item is not reached.
    const bson::BSONObj reply = json(
        R"({"C": {"data": {"date": 20240102, "code": "430001",
                           "allItems": [{"seq": 1}, {"seq": 2, "price": "bad"}, {"seq": 3}]}}})");
    auto record = filledNeeqRecord();
    EXPECT_FALSE(Orv::parseNeeqData(record, reply, kNoError));
    EXPECT_EQ(record->date, 20240102);
    EXPECT_EQ(record->code, "430001");
    // One item, with seq 1. The old item was already cleared, and the second one is not in the
    // list although its seq could be read, so an item is added after it has been read completely.
    ASSERT_EQ(record->allItems.size(), 1u);
    EXPECT_EQ(record->allItems[0].seq, 1);
    EXPECT_THAT(errorLines(),
                ElementsAre("[Orv::parseNeeqData] INVALID neeq share data : " + reply.toString()));
    EXPECT_THAT(debugLines(), IsEmpty());
}

// ---- parseBlockData --------------------------------------------------------------------------

using ParseBlockTest = ReplyTest;

// Mirrors the values that fullBlockItem writes, so the two have to be changed together. Just the
// stock key and field8 are parameters, because they depend on the header and on the form of the
// reply.
CBlockTradeDataItem expectedFullItem(const std::string& stockKey, const std::string& field8)
{
    CBlockTradeDataItem item;
    item.field0 = "09:30:01";
    item.field9 = "f9";
    item.stockKey = stockKey;
    item.field2 = 10.5;
    item.field3 = 21000.0;
    item.field4 = 2000;
    item.field10 = "f10";
    item.field8 = field8;
    item.field5 = 123456789012LL;
    item.field6 = "f6";
    return item;
}

TEST_F(ParseBlockTest, BatchItemsGetEveryFieldAndTheHeadersStockKey)
{
    // The first text has blanks around GBK bytes, so both steps of the batch form show at once:
    // trimming and conversion to UTF-8. The numbers 7 and 9 are the sequences, which become the
    // keys of the item map.
    const bson::BSONObj reply =
        blockBatch({fullBlockItem(7, "  " + kGbkChinese + " \t"), fullBlockItem(9, "plain")});
    auto record = boost::make_shared<CBlockTradeData>();
    ASSERT_TRUE(Orv::parseBlockData(record, reply, "SH", kNoError));
    // The stock key is the market argument followed by the header's code, "SH" + "600000". The
    // record gets it first and each item of the batch then gets a copy.
    EXPECT_EQ(record->stockKey, "SH600000");
    ASSERT_EQ(record->items.size(), 2u);
    EXPECT_EQ(record->items.at(7), expectedFullItem("SH600000", kUtf8Chinese));
    EXPECT_EQ(record->items.at(9), expectedFullItem("SH600000", "plain"));
    EXPECT_THAT(debugLines(),
                ElementsAre("[Orv::parseBlockData] parse block data : " + reply.toString()));
    EXPECT_THAT(errorLines(), IsEmpty());
}

TEST_F(ParseBlockTest, BatchWithoutHeaderKeepsTheRecordsStockKey)
{
    // The nullptr leaves the header out of the batch. The items then take whatever stock key the
    // record holds, empty for a new record and the earlier key for a used one; the market argument
    // plays no part.
    const bson::BSONObj reply = blockBatch({fullBlockItem(1, "x")}, nullptr);
    auto fresh = boost::make_shared<CBlockTradeData>();
    ASSERT_TRUE(Orv::parseBlockData(fresh, reply, "SH", kNoError));
    EXPECT_EQ(fresh->stockKey, "");
    EXPECT_EQ(fresh->items.at(1).stockKey, "");

    auto earlier = boost::make_shared<CBlockTradeData>();
    earlier->stockKey = "SZ000009";
    ASSERT_TRUE(Orv::parseBlockData(earlier, reply, "SH", kNoError));
    EXPECT_EQ(earlier->stockKey, "SZ000009");
    EXPECT_EQ(earlier->items.at(1).stockKey, "SZ000009");
}

TEST_F(ParseBlockTest, HeaderWithoutCodeGivesTheMarketAlone)
{
    // The header is there but has no "S", so the code is empty and the key becomes "SH" + "".
    // Unlike a missing header, this does overwrite the key the record had.
    const bson::BSONObj reply = json(R"({"HIS": 2, "F": {"T": "600000"}, "C": [{"11": 4}]})");
    auto record = boost::make_shared<CBlockTradeData>();
    record->stockKey = "SZ000009";
    ASSERT_TRUE(Orv::parseBlockData(record, reply, "SH", kNoError));
    EXPECT_EQ(record->stockKey, "SH");
    EXPECT_EQ(record->items.at(4).stockKey, "SH");
}

TEST_F(ParseBlockTest, ItemSequenceDecidesWhetherAndWhereAnItemIsStored)
{
    // An item is stored when its "11" is an int32 or int64 and the low 32 bits are above zero. The
    // first six entries miss that and are dropped without failing the reply. 4294967301 is 2^32 +
    // 5 and is stored under 5, and of the two items with 3 the later one wins.
    const bson::BSONObj reply = json(R"({"HIS": 2, "F": {"S": "600000"}, "C": [
        {"0": "zero", "11": 0},
        {"0": "negative", "11": -4},
        {"0": "missing"},
        {"0": "text", "11": "5"},
        {"0": "double", "11": 5.0},
        {"0": "bool", "11": true},
        {"0": "first three", "11": 3},
        {"0": "int64", "11": {"$numberLong": "4294967301"}},
        {"0": "second three", "11": 3},
        {"0": "int64 two", "11": {"$numberLong": "2"}}]})");
    auto record = boost::make_shared<CBlockTradeData>();
    ASSERT_TRUE(Orv::parseBlockData(record, reply, "SH", kNoError));
    std::vector<std::pair<int, std::string>> stored;
    // The map gives its items in order of sequence, so the item with 2 comes out first although it
    // was the last one in the reply.
    for (const auto& entry : record->items)
        stored.emplace_back(entry.first, entry.second.field0);
    EXPECT_THAT(stored, ElementsAre(std::make_pair(2, std::string("int64 two")),
                                    std::make_pair(3, std::string("second three")),
                                    std::make_pair(5, std::string("int64")))) << "2^32 + 5 keys as 5";
}

TEST_F(ParseBlockTest, ABatchReplacesStoredItemsOfTheSameSequenceOnly)
{
    auto record = boost::make_shared<CBlockTradeData>();
    record->items[3].field0 = "old three";
    record->items[8].field0 = "old eight";
    // A batch is merged into the map: 3 is replaced and 8 stays. The item list of a neeq record
    // behaves differently and is replaced as a whole.
    ASSERT_TRUE(Orv::parseBlockData(record, json(R"({"HIS": 2, "C": [{"0": "new", "11": 3}]})"),
                                    "SH", kNoError));
    ASSERT_EQ(record->items.size(), 2u);
    EXPECT_EQ(record->items.at(3).field0, "new");
    EXPECT_EQ(record->items.at(8).field0, "old eight");
}

TEST_F(ParseBlockTest, MistypedItemFieldsKeepTheirDefaults)
{
    // Each field of the first item except "11" has a type its reader refuses. The item is still
    // stored, with defaults in those fields and the stock key from the header.
    const bson::BSONObj reply = json(R"({"HIS": 2, "F": {"S": "1"}, "C": [
        {"0": 5, "2": 3, "3": {"$numberLong": "4"}, "4": 2.5, "5": 6, "6": 1, "8": 2,
         "9": true, "10": null, "11": 1},
        {"4": {"$numberLong": "4294967297"}, "11": 2}]})");
    auto record = boost::make_shared<CBlockTradeData>();
    ASSERT_TRUE(Orv::parseBlockData(record, reply, "SZ", kNoError));
    CBlockTradeDataItem expected;
    expected.stockKey = "SZ1";
    EXPECT_EQ(record->items.at(1), expected) << "no integer is a double, int32 is not a long";
    // The same field as an int64 is accepted, because the int reader takes that type and keeps the
    // low half.
    expected.field4 = 1;  // low 32 bits of 2^32 + 1
    EXPECT_EQ(record->items.at(2), expected);
}

TEST_F(ParseBlockTest, ItemsGivenAsArraysAreReadByTheirDecimalKeys)
{
    // The builder numbers the entries from "0", so the place of a value is its field number. The
    // last of the twelve gets the key "11" and is the sequence, 6. The values at 1 and 7 do not
    // show up in the expected item.
    bson::BSONArrayBuilder item;
    item.append("09:30:01").append("600000").append(10.5).append(21000.0).append(2000)
        .append(123456789012LL).append("f6").append("f7").append("plain").append("f9")
        .append("f10").append(6);
    bson::BSONObjBuilder b;
    b.append("HIS", 2);
    bson::BSONArrayBuilder content = b.subarrayStart("C");
    content.appendArray(item.arr());
    // Closes the inner array before the outer document is finished by b.obj().
    content.done();
    auto record = boost::make_shared<CBlockTradeData>();
    // The reply has no header, so the item takes its stock key from here.
    record->stockKey = "SH600000";
    ASSERT_TRUE(Orv::parseBlockData(record, b.obj(), "SH", kNoError));
    ASSERT_EQ(record->items.size(), 1u);
    EXPECT_EQ(record->items.at(6), expectedFullItem("SH600000", "plain"));
}

TEST_F(ParseBlockTest, BatchWithoutOrWithEmptyContentSucceedsWithNothing)
{
    // A missing "C", an empty document and an empty array mean the same here: a batch without
    // items, which is a success.
    for (const char* text : {R"({"HIS": 2})", R"({"HIS": 2, "C": {}})", R"({"HIS": 2, "C": []})"}) {
        auto record = boost::make_shared<CBlockTradeData>();
        EXPECT_TRUE(Orv::parseBlockData(record, json(text), "SH", kNoError)) << text;
        EXPECT_THAT(record->items, IsEmpty()) << text;
    }
    EXPECT_THAT(errorLines(), IsEmpty());
}

TEST_F(ParseBlockTest, OnlyAnIntegerHisOfTwoIsTheBatchForm)
{
    struct Case {
        const char* text;
        bool result;
        std::size_t items;
    };
    // "HIS" is read as an int, so an int64 works and 4294967298, which is 2^32 + 2, counts as 2. A
    // double or a string is not read at all. The reply is then treated as a single item, which
    // needs a "1": the row that has one succeeds and the others end in false.
    const Case cases[] = {
        {R"({"HIS": 2.0, "C": [{"11": 1}]})", false, 0},   // single form without "1"
        {R"({"HIS": "2", "C": [{"11": 1}]})", false, 0},
        {R"({"HIS": 3, "C": [{"11": 1}]})", false, 0},
        {R"({"HIS": {"$numberLong": "2"}, "C": [{"11": 1}]})", true, 1},
        {R"({"HIS": {"$numberLong": "4294967298"}, "C": [{"11": 1}]})", true, 1},  // low bits 2
        {R"({"HIS": 2.0, "1": "600000", "11": 8})", true, 1},  // a single item
        {R"({"C": [{"11": 1}]})", false, 0},
    };
    for (const Case& c : cases) {
        m_log.clear();
        const bson::BSONObj reply = json(c.text);
        auto record = boost::make_shared<CBlockTradeData>();
        EXPECT_EQ(Orv::parseBlockData(record, reply, "SH", kNoError), c.result) << c.text;
        EXPECT_EQ(record->items.size(), c.items) << c.text;
        // The reply is logged before its form is decided, so the DEBUG line is there for false
        // results too. A reply of neither form is not an ERROR.
        EXPECT_THAT(debugLines(),
                    ElementsAre("[Orv::parseBlockData] parse block data : " + reply.toString()))
            << c.text;
        EXPECT_THAT(errorLines(), IsEmpty()) << c.text;
    }
}

TEST_F(ParseBlockTest, SingleItemFormKeysTheItemByItsOwnCode)
{
    bson::BSONObjBuilder b;
    b.append("1", "000001");
    b.append("0", "14:59:59");
    b.append("8", " " + kGbkChinese + "  ");
    b.append("11", 12);
    const bson::BSONObj reply = b.obj();
    auto record = boost::make_shared<CBlockTradeData>();
    // In the single form the stock key is built from the market and the item's own "1", here "SZ"
    // + "000001". It goes into the item alone, so the record's key has to come through unchanged.
    record->stockKey = "untouched";
    ASSERT_TRUE(Orv::parseBlockData(record, reply, "SZ", kNoError));
    EXPECT_EQ(record->stockKey, "untouched");
    ASSERT_EQ(record->items.size(), 1u);
    const CBlockTradeDataItem& item = record->items.at(12);
    EXPECT_EQ(item.stockKey, "SZ000001");
    EXPECT_EQ(item.field0, "14:59:59");
    EXPECT_EQ(item.field8, " " + kUtf8Chinese + "  ") << "converted but not trimmed";
    EXPECT_THAT(debugLines(),
                ElementsAre("[Orv::parseBlockData] parse block data : " + reply.toString()));
}

TEST_F(ParseBlockTest, Field8BlanksGoInTheBatchFormOnly)
{
    // One item document serves both forms, since it holds "1" and can stand as a reply by itself.
    // The difference in the results therefore comes from the form and not from the data.
    const std::string blanks = " \t" + kGbkChinese + " \r\n";
    auto batched = boost::make_shared<CBlockTradeData>();
    ASSERT_TRUE(Orv::parseBlockData(batched, blockBatch({fullBlockItem(1, blanks), fullBlockItem(2, "  ab c  ")}),
                                    "SH", kNoError));
    EXPECT_EQ(batched->items.at(1).field8, kUtf8Chinese);
    // Blanks go at the two ends; the one between the words stays.
    EXPECT_EQ(batched->items.at(2).field8, "ab c");

    auto single = boost::make_shared<CBlockTradeData>();
    ASSERT_TRUE(Orv::parseBlockData(single, fullBlockItem(1, blanks), "SH", kNoError));
    EXPECT_EQ(single->items.at(1).field8, " \t" + kUtf8Chinese + " \r\n");
    ASSERT_TRUE(Orv::parseBlockData(single, fullBlockItem(2, "  ab c  "), "SH", kNoError));
    EXPECT_EQ(single->items.at(2).field8, "  ab c  ");
}

TEST_F(ParseBlockTest, Field8ThatIsNotGbkStaysAsItWas)
{
    // 0xFF never starts a GBK character; an ASCII text needs no conversion.
    auto record = boost::make_shared<CBlockTradeData>();
    // The literal is split after \xFF because a hex escape takes in all hex digits that follow,
    // and "b" is one. A text that cannot be converted is kept whole, with its readable characters
    // too.
    ASSERT_TRUE(Orv::parseBlockData(record, blockBatch({fullBlockItem(1, "a\xFF" "b"), fullBlockItem(2, "")}),
                                    "SH", kNoError));
    EXPECT_EQ(record->items.at(1).field8, "a\xFF" "b");
    EXPECT_EQ(record->items.at(2).field8, "");
}

TEST_F(ParseBlockTest, SingleItemWithoutUsableCodeOrSequence)
{
    auto record = boost::make_shared<CBlockTradeData>();
    // The number under "1" still selects the single form, because the key is present. It yields no
    // code, so the stock key is the market alone.
    ASSERT_TRUE(Orv::parseBlockData(record, json(R"({"1": 600000, "11": 2})"), "SH", kNoError));
    EXPECT_EQ(record->items.at(2).stockKey, "SH") << "a number is not a code";
    // Without a sequence, or with a negative one, there is nowhere to store the item. The call
    // still succeeds, and the count below stays at 1.
    ASSERT_TRUE(Orv::parseBlockData(record, json(R"({"1": "600001"})"), "SH", kNoError));
    ASSERT_TRUE(Orv::parseBlockData(record, json(R"({"1": "600001", "11": -1})"), "SH", kNoError));
    EXPECT_EQ(record->items.size(), 1u);
    // With neither a batch mark nor a "1" the reply has no known form. That gives false, but no
    // ERROR line.
    EXPECT_FALSE(Orv::parseBlockData(record, json(R"({"0": "no code", "11": 3})"), "SH", kNoError));
    EXPECT_EQ(record->items.size(), 1u);
    EXPECT_THAT(errorLines(), IsEmpty());
}

TEST_F(ParseBlockTest, ResultWithZIsNotDecoded)
{
    // Apart from "Z" this reply would decode, both as a batch and as a single item. The "Z" makes
    // the decoder go on with an empty document, which is why the log line shows {} and not the
    // reply.
    const bson::BSONObj reply =
        json(R"({"HIS": 2, "F": {"S": "600000"}, "C": [{"11": 1}], "1": "600000", "11": 2, "Z": 1})");
    auto record = boost::make_shared<CBlockTradeData>();
    EXPECT_FALSE(Orv::parseBlockData(record, reply, "SH", kNoError));
    EXPECT_EQ(*record, CBlockTradeData());
    EXPECT_THAT(debugLines(), ElementsAre("[Orv::parseBlockData] parse block data : {}"));
    EXPECT_THAT(errorLines(), IsEmpty());
}

TEST_F(ParseBlockTest, NullRecordIsFalseAndSilent)
{
    // The batch is a valid one, and not even the DEBUG line is written, so the null check comes
    // before the logging.
    EXPECT_FALSE(Orv::parseBlockData(nullptr, blockBatch({fullBlockItem(1, "x")}), "SH", kNoError));
    EXPECT_EQ(lineCount(), 0u);
}

TEST_F(ParseBlockTest, ThirdItemAnIntegerStoresTheFirstTwoThenFails)
{
    bson::BSONObjBuilder b;
    b.append("HIS", 2);
    {
        // The block ends the life of the header builder, so "F" is closed before the next field is
        // written to the same document. The array below is built the same way.
        bson::BSONObjBuilder header = b.subobjStart("F");
        header.append("S", "600000");
    }
    {
        bson::BSONArrayBuilder content = b.subarrayStart("C");
        content.append(fullBlockItem(1, "x")).append(fullBlockItem(2, "y")).append(3).append(fullBlockItem(4, "z"));
    }
    const bson::BSONObj reply = b.obj();
    auto record = boost::make_shared<CBlockTradeData>();
    EXPECT_FALSE(Orv::parseBlockData(record, reply, "SH", kNoError));
    // The header is handled before the items, so its key is stored although the reply fails later.
    EXPECT_EQ(record->stockKey, "SH600000");
    // The items are stored one after the other. The int32 at the third place ends the loop, so 1
    // and 2 remain and 4 is not reached. The return value is false for a partly stored batch, and
    // the caller has to reckon with the new items.
    ASSERT_EQ(record->items.size(), 2u);
    EXPECT_EQ(record->items.at(1), expectedFullItem("SH600000", "x"));
    EXPECT_EQ(record->items.at(2), expectedFullItem("SH600000", "y"));
    EXPECT_THAT(debugLines(),
                ElementsAre("[Orv::parseBlockData] parse block data : " + reply.toString()));
    EXPECT_THAT(errorLines(),
                ElementsAre("[Orv::parseBlockData] INVALID blocktrade share data : " + reply.toString()));
}

// Items and parts of every type that is neither a document nor an array.
TEST_F(ParseBlockTest, WrongTypesWhereADocumentIsTakenAreErrors)
{
    // Most rows put a good item first, to show that the wrong one is still found after it. The
    // last rows do the same for "C" and "F" themselves; an "F" that is null fails, while a missing
    // "F" is allowed.
    const char* const cases[] = {
        R"({"HIS": 2, "C": [1]})",
        R"({"HIS": 2, "C": [{"11": 1}, {"$numberLong": "5"}]})",
        R"({"HIS": 2, "C": [{"11": 1}, 2.5]})",
        R"({"HIS": 2, "C": [{"11": 1}, "item"]})",
        R"({"HIS": 2, "C": [{"11": 1}, true]})",
        R"({"HIS": 2, "C": [{"11": 1}, null]})",
        R"({"HIS": 2, "C": [{"11": 1}, {"$date": {"$numberLong": "0"}}]})",
        R"({"HIS": 2, "C": [{"11": 1}, {"$oid": "0123456789abcdef01234567"}]})",
        R"({"HIS": 2, "C": [{"11": 1}, {"$binary": {"base64": "AA==", "subType": "00"}}]})",
        R"({"HIS": 2, "C": [{"11": 1}, {"$regularExpression": {"pattern": "a", "options": ""}}]})",
        R"({"HIS": 2, "C": [{"11": 1}, {"$minKey": 1}]})",
        R"({"HIS": 2, "C": 7})",
        R"({"HIS": 2, "C": "items"})",
        R"({"HIS": 2, "F": "600000", "C": []})",
        R"({"HIS": 2, "F": 600000})",
        R"({"HIS": 2, "F": null})",
    };
    for (const char* text : cases) {
        m_log.clear();
        const bson::BSONObj reply = json(text);
        auto record = boost::make_shared<CBlockTradeData>();
        EXPECT_FALSE(Orv::parseBlockData(record, reply, "SH", kNoError)) << text;
        // At most the good first item may be stored; nothing is taken from the wrong entry or from
        // what follows it.
        EXPECT_LE(record->items.size(), 1u) << text;
        EXPECT_THAT(errorLines(), ElementsAre("[Orv::parseBlockData] INVALID blocktrade share data : " +
                                              reply.toString()))
            << text;
    }
}

// ---- bytes from outside ----------------------------------------------------------------------

// What a reply path does with received bytes: check them, then decode.
struct WireDecoder {
    int decoderCalls = 0;

    bool receive(const std::string& bytes, const boost::shared_ptr<CBlockTradeData>& record)
    {
        const bson::BSONObj result = bson::BSONObj::fromUntrustedBytes(bytes.data(), bytes.size());
        // Counted after the check, which throws on bad bytes, so a count of 0 proves that the
        // decoder was not reached.
        ++decoderCalls;
        return Orv::parseBlockData(record, result, "SH", kNoError);
    }
};

std::string goodBatchBytes()
{
    const bson::BSONObj reply = blockBatch({fullBlockItem(1, "trader"), fullBlockItem(2, "buyer")});
    // The size is passed along because BSON contains zero bytes, and a string built from the
    // pointer alone would end at the first of them.
    return std::string(reply.objdata(), static_cast<std::size_t>(reply.objsize()));
}

using WireInputTest = ReplyTest;

TEST_F(WireInputTest, BrokenBytesAreRefusedBeforeAnyDecoderSeesThem)
{
    const std::string good = goodBatchBytes();
    // Finds a text by its content, so the test does not depend on fixed offsets in the sample. The
    // four bytes in front of it are the length of that string.
    const std::size_t textAt = good.find("trader");
    ASSERT_NE(textAt, std::string::npos);

    // Works on a copy, so each case differs from the good bytes in one place.
    auto withByte = [&](std::size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    std::string longerPrefix = good;
    // The first byte is the low byte of the document's little-endian length. Changing it makes the
    // length disagree with the number of bytes while the rest stays intact.
    longerPrefix[0] = static_cast<char>(longerPrefix[0] + 1);
    std::string shorterPrefix = good;
    shorterPrefix[0] = static_cast<char>(shorterPrefix[0] - 1);
    // The string length of the first text, made to run past the document.
    std::string longString = good;
    const std::string overrun = int32le(100000);
    // Writes 100000 over the length of the first text. Four bytes replace four, so the length of
    // the document still holds and this string length is the one thing wrong.
    longString.replace(textAt - 4, 4, overrun);

    struct Case {
        const char* what;
        std::string bytes;
    };
    // A document starts with four length bytes, so byte 4 is the type of the first element and
    // byte 5 the first character of its key. In the GBK row four bytes plus "er" replace the six
    // of "trader", so the lengths hold and the encoding is the single fault.
    const Case cases[] = {
        {"truncated by one byte", good.substr(0, good.size() - 1)},
        {"truncated to half", good.substr(0, good.size() / 2)},
        {"fewer than five bytes", good.substr(0, 4)},
        {"nothing", ""},
        {"over-long: one byte more", good + std::string(1, '\0')},
        {"a second document after the first", good + good},
        {"length prefix too large", longerPrefix},
        {"length prefix too small", shorterPrefix},
        {"missing terminator", withByte(good.size() - 1, '\x01')},
        {"unknown element type", withByte(4, '\x77')},
        {"string length past the end", longString},
        {"invalid UTF-8 in a text", withByte(textAt, '\xFF')},
        {"GBK in a text", good.substr(0, textAt) + kGbkChinese + "er" + good.substr(textAt + 6)},
        {"invalid UTF-8 in a key", withByte(5, '\xC0')},
    };
    for (const Case& c : cases) {
        WireDecoder wire;
        auto record = boost::make_shared<CBlockTradeData>();
        try {
            wire.receive(c.bytes, record);
            // Reached when receive() returns, which means the broken bytes were accepted; the
            // result of the decoder does not matter then.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const bson::BSONException& e) {
            // The code tells a refusal of the bytes from an exception of the same class with
            // another cause.
            EXPECT_EQ(e.code(), bson::BSONException::InvalidBytes) << c.what;
            EXPECT_GT(std::string(e.what()).size(), 10u) << c.what << ": " << e.what();
        }
        EXPECT_EQ(wire.decoderCalls, 0) << c.what;
        EXPECT_EQ(*record, CBlockTradeData()) << c.what;
    }
    EXPECT_EQ(lineCount(), 0u) << "no decoder ran, so no decoder line";

    WireDecoder wire;
    auto record = boost::make_shared<CBlockTradeData>();
    // The unchanged bytes pass, so the refusals above come from the changes and not from the
    // sample itself.
    EXPECT_TRUE(wire.receive(good, record));
    EXPECT_EQ(wire.decoderCalls, 1);
    EXPECT_EQ(record->items.size(), 2u);
}

// The proxy's block-trade text "8" is GBK: bytes that are not UTF-8 inside a
// BSON string. The reply entry lets them through, parseBlockData converts
// them, and the log line shows them as hex.
TEST_F(WireInputTest, GbkTextReachesTheDecoderThroughTheReplyEntryAndBecomesUtf8)
{
    const std::string good = goodBatchBytes();
    const std::size_t textAt = good.find("trader");
    ASSERT_NE(textAt, std::string::npos);
    // Same length ("中文" is 4 GBK bytes), so every length prefix still holds.
    const std::string bytes = good.substr(0, textAt) + kGbkChinese + "er" + good.substr(textAt + 6);

    // With StringBytes::Any the check accepts strings that are not UTF-8. The same bytes are
    // refused in the GBK row of the previous test, where this argument is left out.
    const bson::BSONObj result =
        bson::BSONObj::fromUntrustedBytes(bytes.data(), bytes.size(), bson::StringBytes::Any);
    auto record = boost::make_shared<CBlockTradeData>();
    ASSERT_TRUE(Orv::parseBlockData(record, result, "SH", kNoError));
    // Checked first because items[1] below would add a default item if the key were missing.
    ASSERT_EQ(record->items.count(1), 1u);
    EXPECT_EQ(record->items[1].field8, kUtf8Chinese + "er");
    EXPECT_EQ(record->items[2].field8, "buyer");
    ASSERT_EQ(debugLines().size(), 1u);
    // The doubled backslashes mean that the line holds the characters \xD6 as text and not the raw
    // byte. The ASCII "er" behind the GBK bytes is printed as it is.
    EXPECT_NE(debugLines()[0].find("8: \"\\xD6\\xD0\\xCE\\xC4er\""), std::string::npos)
        << debugLines()[0];
    EXPECT_THAT(errorLines(), IsEmpty());
}

// Every single-byte change of valid replies that still passes the check is
// decoded without a crash (run under the sanitizers), whatever the result.
TEST_F(WireInputTest, MutatedRepliesThatPassTheCheckNeverCrashADecoder)
{
    const bson::BSONObj neeq = json(
        R"({"C": {"data": {"date": 20240102, "time": 93000, "code": "430001",
                           "allItems": [{"seq": 1, "price": 1.5, "remark": "r"}, {"seq": 2}]}}})");
    const bson::BSONObj price = json(R"({"data": {"mk": "SH", "lv": [{"bp": 1.0}, {"av": 2}]}})");
    // One base for each form the decoders know: a batch, a neeq reply, a price reply and a single
    // item. Each decoder thus sees small damage to a reply of its own shape, not just foreign
    // ones.
    const std::vector<bson::BSONObj> bases = {blockBatch({fullBlockItem(1, "x"), fullBlockItem(2, "y")}), neeq,
                                              price, fullBlockItem(3, "z")};
    int accepted = 0;
    for (const bson::BSONObj& base : bases) {
        const std::string good(base.objdata(), static_cast<std::size_t>(base.objsize()));
        for (std::size_t at = 0; at < good.size(); ++at) {
            // Several of these are valid type bytes, so an element can change its type and still
            // pass the check. The others are extremes that upset lengths, keys and signs.
            for (const int value : {0x00, 0x01, 0x02, 0x03, 0x04, 0x08, 0x10, 0x12, 0x7F, 0xFF}) {
                std::string bytes = good;
                bytes[at] = static_cast<char>(value);
                // Declared outside the try block because the decoders use it after the block has
                // ended.
                bson::BSONObj result;
                try {
                    result = parseBytes(bytes);
                } catch (const bson::BSONException&) {
                    // Refused bytes do not reach a decoder in the reply path either, so there is
                    // nothing to try with them.
                    continue;
                }
                ++accepted;
                // Keeps the captured lines from piling up over thousands of rounds. The decoders
                // below run outside the try block, so an exception that escapes one of them fails
                // the test.
                m_log.clear();
                (void)Orv::parseBlockData(boost::make_shared<CBlockTradeData>(), result, "SH", kNoError);
                (void)Orv::parseNeeqData(boost::make_shared<NeeqShareData>(), result, kNoError);
                (void)Orv::parsePrice(boost::make_shared<kpservice::CPriceData>(), result, kNoError);
            }
        }
    }
    // Without a lower bound the test would also pass if the check refused every changed reply and
    // no decoder ran at all.
    EXPECT_GT(accepted, 100) << "the mutations should reach the decoders often";
}

}  // namespace
