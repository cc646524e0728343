/*
 * Turns checked manifests into the next step of the update sequence. A gateway manifest leads
 * either to the client manifest or to a new gateway installer. A client manifest leads to a disk
 * check, and onClientChecked turns its result into a launch, the activation of a copy already on
 * disk, or a download. Each manifest handler parses, then validates, then calls
 * rememberAcceptedSignature before acting, so a timestamp is stored only for a manifest that
 * passes both.
 */
#include "ui/mainwindow.h"

#include "install/installcheck.h"
#include "net/logtext.h"
#include "release/releaserules.h"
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
    // Stored before validation, so the member keeps even a release that is then refused.
    gatewayRelease = result.release;

    if (const QString problem = validateGatewayRelease(gatewayRelease, buildEdition()); !problem.isEmpty()) {
        showFailure(problem, false);
        return;
    }
    if (!rememberAcceptedSignature())
        return;
    // The own version was validated by startSequence, the manifest's just now.
    const ReleaseVersion current = parseReleaseVersion(settings.buildVersion);
    const ReleaseVersion latest = parseReleaseVersion(gatewayRelease.latestVersion);
    // A version at or above the minimum but below latest still fetches the installer.
    const ReleaseVersion minimum = parseReleaseVersion(gatewayRelease.minimumVersion);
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
    // Called before validation, so it also runs for a manifest that is refused next.
    setRequiredVersionText(clientRelease.latestVersion);

    if (const QString problem = validateClientRelease(clientRelease, productId); !problem.isEmpty()) {
        showFailure(problem, false);
        return;
    }
    if (!rememberAcceptedSignature())
        return;

    checkClientOnDisk();
}

void MainWindow::onClientChecked(const InstallCheck &check)
{
    // A version that fails its check counts as absent and is installed again.
    if (check.executable.isEmpty()) {
        // An empty problem means the version is simply absent, not damaged, and leaves
        // repairReason unchanged.
        if (!check.problem.isEmpty()) {
            qWarning().noquote()
                << QStringLiteral("KOVA client %1 is damaged: %2")
                       .arg(escapeForLog(clientRelease.latestVersion), escapeForLog(check.problem));
            repairReason = check.problem;
        }
        startClientZipDownload();
        return;
    }
    // Both sides are trimmed, so stray whitespace in the state or the manifest does not force an
    // activation.
    if (state.clients.value(productId).activeVersion.trimmed() == clientRelease.latestVersion.trimmed()) {
        setLaunchTarget(check.executable);
        showReady();
        return;
    }
    // A complete copy of latest already on disk (state lost, or an earlier save failed).
    activateClientVersion(check.executable);
}
