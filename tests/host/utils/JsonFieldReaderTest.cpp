#include "host/utils/JsonFieldReader.h"

#include <cstdint>
#include <string>

#include <QJsonDocument>
#include <gmock/gmock.h>

namespace {

using utils::CJsonFieldReader;
using utils::EJsonText;

QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(JsonFieldReaderTest, IntegersAreRangeCheckedBeforeAnyConversion)
{
    const QJsonObject o = object(R"({"two": 2.0, "half": 1.5, "big": 3000000000, "minus": -1,
        "huge": 39223370477580700001, "tiny": -1e300, "text": "5", "top": 2147483647})");
    struct Case {
        const char* name;
        bool ok;
        int32_t expected; // when ok; the default 7 when absent
    } const signedCases[] = {
        {"two", true, 2},    {"half", false, 7},        {"big", false, 7},
        {"minus", true, -1}, {"huge", false, 7},        {"tiny", false, 7},
        {"text", false, 7},  {"top", true, 2147483647}, {"absent", true, 7},
    };
    for (const Case& c : signedCases) {
        int32_t out = 7;
        CJsonFieldReader reader(o);
        EXPECT_EQ(reader.integer(c.name, out), c.ok) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
        if (!c.ok) {
            EXPECT_THAT(reader.error(), ::testing::StartsWith(std::string("field ") + c.name))
                << c.name;
        }
    }
    uint32_t flags = 0;
    CJsonFieldReader reader(o);
    EXPECT_FALSE(reader.integer("minus", flags));
    EXPECT_EQ(reader.error(), "field minus not an integer in range");
    EXPECT_TRUE(reader.integer("big", flags));
    EXPECT_EQ(flags, 3000000000u);
    int32_t port = 0;
    EXPECT_FALSE(reader.integer<int32_t>("big", port, false, 0, 65535));
    EXPECT_FALSE(reader.integer("absent", port, true));
    EXPECT_EQ(reader.error(), "field absent missing");
}

TEST(JsonFieldReaderTest, TextsByKind)
{
    const QJsonObject o = object(R"({"code": "600000", "zero": "60\u00000", "tab": "6\t0",
        "blank": "  ", "padded": " a ", "number": 5, "nothing": null})");
    struct Case {
        const char* name;
        EJsonText kind;
        bool trimmed;
        bool ok;
        const char* expected; // out afterwards ("-" is the value it had)
        const char* error;
    } const cases[] = {
        {"code", EJsonText::Name, false, true, "600000", ""},
        {"zero", EJsonText::Name, false, false, "-", "field zero holds a control character"},
        {"tab", EJsonText::Name, false, false, "-", "field tab holds a control character"},
        {"tab", EJsonText::Optional, false, true, "6\t0", ""},
        {"blank", EJsonText::Required, true, false, "-", "field blank empty"},
        {"blank", EJsonText::Optional, true, true, "", ""},
        {"padded", EJsonText::Required, true, true, "a", ""},
        {"padded", EJsonText::Required, false, true, " a ", ""},
        {"number", EJsonText::Optional, false, false, "-", "field number not a text"},
        {"nothing", EJsonText::Optional, false, true, "-", ""},
        {"nothing", EJsonText::Name, false, false, "-", "field nothing missing"},
        {"absent", EJsonText::Optional, false, true, "-", ""},
    };
    for (const Case& c : cases) {
        QString out = QStringLiteral("-");
        CJsonFieldReader reader(o);
        EXPECT_EQ(reader.text(c.name, out, c.kind, c.trimmed), c.ok) << c.name;
        EXPECT_EQ(out, QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(reader.error(), c.error) << c.name;
    }
    // The byte form keeps every character, zeros included.
    std::string bytes;
    CJsonFieldReader reader(o);
    EXPECT_TRUE(reader.text("zero", bytes));
    const std::string expected = {'6', '0', '\0', '0'};
    EXPECT_EQ(bytes, expected);
}

TEST(JsonFieldReaderTest, NumbersMustBeFinite)
{
    const QJsonObject o = object(R"({"price": 7.12, "text": "7"})");
    double out = -1.0;
    CJsonFieldReader reader(o);
    EXPECT_TRUE(reader.number("price", out));
    EXPECT_DOUBLE_EQ(out, 7.12);
    EXPECT_FALSE(reader.number("text", out));
    EXPECT_EQ(reader.error(), "field text not a number");
    EXPECT_TRUE(reader.number("absent", out));
    EXPECT_DOUBLE_EQ(out, 7.12);
}

TEST(JsonFieldReaderTest, ControlCharacters)
{
    EXPECT_FALSE(utils::hasControlCharacter(QStringLiteral("SH600000 浦发")));
    for (const ushort code : {0x00, 0x01, 0x1f, 0x7f, 0x85, 0x9f})
        EXPECT_TRUE(utils::hasControlCharacter(QStringLiteral("a") + QChar(code))) << code;
    EXPECT_FALSE(utils::hasControlCharacter(QString(QChar(0xa0))));
    // The UTF-8 form gives the same answers.
    EXPECT_FALSE(utils::hasControlCharacter(std::string_view("SH600000 \xE6\xB5\xA6")));
    EXPECT_FALSE(utils::hasControlCharacter(std::string_view("\xC2\xA0")));
    EXPECT_TRUE(utils::hasControlCharacter(std::string_view("a\xC2\x85")));
    EXPECT_TRUE(utils::hasControlCharacter(std::string_view("a\x7f")));
    EXPECT_TRUE(utils::hasControlCharacter(std::string_view("a\0b", 3)));
}

} // namespace
