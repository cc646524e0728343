#include "net/requestpurpose.h"
#include "net/systemproxy.h"
#include "net/taggedrequest.h"
#include "support/testenvironment.h"
#include "support/testhttpserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

constexpr int waitMs = 15000;

void setVariable(const char *name, const QString &value)
{
    // A null value stands for a variable that is not set at all.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

} // namespace

class TestSystemProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void testProxyForRequest_data();
    void testProxyForRequest();
    void testProxyAsksForCredentials_data();
    void testProxyAsksForCredentials();

private:
    std::unique_ptr<IsolatedHome> home;
};

void TestSystemProxy::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
}

void TestSystemProxy::cleanup()
{
    clearProxyVariables();
}

void TestSystemProxy::testProxyForRequest_data()
{
    QTest::addColumn<QString>("httpsProxy");
    QTest::addColumn<QString>("httpProxy");
    QTest::addColumn<QString>("noProxy");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected"); // empty: straight to the host

    const QString none;
    const QString host = QStringLiteral("https://releases.example.test/releases/manifests/gateway-demo.json");
    QTest::newRow("https through https_proxy")
        << "http://proxy.example:3128" << "http://other.example:1" << none << host << "proxy.example:3128";
    QTest::newRow("https falls back to http_proxy") << none << "http://proxy.example:3128" << none << host
                                                    << "proxy.example:3128";
    QTest::newRow("http never takes https_proxy")
        << "http://proxy.example:3128" << none << none << "http://releases.example.test/x" << "";
    QTest::newRow("http through http_proxy")
        << none << "http://proxy.example:3128" << none << "http://releases.example.test/x" << "proxy.example:3128";
    QTest::newRow("no variables: the platform's settings") << none << none << none << host << "";
    QTest::newRow("empty variable") << "  " << none << none << host << "";
    QTest::newRow("without a scheme") << "proxy.example:3128" << none << none << host << "proxy.example:3128";
    QTest::newRow("without a port") << "http://proxy.example" << none << none << host << "proxy.example:8080";
    QTest::newRow("user-info is never shown")
        << "http://ann:secret@proxy.example:3128/" << none << none << host << "proxy.example:3128";
    QTest::newRow("SOCKS5") << "socks5h://proxy.example" << none << none << host << "proxy.example:1080";
    QTest::newRow("IPv6 proxy") << "http://[::1]:3128" << none << none << host << "[::1]:3128";
    QTest::newRow("unsupported proxy scheme") << "https://proxy.example:3128" << none << none << host << "";
    QTest::newRow("loopback hosts are proxied too")
        << "http://127.0.0.1:3128" << none << "" << "https://localhost:8443/x" << "127.0.0.1:3128";

    const QString proxy = QStringLiteral("http://proxy.example:3128");
    QTest::newRow("no_proxy: the host") << proxy << none << "localhost,releases.example.test" << host << "";
    QTest::newRow("no_proxy: the domain") << proxy << none << "example.test" << host << "";
    QTest::newRow("no_proxy: leading dot") << proxy << none << ".example.test" << host << "";
    QTest::newRow("no_proxy: wildcard domain") << proxy << none << "*.example.test" << host << "";
    QTest::newRow("no_proxy: spaces and case") << proxy << none << " other.test , Example.TEST " << host << "";
    QTest::newRow("no_proxy: everything") << proxy << none << "*" << host << "";
    QTest::newRow("no_proxy: a name that only ends alike")
        << proxy << none << "ample.test,s.example.test" << host << "proxy.example:3128";
    QTest::newRow("no_proxy: another host") << proxy << none << "localhost,127.0.0.1" << host
                                            << "proxy.example:3128";
}

void TestSystemProxy::testProxyForRequest()
{
    QFETCH(QString, httpsProxy);
    QFETCH(QString, httpProxy);
    QFETCH(QString, noProxy);
    QFETCH(QString, url);
    QFETCH(QString, expected);

    setVariable("https_proxy", httpsProxy);
    setVariable("http_proxy", httpProxy);
    setVariable("no_proxy", noProxy);
    QNetworkAccessManager manager;
    QCOMPARE(proxyForRequest(&manager, QUrl(url)), QString());
    useSystemProxySettings(&manager);
    QCOMPARE(proxyForRequest(&manager, QUrl(url)), expected);
}

void TestSystemProxy::testProxyAsksForCredentials_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("proxyTarget"); // what the proxy is asked for

    QTest::newRow("https: the tunnel is refused")
        << "https://releases.example.test/releases/manifests/gateway-demo.json" << "releases.example.test:443";
    QTest::newRow("http: the request is refused")
        << "http://releases.example.test/releases/manifests/gateway-demo.json"
        << "http://releases.example.test/releases/manifests/gateway-demo.json";
}

void TestSystemProxy::testProxyAsksForCredentials()
{
    QFETCH(QString, url);
    QFETCH(QString, proxyTarget);

    TestHttpServer proxy;
    QVERIFY(proxy.isListening());
    proxy.setResponse(proxyTarget, proxyCredentialsRequired());
    const QString proxyAddress = proxy.url(QString()).authority();
    // With credentials in the variable the launcher still offers none.
    setVariable("https_proxy", QStringLiteral("http://ann:secret@%1").arg(proxyAddress));
    setVariable("http_proxy", QStringLiteral("http://ann:secret@%1").arg(proxyAddress));
    setVariable("no_proxy", QString(""));

    QNetworkAccessManager manager;
    useSystemProxySettings(&manager);
    QSignalSpy asked(&manager, &QNetworkAccessManager::proxyAuthenticationRequired);
    std::unique_ptr<QNetworkReply> reply(sendTaggedGet(&manager, QUrl(url), QStringLiteral("2026.7.24"), GatewayManifest));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), waitMs);

    QCOMPARE(reply->error(), QNetworkReply::ProxyAuthenticationRequiredError);
    QCOMPARE(reply->property(RequestProxyProperty).toString(), proxyAddress);
    QCOMPARE(proxyCredentialsMessage(reply.get()),
             QStringLiteral("The proxy %1 asks for credentials, which the launcher does not support.").arg(proxyAddress));
    QVERIFY(asked.size() >= 1);
    const QList<TestHttpServer::Request> requests = proxy.requests();
    QVERIFY(!requests.isEmpty());
    for (const TestHttpServer::Request &request : requests) {
        QCOMPARE(request.target, proxyTarget);
        QVERIFY(!request.headers.contains("proxy-authorization"));
    }
}

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "test_systemproxy.moc"
