#include "app/filelogging.h"
#include "app/startup.h"
#include "state/signaturetimes.h"
#include "support/localrelease.h"
#include "support/minisigner.h"
#include "support/testenvironment.h"
#include "support/testhttpserver.h"
#include "support/windowprobe.h"
#include "ui/mainwindow.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(TestHttpServer::Response)

namespace {

constexpr int replyTimeoutMs = 15000;
const QString readyText = QStringLiteral("KOVA demo is ready.");
const QString gatewayPath = QStringLiteral("/releases/manifests/gateway-demo.json");
const QString clientPath = QStringLiteral("/releases/manifests/client-kova-demo.json");
const QString artifactPath = QStringLiteral("/artifacts/kova-demo.zip");

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 timestampOf(const QByteArray &signature)
{
    static const QRegularExpression field(QStringLiteral("timestamp:(\\d+)"));
    return field.match(QString::fromLatin1(signature)).captured(1).toLongLong();
}

// As the log writes it: the tabs between its fields escaped.
QString trustedCommentOf(const QByteArray &signature)
{
    return QString::fromUtf8(signature.split('\n').value(2).mid(int(qstrlen("trusted comment: "))))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"));
}

// Log records without elapsed times, which differ from run to run.
QStringList withoutElapsed(QStringList records)
{
    static const QRegularExpression elapsed(QStringLiteral(" after -?\\d+ ms:"));
    for (QString &record : records)
        record.replace(elapsed, QStringLiteral(" after N ms:"));
    return records;
}

QStringList describe(const SignatureTimes &times)
{
    QStringList lines;
    for (auto it = times.begin(); it != times.end(); ++it)
        lines << QStringLiteral("%1 = %2").arg(it.key()).arg(it.value());
    return lines;
}

} // namespace

class TestSignedReleases : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void testSignatureRequest_data();
    void testSignatureRequest();
    void testSignatureUnavailable_data();
    void testSignatureUnavailable();
    void testSignedRelease();
    void testRefusedSignature_data();
    void testRefusedSignature();
    void testRememberedOnceAccepted_data();
    void testRememberedOnceAccepted();
    void testRememberingFails();
    void testInvalidKey();

private:
    LauncherSettings signedSettings() const;
    QString timesPath() const { return home->dataRoot() + QStringLiteral("/signature-times.json"); }
    QString gatewayFile() const { return release->settings().gatewayManifestLocation; }
    QString clientFile() const { return release->settings().clientManifestLocation; }
    // Manifests signed under the names the server serves them as, with the bodies given.
    QByteArray signAs(const QString &name, const QByteArray &body, QByteArray *signature) const;
    void serveSignedGateway(const QByteArray &installerUrl);

    std::unique_ptr<IsolatedHome> home;
    std::unique_ptr<QTemporaryDir> keyDir;
    std::unique_ptr<MinisignKeyPair> keys;
    std::unique_ptr<MinisignKeyPair> otherKeys;
    std::unique_ptr<LocalRelease> release;
    std::unique_ptr<TestHttpServer> server;
};

void TestSignedReleases::initTestCase()
{
    if (!minisignAvailable())
        QSKIP("minisign is missing (bash scripts/setup.sh installs it)");
    home = std::make_unique<IsolatedHome>();
    setApplicationIdentity();
    setupFileLogging();
    keyDir = std::make_unique<QTemporaryDir>();
    QVERIFY(keyDir->isValid());
    keys = std::make_unique<MinisignKeyPair>(keyDir->path(), QStringLiteral("release"));
    otherKeys = std::make_unique<MinisignKeyPair>(keyDir->path(), QStringLiteral("other"));
    QVERIFY(keys->isValid() && otherKeys->isValid());
}

void TestSignedReleases::init()
{
    QDir(home->dataRoot()).removeRecursively();
    release = std::make_unique<LocalRelease>();
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
}

void TestSignedReleases::cleanup()
{
    server.reset();
    release.reset();
}

LauncherSettings TestSignedReleases::signedSettings() const
{
    LauncherSettings settings = release->settings();
    settings.releasePublicKey = keys->publicKeyText();
    return settings;
}

QByteArray TestSignedReleases::signAs(const QString &name, const QByteArray &body, QByteArray *signature) const
{
    const QString path = release->path(QStringLiteral("served/") + name);
    if (!writeFile(path, body))
        return QByteArray();
    *signature = keys->sign(path);
    return body;
}

void TestSignedReleases::serveSignedGateway(const QByteArray &installerUrl)
{
    QJsonObject manifest = release->gatewayManifest();
    manifest.insert(QStringLiteral("installerUrl"), QString::fromUtf8(installerUrl));
    QByteArray signature;
    const QByteArray body = signAs(QStringLiteral("gateway-demo.json"), QJsonDocument(manifest).toJson(), &signature);
    server->setResponse(gatewayPath, {200, body});
    server->setResponse(gatewayPath + QStringLiteral(".minisig"), {200, signature});
}

void TestSignedReleases::testSignatureRequest_data()
{
    QTest::addColumn<bool>("withKey");

    QTest::newRow("with a key") << true;
    QTest::newRow("without a key: no signature is fetched") << false;
}

void TestSignedReleases::testSignatureRequest()
{
    QFETCH(bool, withKey);

    serveSignedGateway("https://127.0.0.1/setup.exe");
    TestHttpServer::Response stall;
    stall.behaviour = TestHttpServer::Behaviour::Stall;
    server->setResponse(clientPath, stall);
    LauncherSettings settings = release->settings();
    settings.gatewayManifestLocation = server->url(gatewayPath).toString();
    settings.clientManifestLocation = server->url(clientPath).toString();
    if (withKey)
        settings.releasePublicKey = keys->publicKeyText();

    const int mark = logLineCount();
    MainWindow window(settings);
    QTRY_COMPARE_WITH_TIMEOUT(server->requestsFor(clientPath).size(), 1, replyTimeoutMs);
    QCOMPARE(statusText(window), QStringLiteral("Checking KOVA..."));

    QStringList targets;
    for (const TestHttpServer::Request &request : server->requests()) {
        targets << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.target;
        QCOMPARE(request.headers.value("user-agent"), QByteArray("KovaGateway/2026.7.24"));
    }
    const QString gatewayUrl = server->url(gatewayPath + "?edition=demo").toString();
    const QString signatureUrl = server->url(gatewayPath + ".minisig?edition=demo").toString();
    const QString clientUrl = server->url(clientPath + "?product=kova-demo").toString();
    QStringList expectedTargets{"GET " + gatewayPath + "?edition=demo"};
    QStringList expectedLog{"info Requesting Gateway manifest: " + gatewayUrl,
                            "info gateway manifest received after N ms: HTTP 200"};
    if (withKey) {
        expectedTargets << "GET " + gatewayPath + ".minisig?edition=demo";
        const QString comment =
            trustedCommentOf(readBytes(release->path(QStringLiteral("served/gateway-demo.json.minisig"))));
        expectedLog << "info Requesting Gateway manifest signature: " + signatureUrl
                    << "info gateway manifest signature received after N ms: HTTP 200"
                    << "info Gateway manifest signature accepted, trusted comment: " + comment;
    }
    expectedTargets << "GET " + clientPath + "?product=kova-demo";
    expectedLog << "info Requesting client manifest: " + clientUrl;
    QCOMPARE(targets, expectedTargets);
    QCOMPARE(withoutElapsed(logRecordsSince(mark)), expectedLog);
    QCOMPARE(QFile::exists(timesPath()), withKey);
}

void TestSignedReleases::testSignatureUnavailable_data()
{
    QTest::addColumn<bool>("clientSide");
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<QString>("logStart");

    TestHttpServer::Response dropped;
    dropped.behaviour = TestHttpServer::Behaviour::DropAfterRequest;
    QTest::newRow("Gateway signature: HTTP 404")
        << false << TestHttpServer::Response(404, "no such file")
        << QStringLiteral("warning gateway manifest signature failed after N ms: networkError=203,");
    QTest::newRow("Gateway signature: connection closed")
        << false << dropped << QStringLiteral("warning gateway manifest signature failed after N ms: networkError=2,");
    QTest::newRow("client signature: HTTP 404")
        << true << TestHttpServer::Response(404, "no such file")
        << QStringLiteral("warning client manifest signature failed after N ms: networkError=203,");
}

void TestSignedReleases::testSignatureUnavailable()
{
    QFETCH(bool, clientSide);
    QFETCH(TestHttpServer::Response, response);
    QFETCH(QString, logStart);

    serveSignedGateway("https://127.0.0.1/setup.exe");
    QJsonObject client = release->clientManifest(release->installerPath());
    client.insert(QStringLiteral("artifact"),
                  QJsonObject{{QStringLiteral("url"), server->url(artifactPath).toString()},
                              {QStringLiteral("sha256"), QString(64, QLatin1Char('0'))},
                              {QStringLiteral("sizeBytes"), 1}});
    QByteArray clientSignature;
    server->setResponse(clientPath, {200, signAs(QStringLiteral("client-kova-demo.json"),
                                                 QJsonDocument(client).toJson(), &clientSignature)});
    server->setResponse(clientPath + QStringLiteral(".minisig"), {200, clientSignature});
    server->setResponse((clientSide ? clientPath : gatewayPath) + QStringLiteral(".minisig"), response);
    server->setResponse(artifactPath, {200, "x"});
    LauncherSettings settings = signedSettings();
    settings.gatewayManifestLocation = server->url(gatewayPath).toString();
    settings.clientManifestLocation = server->url(clientPath).toString();

    const int mark = logLineCount();
    MainWindow window(settings);
    QTRY_COMPARE_WITH_TIMEOUT(shownControls(window), QStringLiteral("Retry"), replyTimeoutMs);
    QVERIFY2(statusText(window).startsWith(QLatin1String("Unable to download release data: ")),
             qPrintable(statusText(window)));
    const QStringList warnings = withoutElapsed(logRecordsSince(mark)).filter(QRegularExpression("^warning "));
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings.first().startsWith(logStart), qPrintable(warnings.first()));
    QCOMPARE(warnings.last(), QStringLiteral("warning Failure shown: ") + statusText(window));
    QCOMPARE(server->requestsFor(clientPath).size(), clientSide ? 1 : 0);
    QVERIFY(server->requestsFor(artifactPath).isEmpty());
}

void TestSignedReleases::testSignedRelease()
{
    release->publishStandardRelease();
    const QByteArray gatewaySignature = keys->sign(gatewayFile());
    const QByteArray clientSignature = keys->sign(clientFile());

    int mark = logLineCount();
    {
        MainWindow window(signedSettings());
        QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    }
    const QString gatewayUrl = QUrl::fromLocalFile(gatewayFile()).toString() + ".minisig?edition=demo";
    const QString clientUrl = QUrl::fromLocalFile(clientFile()).toString() + ".minisig?product=kova-demo";
    const QStringList expected{
        "info Requesting Gateway manifest signature: " + gatewayUrl,
        "info gateway manifest signature received after N ms: HTTP 0",
        "info Gateway manifest signature accepted, trusted comment: " + trustedCommentOf(gatewaySignature),
        "info Requesting client manifest signature: " + clientUrl,
        "info client manifest signature received after N ms: HTTP 0",
        "info Client manifest signature accepted, trusted comment: " + trustedCommentOf(clientSignature),
    };
    const QStringList records = withoutElapsed(logRecordsSince(mark));
    QCOMPARE(records.filter(QStringLiteral("signature")), expected);
    QCOMPARE(records.filter(QRegularExpression("^warning ")), QStringList());
    QVERIFY(QFile::exists(home->dataRoot() + QStringLiteral("/clients/kova-demo/2026.7.24/bin/kova-client")));
    const SignatureTimesLoadResult times = loadSignatureTimes(timesPath());
    QCOMPARE(times.error, QString());
    QCOMPARE(describe(times.times), (QStringList{QStringLiteral("client.json = %1").arg(timestampOf(clientSignature)),
                                                 QStringLiteral("gateway.json = %1").arg(timestampOf(gatewaySignature))}));

    // The same signatures again: accepted, and the file, rewritten here in another layout, is
    // left as it is because nothing newer was accepted.
    const QByteArray compact = QJsonDocument::fromJson(readBytes(timesPath())).toJson(QJsonDocument::Compact);
    QVERIFY(writeFile(timesPath(), compact));
    mark = logLineCount();
    MainWindow again(signedSettings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(again), readyText, replyTimeoutMs);
    QCOMPARE(logRecordsSince(mark).filter(QStringLiteral("signature accepted")).size(), 2);
    QCOMPARE(readBytes(timesPath()), compact);
}

void TestSignedReleases::testRefusedSignature_data()
{
    QTest::addColumn<bool>("client");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");

    QTest::newRow("Gateway: manifest changed after signing") << false << "manifest" << "signature does not match the manifest";
    QTest::newRow("Gateway: another key") << false << "other key" << "unknown key id";
    QTest::newRow("Gateway: legacy signature") << false << "legacy" << "legacy signature";
    QTest::newRow("Gateway: the signed client manifest in its place")
        << false << "swap" << "signed for another file";
    QTest::newRow("Gateway: older than the one accepted")
        << false << "replay" << "signed earlier than the release already accepted";
    QTest::newRow("client: manifest changed after signing") << true << "manifest" << "signature does not match the manifest";
    QTest::newRow("client: trusted comment changed") << true << "comment" << "trusted comment signature does not match";
    QTest::newRow("client: not a signature") << true << "garbage" << "malformed signature file";
    QTest::newRow("client: older than the one accepted")
        << true << "replay" << "signed earlier than the release already accepted";
}

void TestSignedReleases::testRefusedSignature()
{
    QFETCH(bool, client);
    QFETCH(QString, change);
    QFETCH(QString, reason);

    const QString archive = release->publishStandardRelease();
    const QByteArray gatewaySignature = keys->sign(gatewayFile());
    const QByteArray clientSignature = keys->sign(clientFile());
    const QString target = client ? clientFile() : gatewayFile();
    const QString name = QFileInfo(target).fileName();
    QByteArray signature = client ? clientSignature : gatewaySignature;
    if (change == QLatin1String("manifest")) {
        if (client) {
            QJsonObject manifest = release->clientManifest(archive);
            manifest.insert(QStringLiteral("channel"), QStringLiteral("beta"));
            release->publishClient(manifest);
        } else {
            QJsonObject manifest = release->gatewayManifest();
            manifest.insert(QStringLiteral("channel"), QStringLiteral("beta"));
            release->publishGateway(manifest);
        }
    } else if (change == QLatin1String("other key")) {
        otherKeys->sign(target);
    } else if (change == QLatin1String("legacy")) {
        keys->sign(target, {QStringLiteral("-l")});
    } else if (change == QLatin1String("swap")) {
        QVERIFY(writeFile(target, readBytes(clientFile())));
        QVERIFY(writeFile(target + ".minisig", clientSignature));
    } else if (change == QLatin1String("comment")) {
        QVERIFY(writeFile(target + ".minisig", QByteArray(signature).replace("\thashed", "\tchecked")));
    } else if (change == QLatin1String("garbage")) {
        QVERIFY(writeFile(target + ".minisig", "untrusted comment: nothing\nsigned\n"));
    } else if (change == QLatin1String("replay")) {
        QVERIFY(saveSignatureTimes(timesPath(), {{name, timestampOf(signature) + 1}}));
    }
    const QByteArray timesBefore = readBytes(timesPath());

    const int mark = logLineCount();
    MainWindow window(signedSettings());
    const QString message = client ? QStringLiteral("KOVA client manifest signature is not valid: %1")
                                   : QStringLiteral("Gateway release manifest signature is not valid: %1");
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), message.arg(reason), replyTimeoutMs);
    QCOMPARE(shownControls(window), QString());
    QVERIFY(!windowButton(window, QStringLiteral("downloadButton"))->isEnabled());

    const QStringList records = logRecordsSince(mark);
    const QString logLine = client ? QStringLiteral("warning Client manifest signature rejected: %1")
                                   : QStringLiteral("warning Gateway manifest signature rejected: %1");
    QCOMPARE(records.filter(QRegularExpression("^warning ")),
             QStringList({logLine.arg(reason), QStringLiteral("warning Failure shown: ") + message.arg(reason)}));
    QCOMPARE(records.filter(QStringLiteral("Requesting client manifest:")).size(), client ? 1 : 0);
    QVERIFY(!QDir(home->dataRoot() + QStringLiteral("/downloads")).exists());
    QVERIFY(!QDir(home->dataRoot() + QStringLiteral("/clients")).exists());
    // Only the accepted Gateway manifest's signature is remembered.
    if (client && change != QLatin1String("replay")) {
        QCOMPARE(describe(loadSignatureTimes(timesPath()).times),
                 QStringList{QStringLiteral("gateway.json = %1").arg(timestampOf(gatewaySignature))});
    } else if (!client) {
        QCOMPARE(readBytes(timesPath()), timesBefore);
    }
}

void TestSignedReleases::testRememberedOnceAccepted_data()
{
    QTest::addColumn<QString>("gatewayEdition");
    QTest::addColumn<QString>("clientProduct");
    QTest::addColumn<QString>("expectedStatus");
    QTest::addColumn<QStringList>("remembered");

    QTest::newRow("Gateway manifest for another edition")
        << "full" << "kova-demo" << "Gateway manifest edition 'full' does not match this Gateway build 'demo'."
        << QStringList();
    QTest::newRow("client manifest for another product")
        << "demo" << "kova-full" << "Client manifest product 'kova-full' does not match this Gateway build 'kova-demo'."
        << QStringList{"gateway.json"};
    QTest::newRow("both accepted") << "demo" << "kova-demo" << readyText << QStringList{"client.json", "gateway.json"};
}

void TestSignedReleases::testRememberedOnceAccepted()
{
    QFETCH(QString, gatewayEdition);
    QFETCH(QString, clientProduct);
    QFETCH(QString, expectedStatus);
    QFETCH(QStringList, remembered);

    const QString archive = release->buildClientArchive(QStringLiteral("kova-demo.zip"));
    QJsonObject gateway = release->gatewayManifest();
    gateway.insert(QStringLiteral("edition"), gatewayEdition);
    release->publishGateway(gateway);
    QJsonObject client = release->clientManifest(archive);
    client.insert(QStringLiteral("product"), clientProduct);
    release->publishClient(client);
    keys->sign(gatewayFile());
    keys->sign(clientFile());

    MainWindow window(signedSettings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), expectedStatus, replyTimeoutMs);
    QCOMPARE(loadSignatureTimes(timesPath()).times.keys(), remembered);
    QCOMPARE(QFile::exists(timesPath()), !remembered.isEmpty());
}

void TestSignedReleases::testRememberingFails()
{
    release->publishStandardRelease();
    keys->sign(gatewayFile());
    keys->sign(clientFile());
    // Root ignores permission bits; a folder where the file must go stops the save.
    QVERIFY(QDir().mkpath(timesPath()));

    const int mark = logLineCount();
    MainWindow window(signedSettings());
    QTRY_COMPARE_WITH_TIMEOUT(shownControls(window), QStringLiteral("Retry"), replyTimeoutMs);
    QVERIFY2(statusText(window).startsWith(QStringLiteral("Unable to write signature times '%1': ").arg(timesPath())),
             qPrintable(statusText(window)));
    QCOMPARE(logRecordsSince(mark).filter(QStringLiteral("Requesting client manifest")), QStringList());

    // Once the file can be written, Retry goes through and remembers both.
    QVERIFY(QDir(timesPath()).removeRecursively());
    windowButton(window, QStringLiteral("downloadButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    QCOMPARE(loadSignatureTimes(timesPath()).times.size(), 2);
}

void TestSignedReleases::testInvalidKey()
{
    release->publishStandardRelease();
    LauncherSettings settings = signedSettings();
    settings.releasePublicKey = keys->publicKeyText().left(40);

    const int mark = logLineCount();
    MainWindow window(settings);
    QCOMPARE(statusText(window), QStringLiteral("Invalid release public key: wrong length"));
    QCOMPARE(shownControls(window), QString());
    QCOMPARE(logRecordsSince(mark).filter(QStringLiteral("Requesting")), QStringList());
}

QTEST_MAIN(TestSignedReleases)
#include "test_signedreleases.moc"
