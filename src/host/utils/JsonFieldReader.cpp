/*
 * Pulls typed values out of a JSON object, with every refusal going through fail. The reads share
 * one path: find separates absent or null from present, then the type and content checks run, and
 * the caller's variable is assigned last. A later success does not clear the stored reason, so the
 * returned bool, not error(), tells whether a given read passed.
 */
#include "host/utils/JsonFieldReader.h"

#include <cmath>

#include <QJsonValue>

#include "host/common/Common.h"

namespace utils {

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

bool hasControlCharacter(std::string_view utf8)
{
    // Every control character starts with one of these bytes (U+0080 ...
    // U+009F are C2 80 ... C2 9F); most texts have none and need no decoding.
    for (const char byte : utf8) {
        const auto b = static_cast<unsigned char>(byte);
        // C2 also begins ordinary characters: U+00A9 is C2 A9, so it triggers the decoding, but
        // the QString overload still answers false for it.
        if (b < 0x20 || b == 0x7F || b == 0xC2)
            return hasControlCharacter(
                QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())));
    }
    return false;
}

bool CJsonFieldReader::find(const char* name, bool required, QJsonValue& value, bool& present)
{
    value = m_object.value(QLatin1String(name));
    present = !value.isUndefined() && !value.isNull();
    if (!present && required)
        return fail(name, "missing");
    return true;
}

bool CJsonFieldReader::readText(const char* name, EJsonText kind, bool trimmed, QString& out,
                                bool& present)
{
    QJsonValue value;
    if (!find(name, kind != EJsonText::Optional, value, present))
        return false;
    if (!present)
        return true;
    if (!value.isString())
        return fail(name, "not a text");
    out = trimmed ? value.toString().trimmed() : value.toString();
    // Tested after trimming, so with trimmed set a required field of nothing but spaces is refused
    // as empty.
    if (kind != EJsonText::Optional && out.isEmpty())
        return fail(name, "empty");
    if (kind == EJsonText::Name && hasControlCharacter(out))
        return fail(name, "holds a control character");
    return true;
}

bool CJsonFieldReader::text(const char* name, QString& out, EJsonText kind, bool trimmed)
{
    // readText may write its output and then refuse it, as for an empty Name; the local result
    // keeps that from reaching out.
    QString result;
    bool present = false;
    if (!readText(name, kind, trimmed, result, present))
        return false;
    if (present)
        out = std::move(result);
    return true;
}

bool CJsonFieldReader::text(const char* name, std::string& out, EJsonText kind)
{
    QString result;
    bool present = false;
    if (!readText(name, kind, false, result, present))
        return false;
    if (present)
        out = Mirt::qsToS(result);
    return true;
}

bool CJsonFieldReader::number(const char* name, double& out)
{
    QJsonValue value;
    bool present = false;
    if (!find(name, false, value, present))
        return false;
    if (!present)
        return true;
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return fail(name, "not a number");
    out = value.toDouble();
    return true;
}

bool CJsonFieldReader::wholeNumber(const char* name, double min, double max, bool required,
                                   double& out, bool& present)
{
    QJsonValue value;
    if (!find(name, required, value, present))
        return false;
    if (!present)
        return true;
    if (!value.isDouble())
        return fail(name, "not a number");
    const double d = value.toDouble();
    // The range test is negated so that NaN, for which both comparisons are false, is refused.
    // With min 0 and max 100, 2.0 passes, 2.5 fails the trunc test and 101 fails the range.
    if (!(d >= min && d <= max) || std::trunc(d) != d)
        return fail(name, "not an integer in range");
    out = d;
    return true;
}

bool CJsonFieldReader::fail(const char* name, const char* why)
{
    m_error = std::string("field ") + name + " " + why;
    return false;
}

} // namespace utils
