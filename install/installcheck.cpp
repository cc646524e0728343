/*
 * Compares one installed client version with its install record and finds the executable to launch
 * it with. checkClientInstall loads the record, then runs fileProblem over each recorded file in
 * order: first presence and size, then, for the Contents depth, a CRC-32 read through one shared
 * buffer. The first problem ends the check. A progress counter shared across files counts files
 * for Sizes and bytes for Contents. launchableExecutable runs the cheap Sizes check, and only for
 * the active version.
 */
#include "install/installcheck.h"

#include "install/clientlaunch.h"
#include "install/crc32.h"
#include "install/installrecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One MiB per read; the buffer is allocated once per check and reused for every file.
constexpr qint64 readSize = 1024 * 1024;

// The file's CRC-32, or false with a reason when it cannot be read to its end.
bool crc32OfFile(const QString &path, quint32 *crc, QByteArray &buffer, const StepControl &control, qint64 &done,
                 qint64 total, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    quint32 value = 0;
    for (;;) {
        if (control.cancelled()) {
            *reason = QStringLiteral("the check was cancelled");
            return false;
        }
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            *reason = file.errorString();
            return false;
        }
        if (got == 0)
            break;
        value = updateCrc32(value, buffer.constData(), got);
        // done is the running byte count across all files, so progress climbs over the whole tree
        // rather than restarting for each file.
        done += got;
        control.report(done, total);
    }
    *crc = value;
    return true;
}

QString fileProblem(const QDir &root, const ExtractedFile &file, InstallCheckDepth depth, QByteArray &buffer,
                    const StepControl &control, qint64 &done, qint64 total)
{
    const QString path = root.absoluteFilePath(file.path);
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("missing %1").arg(file.path);
    if (info.size() != file.size)
        return QStringLiteral("wrong size of %1: %2 bytes instead of %3").arg(file.path).arg(info.size()).arg(file.size);
    // Sizes stops here without opening the file, which is why its buffer may be empty.
    if (depth == InstallCheckDepth::Sizes)
        return QString();
    quint32 crc = 0;
    QString reason;
    if (!crc32OfFile(path, &crc, buffer, control, done, total, &reason))
        return QStringLiteral("unreadable %1: %2").arg(file.path, reason);
    if (crc != file.crc32)
        return QStringLiteral("changed content of %1").arg(file.path);
    return QString();
}

} // namespace

InstallCheck checkClientInstall(const QString &productDir, const QString &version, const QString &launchExePath,
                                InstallCheckDepth depth, const StepControl &control)
{
    InstallCheck check;
    // A blank version gives an empty path, and a version folder that is absent yields an empty
    // check: no executable and no problem.
    const QString installDir = version.trimmed().isEmpty() ? QString() : QDir(productDir).absoluteFilePath(version.trimmed());
    if (installDir.isEmpty() || !QFileInfo(installDir).isDir())
        return check;

    const InstallRecordLoad load = readInstallRecord(productDir, version.trimmed());
    if (!load.error.isEmpty()) {
        check.problem = load.error;
        return check;
    }
    const QList<ExtractedFile> &files = load.record.files;
    qint64 total = 0;
    // Example: files of 10, 20 and 30 bytes give a total of 60 for Contents, or 3 for Sizes.
    if (depth == InstallCheckDepth::Contents) {
        for (const ExtractedFile &file : files)
            total += file.size;
    } else {
        total = files.size();
    }
    const QDir root(installDir);
    QByteArray buffer(depth == InstallCheckDepth::Contents ? readSize : 0, Qt::Uninitialized);
    qint64 done = 0;
    for (const ExtractedFile &file : files) {
        check.problem = fileProblem(root, file, depth, buffer, control, done, total);
        if (!check.problem.isEmpty())
            return check;
        if (depth == InstallCheckDepth::Sizes)
            control.report(++done, total);
    }
    // Reached with no problem, including when no record exists and files is empty;
    // resolveClientExecutable is handed check.problem to report into.
    check.executable = resolveClientExecutable(installDir, launchExePath, &check.problem);
    return check;
}

QString launchableExecutable(const QString &productDir, const QString &activeVersion, const LaunchRecord &record)
{
    // The record says how to start the version it names; another active version is unknown ground.
    if (activeVersion.isEmpty() || record.version != activeVersion)
        return QString();
    return checkClientInstall(productDir, activeVersion, record.launchExePath, InstallCheckDepth::Sizes).executable;
}
