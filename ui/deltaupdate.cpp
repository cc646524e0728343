/*
 * Tries to build the new client archive from the installed version and only the blocks it lacks,
 * before falling back to a whole download. startDeltaUpdate fills a DeltaUpdatePlan, replaces any
 * earlier DeltaUpdateJob, wires the job's signals to the form and starts it. A job that fails, or
 * whose assembled archive fails the same check a downloaded one gets, ends in
 * fallBackToFullDownload. That function logs the reason, drops the job and starts the full client
 * download. deltaAttempted is reset only by startSequence, so a fallback never leads to a second
 * attempt in the same run.
 */
#include "ui/mainwindow.h"

#include "install/clientinstalljob.h"
#include "install/deltaupdatejob.h"
#include "net/logtext.h"
#include "release/releaserules.h"
#include "ui/mainwindowform.h"

#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QProgressBar>

bool MainWindow::startDeltaUpdate(const QUrl &archiveUrl, const QString &targetPath)
{
    // One attempt per run: whatever goes wrong, the full download follows and nothing repeats.
    // A first install has nothing to build on and nothing to report.
    const QString activeVersion = state.clients.value(productId).activeVersion.trimmed();
    // A false return creates no job and leaves the download to the caller.
    if (deltaAttempted || !clientRelease.hasDeltaIndex || activeVersion.isEmpty())
        return false;
    // Set before the index URL is derived, so a release whose index URL cannot be built is not
    // tried again this run either.
    deltaAttempted = true;
    QString error;
    const QUrl indexUrl = clientDeltaIndexUrl(clientRelease, &error);
    if (indexUrl.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Delta update not used: %1").arg(escapeForLog(error));
        return false;
    }

    DeltaUpdatePlan plan;
    plan.indexUrl = indexUrl;
    plan.archiveUrl = archiveUrl;
    plan.archiveSize = clientRelease.artifactSizeBytes;
    plan.targetPath = targetPath;
    // For product "kova" at active version "1.2.0" this is "<downloads>/kova/kova_1.2.0.zip";
    // seedInstallDir is that version's install folder.
    plan.seedArchive =
        QDir(downloadsDirectory()).absoluteFilePath(QStringLiteral("%1/%2_%3.zip").arg(productId, productId, activeVersion));
    plan.seedInstallDir = clientInstallDir(activeVersion);
    // The same target and ".part" paths a full download uses, so verifyClientZip finds the
    // assembled archive at downloadTargetPath.
    downloadTargetPath = targetPath;
    downloadPartPath = targetPath + QStringLiteral(".part");

    // Deleting the earlier job, which is null on first use, keeps a single job whose signals reach
    // the window.
    delete deltaJob;
    deltaJob = new DeltaUpdateJob(plan, networkManager, settings.buildVersion, this);
    connect(deltaJob, &DeltaUpdateJob::progress, this, &MainWindow::updateProgress);
    connect(deltaJob, &DeltaUpdateJob::preparing, this, [this] {
        ui->statusLabel->setText(QStringLiteral("Preparing update..."));
        ui->progressBar->show();
        // A 0..0 range makes the bar a busy indicator until progress reports arrive.
        ui->progressBar->setRange(0, 0);
    });
    connect(deltaJob, &DeltaUpdateJob::downloading, this, [this] {
        ui->statusLabel->setText(QStringLiteral("Downloading KOVA..."));
        ui->progressBar->setRange(0, 0);
    });
    connect(deltaJob, &DeltaUpdateJob::failed, this, &MainWindow::fallBackToFullDownload);
    connect(deltaJob, &DeltaUpdateJob::assembled, this, [this] {
        // Checked exactly as a downloaded archive; one that fails is fetched whole instead.
        verifyClientZip([this](const QString &reason) { fallBackToFullDownload(reason); });
        // This relies on verifyClientZip having set installJob. The summary is copied now, because
        // a later fallback sets deltaJob to null.
        connect(installJob, &ClientInstallJob::verified, this, [this, summary = deltaJob->summary()] {
            qInfo().noquote() << QStringLiteral("Delta update of %1: %2 bytes reused, %3 bytes fetched in %4 requests")
                                     .arg(clientRelease.latestVersion)
                                     .arg(summary.reusedBytes)
                                     .arg(summary.fetchedBytes)
                                     .arg(summary.requests);
        });
    });
    deltaJob->start();
    return true;
}

void MainWindow::fallBackToFullDownload(const QString &reason)
{
    // The reason may quote what the host sent.
    qWarning().noquote() << QStringLiteral("Delta update not used: %1").arg(escapeForLog(reason));
    // deleteLater rather than delete, because this can run from deltaJob's own failed signal.
    deltaJob->deleteLater();
    deltaJob = nullptr;
    startClientZipDownload();
}
