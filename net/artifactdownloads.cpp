/*
 * Starts the download of either the client archive or the Gateway installer into the data root's
 * downloads folder. A check of the release's URL and a target path lead into startDownload. It
 * aborts any running download and writes into a fresh ".part" file beside the target. Each
 * readyRead appends the reply's bytes only while that reply is still the active one. Progress
 * moves the bar from a busy indicator to a percentage once a total is known.
 */
#include "ui/mainwindow.h"

#include "install/datapaths.h"
#include "net/taggedrequest.h"
#include "ui/mainwindowform.h"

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
    // With an empty working directory, fromUserInput reads the text as a remote address, and the
    // check below turns away anything that still has no scheme.
    const QUrl url = QUrl::fromUserInput(clientRelease.artifactUrl, QString());
    if (!url.isValid() || url.scheme().isEmpty()) {
        showFailure(QStringLiteral("KOVA client artifact URL is invalid."), false);
        return;
    }
    // For product "app" and version "2.1" this gives "app_2.1.zip", placed under
    // downloads/<productId>/.
    const QString fileName = QStringLiteral("%1_%2.zip").arg(clientRelease.product, clientRelease.latestVersion);
    const QString targetPath =
        QDir(downloadsDirectory()).absoluteFilePath(QStringLiteral("%1/%2").arg(productId, fileName));
    ui->statusLabel->setText(QStringLiteral("Downloading KOVA..."));
    startDownload(url, targetPath, ClientZip);
}

void MainWindow::startGatewayInstallerDownload()
{
    const QUrl url = QUrl::fromUserInput(gatewayRelease.installerUrl, QString());
    if (!url.isValid() || url.scheme().isEmpty()) {
        showFailure(QStringLiteral("Gateway update installer URL is invalid."), false);
        return;
    }
    // The edition and version both go into the name, so installers of different editions or
    // versions never share one path.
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
    if (activeDownloadReply && activeDownloadReply->isRunning())
        std::exchange(activeDownloadReply, nullptr)->abort();

    // mkpath also creates missing parents, so a first run can build downloads/gateway in one call.
    const QString directory = QFileInfo(targetPath).absolutePath();
    if (!QDir().mkpath(directory)) {
        showFailure(QStringLiteral("Unable to create download directory: %1").arg(directory), true);
        return;
    }
    downloadTargetPath = targetPath;
    // The reply streams into "<target>.part", for example "app_2.1.zip.part", so the target path
    // itself is never a half-written file.
    downloadPartPath = targetPath + QStringLiteral(".part");
    // A leftover from an interrupted run is never resumed.
    QFile::remove(downloadPartPath);

    // Deleting a null pointer does nothing, so this also holds on the first download.
    delete downloadFile;
    downloadFile = new QFile(downloadPartPath);
    // WriteOnly creates the file, or empties it if it is still there.
    if (!downloadFile->open(QIODevice::WriteOnly)) {
        // The reason is taken before the delete because it lives on the QFile object.
        const QString reason = downloadFile->errorString();
        delete downloadFile;
        downloadFile = nullptr;
        showFailure(QStringLiteral("Unable to write download file: %1").arg(reason), true);
        return;
    }

    ui->progressBar->show();
    // A 0..0 range shows a busy bar until updateDownloadProgress learns a total.
    ui->progressBar->setRange(0, 0);

    QNetworkReply *reply = sendTaggedGet(networkManager, url, settings.buildVersion, purpose);
    activeDownloadReply = reply;
    // The lambda carries its own reply, so readDownloadData can ignore data from a reply that a
    // later download has replaced.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { readDownloadData(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this, &MainWindow::updateDownloadProgress);
}

void MainWindow::readDownloadData(QNetworkReply *reply)
{
    if (reply != activeDownloadReply || !downloadFile)
        return;
    // Unchecked on purpose: a short file fails the size and digest checks after the download.
    downloadFile->write(reply->readAll());
}

// Writes whatever the reply still holds, closes and frees the part file, and clears the active
// reply; without an open file it does nothing at all.
void MainWindow::finishActiveDownloadFile(QNetworkReply *reply)
{
    if (!downloadFile)
        return;
    downloadFile->write(reply->readAll());
    downloadFile->close();
    delete downloadFile;
    downloadFile = nullptr;
    activeDownloadReply = nullptr;
}

void MainWindow::updateDownloadProgress(qint64 received, qint64 total)
{
    if (total > 0) {
        ui->progressBar->setRange(0, 100);
        // For example, 512 of 2048 bytes gives 51200 / 2048 = 25 percent; the product is formed in
        // qint64 before it is narrowed to int.
        ui->progressBar->setValue(int(received * 100 / total));
    } else {
        // A total of 0 or less means the size is unknown, so the bar goes back to busy.
        ui->progressBar->setRange(0, 0);
    }
}
