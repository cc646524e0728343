#include "net/artifactdownload.h"

#include "install/downloadchecksum.h"
#include "net/logtext.h"
#include "net/replybuffer.h"
#include "net/taggedrequest.h"
#include "state/jsonobjectfile.h"
#include "state/savefilewrite.h"

#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>

namespace {

// Large enough for the disk to take long writes, small enough that memory does not depend on
// the artifact: the reply holds at most this much unread, the buffer below as much again.
constexpr qint64 blockBytes = 2 * 1024 * 1024;

// "bytes 1000-1999/2000" starts at 1000.
bool contentRangeStartsAt(const QByteArray &contentRange, qint64 start)
{
    return contentRange.trimmed().startsWith("bytes " + QByteArray::number(start) + '-');
}

// A validator goes back to the host as a header value: a line break in it would add headers.
bool isUsableValidator(const QByteArray &validator)
{
    return !validator.isEmpty()
        && std::none_of(validator.cbegin(), validator.cend(), [](char c) { return uchar(c) < 0x20 || c == 0x7f; });
}

} // namespace

ArtifactDownload::ArtifactDownload(const QString &partPath, qint64 expectedSize, QObject *parent)
    : QObject(parent), file(partPath), expectedSize(expectedSize)
{
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(stallLimitMs);
    connect(&stallTimer, &QTimer::timeout, this, [this] { stopTransfer(Stop::Stalled); });
    slowTimer.setInterval(slowWindowMs / slowWindowSamples);
    connect(&slowTimer, &QTimer::timeout, this, &ArtifactDownload::checkPace);
}

bool ArtifactDownload::open(const QUrl &source, QString *error)
{
    url = source;
    // A record that cannot be read is no record: the download starts from the first byte.
    QString unreadable;
    const QJsonObject record = readJsonObjectFile(resumeRecordPath(), QStringLiteral("resume record"), &unreadable);
    const QFileInfo part(file.fileName());
    const qint64 existing = part.isFile() && !part.isSymLink() ? part.size() : 0;
    validator = record.value(QStringLiteral("validator")).toString().toUtf8();
    const bool resumable = existing > 0 && isUsableValidator(validator)
        && record.value(QStringLiteral("url")).toString() == urlForDisplay(url)
        && (expectedSize <= 0 || existing < expectedSize);
    if (!resumable) {
        // A leftover that cannot be continued is never opened: it might be a link to elsewhere.
        QFile::remove(file.fileName());
        QFile::remove(resumeRecordPath());
        validator.clear();
    }
    offset = resumable ? existing : 0;
    received = offset;
    // Unbuffered: every write is a whole block already, and a failed one must show at once.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered
        | (resumable ? QIODevice::Append : QIODevice::Truncate);
    if (file.open(mode))
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

void ArtifactDownload::start(QNetworkAccessManager *manager, const QString &buildVersion, RequestPurpose requestPurpose)
{
    purpose = requestPurpose;
    buffer.resize(blockBytes);
    HttpHeaders headers;
    if (offset > 0)
        headers = {{"Range", "bytes=" + QByteArray::number(offset) + '-'}, {"If-Range", validator}};
    activeReply = sendTaggedGet(manager, url, buildVersion, purpose, headers);
    boundReplyBuffer(activeReply, blockBytes);
    connect(activeReply, &QNetworkReply::metaDataChanged, this, &ArtifactDownload::takeHeaders);
    connect(activeReply, &QNetworkReply::readyRead, this, &ArtifactDownload::readAvailable);
    connect(activeReply, &QNetworkReply::downloadProgress, this, [this](qint64 bytes, qint64 total) {
        Q_EMIT progress(offset + bytes, expectedSize > 0 ? expectedSize : (total > 0 ? offset + total : total));
    });
    stallTimer.start();
    paceSamples = {received};
    slowTimer.start();
    if (offset > 0 && expectedSize > 0)
        Q_EMIT progress(offset, expectedSize);
}

void ArtifactDownload::takeHeaders()
{
    stallTimer.start();
    const QVariant status = activeReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    refusedByHost = status.toInt() < 200 || status.toInt() > 299;
    if (offset > 0) {
        if (status.toInt() == 206 && contentRangeStartsAt(activeReply->rawHeader("Content-Range"), offset))
            return;
        // Any other answer carries the artifact from its first byte, or is an error.
        file.resize(0);
        offset = 0;
        received = 0;
        paceSamples = {0};
    }
    if (refusedByHost)
        return;
    // If-Range needs a strong validator; a weak ETag gives way to the modification time.
    const QByteArray etag = activeReply->rawHeader("ETag");
    validator = !etag.isEmpty() && !etag.startsWith("W/") ? etag : activeReply->rawHeader("Last-Modified");
    if (!isUsableValidator(validator) || !writeResumeRecord(validator))
        QFile::remove(resumeRecordPath());
}

bool ArtifactDownload::writeResumeRecord(const QByteArray &value)
{
    // Readable by others, so without the URL's user name and password.
    const QJsonObject record{{QStringLiteral("url"), urlForDisplay(url)},
                             {QStringLiteral("validator"), QString::fromUtf8(value)}};
    return writeJsonObjectFile(resumeRecordPath(), QStringLiteral("resume record"), record, nullptr);
}

void ArtifactDownload::readAvailable()
{
    if (activeReply && stop == Stop::None)
        stallTimer.start();
    while (activeReply && stop == Stop::None && file.isOpen()) {
        const qint64 count = activeReply->read(buffer.data(), buffer.size());
        if (count <= 0)
            return;
        // An error page is no part of the artifact: it neither counts against the size nor is
        // kept, and the dispatcher reports the status.
        if (!carriesArtifact())
            continue;
        received += count;
        if (expectedSize > 0 && received > expectedSize)
            return stopTransfer(Stop::TooLong);
        if (expectedSize <= 0 && sizeCap > 0 && received > sizeCap)
            return stopTransfer(Stop::OverCap);
        if (!writeAll(file, buffer.constData(), count)) {
            writeFailure = file.errorString();
            return stopTransfer(Stop::WriteFailed);
        }
    }
}

bool ArtifactDownload::carriesArtifact() const
{
    // File URLs have no status at all.
    const QVariant status = activeReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() <= 299);
}

void ArtifactDownload::checkPace()
{
    paceSamples.append(received);
    if (paceSamples.size() <= slowWindowSamples)
        return;
    if (received - paceSamples.takeFirst() < slowWindowMinimumBytes)
        stopTransfer(Stop::TooSlow);
}

void ArtifactDownload::stopTransfer(Stop reason)
{
    stop = reason;
    stallTimer.stop();
    slowTimer.stop();
    // Delivers the finished reply to the dispatcher before it returns.
    if (activeReply && activeReply->isRunning())
        activeReply->abort();
}

void ArtifactDownload::finish()
{
    stallTimer.stop();
    slowTimer.stop();
    readAvailable();
    file.close();
    activeReply = nullptr;
}

void ArtifactDownload::abort()
{
    stallTimer.stop();
    slowTimer.stop();
    if (activeReply && activeReply->isRunning())
        activeReply->abort();
    file.close();
}

void ArtifactDownload::discard()
{
    file.close();
    QFile::remove(file.fileName());
    QFile::remove(resumeRecordPath());
}

QString ArtifactDownload::stopMessage() const
{
    switch (stop) {
    case Stop::TooLong:
        return downloadSizeMismatchMessage(
            purpose == GatewayInstaller ? QStringLiteral("Gateway installer") : QStringLiteral("KOVA client"),
            expectedSize, received);
    case Stop::OverCap:
        return QStringLiteral("Gateway update installer is larger than %1 bytes.").arg(sizeCap);
    case Stop::WriteFailed:
        return QStringLiteral("Unable to write download file: %1").arg(writeFailure);
    case Stop::Stalled:
        return QStringLiteral("Unable to download release data: the download stalled, nothing arrived for %1 s.")
            .arg(stallLimitMs / 1000);
    case Stop::TooSlow:
        return QStringLiteral("Unable to download release data: the download is too slow, less than %1 KB in %2 s.")
            .arg(slowWindowMinimumBytes / 1024)
            .arg(slowWindowMs / 1000);
    case Stop::None:
        break;
    }
    return QString();
}

bool ArtifactDownload::isResumable() const
{
    return QFileInfo::exists(resumeRecordPath()) && QFileInfo(file.fileName()).size() > 0;
}

void ArtifactDownload::keepOnlyIfResumable()
{
    // Cut off by the network or a silent or slow host, the bytes so far are good; an error page,
    // too many bytes or a failed write leave nothing worth continuing.
    const bool interrupted = stop == Stop::None || stop == Stop::Stalled || stop == Stop::TooSlow;
    if (!interrupted || refusedByHost || !isResumable())
        discard();
}
