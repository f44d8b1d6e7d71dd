/*
 * Pins the text conversions between UTF-8 and QString and the rules by which a version is picked
 * out of free text.
 */
#include "host/common/Common.h"

#include <gtest/gtest.h>

namespace {

const std::string kZhongWenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87"; // "中文"

TEST(TextConversion, Utf8RoundTripsThroughQString)
{
    // Eight bytes go in but four characters come out: S, H and two Chinese characters of three
    // bytes each.
    const QString text = Mirt::sToQs("SH" + kZhongWenUtf8);
    EXPECT_EQ(text, QString::fromUtf8("SH\xE4\xB8\xAD\xE6\x96\x87"));
    EXPECT_EQ(text.size(), 4);
    EXPECT_EQ(Mirt::qsToS(text), "SH" + kZhongWenUtf8);
    EXPECT_EQ(Mirt::toStdString(text), "SH" + kZhongWenUtf8);
    EXPECT_TRUE(Mirt::sToQs("").isEmpty());
    EXPECT_EQ(Mirt::toStdString(QString()), "");
}

TEST(TextConversion, ZeroCharactersAreKeptExceptByToStdString)
{
    // The explicit length of 8 (2 + 1 + 5) keeps the zero and what follows; without it the string
    // would end at "HK".
    const std::string withZero("HK\0" "99999", 8);
    const QString text = Mirt::sToQs(withZero);
    EXPECT_EQ(text.size(), 8);
    EXPECT_EQ(Mirt::qsToS(text), withZero);
    EXPECT_EQ(Mirt::toStdString(text), "HK");
}

TEST(TextConversion, InvalidUtf8BecomesReplacementCharacter)
{
    // The literal is split because the hex escape would otherwise take the B as another digit.
    const QString text = Mirt::sToQs("A\xFF" "B");
    ASSERT_EQ(text.size(), 3);
    EXPECT_EQ(text.at(1), QChar(0xFFFD));
}

TEST(Version, LibraryVersionIsDottedNumber)
{
    EXPECT_EQ(Mirt::version(), "1.0.0");
}

TEST(Version, LoginVersionComesFromTheSourceText)
{
    struct Case {
        const char* source;
        const char* version;
    };
    // A dotted number wins over a plain one, so "build 12 of 3.4" gives 3.4. Without one the
    // trimmed text is used, and blank text falls back to the library's own version.
    const Case cases[] = {
        {"5.2.0.1", "5.2.0.1"},
        {"Terminal V5.2.0.1 beta", "5.2.0.1"},
        {"build 12 of 3.4", "3.4"},
        {"v10.0.", "10.0"},
        {"  custom  ", "custom"},
        {"42", "42"},
        {"", "1.0.0"},
        {"   ", "1.0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mirt::version(QString::fromUtf8(c.source)), QString::fromUtf8(c.version)) << c.source;
}

} // namespace
