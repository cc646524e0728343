#include "net/replybuffer.h"

#include <QNetworkReply>

void boundReplyBuffer(QNetworkReply *reply, qint64 bytes)
{
    reply->setReadBufferSize(bytes);
    // Passed on again as each request leaves, a redirect's too, so it is there before the answer.
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [reply, bytes] { reply->setReadBufferSize(bytes); });
}
