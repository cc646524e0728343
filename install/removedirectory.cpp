#include "install/removedirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool removeDirectoryIfExists(const QString &path, QString *error)
{
    const auto failure = [&] {
        if (error)
            *error = QStringLiteral("Unable to remove directory: %1.").arg(path);
        return false;
    };
    // QDir("") is the current directory; an empty path must never empty it.
    if (path.isEmpty())
        return failure();
    // removeRecursively() would empty the link's target and then delete the target itself.
    const QFileInfo info(path);
    if (info.isSymLink()) {
        if (!info.isDir() || QFile::remove(path))
            return true;
        return failure();
    }
    QDir directory(path);
    if (!directory.exists() || directory.removeRecursively())
        return true;
    return failure();
}
