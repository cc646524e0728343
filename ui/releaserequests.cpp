/*
 * Sends the manifest and signature requests and routes finished replies to their handlers.
 * issueManifestRequest refuses unusable URLs, sends a tagged GET, limits the body and starts a
 * time-out. requestManifestSignature attaches the fetched manifest and its file name to the
 * signature reply. onReplyFinished leaves archive-range and delta-index replies alone and ignores
 * downloads that aren't the active one. For the rest it checks, in order, the stop reason, the
 * body size, the network error and the HTTP status. With a release key, a manifest body first
 * fetches its signature; only without a key is it handed to a handler directly.
 */
#include "ui/mainwindow.h"

#include "net/artifactdownload.h"
#include "net/logtext.h"
#include "net/manifestlimit.h"
#include "net/manifesturls.h"
#include "net/systemproxy.h"
#include "net/taggedrequest.h"
#include "release/releaserules.h"
#include "ui/mainwindowform.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Each manifest or signature request gets 10000 ms from being sent; a reply still running then is
// aborted.
constexpr int manifestTimeoutMs = 10000;

// Holds what differs between the four manifest and signature requests built below, passed to
// issueManifestRequest as one value.
struct ManifestRequest
{
    QUrl url;
    // Begins the refusal messages: "<urlName> is not configured."
    QString urlName;
    QString statusText;
    // Takes the URL's display form as %1.
    QString requestLogLine;
    RequestPurpose purpose;
    // Takes the time-out in ms as %1 and the URL's display form as %2.
    QString timeoutLogLine;
};

// The networking library's error text, which may quote the URL whole, without the URL's secrets.
QString replyErrorText(const QNetworkReply *reply)
{
    // After a redirect the reply's URL is another one.
    return withoutUserInfo(withoutUserInfo(reply->errorString(), reply->request().url()), reply->url());
}

// Appended to the log lines of a request that went through a proxy.
QString viaProxy(const QNetworkReply *reply)
{
    // Empty when the request carries no proxy property, which leaves the log line unchanged.
    const QString proxy = reply->property(RequestProxyProperty).toString();
    return proxy.isEmpty() ? QString() : QStringLiteral(" via proxy %1").arg(proxy);
}

} // namespace

QUrl MainWindow::gatewayManifestUrl() const
{
    // Both locations are trimmed, and a blank configured location falls back to the default one.
    QString location = settings.gatewayManifestLocation.trimmed();
    if (location.isEmpty())
        location = settings.defaultGatewayManifestLocation.trimmed();
    return gatewayManifestRequestUrl(QUrl::fromUserInput(location, QString()), buildEdition());
}

QUrl MainWindow::clientManifestUrl() const
{
    // Unlike the gateway URL, the client URL has no fallback location.
    return clientManifestRequestUrl(QUrl::fromUserInput(settings.clientManifestLocation.trimmed(), QString()),
                                    productId);
}

// Returns the reply, or nullptr when the URL is refused; in that case the failure has already been
// shown and nothing is sent.
static QNetworkReply *issueManifestRequest(MainWindow *window, QNetworkAccessManager *manager, QLabel *statusLabel,
                                           const QString &version, const ManifestRequest &request)
{
    // A URL without a scheme counts as not configured even when QUrl calls it valid.
    if (!request.url.isValid() || request.url.scheme().isEmpty()) {
        window->showFailure(QStringLiteral("%1 is not configured.").arg(request.urlName), false);
        return nullptr;
    }
    if (sendsPasswordInClear(request.url)) {
        window->showFailure(QStringLiteral("%1 sends a password without encryption.").arg(request.urlName), false);
        return nullptr;
    }
    // The status text changes only once the request is really going to be sent.
    statusLabel->setText(request.statusText);
    QNetworkReply *reply = sendTaggedGet(manager, request.url, version, request.purpose);
    qInfo().noquote() << request.requestLogLine.arg(urlForDisplay(request.url)) + viaProxy(reply);
    limitManifestBody(reply);
    // Copied by value into the lambda, since request is a reference that does not outlive this
    // call.
    const QString urlText = urlForDisplay(request.url);
    const QString timeoutLine = request.timeoutLogLine;
    // The reply is the context: a reply deleted early takes its pending time-out with it.
    QTimer::singleShot(manifestTimeoutMs, reply, [reply, urlText, timeoutLine] {
        // A reply that has finished but not yet been deleted is left alone, so a completed request
        // is never logged as timed out.
        if (!reply->isRunning())
            return;
        qWarning().noquote() << timeoutLine.arg(manifestTimeoutMs).arg(urlText);
        // Aborting ends the reply with Qt's operation-cancelled error.
        reply->abort();
    });
    return reply;
}

void MainWindow::requestGatewayManifest()
{
    // The returned reply is not kept here, and a refused URL has already shown its failure.
    issueManifestRequest(this, networkManager, ui->statusLabel, settings.buildVersion,
                         {gatewayManifestUrl(), QStringLiteral("Gateway release URL"),
                          QStringLiteral("Checking KOVA Gateway..."),
                          QStringLiteral("Requesting Gateway manifest: %1"), GatewayManifest,
                          QStringLiteral("Gateway manifest request timed out after %1 ms: %2")});
}

void MainWindow::requestClientManifest()
{
    issueManifestRequest(this, networkManager, ui->statusLabel, settings.buildVersion,
                         {clientManifestUrl(), QStringLiteral("Client release URL"),
                          QStringLiteral("Checking KOVA..."), QStringLiteral("Requesting client manifest: %1"),
                          ClientManifest,
                          QStringLiteral("Client manifest request timed out after %1 ms: %2")});
}

// manifestUrl is the address the manifest came from. The signature URL is derived from it, and its
// file name later keys the stored signature times.
void MainWindow::requestManifestSignature(qint32 manifestPurpose, const QUrl &manifestUrl, const QByteArray &manifest)
{
    const QUrl url = manifestSignatureUrl(manifestUrl);
    const bool gateway = manifestPurpose == GatewayManifest;
    QNetworkReply *reply = issueManifestRequest(
        this, networkManager, ui->statusLabel, settings.buildVersion,
        gateway ? ManifestRequest{url, QStringLiteral("Gateway release URL"),
                                  QStringLiteral("Checking KOVA Gateway..."),
                                  QStringLiteral("Requesting Gateway manifest signature: %1"), GatewayManifestSignature,
                                  QStringLiteral("Gateway manifest signature request timed out after %1 ms: %2")}
                : ManifestRequest{url, QStringLiteral("Client release URL"),
                                  QStringLiteral("Checking KOVA..."),
                                  QStringLiteral("Requesting client manifest signature: %1"), ClientManifestSignature,
                                  QStringLiteral("Client manifest signature request timed out after %1 ms: %2")});
    if (!reply)
        return;
    // The properties travel with the reply so that onReplyFinished can hand the signed bytes and
    // the name to onManifestSignature.
    reply->setProperty(SignedManifestProperty, manifest);
    reply->setProperty(SignedManifestNameProperty, manifestUrl.fileName());
}

void MainWindow::onReplyFinished(QNetworkReply *reply)
{
    // Scheduled first, so the reply is freed on whichever path below returns, once control is back
    // in the event loop.
    reply->deleteLater();

    const qint32 purpose = reply->property(RequestPurposeProperty).toInt();
    // Returns before any logging or checks.
    if (purpose == ArchiveRange || purpose == DeltaIndex)
        return;
    const qint64 startedAt = reply->property(RequestStartedAtProperty).toLongLong();
    // A value of -1 in the logs means no start time was recorded. For example, a start at 1000 and
    // a current time of 1450 give 450 ms.
    const qint64 elapsedMs = startedAt > 0 ? QDateTime::currentMSecsSinceEpoch() - startedAt : -1;
    const QString label = requestPurposeLabel(purpose) + viaProxy(reply);
    const bool isDownload = isDownloadPurpose(purpose);

    if (isDownload && (!activeDownload || reply != activeDownload->reply())) {
        // A download aborted to make way for another one: the slot's paths now belong to the
        // running download, so this reply must neither touch them nor cover it with a failure.
        qInfo().noquote() << QStringLiteral("%1 superseded after %2 ms: networkError=%3, message=%4")
                                 .arg(label)
                                 .arg(elapsedMs)
                                 .arg(int(reply->error()))
                                 .arg(escapeForLog(replyErrorText(reply)));
        return;
    }
    if (isDownload) {
        activeDownload->finish();
        // A stop reported by the download itself is shown in place of any network or HTTP error
        // below.
        if (activeDownload->stopReason() != ArtifactDownload::Stop::None) {
            const QString message = activeDownload->stopMessage();
            activeDownload->keepOnlyIfResumable();
            qWarning().noquote()
                << QStringLiteral("%1 stopped after %2 ms: %3").arg(label).arg(elapsedMs).arg(message);
            showFailure(message, true);
            return;
        }
    }

    // Checked before the network error, so an oversized body is reported as such.
    if (manifestBodyTooLarge(reply)) {
        qWarning().noquote() << QStringLiteral("%1 failed after %2 ms: body larger than %3 bytes")
                                    .arg(label)
                                    .arg(elapsedMs)
                                    .arg(manifestMaxBytes);
        showFailure(QStringLiteral("Unable to download release data: %1 is larger than %2 bytes.")
                        .arg(requestPurposeLabel(purpose))
                        .arg(manifestMaxBytes),
                    true);
        return;
    }

    if (reply->error() != QNetworkReply::NoError) {
        // A failed download keeps its part file only if the transfer can be resumed.
        if (isDownload)
            activeDownload->keepOnlyIfResumable();
        qWarning().noquote() << QStringLiteral("%1 failed after %2 ms: networkError=%3, message=%4")
                                    .arg(label)
                                    .arg(elapsedMs)
                                    .arg(int(reply->error()))
                                    .arg(escapeForLog(replyErrorText(reply)));
        const QString refusedByProxy = proxyCredentialsMessage(reply);
        showFailure(refusedByProxy.isEmpty()
                        ? QStringLiteral("Unable to download release data: %1").arg(replyErrorText(reply))
                        : refusedByProxy,
                    true);
        return;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only schemes beginning with http get the status check, which covers https as well; any other
    // scheme skips it.
    const bool isHttp = reply->url().scheme().startsWith(QLatin1String("http"));
    if (isHttp && (status < 200 || status > 299)) {
        // A download's body is not read for the log; its part file is discarded instead.
        const QByteArray body = isDownload ? QByteArray() : reply->readAll();
        if (isDownload)
            activeDownload->discard();
        qWarning().noquote() << QStringLiteral("%1 failed after %2 ms: HTTP %3, body=%4")
                                    .arg(label)
                                    .arg(elapsedMs)
                                    .arg(status)
                                    .arg(bodyForLog(body));
        showFailure(QStringLiteral("Release service returned HTTP %1.").arg(status), true);
        return;
    }

    if (isDownload) {
        // The old target is removed first because QFile::rename does not overwrite an existing
        // file.
        QFile::remove(downloadTargetPath);
        const bool renamed = QFile::rename(downloadPartPath, downloadTargetPath);
        // Renamed or not, this part file can never be continued.
        activeDownload->discard();
        if (!renamed) {
            showFailure(QStringLiteral("Unable to finalize downloaded file: %1").arg(downloadTargetPath), true);
            return;
        }
        qInfo().noquote()
            << QStringLiteral("%1 downloaded after %2 ms: %3").arg(label).arg(elapsedMs).arg(escapeForLog(downloadTargetPath));
        if (purpose == GatewayInstaller)
            onGatewayInstallerDownloaded();
        else
            onClientZipDownloaded();
        return;
    }

    const QByteArray body = reply->readAll();
    qInfo().noquote() << QStringLiteral("%1 received after %2 ms: HTTP %3").arg(label).arg(elapsedMs).arg(status);
    // A signature reply goes straight to verification and never asks for a further signature.
    if (isSignaturePurpose(purpose)) {
        onManifestSignature(purpose, body, reply->property(SignedManifestProperty).toByteArray(),
                            reply->property(SignedManifestNameProperty).toString());
        return;
    }
    // Nothing of a manifest is looked at before its signature has been checked.
    if (!releaseKey.isNull()) {
        requestManifestSignature(purpose, reply->request().url(), body);
        return;
    }
    // Reached only when there is no release key, in which case no signature is checked.
    if (purpose == GatewayManifest)
        onGatewayManifest(body);
    else
        onClientManifest(body);
}
