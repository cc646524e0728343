#include "net/manifestlimit.h"

#include "net/replybuffer.h"

#include <QNetworkReply>

namespace {

constexpr char TooLargeProperty[] = "kovaManifestTooLarge";

} // namespace

void limitManifestBody(QNetworkReply *reply)
{
    // Twice the limit: the first overflow is seen while the buffer still has room, so the reply
    // never waits on a full buffer until its time-out.
    boundReplyBuffer(reply, 2 * manifestMaxBytes);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() <= manifestMaxBytes || !reply->isRunning())
            return;
        reply->setProperty(TooLargeProperty, true);
        reply->abort();
    });
}

bool manifestBodyTooLarge(const QNetworkReply *reply)
{
    return reply->property(TooLargeProperty).toBool();
}
