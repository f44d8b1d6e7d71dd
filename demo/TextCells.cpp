/*
 * Formats numbers and pads text for the cells of a terminal table. The padding functions measure
 * by terminal columns, not bytes, and the number functions return a dash where there is no usable
 * value. formatRate() builds on formatChange(), so both follow the same rules for signs and
 * missing values.
 */
#include "TextCells.h"

#include <cmath>

#include <QString>
#include <QVector>
#include <fmt/format.h>

namespace demo {

namespace {

// East Asian Wide and Fullwidth ranges that occur in instrument names.
bool isWide(uint cp)
{
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
           (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

} // namespace

int displayWidth(const std::string& utf8)
{
    int width = 0;
    // toUcs4() yields whole code points, so a character outside the 16-bit range is tested once.
    // "A股" gives 1 + 2 = 3.
    for (uint cp : QString::fromStdString(utf8).toUcs4())
        width += isWide(cp) ? 2 : 1;
    return width;
}

std::string padRight(const std::string& utf8, int width)
{
    // Zero or negative when the text already fills the column; the test below keeps a negative
    // number from becoming a huge size_t.
    const int missing = width - displayWidth(utf8);
    return missing > 0 ? utf8 + std::string(static_cast<size_t>(missing), ' ') : utf8;
}

std::string padLeft(const std::string& utf8, int width)
{
    const int missing = width - displayWidth(utf8);
    return missing > 0 ? std::string(static_cast<size_t>(missing), ' ') + utf8 : utf8;
}

std::string formatPrice(double price, int decimals)
{
    // The limit also catches DBL_MAX, about 1.8e308, which fixed notation would print with 309
    // digits.
    if (!std::isfinite(price) || std::fabs(price) >= 1e300)
        return "-";
    return fmt::format("{:.{}f}", price, decimals);
}

std::string formatChange(double change, int decimals)
{
    if (!std::isfinite(change) || std::fabs(change) >= 1e300)
        return "-";
    // The + flag guarantees a leading sign, which substr(1) relies on: -0.004 with 2 decimals
    // gives "-0.00" and then "0.00".
    const std::string text = fmt::format("{:+.{}f}", change, decimals);
    // A change that rounds to nothing carries no sign.
    if (text.find_first_not_of("+-0.") == std::string::npos)
        return text.substr(1);
    return text;
}

std::string formatRate(double rate)
{
    // The rate is a fraction: 0.0123 becomes "+1.23%".
    const std::string percent = formatChange(rate * 100.0, 2);
    return percent == "-" ? percent : percent + "%";
}

std::string formatCount(int64_t count)
{
    std::string digits = std::to_string(count < 0 ? -count : count);
    std::string grouped;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        grouped += digits[i];
        // n - 1 - i digits are still to come. For 1234567 commas follow the 1 and the 4; the
        // second test prevents one after the last digit.
        if ((n - 1 - i) % 3 == 0 && i + 1 < n)
            grouped += ',';
    }
    return count < 0 ? "-" + grouped : grouped;
}

} // namespace demo
