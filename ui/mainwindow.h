#pragma once

#include "net/requestpurpose.h"
#include "release/minisignature.h"
#include "release/releasemanifest.h"
#include "state/gatewaystate.h"
#include "state/launchrecord.h"
#include "state/signaturetimes.h"
#include "ui/downloaddetails.h"
#include "ui/failureoffer.h"
#include "ui/launchersettings.h"
#include "ui/runoptions.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class ArchiveTailFetch;
class ArtifactDownload;
class BackgroundTask;
class ClientInstallJob;
class DeltaUpdateJob;
struct InstallCheck;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

namespace Ui {
class MainWindow;
}

// The one window of the program and the controller of a run, from the Gateway check to launch.
// Its members are thin: they start the work of net/, install/, release/ and state/, none of
// which knows the window, and move the results into the form. One source file per part of a run.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // No default settings: the compiled-in ones live outside this library (main passes them).
    explicit MainWindow(const LauncherSettings &settings, const RunOptions &options = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Flow (ui/mainwindow.cpp)
    void startSequence();
    void showFailure(const QString &message, bool retry);
    void showReady();
    void updateUpgradeOffer();
    void setRequiredVersionText(const QString &text);
    void openUpgradeUrl();
    void rememberUpgradeDismissal();
    QString buildEdition() const;

    // State and paths (ui/mainwindow.cpp)
    QString stateFilePath() const;
    bool saveState();
    QString clientProductDir() const;
    QString clientInstallDir(const QString &version) const;
    QString launchRecordsFilePath() const;
    // The active version and, when its install passes the launch-executable check, the
    // executable the failure view may offer to start.
    InstalledClient installedClient() const;

    // Requests (ui/releaserequests.cpp)
    QUrl gatewayManifestUrl() const;
    QUrl clientManifestUrl() const;
    void requestGatewayManifest();
    void requestClientManifest();
    void requestManifestSignature(qint32 manifestPurpose, const QUrl &manifestUrl, const QByteArray &manifest);
    void onReplyFinished(QNetworkReply *reply);

    // Downloads (ui/artifactdownloads.cpp)
    QString downloadsDirectory() const;
    void startClientZipDownload();
    void startGatewayInstallerDownload();
    // unpackedSize: what the artifact takes once extracted, checked for room with the download.
    void startDownload(const QUrl &url, const QString &targetPath, RequestPurpose purpose, qint64 unpackedSize = 0);
    // Downloads, hashing and extraction alike: a whole percentage when the total is known.
    void updateProgress(qint64 done, qint64 total);
    // The line of sizes, speed and time left under the status, while a download runs.
    void updateDownloadDetails(qint64 received, qint64 total);
    void hideDownloadDetails();

    // Delta updates (ui/deltaupdate.cpp): the new archive built from the installed version and
    // the blocks it lacks, once per run; false when the release or the disk offers no delta.
    bool startDeltaUpdate(const QUrl &archiveUrl, const QString &targetPath);
    void fallBackToFullDownload(const QString &reason);

    // Update decisions (ui/updatedecisions.cpp)
    void onGatewayManifest(const QByteArray &body);
    void onClientManifest(const QByteArray &body);
    // Launches, adopts or repairs the manifest's version after its files were checked.
    void onClientChecked(const InstallCheck &check);

    // The check of the installed files on the worker (ui/clientcheck.cpp)
    void checkClientOnDisk();

    // Manifest signatures (ui/manifestsignatures.cpp)
    QString signatureTimesFilePath() const;
    void onManifestSignature(qint32 purpose, const QByteArray &signatureFile, const QByteArray &manifest,
                             const QString &manifestName);
    void rememberAcceptedSignature();

    // Installation and launch (ui/clientinstall.cpp, ui/gatewayhandoff.cpp, ui/clientlaunch.cpp).
    // The heavy steps run on a worker thread; these start them and take their results.
    void onClientZipDownloaded();
    // Verifies the archive at downloadTargetPath and installs it; refused takes a failed check.
    void verifyClientZip(const std::function<void(const QString &)> &refused);
    // Installs an archive kept from an earlier run when it verifies; one that does not is removed
    // and otherwise runs instead.
    void reuseClientArchive(const QString &archivePath, const std::function<void()> &otherwise);
    void installClientArchive(const QString &archivePath);
    // Records, saves and prunes, then shows the window ready to launch executable.
    void activateClientVersion(const QString &executable);
    void pruneOldClientInstalls(const QString &product, const std::function<void()> &then);
    void onGatewayInstallerDownloaded();
    void startGatewayInstaller();
    void launchClient();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createClientInstallJob();
    // Learns the archive's extracted size where the host allows, then downloads it.
    void downloadClientZip(const QUrl &url, const QString &targetPath);
    void setLaunchTarget(const QString &executable, const QStringList &arguments);
    // Keeps how the version the ready view launches is started, for runs that cannot check.
    void rememberLaunchRecord();
    static void setButtonAvailable(QPushButton *button, bool available);
    void resetProgressBar();
    void hideVersionRows();
    void setUpgradeOfferVisible(bool visible);
    void giveKeyboardFocus(QPushButton *button);
    void fitTextColumn();

    const LauncherSettings settings;
    const RunOptions options;
    Ui::MainWindow *ui;
    QNetworkAccessManager *networkManager;
    // Checks the installed client, hashes the Gateway installer and prunes old client versions.
    BackgroundTask *worker;
    GatewayState state;
    LaunchRecords launchRecords;
    MinisignPublicKey releaseKey;
    SignatureTimes signatureTimes;
    // The signature of the manifest being decided, remembered once the manifest is accepted.
    QString verifiedManifestName;
    qint64 verifiedSignatureTimestamp = 0;
    GatewayRelease gatewayRelease;
    ClientRelease clientRelease;
    QString productId;
    QString launchExecutablePath;
    QStringList launchArguments;
    QString launchWorkingDirectory;
    // Set once the run has accepted a client manifest (or started a launch): from then on a
    // failure no longer offers the installed client.
    bool clientDecided = false;
    QUrl upgradeTargetUrl;
    ArtifactDownload *activeDownload = nullptr;
    ArchiveTailFetch *tailFetch = nullptr;
    QString downloadPartPath;
    QString downloadTargetPath;
    ClientInstallJob *installJob = nullptr;
    DeltaUpdateJob *deltaJob = nullptr;
    bool deltaAttempted = false;
    // Why the version on disk is installed again; logged once the new copy is in place.
    QString repairReason;
    DownloadDetails downloadDetails;
    QElapsedTimer downloadClock;
    // Retry's own description, which the text of a failure replaces while it shows.
    QString retryDescription;
    QPoint dragOffset;
};
