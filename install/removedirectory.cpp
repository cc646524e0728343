#include "install/removedirectory.h"

#include <QDir>

bool removeDirectoryIfExists(const QString &path, QString *error)
{
    QDir directory(path);
    if (!directory.exists() || directory.removeRecursively())
        return true;
    if (error)
        *error = QStringLiteral("Unable to remove directory: %1.").arg(path);
    return false;
}
