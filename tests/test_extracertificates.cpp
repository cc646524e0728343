/*
 * Makes a throwaway certificate authority and a localhost server certificate with the openssl
 * command, serves HTTPS from a loopback QSslServer, and checks trustCertificateAuthorities against
 * it. Requests fail their handshake until the authority is trusted, unreadable PEM input adds
 * nothing, and a trusted authority is added next to the system authorities rather than replacing
 * them. fetch() sends each request through a fresh QNetworkAccessManager, so it uses the default
 * configuration as it stands at that moment.
 */
#include "net/extracertificates.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// status stays an invalid QVariant when no HTTP response arrived, as after a failed handshake.
struct Fetched
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QVariant status;
    QByteArray body;
};

} // namespace

// The trust that the default TLS configuration hands to every request is process-wide, so the
// cases run in order: untrusted first, then unreadable input, then the authority trusted.
class TestExtraCertificates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testUntrustedAuthorityFailsHandshake();
    void testUnreadablePemChangesNothing_data();
    void testUnreadablePemChangesNothing();
    void testTrustedAuthorityIsAddedToPlatformTrust();

private:
    bool runOpenssl(const QStringList &arguments);
    QByteArray readFile(const QString &name) const;
    Fetched fetch();

    std::unique_ptr<IsolatedHome> home;
    QTemporaryDir certificates;
    QSslServer server;
};

// Runs in the certificates directory, so relative names such as ca.key land there. A timeout of 60
// s, a crash or a nonzero exit logs the output and returns false.
bool TestExtraCertificates::runOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(certificates.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        qWarning().noquote() << "openssl" << arguments.join(QLatin1Char(' ')) << "failed:" << openssl.readAll();
        return false;
    }
    return true;
}

QByteArray TestExtraCertificates::readFile(const QString &name) const
{
    QFile file(certificates.filePath(name));
    // A missing file gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestExtraCertificates::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
    // IsolatedHome is created before the skip check, so it exists even when the whole case is
    // skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("the openssl command is needed to make a certificate authority");
    QVERIFY(certificates.isValid());

    QFile extensions(certificates.filePath(QStringLiteral("server.ext")));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    // A self-signed authority valid for two days; CA:TRUE and keyCertSign let it sign the server
    // certificate.
    QVERIFY(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt",
                        "-days", "2", "-subj", "/CN=Test Release CA", "-addext",
                        "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
    QVERIFY(runOpenssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
                        "-subj", "/CN=localhost"}));
    // Signs the server request with the authority and applies the extensions written above.
    QVERIFY(runOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                        "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext"}));

    QSslConfiguration serverConfiguration = QSslConfiguration::defaultConfiguration();
    serverConfiguration.setLocalCertificate(QSslCertificate(readFile(QStringLiteral("server.crt")), QSsl::Pem));
    serverConfiguration.setPrivateKey(QSslKey(readFile(QStringLiteral("server.key")), QSsl::Rsa, QSsl::Pem));
    QVERIFY(!serverConfiguration.localCertificate().isNull());
    QVERIFY(!serverConfiguration.privateKey().isNull());
    // The server asks no certificate from the client.
    serverConfiguration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(serverConfiguration);
    // Answers each connection once the blank line ending the request headers has arrived; peek
    // leaves partial data in the buffer so it keeps growing until then. The fixed body "served" is
    // 6 bytes, matching Content-Length, and each socket deletes itself after disconnecting.
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->peek(65536).contains("\r\n\r\n"))
                    return;
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n"
                              "Connection: close\r\n\r\nserved");
                socket->disconnectFromHost();
            });
        }
    });
    // Listens on loopback on a port the system chooses; fetch() reads it back with serverPort().
    QVERIFY(server.listen(QHostAddress::LocalHost));
}

Fetched TestExtraCertificates::fetch()
{
    QNetworkAccessManager manager;
    QNetworkReply *reply =
        manager.get(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/probe").arg(server.serverPort()))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A timeout only warns; the reply's state is read anyway, so the comparison then reports the
    // failure.
    if (!finished.wait(20000))
        qWarning() << "the request did not finish";
    Fetched fetched{reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute), reply->readAll()};
    // The reply is deleted before its manager goes out of scope.
    delete reply;
    return fetched;
}

void TestExtraCertificates::testUntrustedAuthorityFailsHandshake()
{
    const Fetched fetched = fetch();
    QCOMPARE(fetched.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(!fetched.status.isValid());
}

void TestExtraCertificates::testUnreadablePemChangesNothing_data()
{
    QTest::addColumn<QByteArray>("pem");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not PEM") << QByteArray("certificate authority\n");
    // The first 200 bytes of the real authority PEM; the data function runs after initTestCase has
    // written ca.crt.
    QTest::newRow("cut off") << readFile(QStringLiteral("ca.crt")).left(200);
}

void TestExtraCertificates::testUnreadablePemChangesNothing()
{
    QFETCH(QByteArray, pem);

    const QList<QSslCertificate> before = QSslConfiguration::defaultConfiguration().caCertificates();
    // Each unreadable input must add no authority and leave the default list and the handshake
    // failure as they were.
    QCOMPARE(trustCertificateAuthorities(pem), 0);
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates(), before);
    QCOMPARE(fetch().error, QNetworkReply::SslHandshakeFailedError);
}

void TestExtraCertificates::testTrustedAuthorityIsAddedToPlatformTrust()
{
    const QByteArray pem = readFile(QStringLiteral("ca.crt"));
    const QSslCertificate authority(pem, QSsl::Pem);
    QVERIFY(!authority.isNull());

    QCOMPARE(trustCertificateAuthorities(pem), 1);

    const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
    QVERIFY(trusted.contains(authority));
    // The platform's authorities must stay trusted next to the private one.
    const QList<QSslCertificate> platform = QSslConfiguration::systemCaCertificates();
    // Every system authority must still be trusted alongside the added one.
    for (const QSslCertificate &certificate : platform)
        QVERIFY2(trusted.contains(certificate), qPrintable(certificate.subjectDisplayName()));

    const Fetched fetched = fetch();
    QCOMPARE(fetched.error, QNetworkReply::NoError);
    QCOMPARE(fetched.status.toInt(), 200);
    QCOMPARE(fetched.body, QByteArray("served"));
}

QTEST_GUILESS_MAIN(TestExtraCertificates)
#include "test_extracertificates.moc"
