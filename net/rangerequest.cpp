/*
 * Performs one GET for an inclusive byte range and passes the body to a sink as it arrives. The
 * headers are accepted only for a 206 whose Content-Range names exactly the range asked for and,
 * when known, the total size. The body is read through one fixed buffer, and more bytes than the
 * range holds fail the request. Any failure records its first cause and aborts the reply later.
 * Each finished reply leads to a single finished signal reporting success only when every byte
 * arrived, while abort and the destructor end a request with no signal.
 */
#include "net/rangerequest.h"

#include "net/artifactdownload.h"
#include "net/logtext.h"
#include "net/replybuffer.h"
#include "net/taggedrequest.h"

#include <QNetworkReply>

namespace {

// The reply holds at most this much unread; the same buffer takes every read.
constexpr qint64 blockBytes = 256 * 1024;

} // namespace

RangeRequest::RangeRequest(QNetworkAccessManager *manager, const QString &buildVersion, QObject *parent)
    : QObject(parent), manager(manager), buildVersion(buildVersion)
{
    // The stall timer is single-shot and restarted by headers and data, so it fires only after a
    // silent stretch.
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(ArtifactDownload::stallLimitMs);
    connect(&stallTimer, &QTimer::timeout, this, [this] {
        fail(describe(QStringLiteral("stalled, nothing arrived for %1 s").arg(stallTimer.interval() / 1000)));
    });
}

RangeRequest::~RangeRequest()
{
    // Aborting here keeps a request destroyed mid-transfer from emitting finished or leaving its
    // reply connected.
    abort();
}

void RangeRequest::start(const QUrl &source, qint64 from, qint64 to, qint64 size, Sink receiver)
{
    // A request that is still running ignores a second start.
    if (reply)
        return;
    url = source;
    first = from;
    last = to;
    totalSize = size;
    sink = std::move(receiver);
    received = 0;
    headersAccepted = false;
    failure.clear();
    // Every read lands in this one buffer, and the sink sees only a view of it that lasts for its
    // call.
    buffer.resize(blockBytes);
    // Both ends are inclusive: bytes=0-4095 is 4096 bytes.
    const HttpHeaders headers{{"Range", "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last)},
                              // Byte positions of the file itself, never of a compressed form of it.
                              {"Accept-Encoding", "identity"}};
    reply = sendTaggedGet(manager, url, buildVersion, ArchiveRange, headers);
    boundReplyBuffer(reply, blockBytes);
    // The headers are judged as soon as they arrive, before any body is handed on.
    connect(reply, &QNetworkReply::metaDataChanged, this, &RangeRequest::checkHeaders);
    connect(reply, &QNetworkReply::readyRead, this, &RangeRequest::readAvailable);
    connect(reply, &QNetworkReply::finished, this, &RangeRequest::replyFinished);
    stallTimer.start();
}

void RangeRequest::startCollecting(const QUrl &source, qint64 from, qint64 to, qint64 size)
{
    collected.clear();
    // The collecting sink never refuses, so only the transfer itself can fail.
    start(source, from, to, size, [this](QByteArrayView block, QString *) {
        collected.append(block);
        return true;
    });
}

void RangeRequest::abort()
{
    stallTimer.stop();
    if (!reply)
        return;
    QNetworkReply *running = reply;
    // The pointer is cleared and the signals disconnected before the abort, so its finished signal
    // never reaches replyFinished.
    reply = nullptr;
    disconnect(running, nullptr, this, nullptr);
    running->abort();
    running->deleteLater();
}

QString RangeRequest::describe(const QString &problem) const
{
    return QStringLiteral("Range request for bytes %1-%2 of %3 %4.")
        .arg(first)
        .arg(last)
        .arg(urlForDisplay(url), problem);
}

void RangeRequest::checkHeaders()
{
    if (!reply || headersAccepted || !failure.isEmpty())
        return;
    stallTimer.start();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return fail(describe(QStringLiteral("was answered without an HTTP status")));
    if (status.toInt() != 206)
        return fail(describe(QStringLiteral("was answered with HTTP %1").arg(status.toInt())));
    const QByteArray contentRange = reply->rawHeader("Content-Range").trimmed();
    // For the range 100-199 of a 1000-byte file, the header must be "bytes 100-199/1000".
    const QByteArray expected = "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/';
    // qMin keeps a short header from slicing out of range, and such a header already fails the
    // startsWith test.
    const QByteArrayView size = QByteArrayView(contentRange).sliced(qMin(contentRange.size(), expected.size()));
    bool sizeIsNumber = false;
    (void)size.toULongLong(&sizeIsNumber);
    // With an unknown total size, any number or "*" after the slash is accepted.
    const bool sizeMatches = totalSize > 0 ? size == QByteArray::number(totalSize) : (size == "*" || sizeIsNumber);
    if (!contentRange.startsWith(expected) || !sizeMatches)
        return fail(describe(QStringLiteral("was answered with Content-Range '%1'")
                                 .arg(QString::fromLatin1(contentRange.left(200)))));
    headersAccepted = true;
}

void RangeRequest::readAvailable()
{
    if (!reply || !failure.isEmpty())
        return;
    // Checking here as well means no data reaches the sink before the answer is accepted,
    // whichever signal comes first.
    checkHeaders();
    if (!headersAccepted)
        return;
    stallTimer.start();
    const qint64 length = last - first + 1;
    while (reply && failure.isEmpty()) {
        const qint64 count = reply->read(buffer.data(), buffer.size());
        if (count <= 0)
            return;
        // For example, with a length of 100, 90 bytes received and 20 more read, the request
        // fails, because only 10 fit.
        if (count > length - received)
            return fail(describe(QStringLiteral("received more than %1 bytes").arg(length)));
        received += count;
        QString error;
        if (!sink(QByteArrayView(buffer.constData(), count), &error))
            return fail(error);
    }
}

void RangeRequest::replyFinished()
{
    stallTimer.stop();
    if (!reply)
        return;
    // The network error is recorded first, so the drain below, which returns on failure, forwards
    // nothing more.
    if (failure.isEmpty() && reply->error() != QNetworkReply::NoError)
        failure = describe(QStringLiteral("failed: %1").arg(withoutUserInfo(reply->errorString(), url)));
    readAvailable();
    // A clean finish that brought fewer bytes than the range is still a failure.
    if (failure.isEmpty() && received != last - first + 1)
        failure = describe(QStringLiteral("ended after %1 of %2 bytes").arg(received).arg(last - first + 1));
    end(failure.isEmpty(), failure);
}

void RangeRequest::fail(const QString &error)
{
    // Only the first cause is kept, because later ones are usually effects of it.
    if (failure.isEmpty())
        failure = error;
    stallTimer.stop();
    // Later, not from inside one of the reply's own signals, where Qt reports an error twice;
    // the reply then finishes, and through it this request.
    if (reply && reply->isRunning())
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void RangeRequest::end(bool ok, const QString &error)
{
    QNetworkReply *finishedReply = reply;
    reply = nullptr;
    disconnect(finishedReply, nullptr, this, nullptr);
    finishedReply->deleteLater();
    // Releasing the sink lets go of whatever its captures hold once the request is over.
    sink = nullptr;
    Q_EMIT finished(ok, error);
}
