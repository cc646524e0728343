#include "net/taggedrequest.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

QNetworkReply *sendTaggedGet(QNetworkAccessManager *manager, const QUrl &url, const QString &buildVersion,
                             RequestPurpose purpose)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("KovaGateway/%1").arg(buildVersion));
    QNetworkReply *reply = manager->get(request);
    reply->setProperty(RequestStartedAtProperty, QDateTime::currentMSecsSinceEpoch());
    reply->setProperty(RequestPurposeProperty, qint32(purpose));
    return reply;
}
