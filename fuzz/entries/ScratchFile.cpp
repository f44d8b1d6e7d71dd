/*
 * Puts input bytes into a file for loaders that take a path, and reports each failure it detects
 * as an empty path.
 */
#include "ScratchFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qzfuzz {

QString writeScratchFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    // Created on the first call and shared by later ones, so writing a name again replaces the
    // earlier file.
    static QTemporaryDir s_folder(QDir::tempPath() + QLatin1String("/qzfuzz-XXXXXX"));
    if (!s_folder.isValid())
        return QString();
    const QString path = s_folder.filePath(QLatin1String(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    const qint64 length = static_cast<qint64>(size);
    if (file.write(reinterpret_cast<const char*>(data), length) != length)
        return QString();
    return path;
}

} // namespace qzfuzz
