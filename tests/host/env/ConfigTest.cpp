/*
 * Loads small terminal.json files into an Orv::CConfig and checks both the getters and the WARN
 * lines written meanwhile. Two outcomes are told apart: a file refused as a whole leaves both
 * settings empty, while a field of the wrong type costs just that field. In both outcomes load
 * returns false, so its result alone does not say whether settings were read.
 */
#include "host/env/Config.h"

#include <QTemporaryDir>
#include <gmock/gmock.h>

#include "support/TestFiles.h"
#include "support/TestLogging.h"

namespace {

// Files whose keys Qt's reader takes as they are, so that the setting they
// meant silently went: each is refused with a WARN line that says why.
TEST(TerminalSettingsTest, FilesWithUnusableKeysAreRefused)
{
    const struct {
        const char* what;
        // A QByteArray can carry an embedded zero: the raw zero row passes its length, 24 bytes,
        // because a plain C string would end right after versionSource.
        QByteArray json;
        const char* reason;
    } cases[] = {
        {"escaped zero in a key",
         R"({"defaultStockListAddress\u0000": "127.0.0.1:1", "versionSource": "V1"})",
         "key \"defaultStockListAddress\\u0000\" in the top-level object holds a control "
         "character"},
        {"escaped control character in a key", R"({"version\u001bSource": "V1"})",
         "holds a control character"},
        {"raw control character in a key", "{\"defaultStock\x01ListAddress\": \"127.0.0.1:1\"}",
         "not JSON: "},
        {"raw zero in a key", QByteArray("{\"versionSource\0\": \"V1\"}", 24), "not JSON: "},
        {"duplicated key", R"({"versionSource": {"": ""}, "versionSource": "V1"})",
         "the top-level object holds key \"versionSource\" twice"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("terminal.json"));
        qztest::writeFile(path, c.json);
        Orv::CConfig config;
        // Set beforehand so that the empty value expected below proves that a refused load clears
        // older settings.
        config.setVersionSource("before");
        qztest::LogCapture capture;
        EXPECT_FALSE(config.load(path)) << c.what;
        EXPECT_EQ(config.getVersionSource(), "") << c.what;
        EXPECT_EQ(config.getDefaultStockListAddress(), "") << c.what;
        const auto warnings = capture.messages(qztest::kWarn);
        // Fatal on a mismatch, since the next lines index warnings[0].
        ASSERT_EQ(warnings.size(), 1u) << c.what;
        EXPECT_THAT(warnings[0], ::testing::HasSubstr("terminal.json refused: ")) << c.what;
        EXPECT_THAT(warnings[0], ::testing::HasSubstr(c.reason)) << c.what;
        EXPECT_THAT(warnings[0], ::testing::HasSubstr("using empty settings")) << c.what;
    }
}

TEST(TerminalSettingsTest, SettingThatIsNotATextIsNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("terminal.json"));
    qztest::writeFile(path,
                      R"({"defaultStockListAddress": ["127.0.0.1:1"], "versionSource": "V1"})");
    Orv::CConfig config;
    qztest::LogCapture capture;
    EXPECT_FALSE(config.load(path));
    // The array is dropped, but the valid field beside it is still taken although load returned
    // false.
    EXPECT_EQ(config.getVersionSource(), "V1");
    EXPECT_TRUE(capture.contains(
        qztest::kWarn, "terminal.json: field defaultStockListAddress not a text; ignored"));
}

} // namespace
