#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// Every request of manager goes through the proxy that the variables https_proxy, http_proxy and
// no_proxy name for it, and, where they name none, through the platform's own proxy settings.
void useSystemProxySettings(QNetworkAccessManager *manager);

// The proxy the variables name for an http or https request: empty when they name none (the
// platform decides), NoProxy when no_proxy exempts the host. Read afresh on every call.
QList<QNetworkProxy> proxiesFromEnvironment(const QNetworkProxyQuery &query);

// "host:port" of the proxy a request of manager for url goes through, without any user-info;
// empty when it goes straight to the host.
QString proxyForRequest(QNetworkAccessManager *manager, const QUrl &url);

// The message for a reply that its proxy refused for want of credentials; empty for any other reply.
QString proxyCredentialsMessage(const QNetworkReply *reply);
