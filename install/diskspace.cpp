#include "install/diskspace.h"

#include <QLocale>
#include <QStorageInfo>

bool hasFreeSpace(const QString &path, qint64 needed, QString *error)
{
    const QStorageInfo volume(path);
    if (needed <= 0 || !volume.isValid() || volume.bytesAvailable() < 0 || volume.bytesAvailable() >= needed)
        return true;
    if (error) {
        const QLocale locale = QLocale::c();
        *error = QStringLiteral("Not enough free disk space in %1: %2 needed, %3 free.")
                     .arg(path, locale.formattedDataSize(needed), locale.formattedDataSize(volume.bytesAvailable()));
    }
    return false;
}
