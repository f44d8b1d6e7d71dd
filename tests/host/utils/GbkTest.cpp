#include "host/utils/Gbk.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct ConversionCase {
    const char* name;
    std::string input;
    int expectedResult;
    std::string expectedText;
};

class GbkConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(GbkConversion, ConvertsOrLeavesTextAsItWas)
{
    const ConversionCase& c = GetParam();
    std::string text = c.input;
    EXPECT_EQ(utils::safeGbk2Utf8(text), c.expectedResult);
    EXPECT_EQ(text, c.expectedText);
}

const std::string kZhongWen = "\xE4\xB8\xAD\xE6\x96\x87"; // "中文" in UTF-8

INSTANTIATE_TEST_SUITE_P(
    Cases, GbkConversion,
    ::testing::Values(
        ConversionCase{"TwoChineseCharacters", "\xD6\xD0\xCE\xC4", utils::kGbkConverted, kZhongWen},
        ConversionCase{"MixedWithAscii", "ST\xD6\xD0\xCE\xC4 A", utils::kGbkConverted, "ST" + kZhongWen + " A"},
        ConversionCase{"EmbeddedZeroByteKept", std::string("\xD6\xD0\0\xCE\xC4", 5), utils::kGbkConverted,
                       std::string("\xE4\xB8\xAD\0\xE6\x96\x87", 7)},
        ConversionCase{"FourByteFormOfRareCharacter", "\x90\x30\x81\x30", utils::kGbkConverted,
                       "\xF0\x90\x80\x80"},
        ConversionCase{"Empty", "", utils::kGbkUnchanged, ""},
        ConversionCase{"PlainAscii", "600000 SH", utils::kGbkUnchanged, "600000 SH"},
        ConversionCase{"TruncatedLastCharacter", "AB\xD6\xD0\xCE", utils::kGbkInvalid, "AB\xD6\xD0\xCE"},
        ConversionCase{"InvalidTrailByte", "\xD6\x20", utils::kGbkInvalid, "\xD6\x20"},
        ConversionCase{"InvalidLeadBytes", "\xFF\xFE\xD6\xD0", utils::kGbkInvalid, "\xFF\xFE\xD6\xD0"},
        ConversionCase{"LoneHighByte", "\x80", utils::kGbkInvalid, "\x80"}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST(GbkConversionThreads, ConcurrentConversionsGiveTheSameResults)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                std::string good = "\xD6\xD0\xCE\xC4";
                std::string bad = "\xD6\xD0\xCE";
                if (utils::safeGbk2Utf8(good) != utils::kGbkConverted || good != kZhongWen)
                    ++failures[t];
                // An invalid text in between must not leave state behind.
                if (utils::safeGbk2Utf8(bad) != utils::kGbkInvalid || bad != "\xD6\xD0\xCE")
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(GbkConversionLong, ConvertsTextLongerThanTheFirstBuffer)
{
    std::string text;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        text += "\xD6\xD0";
        expected += "\xE4\xB8\xAD";
    }
    EXPECT_EQ(utils::safeGbk2Utf8(text), utils::kGbkConverted);
    EXPECT_EQ(text, expected);
}

} // namespace
