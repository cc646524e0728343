#include "net/artifactdownload.h"

#include "net/taggedrequest.h"
#include "state/savefilewrite.h"

#include <QNetworkReply>

namespace {

// Large enough for the disk to take long writes, small enough that memory does not depend on
// the artifact: the reply holds at most this much unread, the buffer below as much again.
constexpr qint64 blockBytes = 2 * 1024 * 1024;

} // namespace

ArtifactDownload::ArtifactDownload(const QString &partPath, qint64 expectedSize, QObject *parent)
    : QObject(parent), file(partPath), expectedSize(expectedSize)
{
}

bool ArtifactDownload::open(QString *error)
{
    // Unbuffered: every write is a whole block already, and a failed one must show at once.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

void ArtifactDownload::start(QNetworkAccessManager *manager, const QUrl &url, const QString &buildVersion,
                             RequestPurpose purpose)
{
    buffer.resize(blockBytes);
    activeReply = sendTaggedGet(manager, url, buildVersion, purpose);
    activeReply->setReadBufferSize(blockBytes);
    connect(activeReply, &QNetworkReply::readyRead, this, &ArtifactDownload::readAvailable);
    connect(activeReply, &QNetworkReply::downloadProgress, this, [this](qint64 bytes, qint64 total) {
        Q_EMIT progress(bytes, expectedSize > 0 ? expectedSize : total);
    });
}

void ArtifactDownload::readAvailable()
{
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

void ArtifactDownload::stopTransfer(Stop reason)
{
    stop = reason;
    // Delivers the finished reply to the dispatcher before it returns.
    activeReply->abort();
}

void ArtifactDownload::finish()
{
    readAvailable();
    file.close();
    activeReply = nullptr;
}

void ArtifactDownload::abort()
{
    if (activeReply && activeReply->isRunning())
        activeReply->abort();
    file.close();
}
