#include "net/manifestlimit.h"

#include <QNetworkReply>

namespace {

constexpr char TooLargeProperty[] = "kovaManifestTooLarge";
constexpr char LimitProperty[] = "kovaBodyLimit";

void enforceLimit(QNetworkReply *reply)
{
    if (reply->bytesAvailable() <= reply->property(LimitProperty).toLongLong() || !reply->isRunning())
        return;
    reply->setProperty(TooLargeProperty, true);
    reply->abort();
}

} // namespace

void limitReplyBody(QNetworkReply *reply, qint64 maxBytes)
{
    const bool first = !reply->property(LimitProperty).isValid();
    reply->setProperty(LimitProperty, maxBytes);
    // Twice the limit: the first overflow is seen while the buffer still has room, so the reply
    // never waits on a full buffer until its time-out.
    reply->setReadBufferSize(2 * maxBytes);
    if (first)
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { enforceLimit(reply); });
    else
        enforceLimit(reply);
}

bool replyBodyTooLarge(const QNetworkReply *reply)
{
    return reply->property(TooLargeProperty).toBool();
}
