/*
 * Derives the client data folders from the platform's writable data location; paths are only
 * computed here.
 */
#include "install/datapaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

QString dataRootPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // With no writable location, the application's own folder becomes the base.
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath();
    return QDir(base).absoluteFilePath(QStringLiteral("Kova Engine"));
}

QString clientProductDirFor(const QString &productId)
{
    return QDir(dataRootPath()).absoluteFilePath(QStringLiteral("clients/%1").arg(productId));
}

QString clientInstallDirFor(const QString &productId, const QString &version)
{
    // A version " 1.2 " names the folder "1.2".
    const QString trimmed = version.trimmed();
    if (trimmed.isEmpty())
        return QString();
    return QDir(clientProductDirFor(productId)).absoluteFilePath(trimmed);
}
