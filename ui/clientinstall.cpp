#include "ui/mainwindow.h"

#include "install/backgroundtask.h"
#include "install/clientinstalljob.h"
#include "install/installrecord.h"
#include "ui/mainwindowform.h"

#include <QDebug>
#include <QDir>
#include <QLabel>

#include <memory>

void MainWindow::onClientZipDownloaded()
{
    verifyClientZip([this](const QString &error) { showFailure(error, true); });
}

void MainWindow::verifyClientZip(const std::function<void(const QString &)> &refused)
{
    delete installJob;
    installJob = new ClientInstallJob({downloadTargetPath, clientRelease.artifactSizeBytes, clientRelease.artifactSha256,
                                       clientProductDir(), clientInstallDir(clientRelease.latestVersion),
                                       clientRelease.launchExePath},
                                      this);
    // Until the archive has passed, a failure is the check's; afterwards it is the installation's.
    auto passed = std::make_shared<bool>(false);
    connect(installJob, &ClientInstallJob::progress, this, &MainWindow::updateProgress);
    connect(installJob, &ClientInstallJob::failed, this, [this, passed, refused](const QString &error) {
        *passed ? showFailure(error, true) : refused(error);
    });
    connect(installJob, &ClientInstallJob::verified, this, [this, passed] {
        *passed = true;
        qInfo().noquote() << QStringLiteral("KOVA client zip verified: %1").arg(downloadTargetPath);
        installClientArchive(downloadTargetPath);
    });
    connect(installJob, &ClientInstallJob::installed, this, [this](const QString &executable) {
        qInfo().noquote() << QStringLiteral("KOVA client %1 installed: %2").arg(clientRelease.latestVersion, executable);
        if (!repairReason.isEmpty())
            qInfo().noquote() << QStringLiteral("KOVA client %1 repaired: %2").arg(clientRelease.latestVersion, repairReason);
        activateClientVersion(executable);
    });
    ui->statusLabel->setText(QStringLiteral("Verifying KOVA..."));
    installJob->verify();
}

void MainWindow::installClientArchive(const QString &archivePath)
{
    Q_ASSERT(installJob && archivePath == downloadTargetPath);
    ui->statusLabel->setText(QStringLiteral("Installing KOVA..."));
    installJob->install();
}

void MainWindow::activateClientVersion(const QString &executable)
{
    recordActiveClientVersion(state, productId, clientRelease.latestVersion);
    if (!saveState())
        return;
    // Ready only once the old versions are gone, so nothing is removed under a launched client.
    pruneOldClientInstalls(productId, [this, executable] {
        setLaunchTarget(executable);
        showReady();
    });
}

void MainWindow::pruneOldClientInstalls(const QString &product, const std::function<void()> &then)
{
    // The pruned folder is always this build's product; the argument only picks the keep list.
    worker->start(
        [productDir = clientProductDir(), downloadDir = QDir(downloadsDirectory()).absoluteFilePath(productId),
         product = productId, keep = retainedClientVersions(state, product)](const StepControl &, QString *) {
            pruneClientVersions(productDir, keep);
            pruneInstallRecords(productDir);
            pruneClientDownloads(downloadDir, product, keep);
            return true;
        },
        [then](bool, const QString &) { then(); });
}
