/*
 * Sends the release tool's requests the way the launcher does: through one QNetworkAccessManager
 * set to the system proxy, with the launcher's tagged GET. Each reply is owned by a unique_ptr and
 * waited for in a local QEventLoop. fetchDocument reads a whole, size-limited document under a
 * 10-second timer. download streams an artifact through ArtifactDownload into a .part file, shows
 * progress and renames the file on success. Both judge a finished reply with replyFailure.
 */
#include "hostfetch.h"

#include "buildconfig.h"
#include "net/artifactdownload.h"
#include "net/logtext.h"
#include "net/manifestlimit.h"
#include "net/systemproxy.h"
#include "net/taggedrequest.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// The launcher gives each manifest request this long.
constexpr int documentTimeoutMs = 10000;

void waitForFinish(QNetworkReply *reply)
{
    // A reply that has already finished will not signal again, so a loop started now would never
    // end.
    if (reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

// Network errors first, then HTTP statuses outside 200-299, as the launcher judges a reply.
QString replyFailure(const QNetworkReply *reply)
{
    if (const QString refusedByProxy = proxyCredentialsMessage(reply); !refusedByProxy.isEmpty())
        return refusedByProxy;
    if (reply->error() != QNetworkReply::NoError)
        return withoutUserInfo(withoutUserInfo(reply->errorString(), reply->request().url()), reply->url());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status is judged only for http and https; other schemes carry no status, so their 0 must
    // not count as a failure.
    if (reply->url().scheme().startsWith(QLatin1String("http")) && (status < 200 || status > 299))
        return QStringLiteral("HTTP %1 from %2").arg(status).arg(urlForDisplay(reply->url()));
    return QString();
}

// Deleted at once, which also cancels a pending time-out: the tool runs no main event loop that
// would deliver a deleteLater.
using ReplyHolder = std::unique_ptr<QNetworkReply>;

double mebibytes(qint64 bytes)
{
    return double(bytes) / (1024 * 1024);
}

// One line on stderr, redrawn in place, only while stderr is a terminal.
class ProgressLine
{
public:
    // Whether stderr is a terminal is decided once, at construction.
    explicit ProgressLine(const QString &label) : label(label.toLocal8Bit()), shown(isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine()
    {
        // Clears the line it drew, so the next output starts on a clean line.
        if (drawn)
            std::fputs("\r\033[K", stderr);
    }
    void update(qint64 received, qint64 total)
    {
        if (!shown)
            return;
        // -1 marks an unknown total; lastPercent starts at -2 so it differs from that too, though
        // drawn being false forces the first draw anyway.
        const int percent = total > 0 ? int(received * 100 / total) : -1;
        // The line is redrawn when the percent changes or when another 256 KiB has arrived.
        const qint64 step = received / (256 * 1024);
        // Redrawing on every block would cost more than the download.
        if (drawn && percent == lastPercent && step == lastStep)
            return;
        lastPercent = percent;
        lastStep = step;
        drawn = true;
        if (total > 0)
            std::fprintf(stderr, "\r\033[K%s: %.1f of %.1f MiB (%d%%)", label.constData(), mebibytes(received),
                         mebibytes(total), percent);
        else
            std::fprintf(stderr, "\r\033[K%s: %.1f MiB", label.constData(), mebibytes(received));
        std::fflush(stderr);
    }

private:
    const QByteArray label;
    const bool shown;
    bool drawn = false;
    int lastPercent = -2;
    qint64 lastStep = -1;
};

} // namespace

HostFetch::HostFetch(const QString &buildVersion) : buildVersion(buildVersion)
{
    // Every request from this object then uses the system proxy.
    useSystemProxySettings(&manager);
}

QString HostFetch::fetchDocument(const QUrl &url, RequestPurpose purpose, QByteArray *body)
{
    const ReplyHolder reply(sendTaggedGet(&manager, url, buildVersion, purpose));
    // The size limit is set before waiting, so an oversized body is cut off while it is still
    // arriving.
    limitManifestBody(reply.get());
    bool timedOut = false;
    // The timer is parented to the reply, so deleting the reply on return also cancels it.
    QTimer::singleShot(documentTimeoutMs, reply.get(), [&reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    waitForFinish(reply.get());
    // Checked first, because the abort also leaves a cancel error that replyFailure would
    // otherwise report.
    if (timedOut)
        return QStringLiteral("no complete answer within %1 ms from %2").arg(documentTimeoutMs).arg(urlForDisplay(url));
    // Checked before replyFailure, so the size message is reported in place of whatever error the
    // cut-off reply carries.
    if (manifestBodyTooLarge(reply.get()))
        return QStringLiteral("larger than %1 bytes, which the launcher refuses: %2")
            .arg(manifestMaxBytes)
            .arg(urlForDisplay(url));
    if (const QString failure = replyFailure(reply.get()); !failure.isEmpty())
        return failure;
    *body = reply->readAll();
    return QString();
}

QString HostFetch::download(const QUrl &url, const QString &filePath, qint64 expectedSize, RequestPurpose purpose,
                            const QString &label)
{
    // Beside the file, as the launcher downloads; nothing of a failed download stays to take the
    // space of the checks after it.
    const QString partPath = filePath + QStringLiteral(".part");
    ArtifactDownload transfer(partPath, expectedSize);
    if (purpose == GatewayInstaller)
        transfer.setSizeCap(GATEWAY_INSTALLER_MAX_BYTES);
    QString error;
    if (!transfer.open(url, &error)) {
        transfer.discard();
        return QStringLiteral("cannot write %1: %2").arg(partPath, error);
    }
    ProgressLine progress(label);
    QObject::connect(&transfer, &ArtifactDownload::progress, &transfer,
                     [&progress](qint64 received, qint64 total) { progress.update(received, total); });
    transfer.start(&manager, buildVersion, purpose);
    const ReplyHolder reply(transfer.reply());
    waitForFinish(reply.get());
    transfer.finish();

    // A reason recorded by ArtifactDownload takes precedence over the reply's own error.
    error = transfer.stopReason() != ArtifactDownload::Stop::None ? transfer.stopMessage() : replyFailure(reply.get());
    if (error.isEmpty()) {
        // QFile::rename does not replace an existing file, so the old file is removed first.
        QFile::remove(filePath);
        if (!QFile::rename(partPath, filePath))
            error = QStringLiteral("cannot rename %1 to %2").arg(partPath, filePath);
    }
    // Runs on success as well as failure, after the rename has moved the .part file away.
    transfer.discard();
    return error;
}
