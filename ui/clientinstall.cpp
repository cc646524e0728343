/*
 * Takes the client archive at downloadTargetPath through checking, installing and activation.
 * createClientInstallJob builds a fresh job for that path. verifyClientZip (for a new download) or
 * reuseClientArchive (for a kept archive) runs its check, and on verified, installClientArchive
 * starts the installation. When installed, activateClientVersion records and saves the active
 * version, prunes older installs on the worker, and only then sets the launch target and shows
 * ready.
 */
#include "ui/mainwindow.h"

#include "install/backgroundtask.h"
#include "install/clientinstalljob.h"
#include "install/clientprune.h"
#include "install/installrecord.h"
#include "net/logtext.h"
#include "ui/mainwindowform.h"

#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QProgressBar>

#include <memory>

void MainWindow::createClientInstallJob()
{
    // Deleting the previous job also drops its connections, so nothing from an earlier run reaches
    // the handlers below.
    delete installJob;
    installJob = new ClientInstallJob({downloadTargetPath, clientRelease.artifactSizeBytes, clientRelease.artifactSha256,
                                       clientProductDir(), clientInstallDir(clientRelease.latestVersion),
                                       clientRelease.launchExePath},
                                      this);
    connect(installJob, &ClientInstallJob::progress, this, &MainWindow::updateProgress);
    // The default failure handler; verifyClientZip replaces it with one that tells check failures
    // apart from installation failures.
    connect(installJob, &ClientInstallJob::failed, this, [this](const QString &error) { showFailure(error, true); });
    connect(installJob, &ClientInstallJob::installed, this, [this](const QString &executable) {
        qInfo().noquote() << QStringLiteral("KOVA client %1 installed: %2")
                                 .arg(escapeForLog(clientRelease.latestVersion), escapeForLog(executable));
        // When repairReason holds text, it is logged next to the install.
        if (!repairReason.isEmpty())
            qInfo().noquote() << QStringLiteral("KOVA client %1 repaired: %2")
                                     .arg(escapeForLog(clientRelease.latestVersion), escapeForLog(repairReason));
        activateClientVersion(executable);
    });
}

void MainWindow::onClientZipDownloaded()
{
    verifyClientZip([this](const QString &error) { showFailure(error, true); });
}

void MainWindow::verifyClientZip(const std::function<void(const QString &)> &refused)
{
    createClientInstallJob();
    // Until the archive has passed, a failure is the check's; afterwards it is the installation's.
    disconnect(installJob, &ClientInstallJob::failed, this, nullptr);
    // Shared by both handlers: a digest mismatch before verified goes to refused, while a failure
    // during installation after verified goes to showFailure.
    auto passed = std::make_shared<bool>(false);
    connect(installJob, &ClientInstallJob::failed, this, [this, passed, refused](const QString &error) {
        *passed ? showFailure(error, true) : refused(error);
    });
    connect(installJob, &ClientInstallJob::verified, this, [this, passed] {
        *passed = true;
        qInfo().noquote() << QStringLiteral("KOVA client zip verified: %1").arg(escapeForLog(downloadTargetPath));
        installClientArchive(downloadTargetPath);
    });
    ui->statusLabel->setText(QStringLiteral("Verifying KOVA..."));
    installJob->verify();
}

void MainWindow::reuseClientArchive(const QString &archivePath, const std::function<void()> &otherwise)
{
    // Must be set before createClientInstallJob, which builds the job for downloadTargetPath.
    downloadTargetPath = archivePath;
    createClientInstallJob();
    connect(installJob, &ClientInstallJob::verified, this, [this] {
        qInfo().noquote() << QStringLiteral("KOVA client zip reused: %1").arg(escapeForLog(downloadTargetPath));
        installClientArchive(downloadTargetPath);
    });
    // A kept archive that is not reusable goes to otherwise, which startClientZipDownload makes a
    // fresh download to the same path; failed keeps the default handler here.
    connect(installJob, &ClientInstallJob::notReusable, this, [otherwise](const QString &reason) {
        qInfo().noquote() << QStringLiteral("KOVA client zip not reused: %1").arg(escapeForLog(reason));
        otherwise();
    });
    ui->statusLabel->setText(QStringLiteral("Verifying KOVA..."));
    ui->progressBar->show();
    ui->progressBar->setRange(0, 0);
    installJob->verifyKept();
}

void MainWindow::installClientArchive(const QString &archivePath)
{
    // Precondition, checked only in debug builds: a job exists and was built for this same
    // archive.
    Q_ASSERT(installJob && archivePath == downloadTargetPath);
    ui->statusLabel->setText(QStringLiteral("Installing KOVA..."));
    installJob->install();
}

void MainWindow::activateClientVersion(const QString &executable)
{
    recordActiveClientVersion(state, productId, clientRelease.latestVersion);
    // When saving fails, nothing further happens here: no pruning, no launch target and no ready
    // state.
    if (!saveState())
        return;
    // Ready only once the old versions are gone, so nothing is removed under a launched client.
    pruneOldClientInstalls(productId, [this, executable] {
        setLaunchTarget(executable, clientRelease.launchArgs);
        showReady();
    });
}

// Everything the task needs is copied in when it starts, so the worker reads no member of the
// window while it runs.
void MainWindow::pruneOldClientInstalls(const QString &product, const std::function<void()> &then)
{
    // The pruned folders are always this build's product's; the argument only picks what stays.
    // Only the active version's archive stays: a repair reinstalls from it, nothing else reads one.
    worker->start(
        [productDir = clientProductDir(), downloads = QDir(downloadsDirectory()), product = productId,
         keep = retainedClientVersions(state, product),
         active = state.clients.value(product).activeVersion](const StepControl &, QString *) {
            pruneClientVersions(productDir, keep);
            pruneInstallRecords(productDir);
            pruneClientDownloads(downloads.absoluteFilePath(product), product, active);
            pruneGatewayInstallers(downloads.absoluteFilePath(QStringLiteral("gateway")), QString());
            // Each prune runs whatever the others did, and the completion ignores the result, so
            // then() follows regardless of what was removed.
            return true;
        },
        [then](bool, const QString &) { then(); });
}
