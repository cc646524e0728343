#include "install/clientinstalljob.h"

#include "install/backgroundtask.h"
#include "install/clientlaunch.h"
#include "install/downloadchecksum.h"
#include "install/installrecord.h"
#include "install/removedirectory.h"
#include "install/zipextract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool verifyClientArchive(const ClientInstallPlan &plan, QString *error, const StepControl &control)
{
    return verifyDownloadSize(plan.archivePath, plan.expectedSize, QStringLiteral("KOVA client"), error)
        && verifyDownloadChecksum(plan.archivePath, plan.expectedSha256, QStringLiteral("KOVA client zip"), error,
                                  control);
}

bool isKeptArchiveCandidate(const QString &archivePath, qint64 expectedSize)
{
    const QFileInfo file(archivePath);
    return expectedSize > 0 && file.isFile() && !file.isSymLink() && file.size() == expectedSize;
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

void ClientInstallJob::verifyKept()
{
    task->start(
        [this](const StepControl &control, QString *error) {
            if (verifyClientArchive(plan, error, control))
                return true;
            // Not this release's archive: the download replaces it anyway. An interrupted check
            // proves nothing, so that file stays.
            if (!control.cancelled())
                QFile::remove(plan.archivePath);
            return false;
        },
        [this](bool succeeded, const QString &error) {
            succeeded ? Q_EMIT verified() : Q_EMIT notReusable(error);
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
