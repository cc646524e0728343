#include "ui/mainwindow.h"

#include "install/clientinstalljob.h"
#include "install/datapaths.h"
#include "install/diskspace.h"
#include "net/archivetailfetch.h"
#include "net/artifactdownload.h"
#include "net/logtext.h"
#include "release/releaserules.h"
#include "ui/mainwindowform.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkReply>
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
    // An archive left by an earlier run (killed while installing, or refused for room) needs no
    // download when it is this release's.
    if (isKeptArchiveCandidate(targetPath, clientRelease.artifactSizeBytes)) {
        reuseClientArchive(targetPath, [this, url, targetPath] { downloadClientZip(url, targetPath); });
        return;
    }
    downloadClientZip(url, targetPath);
}

void MainWindow::downloadClientZip(const QUrl &url, const QString &targetPath)
{
    ui->statusLabel->setText(QStringLiteral("Downloading KOVA..."));
    if (startDeltaUpdate(url, targetPath))
        return;
    ui->progressBar->show();
    ui->progressBar->setRange(0, 0);
    if (!tailFetch)
        tailFetch = new ArchiveTailFetch(networkManager, settings.buildVersion, this);
    disconnect(tailFetch, nullptr, this, nullptr);
    connect(tailFetch, &ArchiveTailFetch::finished, this, [this, url, targetPath](bool known, const QString &reason) {
        disconnect(tailFetch, nullptr, this, nullptr);
        // Without the central directory the archive's own size stands in for its contents.
        qint64 unpackedSize = clientRelease.artifactSizeBytes;
        if (known)
            unpackedSize = tailFetch->directory().unpackedSize();
        else
            qInfo().noquote() << QStringLiteral("KOVA client extracted size unknown: %1").arg(escapeForLog(reason));
        startDownload(url, targetPath, ClientZip, unpackedSize);
    });
    tailFetch->start(url, clientRelease.artifactSizeBytes);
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

void MainWindow::startDownload(const QUrl &url, const QString &targetPath, RequestPurpose purpose, qint64 unpackedSize)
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

    const qint64 expectedSize =
        purpose == ClientZip ? clientRelease.artifactSizeBytes : gatewayRelease.installerSizeBytes;
    auto *download = new ArtifactDownload(downloadPartPath, expectedSize, this);
    if (purpose == GatewayInstaller)
        download->setSizeCap(settings.gatewayInstallerMaxBytes);
    QString reason;
    if (!download->open(url, &reason)) {
        delete download;
        showFailure(QStringLiteral("Unable to write download file: %1").arg(reason), true);
        return;
    }
    // Refused before the first byte rather than when the disk is full halfway through, or after it
    // when the archive is extracted.
    const QFileInfo replaced(targetPath);
    const qint64 needed = updateSpaceNeeded(expectedSize, download->resumeOffset(), unpackedSize,
                                            replaced.isFile() ? replaced.size() : 0);
    if (expectedSize > 0 && !hasFreeSpace(directory, needed, &reason)) {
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
    downloadDetails.clear();
    connect(download, &ArtifactDownload::progress, this, &MainWindow::updateProgress);
    connect(download, &ArtifactDownload::progress, this, &MainWindow::updateDownloadDetails);
    download->start(networkManager, settings.buildVersion, purpose);
    // The details belong to the transfer alone, not to the checks that follow it.
    connect(download->reply(), &QNetworkReply::finished, this, &MainWindow::hideDownloadDetails);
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

void MainWindow::updateDownloadDetails(qint64 received, qint64 total)
{
    downloadDetails.update(received, total, downloadClock.elapsed());
    const QString text = downloadDetails.text();
    ui->downloadDetailsLabel->setText(text);
    ui->downloadDetailsLabel->setVisible(!text.isEmpty());
}

void MainWindow::hideDownloadDetails()
{
    ui->downloadDetailsLabel->hide();
    ui->downloadDetailsLabel->clear();
}
