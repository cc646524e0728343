/*
 * Checks a downloaded client archive's size and SHA-256, then installs it. The archive is
 * extracted into a staging folder, and one rename turns that folder into the version folder. The
 * version is then recorded as active, the state is saved, and versions no longer retained are
 * pruned. Failures are shown through showFailure, and the staging folder is dropped on any failure
 * once extraction has begun.
 */
#include "ui/mainwindow.h"

#include "install/clientlaunch.h"
#include "install/removedirectory.h"
#include "install/sha256.h"
#include "install/zipextract.h"
#include "ui/mainwindowform.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

bool MainWindow::verifyDownloadChecksum(const QString &filePath, const QString &expected, const QString &label)
{
    QString error;
    const QString actual = sha256OfFile(filePath, &error);
    // An empty digest means the file could not be hashed; the file is kept and the hashing error
    // is shown.
    if (actual.isEmpty()) {
        showFailure(error, true);
        return false;
    }
    // Hex digests match regardless of letter case, and whitespace around the expected value is
    // ignored.
    if (QString::compare(actual, expected.trimmed(), Qt::CaseInsensitive) == 0)
        return true;
    QFile::remove(filePath);
    showFailure(QStringLiteral("%1 checksum mismatch. Expected %2, received %3.").arg(label, expected, actual), true);
    return false;
}

void MainWindow::onClientZipDownloaded()
{
    const QString archive = downloadTargetPath;
    // A release size of zero or less means unknown, and the size check is skipped.
    if (clientRelease.artifactSizeBytes > 0) {
        const qint64 size = QFileInfo(archive).size();
        if (size != clientRelease.artifactSizeBytes) {
            showFailure(QStringLiteral("Downloaded KOVA client size mismatch. Expected %1 bytes, received %2 bytes.")
                            .arg(clientRelease.artifactSizeBytes)
                            .arg(size),
                        true);
            return;
        }
    }
    // Size first: it is cheap, whereas hashing reads the whole archive.
    if (!verifyDownloadChecksum(archive, clientRelease.artifactSha256, QStringLiteral("KOVA client zip")))
        return;
    ui->statusLabel->setText(QStringLiteral("Installing KOVA..."));
    if (installClientArchive(archive))
        showReady();
}

bool MainWindow::installClientArchive(const QString &archivePath)
{
    const QString version = clientRelease.latestVersion;
    const QString productDir = clientProductDir();
    const QString installDir = clientInstallDir(version);
    // An empty install directory would name the current directory for the removal below.
    if (installDir.isEmpty()) {
        showFailure(QStringLiteral("KOVA client release has no version to install."), true);
        return false;
    }
    // For version 1.2 this is productDir/.staging-1.2, a sibling of the version folder, so the
    // rename stays within one directory.
    const QString staging = QDir(productDir).absoluteFilePath(QStringLiteral(".staging-%1").arg(version));

    QString error;
    // Leftovers of an earlier attempt and any existing folder of this same version are removed, so
    // the rename finds its target name free.
    if (!removeDirectoryIfExists(staging, &error) || !removeDirectoryIfExists(installDir, &error)) {
        showFailure(error, true);
        return false;
    }
    if (!QDir().mkpath(staging)) {
        showFailure(QStringLiteral("Unable to create client staging directory: %1").arg(staging), true);
        return false;
    }
    const auto failAndDropStaging = [&](const QString &message) {
        QDir(staging).removeRecursively();
        showFailure(message, true);
        return false;
    };
    if (!extractZipArchive(archivePath, staging, &error))
        return failAndDropStaging(error);
    // A tree without a resolvable launch executable never becomes the version folder.
    if (resolveClientExecutable(staging, clientRelease.launchExePath, &error).isEmpty())
        return failAndDropStaging(error);
    if (!QDir(productDir).mkpath(QStringLiteral(".")))
        return failAndDropStaging(QStringLiteral("Unable to create client product directory: %1").arg(productDir));
    // One rename: a crash leaves either the old tree or the complete new version, never half of it.
    if (!QDir(productDir).rename(QFileInfo(staging).fileName(), version))
        return failAndDropStaging(QStringLiteral("Unable to promote installed KOVA client: %1.").arg(installDir));

    // Resolved again from the final path, because the staging path found above no longer exists
    // after the rename.
    const QString executable = resolveClientExecutable(installDir, clientRelease.launchExePath, &error);
    if (executable.isEmpty()) {
        showFailure(error, true);
        return false;
    }
    // The version becomes active only once its tree is in place; if saving fails, pruning and the
    // launch target are skipped.
    recordActiveClientVersion(state, productId, version);
    if (!saveState())
        return false;
    pruneOldClientInstalls(productId);
    setLaunchTarget(executable);
    return true;
}

void MainWindow::pruneOldClientInstalls(const QString &product)
{
    // The listed folder is always this build's product; the argument only picks the keep list.
    const QStringList keep = retainedClientVersions(state, product);
    const QDir productDir(clientProductDir());
    const QStringList entries = productDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &name : entries) {
        // Staging folders are never pruned here; only version folders outside the keep list are.
        if (name.startsWith(QLatin1String(".staging-")) || keep.contains(name))
            continue;
        QString error;
        // A folder that cannot be removed is only logged, and pruning goes on with the rest.
        if (!removeDirectoryIfExists(productDir.absoluteFilePath(name), &error))
            qWarning().noquote() << QStringLiteral("Unable to prune old client install: %1").arg(error);
    }
}
