#include "ui/mainwindow.h"

#include "install/datapaths.h"
#include "install/diskspace.h"
#include "net/artifactdownload.h"
#include "release/releaserules.h"
#include "ui/mainwindowform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include <utility>

QString MainWindow::downloadsDirectory() const
{
    return QDir(dataRootPath()).absoluteFilePath(QStringLiteral("downloads"));
}

void MainWindow::startClientZipDownload()
{
    QString error;
    const QUrl url = clientArtifactUrl(clientRelease, &error);
    if (url.isEmpty()) {
        showFailure(error, false);
        return;
    }
    const QString fileName = QStringLiteral("%1_%2.zip").arg(clientRelease.product, clientRelease.latestVersion);
    const QString targetPath =
        QDir(downloadsDirectory()).absoluteFilePath(QStringLiteral("%1/%2").arg(productId, fileName));
    ui->statusLabel->setText(QStringLiteral("Downloading KOVA..."));
    if (startDeltaUpdate(url, targetPath))
        return;
    startDownload(url, targetPath, ClientZip);
}

void MainWindow::startGatewayInstallerDownload()
{
    QString error;
    const QUrl url = gatewayInstallerUrl(gatewayRelease, &error);
    if (url.isEmpty()) {
        showFailure(error, false);
        return;
    }
    const QString fileName =
        QStringLiteral("KovaGateway_%1_%2_Setup.exe").arg(gatewayRelease.edition, gatewayRelease.latestVersion);
    const QString targetPath =
        QDir(downloadsDirectory()).absoluteFilePath(QStringLiteral("gateway/%1").arg(fileName));
    ui->statusLabel->setText(QStringLiteral("Updating KOVA Gateway..."));
    startDownload(url, targetPath, GatewayInstaller);
}

void MainWindow::startDownload(const QUrl &url, const QString &targetPath, RequestPurpose purpose)
{
    // abort() delivers the finished reply to the dispatcher before it returns; leaving the slot
    // first makes it a superseded reply there, which must not fail the download that follows.
    if (ArtifactDownload *previous = std::exchange(activeDownload, nullptr)) {
        previous->abort();
        previous->deleteLater();
    }

    const QString directory = QFileInfo(targetPath).absolutePath();
    if (!QDir().mkpath(directory)) {
        showFailure(QStringLiteral("Unable to create download directory: %1").arg(directory), true);
        return;
    }
    downloadTargetPath = targetPath;
    downloadPartPath = targetPath + QStringLiteral(".part");

    const qint64 expectedSize = purpose == ClientZip ? clientRelease.artifactSizeBytes : 0;
    auto *download = new ArtifactDownload(downloadPartPath, expectedSize, this);
    QString reason;
    if (!download->open(url, &reason)) {
        delete download;
        showFailure(QStringLiteral("Unable to write download file: %1").arg(reason), true);
        return;
    }
    // Refused before the first byte rather than when the disk is full halfway through.
    if (expectedSize > 0 && !hasFreeSpace(directory, expectedSize - download->resumeOffset(), &reason)) {
        // A part file worth continuing stays for when there is room; an empty one goes.
        if (download->resumeOffset() == 0)
            download->discard();
        delete download;
        showFailure(reason, true);
        return;
    }

    ui->progressBar->show();
    ui->progressBar->setRange(0, 0);

    activeDownload = download;
    connect(download, &ArtifactDownload::progress, this, &MainWindow::updateProgress);
    download->start(networkManager, settings.buildVersion, purpose);
}

void MainWindow::updateProgress(qint64 done, qint64 total)
{
    if (total > 0) {
        ui->progressBar->setRange(0, 100);
        ui->progressBar->setValue(int(done * 100 / total));
    } else {
        ui->progressBar->setRange(0, 0);
    }
}
