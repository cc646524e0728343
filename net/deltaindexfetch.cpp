/*
 * Downloads an archive's block index as one GET and checks it while it arrives. Each readyRead
 * restarts a single-shot stall timer and checks the status. It then moves bytes into body, first
 * up to the header's limit and then up to one past the size the header declares. A bad header, a
 * surplus byte, a non-2xx status or a stall aborts the reply. replyFinished turns the first
 * recorded cause into the message of one finished signal, and on success it parses the body into
 * the index.
 */
#include "net/deltaindexfetch.h"

#include "net/artifactdownload.h"
#include "net/logtext.h"
#include "net/replybuffer.h"
#include "net/taggedrequest.h"

#include <QNetworkReply>

namespace {

// What the reply may hold before it is read; the index itself is gathered apart.
constexpr qint64 replyBufferBytes = 256 * 1024;

} // namespace

DeltaIndexFetch::DeltaIndexFetch(QNetworkAccessManager *manager, const QString &buildVersion, QObject *parent)
    : QObject(parent), manager(manager), buildVersion(buildVersion)
{
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(ArtifactDownload::stallLimitMs);
    // The cause is recorded before the abort, so replyFinished reports a stall rather than a
    // cancelled request.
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
    // Disconnecting first keeps the abort's finished signal from reaching replyFinished and
    // emitting from an object being destroyed.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
}

void DeltaIndexFetch::start(const QUrl &source, qint64 size)
{
    url = source;
    archiveSize = size;
    // Identity encoding keeps the body byte for byte the index, whose size the header states.
    reply = sendTaggedGet(manager, url, buildVersion, DeltaIndex, {{"Accept-Encoding", "identity"}});
    boundReplyBuffer(reply, replyBufferBytes);
    connect(reply, &QNetworkReply::readyRead, this, &DeltaIndexFetch::readBody);
    connect(reply, &QNetworkReply::finished, this, &DeltaIndexFetch::replyFinished);
    stallTimer.start();
}

void DeltaIndexFetch::readBody()
{
    stallTimer.start();
    // After this fetch has ended the transfer itself, further bytes are ignored until the reply
    // finishes.
    if (tooLong || !refusal.isEmpty())
        return;
    // An error page is no index; its status is all the refusal needs.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        // The abort leaves the status on the reply, and replyFinished reports it as an HTTP
        // refusal.
        reply->abort();
        return;
    }
    while (reply->bytesAvailable() > 0) {
        // Until the header is whole, no more than its limit; after it, one byte too many is enough.
        body += reply->read((indexSize > 0 ? indexSize : zsyncHeaderMaxBytes) + 1 - body.size());
        if (indexSize == 0) {
            QString error;
            // The size stays 0 while the header is still incomplete, and a negative value rejects
            // the header. For example, once the size is 1000 and 400 bytes are held, the next read
            // asks for at most 601 bytes.
            indexSize = zsyncIndexSize(body, archiveSize, &error);
            if (indexSize < 0) {
                refusal = error;
                reply->abort();
                return;
            }
        }
        // One byte past the declared size is enough to prove the body too long.
        if (indexSize > 0 && body.size() > indexSize) {
            tooLong = true;
            reply->abort();
            return;
        }
    }
}

void DeltaIndexFetch::replyFinished()
{
    stallTimer.stop();
    const QString address = urlForDisplay(url);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only HTTP-like schemes carry a status, so a missing status from other schemes is not taken
    // for a refusal.
    const bool isHttp = url.scheme().startsWith(QLatin1String("http"));
    // Bytes still waiting in the reply after a clean finish are gathered here before the body is
    // judged.
    if (reply->error() == QNetworkReply::NoError)
        readBody();
    // The fetch's own causes are checked before the reply's error, because its own aborts would
    // otherwise show only as a cancelled operation.
    if (tooLong)
        return end(QStringLiteral("Delta index %1 is longer than its header implies.").arg(address));
    if (!refusal.isEmpty())
        return end(QStringLiteral("Delta index %1 refused: %2.").arg(address, refusal));
    if (isHttp && status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return end(QStringLiteral("Delta index %1 was answered with HTTP %2.").arg(address).arg(status.toInt()));
    if (reply->error() != QNetworkReply::NoError)
        return end(QStringLiteral("Delta index %1 failed: %2").arg(address, withoutUserInfo(reply->errorString(), url)));
    QString error;
    if (!parseZsyncIndex(body, archiveSize, &read, &error))
        return end(QStringLiteral("Delta index %1 refused: %2.").arg(address, error));
    end(QString());
}

void DeltaIndexFetch::end(const QString &error)
{
    // Clearing the pointer makes the destructor leave this finished reply alone.
    disconnect(reply, nullptr, this, nullptr);
    reply = nullptr;
    Q_EMIT finished(error.isEmpty(), error);
}
