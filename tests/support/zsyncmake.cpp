/*
 * Produces the index the stock zsyncmake writes for given bytes. The data is written as
 * archive.zip into a temporary folder, and the tool runs there with the chosen block size. The
 * resulting .zsync file is read back. Each failure returns an empty array and fills problem, which
 * must not be null. The folder and its files are removed when the function returns.
 */
#include "support/zsyncmake.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

bool hasZsyncmake()
{
    return !QStandardPaths::findExecutable(QStringLiteral("zsyncmake")).isEmpty();
}

QByteArray zsyncmakeIndex(const QByteArray &data, int blockSize, QString *problem)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("zsyncmake"));
    if (tool.isEmpty()) {
        *problem = QStringLiteral("zsyncmake is not installed (Debian package zsync)");
        return QByteArray();
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("archive.zip")));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        *problem = file.errorString();
        return QByteArray();
    }
    file.close();
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // Running in the temporary folder with -u set to the bare file name keeps the temporary path
    // out of the index, so output for the same data and block size does not depend on where it
    // ran.
    process.start(tool, {QStringLiteral("-b"), QString::number(blockSize), QStringLiteral("-u"),
                         QStringLiteral("archive.zip"), QStringLiteral("-o"), QStringLiteral("archive.zip.zsync"),
                         QStringLiteral("archive.zip")});
    // Hitting the one-minute limit counts as a failure, the same as a non-zero exit code.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        *problem = QStringLiteral("zsyncmake failed: %1").arg(QString::fromLocal8Bit(process.readAllStandardError()));
        return QByteArray();
    }
    QFile index(dir.filePath(QStringLiteral("archive.zip.zsync")));
    if (!index.open(QIODevice::ReadOnly)) {
        *problem = index.errorString();
        return QByteArray();
    }
    return index.readAll();
}
