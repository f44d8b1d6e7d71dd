#include "host/common/Common.h"


namespace Mirt {

QString sToQs(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string qsToS(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

std::string toStdString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData()); // stops at the first zero byte
}

std::string version()
{
    return "1.0.0";
}

namespace {

bool isAsciiDigit(const QString& text, int pos)
{
    return pos < text.size() && text.at(pos) >= QLatin1Char('0') && text.at(pos) <= QLatin1Char('9');
}

// Length of the dotted number ("5.2.0.1": two or more digit groups) that
// starts at pos, 0 when none does.
int dottedNumberLength(const QString& text, int pos)
{
    int end = pos;
    int groups = 0;
    while (isAsciiDigit(text, end)) {
        while (isAsciiDigit(text, end))
            ++end;
        ++groups;
        if (end < text.size() && text.at(end) == QLatin1Char('.') && isAsciiDigit(text, end + 1))
            ++end;
        else
            break;
    }
    return groups >= 2 ? end - pos : 0;
}

} // namespace

QString version(const QString& source)
{
    for (int pos = 0; pos < source.size(); ++pos) {
        if (pos > 0 && isAsciiDigit(source, pos - 1))
            continue; // a number is taken from its first digit only
        const int length = dottedNumberLength(source, pos);
        if (length > 0)
            return source.mid(pos, length);
    }
    const QString trimmed = source.trimmed();
    return trimmed.isEmpty() ? QString::fromStdString(version()) : trimmed;
}

} // namespace Mirt
