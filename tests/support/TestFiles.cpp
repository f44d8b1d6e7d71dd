/*
 * Moves raw bytes to and from disk; without the Text flag, line endings stay as they are.
 */
#include "support/TestFiles.h"

#include <QFile>
#include <gtest/gtest.h>

namespace qztest {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A short write fails too; ADD_FAILURE lets the calling test go on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": "
                      << file.errorString().toStdString();
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace qztest
