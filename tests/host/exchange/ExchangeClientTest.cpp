/*
 * Checks the stock list that CExchangeClient loads from JSON and serves to lookups by key or by
 * market and code. A load that gives at least one usable record replaces the whole list; one that
 * gives none, or whose text is refused, leaves the current list in place and writes a WARN line.
 * Records are handed out as shared pointers, so a caller may hold one across a replacement. The
 * last test runs lookups against replacements in several threads to show that a reader sees one
 * whole list at a time.
 */
#include "host/exchange/ExchangeClient.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>

#include "host/utils/Markets.h"
#include "support/TestFiles.h"
#include "support/TestLogging.h"

namespace {

const QString kSampleList = QStringLiteral(QZ_SOURCE_DIR "/data/stocklist.json");

// Fills just the fields that the tests compare; the others keep the defaults of CInstrumentDetail.
kpservice::CInstrumentDetailPtr makeInstrument(const std::string& market, const std::string& code,
                                               double preClose)
{
    kpservice::CInstrumentDetailPtr detail(new kpservice::CInstrumentDetail);
    detail->market = market;
    detail->code = code;
    detail->name = market + code;
    detail->preClose = preClose;
    return detail;
}

// The client is built anew for each test, so no list carries over from one test to the next.
class ExchangeClientTest : public ::testing::Test {
protected:
    Orv::CExchangeClient m_client;
};

// The key is the market text directly followed by the code, as in SH and 600000 giving SH600000.
// Both forms of getInstrument must lead to the same record.
TEST_F(ExchangeClientTest, SampleListResolvesByKeyAndByMarketAndCode)
{
    ASSERT_TRUE(m_client.loadFromFile(kSampleList));
    EXPECT_GT(m_client.count(), 40);

    const auto byKey = m_client.getInstrument(QStringLiteral("SH600000"));
    // Fatal when null, because the lines below dereference the pointer.
    ASSERT_TRUE(byKey);
    EXPECT_EQ(byKey->market, "SH");
    EXPECT_EQ(byKey->code, "600000");
    EXPECT_EQ(byKey->name, "浦发银行");
    EXPECT_DOUBLE_EQ(byKey->preClose, 7.12);
    EXPECT_EQ(byKey->volumeMultiple, 100);

    EXPECT_EQ(m_client.getInstrument("SH", "600000"), byKey); // the same shared record
    // Same code in two markets: two records.
    const auto shIndex = m_client.getInstrument("SH", "000001");
    const auto szBank = m_client.getInstrument("SZ", "000001");
    ASSERT_TRUE(shIndex && szBank);
    // The code 000001 is listed in both SH and SZ, so a lookup by code alone would mix up the two.
    EXPECT_NE(shIndex->name, szBank->name);

    const auto connect = m_client.getInstrument(QStringLiteral("HGT00700"));
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->stockConnectFlags, 0x5u);
    const auto stopped = m_client.getInstrument("SZ", "000982");
    ASSERT_TRUE(stopped);
    EXPECT_GE(stopped->stopFlag, 1);
}

// Ties the sample list to the market functions in utils: a market added to the list but recognised
// by none of them fails here, with the instrument named.
TEST_F(ExchangeClientTest, SampleListMarketsAreKnownToTheMarketTable)
{
    ASSERT_TRUE(m_client.loadFromFile(kSampleList));
    for (const auto& detail : m_client.getInstruments()) {
        const std::string& m = detail->market;
        const bool known = utils::isStockMarket(m) || utils::isFutureMarket(m) ||
                           utils::isFutureOptionMarket(m) || utils::isStockOptionMarket(m) ||
                           utils::isGoldMarket(m) || utils::isNew3BoardMarket(m) ||
                           utils::isHKMarket(m) || utils::isHGTMarket(m) || utils::isSGTMarket(m) ||
                           utils::isForeignFuture(m);
        EXPECT_TRUE(known) << m << detail->code;
        // A multiple of 0 or less would spoil any product it enters, so none may be listed.
        EXPECT_GT(detail->volumeMultiple, 0) << m << detail->code;
    }
    // The Stock Connect quota placeholders are listed.
    for (const char* key : {"HGT99999", "SGT99999", "SGT99998", "HK99999", "HK99998"})
        EXPECT_TRUE(m_client.hasStock(QString::fromLatin1(key))) << key;
}

// A miss gives a null pointer, including for a null QString and for an empty market and code.
TEST_F(ExchangeClientTest, UnknownKeysGiveNull)
{
    ASSERT_TRUE(m_client.loadFromFile(kSampleList));
    EXPECT_FALSE(m_client.getInstrument(QStringLiteral("SH999999")));
    EXPECT_FALSE(m_client.getInstrument(QString()));
    EXPECT_FALSE(m_client.getInstrument("sh", "600000")); // market texts are case-sensitive
    EXPECT_FALSE(m_client.getInstrument("", ""));
    // A key cut at an embedded zero is looked up as its prefix.
    EXPECT_TRUE(
        m_client.getInstrument(QStringLiteral("SH600000") + QChar(0) + QStringLiteral("x")));
}

// hasNeeq asks for more than a prefix: the instrument must be listed as well. BJ830799 is listed
// but not of that market, and NEEQ999999 has the right market but is not listed, so both give
// false.
TEST_F(ExchangeClientTest, HasStockAndHasNeeq)
{
    ASSERT_TRUE(m_client.loadFromFile(kSampleList));
    struct Case {
        const char* key;
        bool stock;
        bool neeq;
    } const cases[] = {
        {"NEEQ430047", true, true}, {"NEEQ832000", true, true},   {"SH600000", true, false},
        {"BJ830799", true, false},  {"NEEQ999999", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_client.hasStock(QString::fromLatin1(c.key)), c.stock) << c.key;
        EXPECT_EQ(m_client.hasNeeq(QString::fromLatin1(c.key)), c.neeq) << c.key;
    }
}

TEST_F(ExchangeClientTest, BrokenOrMissingFileKeepsTheCurrentList)
{
    ASSERT_TRUE(m_client.loadFromFile(kSampleList));
    const int before = m_client.count();
    // Held to compare pointers later: an equal pointer shows that the list was left alone, not
    // rebuilt with the same content.
    const auto record = m_client.getInstrument("SH", "600000");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString broken = dir.filePath(QStringLiteral("broken.json"));
    {
        // The inner block closes the file at its end, so the text is written out before
        // loadFromFile opens it.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"instruments\": [ {\"market\": \"SH\", \"code\": ");
    }
    qztest::LogCapture capture;
    EXPECT_FALSE(m_client.loadFromFile(broken));
    EXPECT_FALSE(m_client.loadFromFile(dir.filePath(QStringLiteral("missing.json"))));
    // The remaining three are not files: an array at the top, instruments that are not an array,
    // and an empty text.
    EXPECT_FALSE(m_client.loadFromJson("[]"));
    EXPECT_FALSE(m_client.loadFromJson("{\"instruments\": {}}"));
    EXPECT_FALSE(m_client.loadFromJson(""));

    EXPECT_EQ(m_client.count(), before);
    EXPECT_EQ(m_client.getInstrument("SH", "600000"), record);
    // One line for each of the five failed loads, two from files and three from texts.
    EXPECT_EQ(capture.count(qztest::kWarn, "keeping the current list"), 5u);
    EXPECT_TRUE(capture.contains(qztest::kWarn, "missing.json"));
}

TEST_F(ExchangeClientTest, BadRecordsAreSkippedAndTheRestLoads)
{
    // Eight records, of which the first and the last are usable. The others lack a code, have an
    // empty market, hold a text as price, a fraction as multiple, a stopFlag above the 32-bit
    // limit 2147483647, or are no object at all.
    const QByteArray json = R"({"instruments": [
        {"market": "SH", "code": "600000", "preClose": 7.1},
        {"market": "SH"},
        {"market": "", "code": "1"},
        {"market": "SZ", "code": "000001", "preClose": "ten"},
        {"market": "SZ", "code": "000002", "volumeMultiple": 1.5},
        {"market": "SZ", "code": "000003", "stopFlag": 3000000000},
        42,
        {"market": "SZ", "code": "300750", "volumeMultiple": 100, "stockConnectFlags": 10}
    ]})";
    qztest::LogCapture capture;
    ASSERT_TRUE(m_client.loadFromJson(json));
    EXPECT_EQ(m_client.count(), 2);
    // Records are counted from 0, so record 3 is the one with the price "ten".
    EXPECT_TRUE(capture.contains(qztest::kWarn, "record 3 skipped: field preClose not a number"));
    // The summary line says "refused" instead of "skipped", so the count covers just the lines of
    // single records: 6 skipped and 2 loaded make 8.
    EXPECT_EQ(capture.count(qztest::kWarn, "skipped"), 6u);
    EXPECT_TRUE(capture.contains(qztest::kWarn, "loaded: 2 instruments; 6 of 8 records refused"));
    EXPECT_TRUE(m_client.getInstrument("SH", "600000"));
    const auto kept = m_client.getInstrument("SZ", "300750");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->stockConnectFlags, 10u);
}

// An integer beyond the 64-bit range must be refused by its value, never
// converted first (undefined behaviour, caught in the sanitizer lane).
TEST_F(ExchangeClientTest, IntegersBeyondEveryRangeAreRefused)
{
    // The first number is about 3.9e19, above even the unsigned 64-bit limit of about 1.8e19; the
    // second is its negative, and the third lies far beyond both.
    const QByteArray json = R"({"instruments": [
        {"market": "SZ", "code": "000001", "stopFlag": 39223370477580700001},
        {"market": "SZ", "code": "000002", "typeNumber": -39223370477580700001},
        {"market": "SZ", "code": "000003", "kindFlags": 1e300},
        {"market": "SH", "code": "600000", "stopFlag": 1}
    ]})";
    qztest::LogCapture capture;
    // The load still succeeds, since one record is usable.
    ASSERT_TRUE(m_client.loadFromJson(json));
    EXPECT_EQ(m_client.count(), 1);
    EXPECT_TRUE(capture.contains(qztest::kWarn,
                                 "record 0 skipped: field stopFlag not an integer in range"));
    EXPECT_TRUE(capture.contains(qztest::kWarn,
                                 "record 1 skipped: field typeNumber not an integer in range"));
    EXPECT_TRUE(capture.contains(qztest::kWarn,
                                 "record 2 skipped: field kindFlags not an integer in range"));
    EXPECT_EQ(m_client.getInstrument("SH", "600000")->stopFlag, 1);
}

// A market or code with a control character would be filed under a key that
// no lookup can name (lookups cut keys at a zero).
TEST_F(ExchangeClientTest, MarketsAndCodesHoldingControlCharactersAreRefused)
{
    // The raw string leaves the escapes to the JSON reader. The last code with an escape reads as
    // four zeros, the character 1 and the digit 1, so the check covers other control characters
    // than zero.
    const QByteArray json = R"({"instruments": [
        {"market": "NEEQ", "code": "430047\u0000"},
        {"market": "S\u0000H", "code": "600000"},
        {"market": "SZ", "code": "0000\u00011"},
        {"market": "NEEQ", "code": "832000"}
    ]})";
    qztest::LogCapture capture;
    ASSERT_TRUE(m_client.loadFromJson(json));
    EXPECT_EQ(m_client.count(), 1);
    EXPECT_TRUE(
        capture.contains(qztest::kWarn, "record 0 skipped: field code holds a control character"));
    EXPECT_TRUE(capture.contains(qztest::kWarn,
                                 "record 1 skipped: field market holds a control character"));
    EXPECT_TRUE(
        capture.contains(qztest::kWarn, "record 2 skipped: field code holds a control character"));
    EXPECT_TRUE(capture.contains(qztest::kWarn, "1 instruments; 3 of 4 records refused"));
    EXPECT_TRUE(m_client.hasNeeq(QStringLiteral("NEEQ832000")));
    // A key cut at its zero would be found under the plain NEEQ430047; the record must not have
    // been filed there either.
    EXPECT_FALSE(m_client.hasStock(QStringLiteral("NEEQ430047")));
    // Every record that was let in must be found under its own key, and as the same object.
    for (const auto& detail : m_client.getInstruments())
        EXPECT_EQ(m_client.getInstrument(QString::fromStdString(detail->market + detail->code)),
                  detail);
}

// One usable record is enough to replace the list, but with none load fails, so a spoiled or empty
// list does not wipe the current one.
TEST_F(ExchangeClientTest, ListWithoutOneUsableRecordKeepsTheCurrentList)
{
    ASSERT_TRUE(m_client.loadFromFile(kSampleList));
    const int before = m_client.count();
    ASSERT_GT(before, 0);
    // The two rows differ in the number of refused records, 3 against 0; an empty array is treated
    // like a list of bad records.
    const struct {
        const char* what;
        QByteArray json;
        const char* line;
    } cases[] = {
        {"every record bad",
         R"({"instruments": [{"market": "SH"}, 42, {"market": "SH", "code": "1", "stopFlag": 1e99}]})",
         "stock list holds no usable record (3 refused); keeping the current list"},
        {"no record", R"({"instruments": []})",
         "stock list holds no usable record (0 refused); keeping the current list"},
    };
    for (const auto& c : cases) {
        // A new capture for each row, so a line from the row before cannot satisfy the check.
        qztest::LogCapture capture;
        EXPECT_FALSE(m_client.loadFromJson(c.json)) << c.what;
        EXPECT_EQ(m_client.count(), before) << c.what;
        EXPECT_TRUE(capture.contains(qztest::kWarn, c.line)) << c.what;
    }
    EXPECT_TRUE(m_client.getInstrument("SH", "600000"));
}

// Qt's reader would keep the last "name" and leak the first; the list is not
// handed to it at all.
TEST_F(ExchangeClientTest, DuplicateKeysRefuseTheWholeList)
{
    // A list must be in place first, otherwise keeping it could not be told from having none.
    ASSERT_TRUE(m_client.loadFromFile(kSampleList));
    const int before = m_client.count();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("dup.json"));
    qztest::writeFile(path, R"({"instruments": [{"market": "SH", "code": "600000",
                                                 "name": {"": ""}, "name": {}}]})");
    qztest::LogCapture capture;
    EXPECT_FALSE(m_client.loadFromFile(path));
    EXPECT_EQ(m_client.count(), before);
    // The message gives the place of the duplicate, here the object at index 0 of instruments,
    // after the file name.
    EXPECT_TRUE(capture.contains(qztest::kWarn, "dup.json refused: \"instruments\"[0] holds key "
                                                "\"name\" twice; keeping the current list"));
}

TEST_F(ExchangeClientTest, AbsentFieldsKeepTheRecordDefaults)
{
    ASSERT_TRUE(m_client.loadFromJson(R"({"instruments": [{"market": "SH", "code": "600000"}]})"));
    const auto detail = m_client.getInstrument("SH", "600000");
    ASSERT_TRUE(detail);
    // Compared with a default-built record, so a new default for name or priceThreshold needs no
    // change here; volumeMultiple, preClose and stopFlag are pinned to fixed values instead.
    const kpservice::CInstrumentDetail defaults;
    EXPECT_EQ(detail->name, defaults.name);
    EXPECT_EQ(detail->volumeMultiple, 1);
    EXPECT_DOUBLE_EQ(detail->priceThreshold, defaults.priceThreshold);
    EXPECT_DOUBLE_EQ(detail->preClose, 0.0);
    EXPECT_EQ(detail->stopFlag, 0);
    EXPECT_THAT(detail->toString(), ::testing::HasSubstr("code:600000"));
}

// Works through replaceList, which takes ready records. SZ 000001 is missing from the second list
// and must be gone, so lists are not merged.
TEST_F(ExchangeClientTest, LoadReplacesTheWholeList)
{
    m_client.replaceList(
        {makeInstrument("SH", "600000", 1.0), makeInstrument("SZ", "000001", 2.0)});
    // This shared pointer keeps the old record alive after its list is replaced.
    const auto old = m_client.getInstrument("SH", "600000");
    m_client.replaceList({makeInstrument("SH", "600000", 3.0)});

    EXPECT_EQ(m_client.count(), 1);
    EXPECT_FALSE(m_client.getInstrument("SZ", "000001"));
    ASSERT_TRUE(m_client.getInstrument("SH", "600000"));
    // The record for the same key is a new object with the new price; the old one is not updated
    // in place.
    EXPECT_DOUBLE_EQ(m_client.getInstrument("SH", "600000")->preClose, 3.0);
    // A record handed out before stays as it was.
    EXPECT_DOUBLE_EQ(old->preClose, 1.0);
}

// Readers racing list replacements must always see one whole list: every
// list below is a "generation" whose records all carry the same preClose and
// whose size is fixed, so a mixed view would show two generations at once.
TEST_F(ExchangeClientTest, ReadersSeeTheOldOrTheNewListNeverAMix)
{
    // Fixed for all generations, so any other snapshot size already means a mixed view.
    constexpr int kCodes = 50;
    // Builds the codes 300000 to 300049, each priced at the generation's number. The key set stays
    // the same, so a lookup has no valid reason to miss.
    const auto generation = [](int g) {
        std::vector<kpservice::CInstrumentDetailPtr> list;
        for (int i = 0; i < kCodes; ++i)
            list.push_back(makeInstrument("SZ", std::to_string(300000 + i), g));
        return list;
    };
    // The first list is in place before the readers start; otherwise they would count the empty
    // start as a mixed view.
    m_client.replaceList(generation(1));

    std::atomic<bool> stop{false};
    // Readers just count, and the expectations run in the main thread after the joins.
    std::atomic<int> mixedViews{0};
    std::atomic<int> missing{0};
    std::atomic<long> lookups{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        // r is captured by value, because the loop changes it while the threads run.
        readers.emplace_back([&, r] {
            while (!stop.load()) {
                // A whole-list snapshot must be of one generation.
                const auto all = m_client.getInstruments();
                if (static_cast<int>(all.size()) != kCodes) {
                    ++mixedViews;
                    continue;
                }
                for (const auto& d : all) {
                    // Each record is compared with the first of the same snapshot: one price from
                    // generation 5 among those of generation 6 would count.
                    if (d->preClose != all.front()->preClose)
                        ++mixedViews;
                }
                // Single lookups never miss a key that every generation has.
                const auto one =
                    m_client.getInstrument("SZ", std::to_string(300000 + (r * 7) % kCodes));
                // Each reader asks for its own code: r from 0 to 3 gives offsets 0, 7, 14 and 21.
                if (!one)
                    ++missing;
                else if (one->preClose < 1.0)
                    ++mixedViews;
                // Counts finished rounds of all readers together; the main thread waits on it
                // below.
                ++lookups;
            }
        });
    }
    // 299 replacements run while the readers work.
    for (int g = 2; g <= 300; ++g)
        m_client.replaceList(generation(g));
    // Let every reader finish at least a few rounds against the last list.
    const long seen = lookups.load();
    // Waits for eight more finished rounds in total, whichever readers make them.
    while (lookups.load() < seen + 8)
        std::this_thread::yield();
    // Must come before the joins, since the readers run until it is set.
    stop = true;
    for (auto& t : readers)
        t.join();

    EXPECT_EQ(mixedViews.load(), 0);
    EXPECT_EQ(missing.load(), 0);
    // The last generation was 300, so its price is what remains.
    EXPECT_DOUBLE_EQ(m_client.getInstrument("SZ", "300000")->preClose, 300.0);
}

} // namespace
