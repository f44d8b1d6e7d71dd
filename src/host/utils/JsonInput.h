#pragma once

#include <string>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "host/utils/HostExport.h"

// The one road by which the host's loaders (quote-server configuration,
// terminal settings, stock list) turn bytes from outside the process into a
// JSON object. Pure functions; thread-safe.
namespace utils {

// The whole content of a file. False, with the reason in error, when it
// cannot be opened or read to its end.
QZ_HOST_API bool readFileBytes(const QString& path, QByteArray& out, std::string& error);

// The JSON object that text holds. The text is checked in full before Qt's
// reader sees it, and refused (false, out untouched, a one-line reason in
// error naming the place) when
//   - it is not JSON (RFC 8259: UTF-8, no raw control characters inside
//     strings, no stray tokens; a leading byte-order mark is allowed),
//   - its top level is not an object, or it nests deeper than 1024 levels,
//   - an object holds the same key twice, or
//   - a key holds a control character (U+0000 ... U+001F, U+007F ...
//     U+009F): no field of these files is named so, and Qt's reader takes
//     such keys silently.
// Duplicated keys must never reach Qt 5.15's reader: it keeps the last
// value and leaks an earlier one that is an object or an array.
QZ_HOST_API bool parseJsonObject(const QByteArray& text, QJsonObject& out, std::string& error);

} // namespace utils
