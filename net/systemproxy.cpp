#include "net/systemproxy.h"

#include "net/requestpurpose.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QUrl>

namespace {

bool exemptedByNoProxy(const QString &host)
{
    const QStringList tokens = qEnvironmentVariable("no_proxy").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString token : tokens) {
        token = token.trimmed().toLower();
        if (token == QLatin1String("*"))
            return true;
        // "*.example.test", ".example.test" and "example.test" all stand for the domain and its hosts.
        while (token.startsWith(QLatin1Char('*')) || token.startsWith(QLatin1Char('.')))
            token.remove(0, 1);
        if (!token.isEmpty() && (host == token || host.endsWith(QLatin1Char('.') + token)))
            return true;
    }
    return false;
}

QNetworkProxy proxyFromVariable(const QString &value)
{
    // "proxy.example:3128" is as common as the full form.
    const QUrl url(value.contains(QLatin1String("://")) ? value : QStringLiteral("http://") + value);
    const QString scheme = url.scheme().toLower();
    if (url.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    // Credentials are left out on purpose: the launcher does not answer a proxy that asks for them.
    if (scheme == QLatin1String("http"))
        return QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), quint16(url.port(8080)));
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        return QNetworkProxy(QNetworkProxy::Socks5Proxy, url.host(), quint16(url.port(1080)));
    return QNetworkProxy(QNetworkProxy::DefaultProxy);
}

class ProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QList<QNetworkProxy> named = proxiesFromEnvironment(query);
        return named.isEmpty() ? systemProxyForQuery(query) : named;
    }
};

} // namespace

void useSystemProxySettings(QNetworkAccessManager *manager)
{
    // On the manager rather than for the whole application: Qt sends loopback hosts past any
    // application-wide proxy, and a proxy the variables name applies to every host they do not exempt.
    manager->setProxyFactory(new ProxyFactory);
}

QList<QNetworkProxy> proxiesFromEnvironment(const QNetworkProxyQuery &query)
{
    if (query.queryType() != QNetworkProxyQuery::UrlRequest)
        return {};
    const QString scheme = query.protocolTag().toLower();
    QString value;
    if (scheme == QLatin1String("https"))
        value = qEnvironmentVariable("https_proxy").trimmed();
    if (value.isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        value = qEnvironmentVariable("http_proxy").trimmed();
    if (value.isEmpty())
        return {};
    if (exemptedByNoProxy(query.peerHostName().toLower()))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    const QNetworkProxy proxy = proxyFromVariable(value);
    if (proxy.type() == QNetworkProxy::DefaultProxy)
        return {};
    return {proxy};
}

QString proxyForRequest(QNetworkAccessManager *manager, const QUrl &url)
{
    QNetworkProxyFactory *factory = manager->proxyFactory();
    if (!factory)
        return QString();
    // The access manager takes the first proxy of the list.
    const QList<QNetworkProxy> proxies = factory->queryProxy(QNetworkProxyQuery(url));
    if (proxies.isEmpty())
        return QString();
    const QNetworkProxy &proxy = proxies.first();
    if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
        return QString();
    const QString host = proxy.hostName().contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(proxy.hostName())
                                                                      : proxy.hostName();
    return QStringLiteral("%1:%2").arg(host).arg(proxy.port());
}

QString proxyCredentialsMessage(const QNetworkReply *reply)
{
    const QString proxy = reply->property(RequestProxyProperty).toString();
    if (reply->error() != QNetworkReply::ProxyAuthenticationRequiredError || proxy.isEmpty())
        return QString();
    return QStringLiteral("The proxy %1 asks for credentials, which the launcher does not support.").arg(proxy);
}
