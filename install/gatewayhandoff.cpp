/*
 * Hands over to the Gateway installer once its download completes. The file must match the
 * release's SHA-256, is made executable, and is started detached, after which this application
 * quits. A checksum failure or a failed start stops the handoff, and the application keeps
 * running.
 */
#include "ui/mainwindow.h"

#include "ui/mainwindowform.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>

void MainWindow::onGatewayInstallerDownloaded()
{
    if (!verifyDownloadChecksum(downloadTargetPath, gatewayRelease.installerSha256,
                                QStringLiteral("Gateway installer")))
        return;
    ui->statusLabel->setText(QStringLiteral("Starting Gateway update..."));
    // Downloads carry no permission bits; the verified installer must be executable to start.
    QFile::setPermissions(downloadTargetPath, QFile::permissions(downloadTargetPath) | QFileDevice::ExeOwner);
    if (!QProcess::startDetached(downloadTargetPath, {QStringLiteral("/SP-")}, QString())) {
        showFailure(QStringLiteral("Unable to start Gateway installer: %1").arg(downloadTargetPath), true);
        return;
    }
    QCoreApplication::quit();
}
