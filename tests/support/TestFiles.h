#pragma once

// Files for tests that feed loaders: written whole, read whole.

#include <QByteArray>
#include <QString>

namespace qztest {

// Writes content to path, replacing what was there; a failure is a test
// failure (and the file may be missing or short).
void writeFile(const QString& path, const QByteArray& content);

// The whole content of path; empty when it cannot be read.
QByteArray readFile(const QString& path);

} // namespace qztest
