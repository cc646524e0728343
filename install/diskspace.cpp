/*
 * Checks a volume's free space before an update and works out how much an update needs.
 */
#include "install/diskspace.h"

#include <QLocale>
#include <QStorageInfo>

bool hasFreeSpace(const QString &path, qint64 needed, QString *error)
{
    const QStorageInfo volume(path);
    // A request of 0 or less, a volume that cannot be read, and an unknown free size all pass.
    if (needed <= 0 || !volume.isValid() || volume.bytesAvailable() < 0 || volume.bytesAvailable() >= needed)
        return true;
    if (error) {
        const QLocale locale = QLocale::c();
        *error = QStringLiteral("Not enough free disk space in %1: %2 needed, %3 free.")
                     .arg(path, locale.formattedDataSize(needed), locale.formattedDataSize(volume.bytesAvailable()));
    }
    return false;
}

qint64 updateSpaceNeeded(qint64 archiveSize, qint64 alreadyDownloaded, qint64 unpackedSize, qint64 replacedSize)
{
    const qint64 download = qMax<qint64>(0, archiveSize - alreadyDownloaded);
    // For example, an archive of 100 with 40 downloaded, 300 unpacked and 50 replaced needs 60 +
    // 300 − 50 = 310; replacing 500 would give −140, and the result is then 0.
    return qMax<qint64>(0, download + qMax<qint64>(0, unpackedSize) - qMax<qint64>(0, replacedSize));
}
