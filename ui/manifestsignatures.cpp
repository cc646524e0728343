#include "ui/mainwindow.h"

#include "install/datapaths.h"
#include "net/logtext.h"

#include <QDateTime>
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
    ManifestSignatureResult result =
        verifyManifestSignature(signatureFile, manifest, releaseKey, manifestName, signatureTimes.value(manifestName));
    if (result.error.isEmpty())
        result.error = futureSignatureProblem(result.timestamp, QDateTime::currentSecsSinceEpoch());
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
    verifiedManifestName = manifestName;
    verifiedSignatureTimestamp = result.timestamp;
    if (gateway)
        onGatewayManifest(manifest);
    else
        onClientManifest(manifest);
    // A manifest refused by the decisions leaves nothing behind for the next one.
    verifiedManifestName.clear();
}

void MainWindow::rememberAcceptedSignature()
{
    // Empty without a key: nothing was verified, nothing is written.
    const QString name = std::exchange(verifiedManifestName, QString());
    if (name.isEmpty() || verifiedSignatureTimestamp <= signatureTimes.value(name))
        return;
    // Kept in memory even when the file refuses it: the run is still protected, and a file that
    // cannot be written must not stop every run.
    signatureTimes.insert(name, verifiedSignatureTimestamp);
    QString message;
    if (!saveSignatureTimes(signatureTimesFilePath(), signatureTimes, &message))
        qWarning().noquote() << QStringLiteral("Signature times not saved: %1").arg(message);
}
