/*
 * Checks the detached signature of a manifest before the update decisions see it, and stores each
 * manifest's signature timestamp once a decision accepts it. onManifestSignature puts the manifest
 * name and timestamp into members, passes the manifest to its handler, and then clears the name.
 * The handlers call rememberAcceptedSignature while that pass is still running, and it takes the
 * name and writes the newer timestamp. The order matters: outside that window the name is empty
 * and nothing is stored.
 */
#include "ui/mainwindow.h"

#include "install/datapaths.h"
#include "net/logtext.h"

#include <QDebug>
#include <QDir>

#include <utility>

QString MainWindow::signatureTimesFilePath() const
{
    return QDir(dataRootPath()).absoluteFilePath(QStringLiteral("signature-times.json"));
}

void MainWindow::onManifestSignature(qint32 purpose, const QByteArray &signatureFile, const QByteArray &manifest,
                                     const QString &manifestName)
{
    const bool gateway = purpose == GatewayManifestSignature;
    const ManifestSignatureResult result =
        verifyManifestSignature(signatureFile, manifest, releaseKey, manifestName, signatureTimes.value(manifestName));
    if (!result.error.isEmpty()) {
        qWarning().noquote() << (gateway ? QStringLiteral("Gateway manifest signature rejected: %1")
                                         : QStringLiteral("Client manifest signature rejected: %1"))
                                        .arg(escapeForLog(result.error));
        showFailure((gateway ? QStringLiteral("Gateway release manifest signature is not valid: %1")
                             : QStringLiteral("KOVA client manifest signature is not valid: %1"))
                        .arg(result.error),
                    false);
        return;
    }
    qInfo().noquote() << (gateway ? QStringLiteral("Gateway manifest signature accepted, trusted comment: %1")
                                  : QStringLiteral("Client manifest signature accepted, trusted comment: %1"))
                             .arg(escapeForLog(result.trustedComment));
    // Set before the hand-off because the handlers read both members synchronously, through
    // rememberAcceptedSignature.
    verifiedManifestName = manifestName;
    verifiedSignatureTimestamp = result.timestamp;
    if (gateway)
        onGatewayManifest(manifest);
    else
        onClientManifest(manifest);
    // A manifest refused by the decisions leaves nothing behind for the next one.
    verifiedManifestName.clear();
}

bool MainWindow::rememberAcceptedSignature()
{
    // Empty without a key: nothing was verified, nothing is written.
    const QString name = std::exchange(verifiedManifestName, QString());
    // An equal or older timestamp is not written and still counts as success. For example, with
    // 100 stored and 100 verified, it returns true without writing.
    if (name.isEmpty() || verifiedSignatureTimestamp <= signatureTimes.value(name))
        return true;
    // Saves a copy, so the in-memory map changes only after the file write succeeds; a failed save
    // leaves signatureTimes as it was.
    SignatureTimes accepted = signatureTimes;
    accepted.insert(name, verifiedSignatureTimestamp);
    QString message;
    if (!saveSignatureTimes(signatureTimesFilePath(), accepted, &message)) {
        showFailure(message, true);
        return false;
    }
    signatureTimes = accepted;
    return true;
}
