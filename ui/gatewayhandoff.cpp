/*
 * Verifies the downloaded Gateway installer and hands over to it. The size and SHA-256 checks run
 * on the worker, and only an installer that passes both is started. Older installers in the same
 * folder are pruned first, the file is made executable and started detached, and the launcher
 * quits once the start succeeds.
 */
#include "ui/mainwindow.h"

#include "install/backgroundtask.h"
#include "install/clientprune.h"
#include "install/downloadchecksum.h"
#include "ui/mainwindowform.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>

void MainWindow::onGatewayInstallerDownloaded()
{
    // The task captures copies of the path, size and hash, so the worker thread reads no window
    // member while it runs.
    worker->start(
        [installer = downloadTargetPath, size = gatewayRelease.installerSizeBytes,
         expected = gatewayRelease.installerSha256](const StepControl &control, QString *error) {
            return verifyDownloadSize(installer, size, QStringLiteral("Gateway installer"), error)
                && verifyDownloadChecksum(installer, expected, QStringLiteral("Gateway installer"), error, control);
        },
        [this](bool verified, const QString &error) { verified ? startGatewayInstaller() : showFailure(error, true); });
}

void MainWindow::startGatewayInstaller()
{
    ui->statusLabel->setText(QStringLiteral("Starting Gateway update..."));
    pruneGatewayInstallers(QFileInfo(downloadTargetPath).absolutePath(), QFileInfo(downloadTargetPath).fileName());
    // Downloads carry no permission bits; the verified installer must be executable to start.
    QFile::setPermissions(downloadTargetPath, QFile::permissions(downloadTargetPath) | QFileDevice::ExeOwner);
    // An empty working directory lets the process inherit the launcher's own; a failed start
    // offers Retry.
    if (!QProcess::startDetached(downloadTargetPath, {QStringLiteral("/SP-")}, QString())) {
        showFailure(QStringLiteral("Unable to start Gateway installer: %1").arg(downloadTargetPath), true);
        return;
    }
    // Quit only after a successful start, so a failure leaves the window showing it.
    QCoreApplication::quit();
}
