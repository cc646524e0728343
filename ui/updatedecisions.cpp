#include "ui/mainwindow.h"

#include "install/clientlaunch.h"
#include "release/releaseversion.h"

#include <QDebug>

void MainWindow::onGatewayManifest(const QByteArray &body)
{
    const GatewayReleaseResult result = parseGatewayRelease(body);
    if (!result.error.isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("Gateway manifest parse failed: %1, body=%2").arg(result.error, bodyForLog(body));
        showFailure(QStringLiteral("Unable to read Gateway release manifest: %1").arg(result.error), true);
        return;
    }
    gatewayRelease = result.release;

    if (gatewayRelease.edition.trimmed().toLower() != buildEdition()) {
        showFailure(QStringLiteral("Gateway manifest edition '%1' does not match this Gateway build '%2'.")
                        .arg(gatewayRelease.edition, buildEdition()),
                    false);
        return;
    }
    // The own version was validated by startSequence.
    const ReleaseVersion current = parseReleaseVersion(settings.buildVersion);
    const ReleaseVersion latest = parseReleaseVersion(gatewayRelease.latestVersion);
    const ReleaseVersion minimum = parseReleaseVersion(gatewayRelease.minimumVersion);
    if (!latest.isValid() || !minimum.isValid()) {
        showFailure(QStringLiteral("Gateway manifest contains invalid version data."), false);
        return;
    }
    if (!versionAtLeast(latest, minimum)) {
        showFailure(QStringLiteral("Gateway manifest latest version is below minimum version."), false);
        return;
    }
    if (!rememberAcceptedSignature())
        return;
    // No optional updates: anything below latest updates, anything at or above it is current.
    if (versionAtLeast(current, minimum) && versionAtLeast(current, latest))
        requestClientManifest();
    else
        startGatewayInstallerDownload();
}

void MainWindow::onClientManifest(const QByteArray &body)
{
    const ClientReleaseResult result = parseClientRelease(body);
    if (!result.error.isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("Client manifest parse failed: %1, body=%2").arg(result.error, bodyForLog(body));
        showFailure(QStringLiteral("Unable to read KOVA client manifest: %1").arg(result.error), true);
        return;
    }
    clientRelease = result.release;
    setRequiredVersionText(clientRelease.latestVersion);

    if (clientRelease.product != productId) {
        showFailure(QStringLiteral("Client manifest product '%1' does not match this Gateway build '%2'.")
                        .arg(clientRelease.product, productId),
                    false);
        return;
    }
    const ReleaseVersion latest = parseReleaseVersion(clientRelease.latestVersion);
    const ReleaseVersion minimum = parseReleaseVersion(clientRelease.minimumVersion);
    if (!latest.isValid() || !minimum.isValid()) {
        showFailure(QStringLiteral("Client manifest contains invalid version data."), false);
        return;
    }
    if (!versionAtLeast(latest, minimum)) {
        showFailure(QStringLiteral("Client manifest latest version is below minimum version."), false);
        return;
    }
    if (!rememberAcceptedSignature())
        return;

    // An install whose executable cannot be resolved counts as absent.
    const ClientInstallState installed = state.clients.value(productId);
    const QString activeExe =
        resolveClientExecutable(clientInstallDir(installed.activeVersion), clientRelease.launchExePath);
    if (!installed.activeVersion.isEmpty() && !activeExe.isEmpty()
        && installed.activeVersion.trimmed() == clientRelease.latestVersion.trimmed()) {
        setLaunchTarget(activeExe);
        showReady();
        return;
    }

    // A complete copy of latest already on disk (state lost, or an earlier save failed).
    const QString latestExe =
        resolveClientExecutable(clientInstallDir(clientRelease.latestVersion), clientRelease.launchExePath);
    if (!latestExe.isEmpty()) {
        activateClientVersion(latestExe);
        return;
    }
    startClientZipDownload();
}
