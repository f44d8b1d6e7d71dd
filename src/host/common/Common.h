#pragma once

#include <string>

#include <QString>

// Text conversions between std::string (UTF-8 bytes) and QString, and the
// version text of this library. All functions are pure and thread-safe.
namespace Mirt {

// UTF-8 bytes -> QString; every byte counts, zero bytes included. Invalid
// UTF-8 sequences become U+FFFD.
QString sToQs(const std::string& text);

// QString -> its full UTF-8 form (zero characters kept).
std::string qsToS(const QString& text);

// QString -> UTF-8, cut at the first zero byte. The form used for log lines
// and for keys handed to C-string based interfaces.
std::string toStdString(const QString& text);

// Version of this library, "major.minor.patch".
std::string version();

// Version text that a login carries, made from the configured version source:
// the first dotted number in it ("Terminal V5.2.0.1 beta" -> "5.2.0.1"), else
// the whole source trimmed, else (an empty or blank source) version().
QString version(const QString& source);

} // namespace Mirt
