#include "host/utils/JsonInput.h"

#include <string>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gmock/gmock.h>

#include "support/TestFiles.h"

namespace {

using ::testing::HasSubstr;

struct RefusedCase {
    const char* what;
    QByteArray text;
    const char* reason; // a part of the error text
};

// Each of these must be refused before Qt's reader sees it. The duplicated
// object key is the one that made Qt 5.15 leak (LeakSanitizer reports it in
// the address lane when it gets through).
TEST(JsonInputTest, RefusesWhatTheLoadersCannotUse)
{
    const RefusedCase cases[] = {
        {"duplicated object key", R"({"":{"":""},"":{}})",
         "the top-level object holds key \"\" twice"},
        {"duplicate deep inside", R"({"a":[1,{"b":1,"b":[2]}]})", "\"a\"[1] holds key \"b\" twice"},
        {"duplicate spelt with an escape", R"({"ab":1,"\u0061b":2})", "holds key \"ab\" twice"},
        {"escaped zero in a key", R"({"x":{"de\u0000f":1}})",
         "key \"de\\u0000f\" in \"x\" holds a control character"},
        {"escaped DEL in a key", R"({"a\u007f":1})", "holds a control character"},
        {"C1 control in a key", "{\"a\xC2\x85\":1}", "holds a control character"},
        {"raw control character in a key", "{\"a\x01\":1}", "not JSON: "},
        {"raw control character in a text", "{\"a\":\"x\ty\"}", "not JSON: "},
        {"invalid UTF-8", "{\"a\":\"\xff\"}", "not JSON: "},
        {"array at the top", "[1]", "the top level is not an object"},
        {"number at the top", "5", "the top level is not an object"},
        {"empty", "", "not JSON: parse error at line 1, column 1"},
        {"truncated", R"({"a":)", "not JSON: "},
        {"garbage after the object", R"({"a":1}x)", "not JSON: "},
        {"trailing comma", R"({"a":1,})", "not JSON: "},
        {"number beyond double", R"({"a":1e400})", "not JSON: "},
        {"too deep", "{\"a\":" + QByteArray(2000, '[') + QByteArray(2000, ']') + "}",
         "nests deeper than 1024 levels"},
    };
    for (const RefusedCase& c : cases) {
        QJsonObject out{{QStringLiteral("kept"), 1}};
        std::string error;
        EXPECT_FALSE(utils::parseJsonObject(c.text, out, error)) << c.what;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.what;
        EXPECT_EQ(out.value(QStringLiteral("kept")).toInt(), 1) << c.what << ": out untouched";
    }
}

TEST(JsonInputTest, GivesTheObjectOfUsableText)
{
    // The same key in sibling objects, zero characters inside values and a
    // byte-order mark are all fine.
    const QByteArray text = "\xEF\xBB\xBF"
                            R"({"a":{"k":1},"b":{"k":[{"k":2},{"k":3}]},"v":"x\u0000y"})";
    QJsonObject out;
    std::string error;
    ASSERT_TRUE(utils::parseJsonObject(text, out, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(out.value(QStringLiteral("a")).toObject().value(QStringLiteral("k")).toInt(), 1);
    EXPECT_EQ(out.value(QStringLiteral("b")).toObject().value(QStringLiteral("k")).toArray().size(),
              2);
    EXPECT_EQ(out.value(QStringLiteral("v")).toString(), QStringLiteral("x") + QChar(0) + "y");
}

TEST(JsonInputTest, ReasonStaysShortWhateverTheInput)
{
    // An unterminated text of 100 000 bytes: the reason does not repeat it.
    const QByteArray text = "{\"a\":\"" + QByteArray(100000, 'x');
    QJsonObject out;
    std::string error;
    EXPECT_FALSE(utils::parseJsonObject(text, out, error));
    EXPECT_LT(error.size(), 250u) << error;
    EXPECT_THAT(error, HasSubstr("not JSON: "));
}

TEST(JsonInputTest, ReadsWholeFilesAndSaysWhyNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.json"));
    qztest::writeFile(path, QByteArray("{}\0tail", 7));
    QByteArray content;
    std::string error;
    ASSERT_TRUE(utils::readFileBytes(path, content, error));
    EXPECT_EQ(content, QByteArray("{}\0tail", 7));

    content = "kept";
    EXPECT_FALSE(
        utils::readFileBytes(dir.filePath(QStringLiteral("missing.json")), content, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(content, "kept");
}

} // namespace
