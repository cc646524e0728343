/*
 * Sets up the window, its failure and ready views, and the state and path helpers the other parts
 * of a run share. The constructor loads the saved state, launch records and, only when a release
 * key is set, the signature times, then wires buttons and network replies and calls startSequence.
 * startSequence clears every per-run field, checks the compiled-in settings and requests the
 * Gateway manifest. showFailure asks failureOffer which of Retry, Launch and Exit to show and
 * focus. The window has no system frame, so the mouse handlers drag it by hand.
 */
#include "ui/mainwindow.h"

#include "install/backgroundtask.h"
#include "install/clientinstalljob.h"
#include "install/datapaths.h"
#include "install/deltaupdatejob.h"
#include "install/installcheck.h"
#include "net/logtext.h"
#include "net/systemproxy.h"
#include "release/releaseversion.h"
#include "ui/accessibilityhints.h"
#include "ui/mainwindowform.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// productId is computed in the initializer list from buildEdition(), which reads settings; this
// works only because settings is declared before productId.
MainWindow::MainWindow(const LauncherSettings &settings, const RunOptions &options, QWidget *parent)
    : QMainWindow(parent),
      settings(settings),
      options(options),
      ui(new Ui::MainWindow),
      networkManager(new QNetworkAccessManager(this)),
      worker(new BackgroundTask(this)),
      productId(productIdForEdition(buildEdition()))
{
    // Without a system title bar, mousePressEvent and mouseMoveEvent below are the only way to
    // move the window.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    ui->setupUi(this);

    ui->titleLabel->setText(QStringLiteral("KOVA Gateway"));
    ui->label->setText(QStringLiteral("Gateway Version"));
    ui->label_2->setText(QStringLiteral("Client Version"));
    ui->currentVersionValue->setText(settings.buildVersion);
    setRequiredVersionText(QStringLiteral("-"));

    hideVersionRows();
    resetProgressBar();
    setUpgradeOfferVisible(false);
    // The download button serves only as Retry, wired to startSequence below.
    ui->downloadButton->setText(QStringLiteral("Retry"));
    ui->downloadButton->hide();
    setButtonAvailable(ui->launchButton, false);
    ui->downloadDetailsLabel->hide();
    downloadClock.start();
    // Saved before any failure can replace the description, so startSequence and showFailure can
    // restore it.
    retryDescription = ui->downloadButton->accessibleDescription();

    // A state file that fails to load is logged and the run continues with a default state.
    const GatewayStateLoadResult loaded = loadGatewayState(stateFilePath());
    if (loaded.error.isEmpty())
        state = loaded.state;
    else
        qWarning().noquote() << QStringLiteral("Gateway state will be reset: %1").arg(loaded.error);
    const LaunchRecordsLoadResult records = loadLaunchRecords(launchRecordsFilePath());
    if (records.error.isEmpty())
        launchRecords = records.records;
    else
        qWarning().noquote() << QStringLiteral("Launch records will be reset: %1").arg(records.error);
    // Signature times are loaded only when a release key is compiled in.
    if (!settings.releasePublicKey.trimmed().isEmpty()) {
        const SignatureTimesLoadResult times = loadSignatureTimes(signatureTimesFilePath());
        if (times.error.isEmpty())
            signatureTimes = times.times;
        else
            qWarning().noquote() << QStringLiteral("Signature times will be reset: %1").arg(times.error);
    }

    connect(ui->downloadButton, &QPushButton::clicked, this, &MainWindow::startSequence);
    connect(ui->launchButton, &QPushButton::clicked, this, &MainWindow::launchClient);
    connect(ui->upgradeButton, &QPushButton::clicked, this, &MainWindow::openUpgradeUrl);
    connect(ui->rememberUpgradeButton, &QPushButton::clicked, this, &MainWindow::rememberUpgradeDismissal);
    connect(ui->exitButton, &QPushButton::clicked, this, &MainWindow::close);
    // Every reply of this manager, whatever its request, arrives at onReplyFinished.
    connect(networkManager, &QNetworkAccessManager::finished, this, &MainWindow::onReplyFinished);
    connect(worker, &BackgroundTask::progress, this, &MainWindow::updateProgress);
    useSystemProxySettings(networkManager);

    // The first run starts here; Retry calls the same function again.
    startSequence();
}

MainWindow::~MainWindow()
{
    // A running install step stops at its next safe point; waiting for it here keeps the
    // process alive until no staging folder is left half-written.
    delete deltaJob;
    delete installJob;
    delete worker;
    // The form goes last, after the jobs whose connected lambdas write to its widgets.
    delete ui;
}

QString MainWindow::buildEdition() const
{
    // Normalised so that " Demo " and "demo" name the same edition, for productId and the ready
    // text alike.
    return settings.buildEdition.trimmed().toLower();
}

void MainWindow::startSequence()
{
    // Every per-run field returns to its start value, so a Retry begins like the first run.
    // Clearing clientDecided lets a failure offer the installed client again.
    launchExecutablePath.clear();
    launchArguments.clear();
    launchWorkingDirectory.clear();
    gatewayRelease = GatewayRelease();
    clientRelease = ClientRelease();
    upgradeTargetUrl = QUrl();
    verifiedManifestName.clear();
    clientDecided = false;
    deltaAttempted = false;
    repairReason.clear();

    // Hiding the focused Retry would hand the focus to Exit, and a screen reader would say so.
    if (ui->downloadButton->hasFocus())
        ui->statusLabel->setFocus(Qt::OtherFocusReason);
    ui->downloadButton->setAccessibleDescription(retryDescription);
    ui->downloadButton->hide();
    setButtonAvailable(ui->launchButton, false);
    setUpgradeOfferVisible(false);
    resetProgressBar();
    setRequiredVersionText(QStringLiteral("-"));

    // Checks that need no network come first. They fail without Retry, since retrying cannot
    // change compiled-in settings.
    const ReleaseVersion ownVersion = parseReleaseVersion(settings.buildVersion);
    if (!ownVersion.isValid()) {
        showFailure(QStringLiteral("Invalid Gateway version: %1").arg(ownVersion.error), false);
        return;
    }
    // Without a product id every client path would collapse onto the "clients" folder itself.
    if (productId.isEmpty()) {
        showFailure(QStringLiteral("Invalid Gateway edition: %1").arg(buildEdition()), false);
        return;
    }
    const MinisignPublicKeyResult key = parseMinisignPublicKey(settings.releasePublicKey);
    if (!key.error.isEmpty()) {
        showFailure(QStringLiteral("Invalid release public key: %1").arg(key.error), false);
        return;
    }
    releaseKey = key.key;
    requestGatewayManifest();
}

void MainWindow::showFailure(const QString &message, bool retry)
{
    qWarning().noquote() << QStringLiteral("Failure shown: %1").arg(escapeForLog(message));
    // The installed client is looked up only while the run is undecided; failureOffer never offers
    // it otherwise.
    const InstalledClient installed = clientDecided ? InstalledClient() : installedClient();
    const FailureOffer offer = failureOffer(message, retry, clientDecided, installed);
    resetProgressBar();
    if (offer.launch)
        setLaunchTarget(installed.executable, launchRecords.value(productId).launchArgs);
    setButtonAvailable(ui->launchButton, offer.launch);
    setButtonAvailable(ui->downloadButton, offer.retry);
    // The focus lands on Retry as soon as the text changes: its description carries the text,
    // so a screen reader speaks the failure and not just "Retry".
    ui->downloadButton->setAccessibleDescription(offer.retry ? spokenText(offer.statusText) : retryDescription);
    setUpgradeOfferVisible(false);
    // Hiding the rows frees their height for the failure text, which may span several lines.
    hideVersionRows();
    ui->statusLabel->setText(offer.statusText);
    switch (offer.focus) {
    case FailureOffer::Focus::Retry:
        giveKeyboardFocus(ui->downloadButton);
        break;
    case FailureOffer::Focus::Launch:
        giveKeyboardFocus(ui->launchButton);
        break;
    case FailureOffer::Focus::Exit:
        giveKeyboardFocus(ui->exitButton);
        break;
    }
}

void MainWindow::showReady()
{
    resetProgressBar();
    hideVersionRows();
    ui->downloadButton->hide();
    setButtonAvailable(ui->launchButton, true);
    ui->statusLabel->setText(buildEdition() == QLatin1String("demo") ? QStringLiteral("KOVA demo is ready.")
                                                                      : QStringLiteral("KOVA is ready."));
    qInfo().noquote() << QStringLiteral("Ready to launch: %1").arg(escapeForLog(launchExecutablePath));
    // The launch record is saved here, so a later run that cannot finish its checks can still
    // offer this version.
    rememberLaunchRecord();
    updateUpgradeOffer();
    giveKeyboardFocus(ui->launchButton);
}

void MainWindow::updateUpgradeOffer()
{
    if (shouldOfferUpgrade(buildEdition(), gatewayRelease, state)) {
        upgradeTargetUrl = QUrl::fromUserInput(gatewayRelease.upgradeUrl, QString());
        // fromUserInput gives a bare host name an http scheme; a URL that is still invalid or
        // schemeless hides the offer.
        if (upgradeTargetUrl.isValid() && !upgradeTargetUrl.scheme().isEmpty()) {
            setUpgradeOfferVisible(true);
            return;
        }
    }
    setUpgradeOfferVisible(false);
}

void MainWindow::setRequiredVersionText(const QString &text)
{
    // An empty text shows "-", the same placeholder used before any manifest is read.
    ui->requiredVersionValue->setText(text.isEmpty() ? QStringLiteral("-") : text);
}

void MainWindow::openUpgradeUrl()
{
    if (!upgradeTargetUrl.isValid() || upgradeTargetUrl.scheme().isEmpty()) {
        ui->statusLabel->setText(QStringLiteral("Upgrade URL is not available."));
        return;
    }
    if (!QDesktopServices::openUrl(upgradeTargetUrl))
        ui->statusLabel->setText(QStringLiteral("Unable to open upgrade URL."));
}

void MainWindow::rememberUpgradeDismissal()
{
    rememberDismissedUpgrade(state, buildEdition(), gatewayRelease);
    // A failed save has already switched to the failure view, which hides the offer itself.
    if (!saveState())
        return;
    setUpgradeOfferVisible(false);
    giveKeyboardFocus(ui->launchButton);
}

QString MainWindow::stateFilePath() const
{
    return QDir(dataRootPath()).absoluteFilePath(QStringLiteral("gateway-state.json"));
}

bool MainWindow::saveState()
{
    QString message;
    if (saveGatewayState(stateFilePath(), state, &message))
        return true;
    // Saving can be retried, so the failure offers Retry.
    showFailure(message, true);
    return false;
}

QString MainWindow::clientProductDir() const
{
    return clientProductDirFor(productId);
}

QString MainWindow::clientInstallDir(const QString &version) const
{
    return clientInstallDirFor(productId, version);
}

QString MainWindow::launchRecordsFilePath() const
{
    return QDir(dataRootPath()).absoluteFilePath(QStringLiteral("client-launch.json"));
}

InstalledClient MainWindow::installedClient() const
{
    InstalledClient installed;
    installed.version = state.clients.value(productId).activeVersion.trimmed();
    // The executable stays empty unless the install passes the launch check, which keeps Launch
    // off the failure view.
    installed.executable = launchableExecutable(clientProductDir(), installed.version, launchRecords.value(productId));
    return installed;
}

void MainWindow::rememberLaunchRecord()
{
    const QString active = state.clients.value(productId).activeVersion.trimmed();
    // Nothing is recorded without a product, an active version and a manifest launch path.
    if (productId.isEmpty() || active.isEmpty() || clientRelease.launchExePath.isEmpty())
        return;
    const LaunchRecord record{active, clientRelease.launchExePath, clientRelease.launchArgs};
    // A record equal to the saved one is not written again.
    if (launchRecords.value(productId) == record)
        return;
    launchRecords.insert(productId, record);
    QString message;
    // A failed save is only logged; the ready view stays usable.
    if (!saveLaunchRecords(launchRecordsFilePath(), launchRecords, &message))
        qWarning().noquote() << QStringLiteral("Launch record not saved: %1").arg(message);
}

void MainWindow::setButtonAvailable(QPushButton *button, bool available)
{
    // Visibility and the enabled state always change together for these buttons.
    button->setVisible(available);
    button->setEnabled(available);
}

void MainWindow::resetProgressBar()
{
    hideDownloadDetails();
    ui->progressBar->hide();
    // Restores a determinate 0..100 bar after a busy 0..0 range set during a download or delta
    // update.
    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(0);
}

void MainWindow::hideVersionRows()
{
    ui->label->hide();
    ui->currentVersionValue->hide();
    ui->label_2->hide();
    ui->requiredVersionValue->hide();
    // A row's spacer alone would keep 20 px of height that long status texts need; a shown row
    // takes its height from its labels.
    for (QSpacerItem *spacer : {ui->horizontalSpacer, ui->horizontalSpacer_2})
        spacer->changeSize(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Invalidating makes the layout recompute with the changed spacer heights.
    ui->verticalLayout->invalidate();
}

void MainWindow::setUpgradeOfferVisible(bool visible)
{
    ui->upgradeLabel->setVisible(visible);
    ui->upgradeButton->setVisible(visible);
    ui->rememberUpgradeButton->setVisible(visible);
}

void MainWindow::giveKeyboardFocus(QPushButton *button)
{
    // Marked as a keyboard change so that the focus ring shows before the first key press.
    setAttribute(Qt::WA_KeyboardFocusChange);
    button->setFocus(Qt::TabFocusReason);
}

void MainWindow::setLaunchTarget(const QString &executable, const QStringList &arguments)
{
    launchExecutablePath = executable;
    launchArguments = arguments;
    // The client starts with its own executable's folder as working directory.
    launchWorkingDirectory = QFileInfo(executable).absolutePath();
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QMainWindow::mousePressEvent(event);
        return;
    }
    // The offset of the cursor from the window's corner, so the point grabbed stays under the
    // cursor while dragging.
    dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QMainWindow::mouseMoveEvent(event);
        return;
    }
    move(event->globalPosition().toPoint() - dragOffset);
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Reloaded on each resize; if the resource fails to load, the previous pixmap stays.
    const QPixmap splash(QStringLiteral(":/images/images/kova_tarn_splash_square.png"));
    if (!splash.isNull()) {
        // Scaled in device pixels: a pixmap scaled in logical pixels is blown up again, and soft,
        // on a screen with a ratio above 1.
        const qreal ratio = devicePixelRatio();
        QPixmap scaled = splash.scaledToHeight(qRound(height() * ratio), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        ui->backgroundLabel->setPixmap(scaled);
    }
    // Called after the pixmap is set, because the column width depends on the pixmap's width.
    fitTextColumn();
}

void MainWindow::fitTextColumn()
{
    // Text that runs onto the dark splash can hardly be read; wrapped texts stay left of it.
    const int splashWidth = qRound(ui->backgroundLabel->pixmap().deviceIndependentSize().width());
    const QMargins margins = ui->verticalLayout->contentsMargins();
    // For example, a width of 1000, a splash of 600 and margins of 10 and 10 leave 380; qMax keeps
    // the result from going negative.
    const int column = qMax(0, width() - splashWidth - margins.left() - margins.right());
    ui->statusLabel->setMaximumWidth(column);
    ui->downloadDetailsLabel->setMaximumWidth(column);
    ui->upgradeLabel->setMaximumWidth(column);
}
