#include "install/downloadchecksum.h"

#include "install/sha256.h"

#include <QFile>

bool verifyDownloadChecksum(const QString &filePath, const QString &expected, const QString &label, QString *error,
                            const StepControl &control)
{
    QString reason;
    const QString actual = sha256OfFile(filePath, &reason, control);
    if (actual.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    if (QString::compare(actual, expected.trimmed(), Qt::CaseInsensitive) == 0)
        return true;
    QFile::remove(filePath);
    if (error)
        *error = QStringLiteral("%1 checksum mismatch. Expected %2, received %3.").arg(label, expected, actual);
    return false;
}
