/*
 * Checks how quote servers are held in memory, looked up, and carried to and from a JSON file.
 * Most file tests start from smallConfig or a JSON text and compare what a load gives, often with
 * a second CQuotersConfig so that the comparison goes through the disk. Where a save is wanted,
 * load comes first, because it records the path even when it fails. A fault in the file's overall
 * shape empties the configuration; a fault in one record or current key drops that entry. The last
 * tests cover the terminal settings and the process-wide objects.
 */
#include "host/env/QuotersConfig.h"

#include <atomic>
#include <thread>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gmock/gmock.h>

#include "host/env/Config.h"
#include "support/TestFiles.h"
#include "support/TestLogging.h"

namespace {

using kpservice::EQZBrokerType;
using Orv::CQuotersConfig;
using Orv::CQuoterServerParam;
using Orv::CQuoterServersParam;

// QZ_SOURCE_DIR has to be defined as a string literal, because it is joined with the path at
// compile time.
const QString kSampleServers = QStringLiteral(QZ_SOURCE_DIR "/data/servers.json");
const QString kSampleTerminal = QStringLiteral(QZ_SOURCE_DIR "/data/terminal.json");

// Casts without a range check, so the tests can write broker types as the plain numbers that the
// JSON files use.
EQZBrokerType broker(int value)
{
    return static_cast<EQZBrokerType>(value);
}

// Two special servers share broker type 2, so lookups have something to choose between; g1 is the
// general server of that type, and n2 has an explicit proxy kind, 16. The Chinese name of s1 takes
// non-ASCII text through the save and load tests. Several tests rely on the count of four and on
// these keys, so a change here reaches them too.
CQuoterServersParam smallConfig()
{
    CQuoterServersParam config;
    config.addServer(CQuoterServerParam("s1", 2, 1, "127.0.0.1", 9001, QStringLiteral("股票1")));
    config.addServer(CQuoterServerParam("s2", 2, 1, "127.0.0.1", 9002));
    config.addServer(CQuoterServerParam("g1", 2, 0, "127.0.0.1", 9000));
    config.addServer(CQuoterServerParam("n2", 10, 1, "127.0.0.1", 9101, QString(), 16));
    // The special current key is s2 and not s1, the first in key order, so a result that merely
    // took the first server would be noticed.
    config.getCurrentKeys(1)[broker(2)] = "s2";
    config.getCurrentKeys(0)[broker(2)] = "g1";
    // The two switches get different values, so that mixing them up in a save or load changes the
    // result.
    config.setAutoSwitch(true);
    config.setAutoReconnect(false);
    return config;
}

// A server needs both an address and a port other than 0 to be usable. Without an address the full
// address is empty, not a lone ":9001".
TEST(QuoterServerParamTest, FullAddressAndUsability)
{
    const CQuoterServerParam server("k", 2, 1, "127.0.0.1", 9001);
    EXPECT_EQ(server.getKey(), "k");
    EXPECT_EQ(server.getFullAddress(), "127.0.0.1:9001");
    EXPECT_TRUE(server.isUsable());
    EXPECT_FALSE(CQuoterServerParam("k", 2, 1, "127.0.0.1", 0).isUsable());
    EXPECT_FALSE(CQuoterServerParam("k", 2, 1, "", 9001).isUsable());
    EXPECT_EQ(CQuoterServerParam("k", 2, 1, "", 9001).getFullAddress(), "");
}

// An explicit kind of -1 means that none is set, and the kind then follows from broker type and
// server type. Broker type 10 with server type 1 gives 15, but an explicit 16 replaces that.
// Special servers of a broker type without a kind of its own, such as 8, 0 or 1002, give 10000.
TEST(QuoterServerParamTest, ProxyKindOfServers)
{
    struct Case {
        int brokerType;
        int serverType;
        int explicitKind;
        int expected;
    } const cases[] = {
        {1, 1, -1, 12},
        {2, 1, -1, 11},
        {3, 1, -1, 11},
        {4, 1, -1, 13},
        {5, 1, -1, 12},
        {6, 1, -1, 14},
        {7, 1, -1, 17},
        {10, 1, -1, 15},
        {11, 1, -1, 17},
        {14, 1, -1, 20},
        {17, 1, -1, 20},
        {1001, 1, -1, 20},
        {8, 1, -1, 10000},
        {0, 1, -1, 10000},
        {1002, 1, -1, 10000},
        // General servers use the shared kinds: 1 on the futures side, else 0.
        {2, 0, -1, 0},
        {1, 0, -1, 1},
        {5, 0, -1, 1},
        {4, 0, -1, 0},
        // An explicit kind wins.
        {10, 1, 16, 16},
        {2, 0, 11, 11},
    };
    for (const Case& c : cases) {
        // Key, address, port and name are the same in each row, so the result can depend on just
        // the three numbers under test.
        const CQuoterServerParam server("k", c.brokerType, c.serverType, "127.0.0.1", 1, QString(),
                                        c.explicitKind);
        EXPECT_EQ(server.getProxyType(), c.expected)
            << c.brokerType << "/" << c.serverType << "/" << c.explicitKind;
    }
}

// A key names one server in the whole configuration, not one per broker type. That is what lets
// getKeyQuoterType answer from the key alone, with the unknown type for a key that is not filed.
TEST(QuoterServersParamTest, KeysAreUniqueAcrossBrokerTypes)
{
    CQuoterServersParam config = smallConfig();
    EXPECT_EQ(config.serverCount(), 4);
    EXPECT_TRUE(config.hasKey("s1"));
    EXPECT_FALSE(config.hasKey(""));
    EXPECT_FALSE(config.hasKey("nope"));
    EXPECT_EQ(config.getKeyQuoterType("g1"), Orv::eQuoterServerGeneral);
    EXPECT_EQ(config.getKeyQuoterType("s1"), Orv::eQuoterServerSpecial);
    EXPECT_EQ(config.getKeyQuoterType("nope"), Orv::eQuoterServerUnknown);

    // Re-filing a key under another broker type moves it.
    EXPECT_TRUE(config.addServer(CQuoterServerParam("s1", 4, 1, "127.0.0.1", 9040)));
    // Still 4: s1 left broker type 2 as it was filed under 4. A second entry would have made it 5.
    EXPECT_EQ(config.serverCount(), 4);
    EXPECT_FALSE(config.getServers()[broker(2)].contains("s1"));
    EXPECT_TRUE(config.getServers()[broker(4)].contains("s1"));
    // An empty key is refused, in line with hasKey("") being false.
    EXPECT_FALSE(config.addServer(CQuoterServerParam("", 4, 1, "127.0.0.1", 1)));
}

// getCurrentKeys hands out a reference to one of two maps, so a write through it changes the
// configuration itself.
TEST(QuoterServersParamTest, CurrentKeyMapsAreChosenByServerType)
{
    CQuoterServersParam config = smallConfig();
    EXPECT_EQ(config.getCurrentKeys(0).value(broker(2)), "g1");
    EXPECT_EQ(config.getCurrentKeys(1).value(broker(2)), "s2");
    // Every type other than 0 selects the special map.
    EXPECT_EQ(&config.getCurrentKeys(7), &config.getCurrentKeys(1));
    // Addresses are compared, not contents: two equal but separate maps would fail here.
    EXPECT_EQ(&config.getCurrentKeys(-1), &config.getCurrentKeys(1));
    config.getCurrentKeys(1)[broker(2)] = "s1"; // written through the reference
    EXPECT_EQ(config.getCurrentKeys(1).value(broker(2)), "s1");
}

// The lookup narrows by broker type, server type and address, where the address may come with or
// without its port. A bare address fits both s1 and s2 and gives s1; with port 9002 it gives s2.
// The extra flag matters for broker type 10: n2 has kind 16 and is found just with the flag set. A
// miss returns a server whose key is empty.
TEST(QuoterServersParamTest, GetParamFindsTheReportedServer)
{
    const CQuoterServersParam config = smallConfig();
    struct Case {
        int brokerType;
        int serverType;
        const char* address;
        bool extra;
        const char* expectedKey;
    } const cases[] = {
        {2, 1, "127.0.0.1", false, "s1"},      // first in key order
        {2, 1, "127.0.0.1:9002", false, "s2"}, // full address picks one
        {2, 0, "127.0.0.1", false, "g1"},
        {2, 1, "10.0.0.1", false, ""},
        {3, 1, "127.0.0.1", false, ""},
        {10, 1, "127.0.0.1", true, "n2"}, // the second NEEQ kind
        {10, 1, "127.0.0.1", false, ""},
        {2, 1, "", false, ""},
    };
    for (const Case& c : cases) {
        const CQuoterServerParam found = config.getParam(broker(c.brokerType), c.serverType,
                                                         QString::fromLatin1(c.address), c.extra);
        EXPECT_EQ(found.getKey(), QString::fromLatin1(c.expectedKey))
            << c.brokerType << "/" << c.serverType << "/" << c.address;
    }
}

// GoogleTest builds a new fixture for each test, so every test has its own folder and a fresh
// m_config, and the folder is removed when the fixture goes.
class QuotersConfigFileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes files without a
    // valid folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
    CQuotersConfig m_config;
};

// Guards the sample file in the data folder: an edit there that drops one of the listed broker
// types, leaves a current key without its server or uses another address fails here.
TEST_F(QuotersConfigFileTest, SampleFileLoads)
{
    ASSERT_TRUE(m_config.load(kSampleServers));
    const CQuoterServersParam config = m_config.getConfig();
    EXPECT_GE(config.serverCount(), 10);
    EXPECT_TRUE(config.isAutoSwitch());
    EXPECT_TRUE(config.isAutoReconnect());
    for (int brokerType : {1, 2, 4, 6, 7, 10, 11, 1001})
        EXPECT_FALSE(config.getServers().value(broker(brokerType)).isEmpty()) << brokerType;
    // Both server types, and every current key names a server of its type.
    for (int type : {0, 1}) {
        // A reference into the local copy config, which outlives the loop.
        const auto& keys = config.getCurrentKeys(type);
        EXPECT_FALSE(keys.isEmpty()) << type;
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
            EXPECT_TRUE(config.getServers().value(it.key()).contains(it.value()))
                << it.value().toStdString();
            // The key of a map entry is a broker type and its value a server key. The line above
            // checks that the server is filed under that broker type, this one that its server
            // type matches the map it was found in.
            EXPECT_EQ(config.getKeyQuoterType(it.value()), type) << it.value().toStdString();
        }
    }
    for (const auto& servers : config.getServers()) {
        for (const CQuoterServerParam& server : servers)
            EXPECT_EQ(server.getAddress(), "127.0.0.1") << server.getKey().toStdString();
    }
}

// The failed load comes first on purpose: it gives m_config the path that setConfig then saves to.
TEST_F(QuotersConfigFileTest, SetConfigSavesAndLoadRestores)
{
    const QString file = path("servers.json");
    EXPECT_FALSE(m_config.load(file)); // missing: empty, but the path is kept
    EXPECT_TRUE(m_config.getConfig().isEmpty());

    const CQuoterServersParam written = smallConfig();
    m_config.setConfig(written);
    EXPECT_EQ(m_config.getConfig(), written);
    ASSERT_TRUE(QFileInfo::exists(file));
    // Compares the bytes on disk with toJson, so the save adds nothing around that text.
    EXPECT_EQ(qztest::readFile(file), CQuotersConfig::toJson(written));

    // A second object has nothing in memory, so an equal configuration can come just from the
    // file.
    CQuotersConfig reread;
    ASSERT_TRUE(reread.load(file));
    EXPECT_EQ(reread.getConfig(), written);
    // No temporary file is left beside the configuration.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("servers.json")});
}

TEST_F(QuotersConfigFileTest, EmptyCurrentKeysAreNotSaved)
{
    const QString file = path("servers.json");
    // The result is ignored: the file does not exist yet, and the call is there to set the path.
    m_config.load(file);
    CQuoterServersParam config = smallConfig();
    (void)config.getCurrentKeys(1)[broker(7)]; // a lookup that adds an empty entry
    m_config.setConfig(config);

    CQuotersConfig reread;
    ASSERT_TRUE(reread.load(file));
    // The entry for broker type 7 was in the map that was saved, with an empty key; the save left
    // it out, while the real key of type 2 went through.
    EXPECT_FALSE(reread.getConfig().getCurrentKeys(1).contains(broker(7)));
    EXPECT_EQ(reread.getConfig().getCurrentKeys(1).value(broker(2)), "s2");
}

// Each row spoils the file as a whole: cut off, an array at the top, servers that are not an
// array, a switch that is not a boolean, and no content. Unlike a bad server record, which is
// skipped, each of these makes load fail and leaves no servers.
TEST_F(QuotersConfigFileTest, BrokenFileGivesAnEmptyConfiguration)
{
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"truncated.json", "{\"servers\": [ {\"key\": \"a\", "},
        {"array.json", "[1, 2]"},
        {"servers-object.json", "{\"servers\": {}}"},
        {"switch-text.json", "{\"autoSwitch\": \"yes\"}"},
        {"empty.json", ""},
    };
    for (const auto& c : cases) {
        const QString file = path(c.name);
        qztest::writeFile(file, c.content);
        CQuotersConfig config;
        // Filled first, so that the empty configuration checked below must be the work of the
        // load.
        config.setConfig(smallConfig()); // not kept by the load below
        qztest::LogCapture capture;
        EXPECT_FALSE(config.load(file)) << c.name;
        EXPECT_TRUE(capture.contains(qztest::kWarn, "starting with no servers")) << c.name;
        EXPECT_TRUE(config.getConfig().isEmpty()) << c.name;
        // The path is kept although the load failed, so a later setConfig has a place to save to.
        EXPECT_EQ(config.filePath(), file);
    }
}

// One good record is enough for load to return true. Of the six records, one has no key, one has
// port 70000, above the largest port 65535, one has a text as broker type, one repeats the key
// "ok", and one is no object.
TEST_F(QuotersConfigFileTest, BadServerRecordsAreSkipped)
{
    const QString file = path("partial.json");
    qztest::writeFile(file, R"({"servers": [
        {"key": "ok", "brokerType": 2, "serverType": 1, "address": "127.0.0.1", "port": 1},
        {"brokerType": 2, "address": "127.0.0.1", "port": 2},
        {"key": "badPort", "brokerType": 2, "address": "127.0.0.1", "port": 70000},
        {"key": "badType", "brokerType": "two", "address": "127.0.0.1", "port": 3},
        {"key": "ok", "brokerType": 4, "address": "127.0.0.1", "port": 4},
        "text"
    ], "currentKeys": {"1": {"2": "ok", "x": "ok", "4": 5}}})");
    ASSERT_TRUE(m_config.load(file));
    const CQuoterServersParam config = m_config.getConfig();
    EXPECT_EQ(config.serverCount(), 1);
    // The first record with key "ok" stays under broker type 2. A repeated key in a file is
    // dropped, whereas a repeated addServer call moves the server.
    EXPECT_TRUE(config.getServers().value(broker(2)).contains("ok"));
    // Just "2": "ok" is left: "x" is not a broker type number, and 5 is not a text.
    EXPECT_EQ(config.getCurrentKeys(1).size(), 1);
}

// What a load gives, saved and loaded again, is what the load gave.
TEST_F(QuotersConfigFileTest, SaveThenReloadGivesTheSameConfiguration)
{
    // Each row holds a value that the first load changes or drops. If a save wrote such a value
    // back, or wrote something that a load reads differently, the second load would differ or warn
    // again.
    const struct {
        const char* what;
        QByteArray json;
        const char* warning; // a WARN line the first load writes
    } cases[] = {
        {"proxy kind below -1", R"({"servers":[{"brokerType":2,"key":"g","proxyType":-6}]})",
         "record 0 (server g): field proxyType -6 is not a proxy kind; taken as -1"},
        {"current key of a broker type without servers",
         R"({"servers":[{"brokerType":2,"key":"g"}],
             "currentKeys":{"1":{"2":"g","7":"x"}}})",
         "current key x of broker type 7, server type 1 ignored: the broker type has no server"},
        {"broker type written as 05",
         R"({"servers":[{"brokerType":5,"key":"g","serverType":0}],
             "currentKeys":{"0":{"05":"h","5":"g"}}})",
         "current key entry \"05\" of server type 0 ignored: not a broker type number"},
        {"current key that is not a text",
         R"({"servers":[{"brokerType":5,"key":"g"}], "currentKeys":{"1":{"5":7}}})",
         "current key entry \"5\" of server type 1 ignored: not a server key text"},
        {"current key holding a control character",
         R"({"servers":[{"brokerType":5,"key":"g"}], "currentKeys":{"1":{"5":"g\u0000x"}}})",
         "current key entry \"5\" of server type 1 ignored: not a server key text"},
        {"padded texts",
         R"({"servers":[{"brokerType":5,"key":" g ","name":" n ","address":" a "}]})", ""},
    };
    for (const auto& c : cases) {
        const QString file = path("servers.json");
        qztest::writeFile(file, c.json);
        qztest::LogCapture capture;
        CQuotersConfig first;
        ASSERT_TRUE(first.load(file)) << c.what;
        // An empty warning marks a row for which no particular line is expected: the padded texts.
        if (*c.warning != '\0') {
            EXPECT_TRUE(capture.contains(qztest::kWarn, c.warning)) << c.what;
        }
        EXPECT_EQ(first.getConfig().serverCount(), 1) << c.what;
        // Hands the configuration back unchanged, just to have the file rewritten in the form that
        // the load settled on.
        first.setConfig(first.getConfig());

        // Drops the warnings of the first load, so that the check after the second one counts its
        // lines alone.
        capture.clear();
        CQuotersConfig second;
        ASSERT_TRUE(second.load(file)) << c.what;
        EXPECT_EQ(second.getConfig(), first.getConfig()) << c.what;
        EXPECT_TRUE(capture.messages(qztest::kWarn).empty())
            << c.what << ": the saved file is clean";
    }
    // The file still holds what the last row saved, so the row with the padded texts has to stay
    // last: its " g ", " n " and " a " must come back without blanks.
    CQuotersConfig reread;
    ASSERT_TRUE(reread.load(path("servers.json")));
    CQuoterServerParam server;
    ASSERT_TRUE(reread.getConfig().findServer("g", server));
    EXPECT_EQ(server.getName(), "n");
    EXPECT_EQ(server.getAddress(), "a");
}

TEST_F(QuotersConfigFileTest, ProxyKindBelowMinusOneMeansNone)
{
    const QString file = path("servers.json");
    qztest::writeFile(file, R"({"servers":[{"brokerType":2,"key":"g","proxyType":-6},
                                  {"brokerType":10,"key":"n","proxyType":16}]})");
    ASSERT_TRUE(m_config.load(file));
    CQuoterServerParam server;
    ASSERT_TRUE(m_config.getConfig().findServer("g", server));
    EXPECT_EQ(server.getExplicitProxyType(), -1);
    // The record gives no serverType, so this also pins its default: broker type 2 yields 11 as a
    // special server (type 1) but would yield 0 as a general one.
    EXPECT_EQ(server.getProxyType(), 11);
    // The same variable is filled again; the record beside the corrected one keeps its valid kind
    // 16.
    ASSERT_TRUE(m_config.getConfig().findServer("n", server));
    EXPECT_EQ(server.getExplicitProxyType(), 16);
}

// The JSON escape turns into a real zero character within the key once it is read. Such a record
// is skipped with a warning, while the load goes on and succeeds with server "c".
TEST_F(QuotersConfigFileTest, ServerKeysHoldingControlCharactersAreSkipped)
{
    const QString file = path("servers.json");
    qztest::writeFile(
        file, R"({"servers":[{"brokerType":2,"key":"a\u0000b"},{"brokerType":2,"key":"c"}]})");
    qztest::LogCapture capture;
    ASSERT_TRUE(m_config.load(file));
    EXPECT_EQ(m_config.getConfig().serverCount(), 1);
    EXPECT_TRUE(
        capture.contains(qztest::kWarn, "record 0 skipped: field key holds a control character"));
}

// Qt's reader would keep the last value and leak the first; the file is
// refused before it gets there.
TEST_F(QuotersConfigFileTest, DuplicateKeysRefuseTheFile)
{
    // The server record is valid by itself, so the empty result shows that the duplicate costs the
    // whole file and not just the currentKeys part.
    const QString file = path("servers.json");
    qztest::writeFile(file,
                      R"({"servers":[{"brokerType":2,"key":"g"}],"currentKeys":{"1":{"2":"g"}},
                       "currentKeys":{}})");
    qztest::LogCapture capture;
    EXPECT_FALSE(m_config.load(file));
    EXPECT_TRUE(m_config.getConfig().isEmpty());
    EXPECT_TRUE(capture.contains(qztest::kWarn, "servers.json refused: the top-level object holds "
                                                "key \"currentKeys\" twice"));
    EXPECT_TRUE(capture.contains(qztest::kWarn, "starting with no servers"));
}

// QSaveFile names its temporary "<file>.<six letters>" beside the file; a
// save killed between writing it and renaming it leaves it there.
TEST_F(QuotersConfigFileTest, StaleSaveTemporariesAreRemovedAndNothingElse)
{
    // The names in kept are near misses of the pattern: a digit among the six characters, seven
    // letters, three letters, no letters, another file's name, a prefix before the name, and a
    // missing dot. A looser match would delete one of them.
    const QString file = path("servers.json");
    qztest::writeFile(file, CQuotersConfig::toJson(smallConfig()));
    const QStringList kept = {"servers.json",         "servers.json.AbCdE1", "servers.json.AbCdEfg",
                              "servers.json.bak",     "servers.json.",       "other.json.AbCdEf",
                              "xservers.json.AbCdEf", "servers.jsonAbCdEfg"};
    for (const QString& name : kept) {
        // servers.json was written above with real content, which must not be overwritten with
        // "keep".
        if (name != "servers.json")
            qztest::writeFile(m_dir.filePath(name), "keep");
    }
    // "Folder" has six letters and so fits the pattern by name; it must stay because it is a
    // directory.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("servers.json.Folder"));
    // These two fit the pattern, and both must go whether their content is cut off or complete
    // JSON.
    qztest::writeFile(m_dir.filePath("servers.json.AbCdEf"), "{\"servers\": [");
    qztest::writeFile(m_dir.filePath("servers.json.qWeRtY"), "{}");

    qztest::LogCapture capture;
    ASSERT_TRUE(m_config.load(file));
    EXPECT_EQ(m_config.getConfig(), smallConfig());
    QStringList files = QDir(m_dir.path()).entryList(QDir::Files);
    QStringList expected = kept;
    // Both lists are sorted the same way, so the order in which the folder is listed does not
    // matter.
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(QFileInfo(m_dir.filePath("servers.json.Folder")).isDir());
    // One line for each removed file.
    EXPECT_EQ(capture.count(qztest::kWarn, "a temporary file that an interrupted save of"), 2u);
    EXPECT_TRUE(capture.contains(qztest::kWarn, "servers.json.AbCdEf"));

    // A save clears what an interrupted one left since.
    qztest::writeFile(m_dir.filePath("servers.json.ZzZzZz"), "{}");
    // This temporary appeared after the load, so its removal must come from setConfig itself.
    m_config.setConfig(smallConfig());
    files = QDir(m_dir.path()).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, expected);
}

TEST_F(QuotersConfigFileTest, FailedSaveKeepsTheOldFileAndTheNewConfigInMemory)
{
    // A folder where the file should be: the rename cannot replace it.
    const QString file = path("servers.json");
    ASSERT_TRUE(QDir().mkpath(file));
    // Fails, since the path is a directory, but leaves that path set for the save below.
    m_config.load(file);
    qztest::LogCapture capture;
    m_config.setConfig(smallConfig());
    EXPECT_TRUE(capture.contains(qztest::kError, "cannot save quote servers"));
    // The new configuration is in use in memory even though it did not reach the disk; the failure
    // shows as an ERROR line, as setConfig's result is not used here.
    EXPECT_EQ(m_config.getConfig(), smallConfig());
    EXPECT_TRUE(QFileInfo(file).isDir());
}

TEST_F(QuotersConfigFileTest, ConcurrentReadersAndWritersSeeWholeConfigurations)
{
    const QString file = path("servers.json");
    m_config.load(file);
    const CQuoterServersParam a = smallConfig();
    CQuoterServersParam b = smallConfig();
    // b differs from a in two places, a server and a switch, so a view that took one from each
    // configuration equals neither and counts as torn.
    b.addServer(CQuoterServerParam("extra", 7, 1, "127.0.0.1", 9070));
    b.setAutoReconnect(true);

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                const CQuoterServersParam seen = m_config.getConfig();
                // Empty is allowed because a reader may run before the first setConfig.
                if (!seen.isEmpty() && seen != a && seen != b)
                    ++torn;
            }
        });
    }
    for (int round = 0; round < 40; ++round)
        m_config.setConfig(round % 2 == 0 ? a : b);
    // The readers loop until this is set, so it must come before the joins or they would wait
    // forever.
    stop = true;
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(torn.load(), 0);
    CQuotersConfig reread;
    ASSERT_TRUE(reread.load(file));
    // Rounds run from 0 to 39, and the odd last one writes b.
    EXPECT_EQ(reread.getConfig(), b); // the last write won
}

TEST(ConfigTest, SampleTerminalSettings)
{
    Orv::CConfig config;
    ASSERT_TRUE(config.load(kSampleTerminal));
    EXPECT_EQ(config.getDefaultStockListAddress(), "127.0.0.1:19300");
    EXPECT_FALSE(config.getVersionSource().empty());
}

TEST(ConfigTest, MissingOrBrokenFileEmptiesTheSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Orv::CConfig config;
    // Given a value first, so that the empty text afterwards shows that a missing file clears the
    // settings.
    config.setDefaultStockListAddress("127.0.0.1:1");
    EXPECT_FALSE(config.load(dir.filePath(QStringLiteral("missing.json"))));
    EXPECT_EQ(config.getDefaultStockListAddress(), "");

    const QString wrongType = dir.filePath(QStringLiteral("wrong.json"));
    qztest::writeFile(wrongType, R"({"defaultStockListAddress": 5, "versionSource": "V1.2"})");
    // The number 5 is not a text, so load reports failure and that field is empty, yet the valid
    // versionSource is taken.
    EXPECT_FALSE(config.load(wrongType));
    EXPECT_EQ(config.getDefaultStockListAddress(), "");
    EXPECT_EQ(config.getVersionSource(), "V1.2");
}

// Repeated calls must give the same object, or parts of the program would work on different
// settings.
TEST(ConfigTest, ProcessObjectsAreSingle)
{
    EXPECT_EQ(Orv::getConfig(), Orv::getConfig());
    EXPECT_EQ(Orv::getQuotersConfig(), Orv::getQuotersConfig());
}

} // namespace
