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
    // Qt's HTTP/2 reads a stream as fast as the host sends, whatever the reply's read buffer:
    // a download would gather in memory while the reader is busy. HTTP/1.1 keeps to the buffer.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = manager->get(request);
    reply->setProperty(RequestStartedAtProperty, QDateTime::currentMSecsSinceEpoch());
    reply->setProperty(RequestPurposeProperty, qint32(purpose));
    reply->setProperty(RequestProxyProperty, proxyForRequest(manager, url));
    return reply;
}
