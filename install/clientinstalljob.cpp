#include "install/clientinstalljob.h"

#include "install/backgroundtask.h"
#include "install/clientlaunch.h"
#include "install/downloadchecksum.h"
#include "install/installrecord.h"
#include "install/removedirectory.h"
#include "install/zipextract.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString clientSizeMismatchMessage(qint64 expected, qint64 received)
{
    return QStringLiteral("Downloaded KOVA client size mismatch. Expected %1 bytes, received %2 bytes.")
        .arg(expected)
        .arg(received);
}

bool verifyClientArchive(const ClientInstallPlan &plan, QString *error, const StepControl &control)
{
    if (plan.expectedSize > 0) {
        const qint64 size = QFileInfo(plan.archivePath).size();
        if (size != plan.expectedSize) {
            if (error)
                *error = clientSizeMismatchMessage(plan.expectedSize, size);
            return false;
        }
    }
    return verifyDownloadChecksum(plan.archivePath, plan.expectedSha256, QStringLiteral("KOVA client zip"), error,
                                  control);
}

QString installClientFiles(const ClientInstallPlan &plan, QString *error, const StepControl &control)
{
    const auto failure = [error](const QString &message) {
        if (error)
            *error = message;
        return QString();
    };
    // An empty install directory would name the current directory for the removal below.
    if (plan.installDir.isEmpty())
        return failure(QStringLiteral("KOVA client release has no version to install."));
    const QString version = QFileInfo(plan.installDir).fileName();
    const QString staging = QDir(plan.productDir).absoluteFilePath(QStringLiteral(".staging-%1").arg(version));

    QString reason;
    if (!removeDirectoryIfExists(staging, &reason) || !removeDirectoryIfExists(plan.installDir, &reason))
        return failure(reason);
    if (!QDir().mkpath(staging))
        return failure(QStringLiteral("Unable to create client staging directory: %1").arg(staging));
    const auto failAndDropStaging = [&](const QString &message) {
        QDir(staging).removeRecursively();
        return failure(message);
    };
    InstallRecord record{version, plan.launchExePath, {}};
    if (!extractZipArchive(plan.archivePath, staging, &reason, control, &record.files))
        return failAndDropStaging(reason);
    if (resolveClientExecutable(staging, plan.launchExePath, &reason).isEmpty())
        return failAndDropStaging(reason);
    if (!QDir(plan.productDir).mkpath(QStringLiteral(".")))
        return failAndDropStaging(
            QStringLiteral("Unable to create client product directory: %1").arg(plan.productDir));
    // Before the rename, so that no version folder is ever without the record of its tree; a record
    // whose folder is missing only means that version is not installed.
    if (!writeInstallRecord(plan.productDir, record, &reason))
        return failAndDropStaging(reason);
    const auto failAndDropRecord = [&](const QString &message) {
        QFile::remove(installRecordPath(plan.productDir, version));
        return failAndDropStaging(message);
    };
    // The last moment to stop: after the rename the new version is whole and stays.
    if (control.cancelled())
        return failAndDropRecord(QStringLiteral("Installation was cancelled."));
    // One rename: a crash leaves either the old tree or the complete new version, never half of it.
    if (!QDir(plan.productDir).rename(QFileInfo(staging).fileName(), version))
        return failAndDropRecord(QStringLiteral("Unable to promote installed KOVA client: %1.").arg(plan.installDir));

    const QString executable = resolveClientExecutable(plan.installDir, plan.launchExePath, &reason);
    if (executable.isEmpty())
        return failure(reason);
    return executable;
}

void pruneClientVersions(const QString &productDir, const QStringList &keep)
{
    const QDir directory(productDir);
    const QStringList entries = directory.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &name : entries) {
        if (name.startsWith(QLatin1String(".staging-")) || name == installRecordsFolderName() || keep.contains(name))
            continue;
        QString error;
        if (!removeDirectoryIfExists(directory.absoluteFilePath(name), &error))
            qWarning().noquote() << QStringLiteral("Unable to prune old client install: %1").arg(error);
    }
}

void pruneClientDownloads(const QString &downloadDir, const QString &product, const QStringList &keep)
{
    const QDir directory(downloadDir);
    const QString prefix = product + QLatin1Char('_');
    const QString suffix = QStringLiteral(".zip");
    const QStringList archives = directory.entryList({prefix + QLatin1Char('*') + suffix}, QDir::Files, QDir::NoSort);
    for (const QString &name : archives) {
        const QString version = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (keep.contains(version))
            continue;
        const QString path = directory.absoluteFilePath(name);
        if (!QFile::remove(path))
            qWarning().noquote() << QStringLiteral("Unable to prune old client download: %1").arg(path);
    }
}

ClientInstallJob::ClientInstallJob(const ClientInstallPlan &plan, QObject *parent)
    : QObject(parent), plan(plan), task(new BackgroundTask(this))
{
    connect(task, &BackgroundTask::progress, this, &ClientInstallJob::progress);
}

ClientInstallJob::~ClientInstallJob()
{
    // Before the members go: the running step reads the plan and writes the executable.
    delete task;
}

void ClientInstallJob::verify()
{
    task->start([this](const StepControl &control, QString *error) { return verifyClientArchive(plan, error, control); },
                [this](bool succeeded, const QString &error) {
                    succeeded ? Q_EMIT verified() : Q_EMIT failed(error);
                });
}

void ClientInstallJob::install()
{
    task->start(
        [this](const StepControl &control, QString *error) {
            executable = installClientFiles(plan, error, control);
            return !executable.isEmpty();
        },
        [this](bool succeeded, const QString &error) {
            succeeded ? Q_EMIT installed(executable) : Q_EMIT failed(error);
        });
}
