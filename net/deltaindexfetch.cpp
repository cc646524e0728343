#include "net/deltaindexfetch.h"

#include "net/artifactdownload.h"
#include "net/logtext.h"
#include "net/manifestlimit.h"
#include "net/taggedrequest.h"

#include <QNetworkReply>

DeltaIndexFetch::DeltaIndexFetch(QNetworkAccessManager *manager, const QString &buildVersion, QObject *parent)
    : QObject(parent), manager(manager), buildVersion(buildVersion)
{
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(ArtifactDownload::stallLimitMs);
    connect(&stallTimer, &QTimer::timeout, this, [this] {
        refusal = QStringLiteral("nothing arrived for %1 s").arg(stallTimer.interval() / 1000);
        if (reply)
            reply->abort();
    });
}

DeltaIndexFetch::~DeltaIndexFetch()
{
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
}

void DeltaIndexFetch::start(const QUrl &source, qint64 size)
{
    url = source;
    archiveSize = size;
    reply = sendTaggedGet(manager, url, buildVersion, DeltaIndex, {{"Accept-Encoding", "identity"}});
    limitReplyBody(reply, zsyncHeaderMaxBytes);
    connect(reply, &QNetworkReply::readyRead, this, &DeltaIndexFetch::readHeader);
    connect(reply, &QNetworkReply::finished, this, &DeltaIndexFetch::replyFinished);
    stallTimer.start();
}

void DeltaIndexFetch::readHeader()
{
    stallTimer.start();
    if (headerRead || !reply->isRunning())
        return;
    QString error;
    const qint64 size = zsyncIndexSize(reply->peek(zsyncHeaderMaxBytes), archiveSize, &error);
    if (size == 0)
        return;
    headerRead = true;
    if (size < 0) {
        refusal = error;
        reply->abort();
        return;
    }
    // From here on the body may be exactly as long as its header says.
    limitReplyBody(reply, size);
}

void DeltaIndexFetch::replyFinished()
{
    stallTimer.stop();
    const QString address = urlForDisplay(url);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool isHttp = url.scheme().startsWith(QLatin1String("http"));
    if (replyBodyTooLarge(reply))
        return end(QStringLiteral("Delta index %1 is longer than its header implies.").arg(address));
    if (!refusal.isEmpty())
        return end(QStringLiteral("Delta index %1 refused: %2.").arg(address, refusal));
    if (isHttp && status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return end(QStringLiteral("Delta index %1 was answered with HTTP %2.").arg(address).arg(status.toInt()));
    if (reply->error() != QNetworkReply::NoError)
        return end(QStringLiteral("Delta index %1 failed: %2").arg(address, reply->errorString()));
    QString error;
    if (!parseZsyncIndex(reply->readAll(), archiveSize, &read, &error))
        return end(QStringLiteral("Delta index %1 refused: %2.").arg(address, error));
    end(QString());
}

void DeltaIndexFetch::end(const QString &error)
{
    disconnect(reply, nullptr, this, nullptr);
    reply = nullptr;
    Q_EMIT finished(error.isEmpty(), error);
}
