/*
 * Checks a finished download against the digest and byte count its release announced, and words
 * the size-mismatch message. The checksum step hashes the whole file through sha256OfFile with the
 * caller's control, so it can report progress or be cancelled.
 */
#include "install/downloadchecksum.h"

#include "install/sha256.h"

#include <QFile>
#include <QFileInfo>

bool verifyDownloadChecksum(const QString &filePath, const QString &expected, const QString &label, QString *error,
                            const StepControl &control)
{
    QString reason;
    const QString actual = sha256OfFile(filePath, &reason, control);
    // Empty text means hashing failed or was cancelled; the file is kept and the hashing error is
    // passed on.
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

QString downloadSizeMismatchMessage(const QString &artifact, qint64 expected, qint64 received)
{
    return QStringLiteral("Downloaded %1 size mismatch. Expected %2 bytes, received %3 bytes.")
        .arg(artifact)
        .arg(expected)
        .arg(received);
}

bool verifyDownloadSize(const QString &filePath, qint64 expected, const QString &artifact, QString *error)
{
    if (expected <= 0)
        return true;
    // A missing file reads as 0 bytes, so it fails any positive expectation.
    const qint64 size = QFileInfo(filePath).size();
    if (size == expected)
        return true;
    if (error)
        *error = downloadSizeMismatchMessage(artifact, expected, size);
    return false;
}
