/*
 * Fetches a remote zip archive's central directory in at most two range requests: first the
 * archive's last bytes, then, only when the directory starts before them, the gap up to those
 * bytes. Each handler disconnects finished as soon as it runs, and every run ends in one finished
 * signal, through conclude or unknown.
 */
#include "net/archivetailfetch.h"

#include <QMetaObject>

namespace {

// Why no range is worth asking for; empty when one is.
QString reasonNotToAsk(const QUrl &url, qint64 archiveSize)
{
    if (archiveSize <= 0)
        return QStringLiteral("the release announces no archive size");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("only HTTP hosts answer ranges");
    return QString();
}

} // namespace

ArchiveTailFetch::ArchiveTailFetch(QNetworkAccessManager *manager, const QString &buildVersion, QObject *parent)
    : QObject(parent), request(manager, buildVersion)
{
}

void ArchiveTailFetch::start(const QUrl &source, qint64 size)
{
    url = source;
    archiveSize = size;
    tail.clear();
    centralDirectory = ZipCentralDirectory();
    // Disconnected before the abort, so that an earlier run's request cannot reach onTail or
    // onDirectory of this one.
    disconnect(&request, &RangeRequest::finished, this, nullptr);
    request.abort();
    const QString reason = reasonNotToAsk(url, archiveSize);
    if (!reason.isEmpty()) {
        QMetaObject::invokeMethod(this, [this, reason] { unknown(reason); }, Qt::QueuedConnection);
        return;
    }
    connect(&request, &RangeRequest::finished, this, &ArchiveTailFetch::onTail);
    // An archive smaller than the window is asked for whole: a size of 1000 gives bytes 0 to 999.
    const qint64 window = qMin(archiveSize, zipTrailingWindowBytes);
    request.startCollecting(url, archiveSize - window, archiveSize - 1, archiveSize);
}

void ArchiveTailFetch::onTail(bool ok, const QString &error)
{
    disconnect(&request, &RangeRequest::finished, this, nullptr);
    if (!ok)
        return unknown(error);
    tail = request.body();
    QString reason;
    const qint64 start = zipCentralDirectoryStart(tail, archiveSize, &reason);
    if (start < 0)
        return unknown(reason);
    const qint64 tailStart = archiveSize - tail.size();
    // The directory lies wholly within the bytes already held, so no second request is needed.
    if (start >= tailStart)
        return conclude(tail);
    // Measured from the directory's start to the archive's end, so the end records count toward
    // the limit.
    if (archiveSize - start > zipCentralDirectoryMaxBytes)
        return unknown(QStringLiteral("the central directory is larger than %1 bytes").arg(zipCentralDirectoryMaxBytes));
    connect(&request, &RangeRequest::finished, this, &ArchiveTailFetch::onDirectory);
    // Only the gap before the tail is asked for; onDirectory puts it in front of the tail to
    // rebuild the full range.
    request.startCollecting(url, start, tailStart - 1, archiveSize);
}

void ArchiveTailFetch::onDirectory(bool ok, const QString &error)
{
    disconnect(&request, &RangeRequest::finished, this, nullptr);
    if (!ok)
        return unknown(error);
    conclude(request.body() + tail);
}

void ArchiveTailFetch::conclude(const QByteArray &bytes)
{
    QString reason;
    if (!readZipCentralDirectory(bytes, archiveSize, &centralDirectory, &reason))
        return unknown(reason);
    // The directory has been parsed, so the raw tail bytes are no longer needed.
    tail.clear();
    Q_EMIT finished(true, QString());
}

void ArchiveTailFetch::unknown(const QString &reason)
{
    tail.clear();
    centralDirectory = ZipCentralDirectory();
    Q_EMIT finished(false, reason);
}
