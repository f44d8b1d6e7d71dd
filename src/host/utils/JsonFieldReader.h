#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <QJsonObject>
#include <QString>

#include "host/utils/HostExport.h"

namespace utils {

// Whether text holds a control character (U+0000 ... U+001F, U+007F ...
// U+009F); the second form takes UTF-8 bytes.
QZ_HOST_API bool hasControlCharacter(const QString& text);
QZ_HOST_API bool hasControlCharacter(std::string_view utf8);

// What a text field must be.
enum class EJsonText {
    Optional, // absent or null leaves the out value as it was
    Required, // absent, null or empty is refused
    // Required, and a name of something (a key, a market, a code): it must
    // not hold a control character either, which would not survive as a
    // C string, a lookup key or a log line.
    Name,
};

// Reads the typed fields of one JSON object (one record of a loader) and
// says in words what is wrong with the first field that is not what it
// should be ("field port not an integer in range").
//
// Each read answers true when the field is fine or absent (unless it is
// required); false, with the reason in error(), when it is refused. An
// absent or null optional field leaves the out value untouched, so records
// keep their defaults. The out value is written only when the field is fine.
//
// Not thread-safe; holds a reference to the object, which must outlive it.
class QZ_HOST_API CJsonFieldReader {
public:
    explicit CJsonFieldReader(const QJsonObject& object) : m_object(object) {}

    // A text; trimmed: spaces at both ends are dropped before the checks.
    bool text(const char* name, QString& out, EJsonText kind = EJsonText::Optional,
              bool trimmed = false);
    // The same as UTF-8 bytes, every character kept.
    bool text(const char* name, std::string& out, EJsonText kind = EJsonText::Optional);

    // Any finite number.
    bool number(const char* name, double& out);

    // A whole number within [min, max] (an integral value written with a
    // fraction, 2.0, counts). Int is at most 32 bits wide, so every bound and
    // value is exact as a double.
    template <class Int> bool integer(const char* name, Int& out, bool required = false,
                                      Int min = std::numeric_limits<Int>::min(),
                                      Int max = std::numeric_limits<Int>::max())
    {
        static_assert(sizeof(Int) <= 4, "bounds must be exact as doubles");
        double value = 0.0;
        bool present = false;
        if (!wholeNumber(name, static_cast<double>(min), static_cast<double>(max), required, value,
                         present))
            return false;
        if (present)
            out = static_cast<Int>(value);
        return true;
    }

    // Why the last refused field was refused; empty when none was.
    const std::string& error() const { return m_error; }

private:
    // The field's value when it is there (not absent, not null); false and
    // the reason when it is not and required says it must be.
    bool find(const char* name, bool required, QJsonValue& value, bool& present);
    bool readText(const char* name, EJsonText kind, bool trimmed, QString& out, bool& present);
    // Range is tested on the double, before any conversion to an integer.
    bool wholeNumber(const char* name, double min, double max, bool required, double& out,
                     bool& present);
    bool fail(const char* name, const char* why);

    const QJsonObject& m_object;
    std::string m_error;
};

} // namespace utils
