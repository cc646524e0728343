#include "net/taggedrequest.h"

#include "net/systemproxy.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

QNetworkReply *sendTaggedGet(QNetworkAccessManager *manager, const QUrl &url, const QString &buildVersion,
                             RequestPurpose purpose, const HttpHeaders &extraHeaders)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("KovaGateway/%1").arg(buildVersion));
    for (const auto &header : extraHeaders)
        request.setRawHeader(header.first, header.second);
    QNetworkReply *reply = manager->get(request);
    reply->setProperty(RequestStartedAtProperty, QDateTime::currentMSecsSinceEpoch());
    reply->setProperty(RequestPurposeProperty, qint32(purpose));
    reply->setProperty(RequestProxyProperty, proxyForRequest(manager, url));
    return reply;
}
