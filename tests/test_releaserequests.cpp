#include "app/filelogging.h"
#include "app/startup.h"
#include "net/requestpurpose.h"
#include "support/filesizelimit.h"
#include "support/testenvironment.h"
#include "support/testhttpserver.h"
#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

Q_DECLARE_METATYPE(TestHttpServer::Response)

namespace {

const QString gatewayPath = QStringLiteral("/releases/manifests/gateway-demo.json");
const QString clientPath = QStringLiteral("/releases/manifests/client-kova-demo.json");
const QString artifactPath = QStringLiteral("/artifacts/kova-demo.zip");
const QString installerPath = QStringLiteral("/artifacts/gateway-setup.exe");
const QString ownVersion = QStringLiteral("2026.7.24");
const QString newerVersion = QStringLiteral("2026.8.0");
// Finished downloads then stop at the hand-off's checks: nothing is installed or started.
const QString wrongSha = QString(64, QLatin1Char('0'));
// Asynchronous results on a machine shared with other builds.
constexpr int waitMs = 15000;

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// installerSizeBytes below 0: the member is left out.
QByteArray gatewayManifest(const QString &latestVersion, const QString &installerUrl, qint64 installerSizeBytes = -1)
{
    QJsonObject root{{"product", "kova-gateway"},
                     {"edition", "demo"},
                     {"channel", "stable"},
                     {"latestVersion", latestVersion},
                     {"minimumVersion", "2026.7.1"},
                     {"installerUrl", installerUrl},
                     {"installerSha256", wrongSha}};
    if (installerSizeBytes >= 0)
        root.insert(QStringLiteral("installerSizeBytes"), double(installerSizeBytes));
    return QJsonDocument(root).toJson();
}

// Control characters written as the log writes them.
QString escapedForLog(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\x1b'), QLatin1String("\\x1b"));
}

// A log record as the log file writes one, for texts from the host that try to add it.
const QByteArray forgedRecord("2026-12-13 05:00:00.001 info Ready to launch: /tmp/evil");

QByteArray clientManifest(const QString &artifactUrl, qint64 sizeBytes)
{
    const QJsonObject artifact{{"url", artifactUrl}, {"sha256", wrongSha}, {"sizeBytes", sizeBytes}};
    const QJsonObject launch{{"exePath", "bin/Client.exe"}, {"args", QJsonArray()}};
    const QJsonObject root{{"product", "kova-demo"},        {"channel", "stable"}, {"latestVersion", newerVersion},
                           {"minimumVersion", "2026.7.1"}, {"artifact", artifact}, {"launch", launch}};
    return QJsonDocument(root).toJson();
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

TestHttpServer::Response trickled(const QByteArray &body, int chunkSize, int intervalMs)
{
    TestHttpServer::Response response(200, body);
    response.chunkSize = chunkSize;
    response.chunkIntervalMs = intervalMs;
    return response;
}

TestHttpServer::Response withBehaviour(TestHttpServer::Behaviour behaviour, const QByteArray &body = {})
{
    TestHttpServer::Response response(200, body);
    response.behaviour = behaviour;
    return response;
}

} // namespace

class TestReleaseRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void testManifestUrls_data();
    void testManifestUrls();
    void testUnusableManifestUrl_data();
    void testUnusableManifestUrl();
    void testManifestReply_data();
    void testManifestReply();
    void testManifestTimeout();
    void testReplyTags_data();
    void testReplyTags();
    void testFileUrlsSkipStatusTest();

    void testDownloadSucceeds_data();
    void testDownloadSucceeds();
    void testDownloadFails_data();
    void testDownloadFails();
    void testDownloadCannotStart_data();
    void testDownloadCannotStart();
    void testInstallerBounds_data();
    void testInstallerBounds();
    void testUserInfoKeptOut();
    void testProgressWhileDownloading_data();
    void testProgressWhileDownloading();
    void testProgressOverWholeDownload_data();
    void testProgressOverWholeDownload();
    void testEndlessManifest_data();
    void testEndlessManifest();
    void testRetryResumes();
    void testNotEnoughSpace();
    void testBodyLongerThanAnnounced();
    void testWriteFailureStopsDownload();
    void testLeftoverPartIsRemoved();
    void testSupersededDownload();
    void testProxyAsksForCredentials_data();
    void testProxyAsksForCredentials();

private:
    LauncherSettings settingsFor(const QUrl &gateway, const QUrl &client) const;
    void startWindow(const LauncherSettings &settings);
    // A run whose Gateway is current and whose client manifest names the artifact on the server.
    // sizeBytes 0: the manifest announces no size.
    void startClientDownload(const TestHttpServer::Response &artifact, qint64 sizeBytes = 0);
    QString status() const;
    bool retryShown() const;
    QProgressBar *progressBar() const;
    QString clientZipTarget() const;
    QString installerTarget() const;
    // The log lines since init(), without time stamps, elapsed times shown as N.
    QStringList newLogLines() const;

    std::unique_ptr<IsolatedHome> home;
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<MainWindow> window;
    QString logPath;
    qsizetype logMark = 0;
};

void TestReleaseRequests::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
    setApplicationIdentity();
    setupFileLogging();
    logPath = logFilePath();
    QVERIFY(!logPath.isEmpty());
}

void TestReleaseRequests::init()
{
    QVERIFY(QDir(home->dataRoot()).removeRecursively());
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    logMark = readLines(logPath).size();
}

void TestReleaseRequests::cleanup()
{
    window.reset();
    server.reset();
    clearProxyVariables();
}

LauncherSettings TestReleaseRequests::settingsFor(const QUrl &gateway, const QUrl &client) const
{
    LauncherSettings settings;
    settings.gatewayManifestLocation = gateway.toString();
    settings.defaultGatewayManifestLocation = gateway.toString();
    settings.clientManifestLocation = client.toString();
    settings.buildVersion = ownVersion;
    settings.buildEdition = QStringLiteral("demo");
    return settings;
}

void TestReleaseRequests::startWindow(const LauncherSettings &settings)
{
    window = std::make_unique<MainWindow>(settings);
}

void TestReleaseRequests::startClientDownload(const TestHttpServer::Response &artifact, qint64 sizeBytes)
{
    server->setResponse(gatewayPath, {200, gatewayManifest(ownVersion, server->url(installerPath).toString())});
    server->setResponse(clientPath, {200, clientManifest(server->url(artifactPath).toString(), sizeBytes)});
    server->setResponse(artifactPath, artifact);
    startWindow(settingsFor(server->url(gatewayPath), server->url(clientPath)));
}

QString TestReleaseRequests::status() const
{
    return window->findChild<QLabel *>(QStringLiteral("statusLabel"))->text();
}

bool TestReleaseRequests::retryShown() const
{
    const auto *retry = window->findChild<QPushButton *>(QStringLiteral("downloadButton"));
    return !retry->isHidden() && retry->isEnabled();
}

QProgressBar *TestReleaseRequests::progressBar() const
{
    return window->findChild<QProgressBar *>(QStringLiteral("progressBar"));
}

QString TestReleaseRequests::clientZipTarget() const
{
    return home->dataRoot() + QStringLiteral("/downloads/kova-demo/kova-demo_%1.zip").arg(newerVersion);
}

QString TestReleaseRequests::installerTarget() const
{
    return home->dataRoot() + QStringLiteral("/downloads/gateway/KovaGateway_demo_%1_Setup.exe").arg(newerVersion);
}

QStringList TestReleaseRequests::newLogLines() const
{
    static const QRegularExpression stamp(QStringLiteral("^\\S+ \\S+ "));
    static const QRegularExpression elapsed(QStringLiteral("(failed|received|downloaded|superseded|stopped) after \\d+ ms:"));
    QStringList lines = readLines(logPath).mid(logMark);
    for (QString &line : lines)
        line.remove(stamp).replace(elapsed, QStringLiteral("\\1 after N ms:"));
    return lines;
}

void TestReleaseRequests::testManifestUrls_data()
{
    // {origin} and {host} stand for the server's origin and host:port.
    QTest::addColumn<QString>("gatewayLocation");
    QTest::addColumn<QString>("defaultLocation");
    QTest::addColumn<QString>("clientLocation");
    QTest::addColumn<QString>("gatewayTarget");
    QTest::addColumn<QString>("clientTarget");
    QTest::addColumn<QString>("gatewayLogged");

    const QString gateway = QStringLiteral("{origin}/releases/manifests/gateway-demo.json");
    const QString client = QStringLiteral("{origin}/releases/manifests/client-kova-demo.json");

    QTest::newRow("configured locations") << gateway << QStringLiteral("{origin}/elsewhere.json") << client
                                          << gatewayPath + "?edition=demo" << clientPath + "?product=kova-demo"
                                          << gateway + "?edition=demo";
    QTest::newRow("blank Gateway location: trimmed default")
        << QStringLiteral(" \t ") << QStringLiteral("  {origin}/releases/manifests/gateway-demo.json  ") << client
        << gatewayPath + "?edition=demo" << clientPath + "?product=kova-demo" << gateway + "?edition=demo";
    QTest::newRow("configured items win and are not repeated")
        << gateway + "?edition=full" << QString() << client + "?product=kova-other" << gatewayPath + "?edition=full"
        << clientPath + "?product=kova-other" << gateway + "?edition=full";
    QTest::newRow("other items are kept") << gateway + "?channel=beta" << QString() << client + "?x=1"
                                          << gatewayPath + "?channel=beta&edition=demo"
                                          << clientPath + "?x=1&product=kova-demo"
                                          << gateway + "?channel=beta&edition=demo";
    QTest::newRow("user name left out of the log")
        << QStringLiteral("http://ann@{host}/releases/manifests/gateway-demo.json") << QString() << client
        << gatewayPath + "?edition=demo" << clientPath + "?product=kova-demo"
        << QStringLiteral("http://{host}/releases/manifests/gateway-demo.json?edition=demo");
}

void TestReleaseRequests::testManifestUrls()
{
    QFETCH(QString, gatewayLocation);
    QFETCH(QString, defaultLocation);
    QFETCH(QString, clientLocation);
    QFETCH(QString, gatewayTarget);
    QFETCH(QString, clientTarget);
    QFETCH(QString, gatewayLogged);

    const QString origin = server->url(QString()).toString();
    const auto resolve = [&](QString text) {
        return text.replace(QLatin1String("{origin}"), origin)
            .replace(QLatin1String("{host}"), server->url(QString()).authority());
    };
    server->setResponse(gatewayPath, {200, gatewayManifest(ownVersion, server->url(installerPath).toString())});
    server->setResponse(clientPath, withBehaviour(TestHttpServer::Behaviour::Stall));

    LauncherSettings settings = settingsFor({}, {});
    settings.gatewayManifestLocation = resolve(gatewayLocation);
    settings.defaultGatewayManifestLocation = resolve(defaultLocation);
    settings.clientManifestLocation = resolve(clientLocation);
    startWindow(settings);

    QTRY_COMPARE_WITH_TIMEOUT(server->requestsFor(clientPath).size(), 1, waitMs);
    QCOMPARE(status(), QStringLiteral("Checking KOVA..."));
    QVERIFY(!retryShown());

    const QList<TestHttpServer::Request> requests = server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].target, gatewayTarget);
    QCOMPARE(requests[1].target, clientTarget);
    for (const TestHttpServer::Request &request : requests) {
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("KovaGateway/2026.7.24"));
    }

    const QStringList expected{
        QStringLiteral("info Requesting Gateway manifest: %1").arg(resolve(gatewayLogged)),
        QStringLiteral("info gateway manifest received after N ms: HTTP 200"),
        QStringLiteral("info Requesting client manifest: %1").arg(origin + clientTarget),
    };
    QCOMPARE(newLogLines(), expected);
}

void TestReleaseRequests::testUnusableManifestUrl_data()
{
    QTest::addColumn<bool>("gatewayUsable");
    QTest::addColumn<QString>("message");

    QTest::newRow("blank Gateway location and blank default")
        << false << QStringLiteral("Gateway release URL is not configured.");
    QTest::newRow("blank client location") << true << QStringLiteral("Client release URL is not configured.");
    QTest::newRow("client location with a password over http")
        << true << QStringLiteral("Client release URL sends a password without encryption.");
}

void TestReleaseRequests::testUnusableManifestUrl()
{
    QFETCH(bool, gatewayUsable);
    QFETCH(QString, message);

    server->setResponse(gatewayPath, {200, gatewayManifest(ownVersion, server->url(installerPath).toString())});
    LauncherSettings settings = settingsFor(server->url(gatewayPath), {});
    settings.clientManifestLocation = message.contains(QLatin1String("password"))
        ? server->url(clientPath).toString().replace(QLatin1String("://"), QLatin1String("://ann:secret@"))
        : QStringLiteral("   ");
    if (!gatewayUsable) {
        settings.gatewayManifestLocation = QStringLiteral("  ");
        settings.defaultGatewayManifestLocation = QString();
        settings.clientManifestLocation = server->url(clientPath).toString();
    }
    startWindow(settings);

    QTRY_COMPARE_WITH_TIMEOUT(status(), message, waitMs);
    QVERIFY(!retryShown());
    // A request would have left a running reply behind.
    for (const QNetworkReply *reply : window->findChildren<QNetworkReply *>())
        QVERIFY(!reply->isRunning());
    QStringList targets;
    for (const TestHttpServer::Request &request : server->requests())
        targets << request.target;
    QCOMPARE(targets, gatewayUsable ? QStringList{gatewayPath + "?edition=demo"} : QStringList());
    for (const QString &line : newLogLines())
        QVERIFY2(!line.contains(QLatin1String("client manifest")) && !line.contains(QLatin1String("secret")),
                 qPrintable(line));
}

void TestReleaseRequests::testManifestReply_data()
{
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<bool>("closedPort");
    // In the texts {gateway} and {client} stand for the two manifest URLs.
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QStringList>("logLines"); // after the request line

    using Behaviour = TestHttpServer::Behaviour;
    const QString networkFailure =
        QStringLiteral("warning gateway manifest failed after N ms: networkError=%1, message=%2");
    const QString httpFailure = QStringLiteral("warning gateway manifest failed after N ms: HTTP %1, body=%2");
    const QString unavailable = QStringLiteral("Unable to download release data: %1");

    QTest::newRow("connection refused")
        << TestHttpServer::Response() << true << unavailable.arg("Connection refused") << true
        << QStringList{networkFailure.arg(1).arg("Connection refused")};
    QTest::newRow("connection dropped after the request")
        << withBehaviour(Behaviour::DropAfterRequest) << false << unavailable.arg("Connection closed") << true
        << QStringList{networkFailure.arg(2).arg("Connection closed")};
    QTest::newRow("connection dropped mid-body")
        << withBehaviour(Behaviour::DropMidBody, QByteArray(400, 'x')) << false << unavailable.arg("Connection closed")
        << true << QStringList{networkFailure.arg(2).arg("Connection closed")};

    // The library turns 4xx and 5xx into network errors of its own, so they never reach the status test.
    const QString serverReplied = QStringLiteral("Error transferring {gateway} - server replied: %1");
    QTest::newRow("HTTP 404: content not found")
        << TestHttpServer::Response(404, "no such manifest") << false
        << unavailable.arg(serverReplied.arg("Not Found")) << true
        << QStringList{
               networkFailure.arg(int(QNetworkReply::ContentNotFoundError)).arg(serverReplied.arg("Not Found"))};
    QTest::newRow("HTTP 500: internal server error")
        << TestHttpServer::Response(500, "broken") << false
        << unavailable.arg(serverReplied.arg("Internal Server Error")) << true
        << QStringList{networkFailure.arg(int(QNetworkReply::InternalServerError))
                           .arg(serverReplied.arg("Internal Server Error"))};

    QTest::newRow("HTTP 304 without a body") << TestHttpServer::Response(304) << false
                                             << QStringLiteral("Release service returned HTTP 304.") << true
                                             << QStringList{httpFailure.arg(304).arg("<empty>")};
    QTest::newRow("HTTP 300 with a body") << TestHttpServer::Response(300, "choose one") << false
                                          << QStringLiteral("Release service returned HTTP 300.") << true
                                          << QStringList{httpFailure.arg(300).arg("choose one")};
    QTest::newRow("HTTP 300 with a line break in the body")
        << TestHttpServer::Response(300, "not json\n" + forgedRecord) << false
        << QStringLiteral("Release service returned HTTP 300.") << true
        << QStringList{httpFailure.arg(300).arg("not json\\n" + QString::fromLatin1(forgedRecord))};
    TestHttpServer::Response oddReason(404, "missing");
    oddReason.reason = "Not Found\x1b[2J\t" + forgedRecord;
    const QString oddReasonText = serverReplied.arg("Not Found\x1b[2J\t" + QString::fromLatin1(forgedRecord));
    QTest::newRow("reason phrase with control characters")
        << oddReason << false << unavailable.arg(oddReasonText) << true
        << QStringList{networkFailure.arg(int(QNetworkReply::ContentNotFoundError)).arg(escapedForLog(oddReasonText))};
    const QByteArray limit = QByteArray(2047, 'a') + 'b';
    QTest::newRow("2048-byte body logged whole")
        << TestHttpServer::Response(300, limit) << false << QStringLiteral("Release service returned HTTP 300.")
        << true << QStringList{httpFailure.arg(300).arg(QString::fromLatin1(limit))};
    QTest::newRow("2049-byte body truncated")
        << TestHttpServer::Response(300, limit + 'c') << false << QStringLiteral("Release service returned HTTP 300.")
        << true << QStringList{httpFailure.arg(300).arg(QString::fromLatin1(limit) + "... <truncated>")};
    QTest::newRow("character cut at the limit")
        << TestHttpServer::Response(300, QByteArray(2047, 'a') + "\xc3\xa9") << false
        << QStringLiteral("Release service returned HTTP 300.") << true
        << QStringList{httpFailure.arg(300).arg(QString(2047, 'a') + QChar(QChar::ReplacementCharacter)
                                                + "... <truncated>")};

    QJsonParseError emptyBody;
    QJsonDocument::fromJson(QByteArray(), &emptyBody);
    const QString parseError = QStringLiteral("Invalid gateway release JSON: %1.").arg(emptyBody.errorString());
    QTest::newRow("HTTP 204 hands the empty body on")
        << TestHttpServer::Response(204) << false
        << QStringLiteral("Unable to read Gateway release manifest: %1").arg(parseError) << true
        << QStringList{QStringLiteral("info gateway manifest received after N ms: HTTP 204"),
                       QStringLiteral("warning Gateway manifest parse failed: %1, body=<empty>").arg(parseError)};
    QTest::newRow("HTTP 200 hands the manifest on")
        << TestHttpServer::Response(200, gatewayManifest(ownVersion, "https://127.0.0.1/setup.exe")) << false
        << QStringLiteral("Checking KOVA...") << false
        << QStringList{QStringLiteral("info gateway manifest received after N ms: HTTP 200"),
                       QStringLiteral("info Requesting client manifest: {client}")};
    QTest::newRow("HTTP 299 is a success")
        << TestHttpServer::Response(299, gatewayManifest(ownVersion, "https://127.0.0.1/setup.exe")) << false
        << QStringLiteral("Checking KOVA...") << false
        << QStringList{QStringLiteral("info gateway manifest received after N ms: HTTP 299"),
                       QStringLiteral("info Requesting client manifest: {client}")};
}

void TestReleaseRequests::testManifestReply()
{
    QFETCH(TestHttpServer::Response, response);
    QFETCH(bool, closedPort);
    QFETCH(QString, message);
    QFETCH(bool, retry);
    QFETCH(QStringList, logLines);

    server->setResponse(gatewayPath, response);
    server->setResponse(clientPath, withBehaviour(TestHttpServer::Behaviour::Stall));
    const QUrl gatewayUrl = closedPort ? unusedLocalUrl(gatewayPath) : server->url(gatewayPath);
    startWindow(settingsFor(gatewayUrl, server->url(clientPath)));

    const auto resolve = [&](QString text) {
        return text.replace(QLatin1String("{gateway}"), gatewayUrl.toString() + "?edition=demo")
            .replace(QLatin1String("{client}"), server->url(clientPath + "?product=kova-demo").toString());
    };
    QStringList expected{resolve(QStringLiteral("info Requesting Gateway manifest: {gateway}"))};
    for (const QString &line : logLines)
        expected << resolve(line);
    if (retry)
        expected << resolve(QStringLiteral("warning Failure shown: ") + escapedForLog(message));
    QTRY_COMPARE_WITH_TIMEOUT(newLogLines(), expected, waitMs);
    QCOMPARE(status(), resolve(message));
    QCOMPARE(retryShown(), retry);
}

void TestReleaseRequests::testManifestTimeout()
{
    server->setResponse(gatewayPath, withBehaviour(TestHttpServer::Behaviour::Stall));
    startWindow(settingsFor(server->url(gatewayPath), server->url(clientPath)));
    QCOMPARE(status(), QStringLiteral("Checking KOVA Gateway..."));

    QTRY_VERIFY_WITH_TIMEOUT(retryShown(), 10000 + waitMs);
    const QString url = server->url(gatewayPath + "?edition=demo").toString();
    const QStringList expected{
        QStringLiteral("info Requesting Gateway manifest: %1").arg(url),
        QStringLiteral("warning Gateway manifest request timed out after 10000 ms: %1").arg(url),
        QStringLiteral("warning gateway manifest failed after N ms: networkError=%1, message=Operation canceled")
            .arg(int(QNetworkReply::OperationCanceledError)),
        QStringLiteral("warning Failure shown: Unable to download release data: Operation canceled"),
    };
    QCOMPARE(newLogLines(), expected);
    QCOMPARE(status(), QStringLiteral("Unable to download release data: Operation canceled"));
    QCOMPARE(server->requests().size(), 1);
}

void TestReleaseRequests::testReplyTags_data()
{
    QTest::addColumn<QVariant>("purpose");
    QTest::addColumn<QVariant>("startedAt");
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("message");

    QTest::newRow("no tags: Gateway manifest, no elapsed time")
        << QVariant() << QVariant() << TestHttpServer::Response(300, "moved")
        << QStringLiteral("warning gateway manifest failed after -1 ms: HTTP 300, body=moved")
        << QStringLiteral("Release service returned HTTP 300.");
    QTest::newRow("start time 0: no elapsed time")
        << QVariant(qint32(ClientManifest)) << QVariant(qint64(0)) << TestHttpServer::Response(200, "[]")
        << QStringLiteral("info client manifest received after -1 ms: HTTP 200")
        << QStringLiteral("Unable to read KOVA client manifest: Client release JSON root must be an object.");
    QTest::newRow("unknown purpose: a manifest for the client handler")
        << QVariant(qint32(99)) << QVariant() << TestHttpServer::Response(200, "[]")
        << QStringLiteral("info request received after -1 ms: HTTP 200")
        << QStringLiteral("Unable to read KOVA client manifest: Client release JSON root must be an object.");
}

void TestReleaseRequests::testReplyTags()
{
    QFETCH(QVariant, purpose);
    QFETCH(QVariant, startedAt);
    QFETCH(TestHttpServer::Response, response);
    QFETCH(QString, logLine);
    QFETCH(QString, message);

    // The window's own request never ends, so only the foreign reply moves it.
    server->setResponse(gatewayPath, withBehaviour(TestHttpServer::Behaviour::Stall));
    startWindow(settingsFor(server->url(gatewayPath), server->url(clientPath)));
    server->setResponse(QStringLiteral("/foreign"), response);

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(server->url(QStringLiteral("/foreign"))));
    if (purpose.isValid())
        reply->setProperty(RequestPurposeProperty, purpose);
    if (startedAt.isValid())
        reply->setProperty(RequestStartedAtProperty, startedAt);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(waitMs));

    window->onReplyFinished(reply);
    QCOMPARE(newLogLines().mid(1, 1), QStringList{logLine});
    QCOMPARE(status(), message);
    QVERIFY(retryShown());
}

void TestReleaseRequests::testFileUrlsSkipStatusTest()
{
    QTemporaryDir releases;
    QVERIFY(releases.isValid());
    const QByteArray payload("zip bytes from a local path");
    const QString artifact = releases.filePath(QStringLiteral("kova-demo.zip"));
    const QString gatewayFile = releases.filePath(QStringLiteral("gateway.json"));
    const QString clientFile = releases.filePath(QStringLiteral("client.json"));
    QVERIFY(writeFile(artifact, payload));
    QVERIFY(writeFile(gatewayFile, gatewayManifest(ownVersion, "https://127.0.0.1/setup.exe")));
    // A plain path is taken as typed input and becomes a file URL.
    QVERIFY(writeFile(clientFile, clientManifest(artifact, payload.size() + 1)));

    startWindow(settingsFor(QUrl::fromLocalFile(gatewayFile), QUrl::fromLocalFile(clientFile)));

    const QString sizeMismatch =
        QStringLiteral("Downloaded KOVA client size mismatch. Expected %1 bytes, received %2 bytes.")
            .arg(payload.size() + 1)
            .arg(payload.size());
    QTRY_COMPARE_WITH_TIMEOUT(status(), sizeMismatch, waitMs);
    // File replies carry no HTTP status at all: 0, outside 200 to 299.
    const QStringList expected{
        QStringLiteral("info Requesting Gateway manifest: %1?edition=demo")
            .arg(QUrl::fromLocalFile(gatewayFile).toString()),
        QStringLiteral("info gateway manifest received after N ms: HTTP 0"),
        QStringLiteral("info Requesting client manifest: %1?product=kova-demo")
            .arg(QUrl::fromLocalFile(clientFile).toString()),
        QStringLiteral("info client manifest received after N ms: HTTP 0"),
        QStringLiteral("info KOVA client extracted size unknown: only HTTP hosts answer ranges"),
        QStringLiteral("info client zip downloaded after N ms: %1").arg(clientZipTarget()),
        QStringLiteral("warning Failure shown: %1").arg(sizeMismatch),
    };
    QCOMPARE(newLogLines(), expected);
    QCOMPARE(fileContents(clientZipTarget()), payload);
}

void TestReleaseRequests::testDownloadSucceeds_data()
{
    QTest::addColumn<bool>("installer");
    QTest::addColumn<bool>("olderTarget");

    QTest::newRow("client zip") << false << false;
    QTest::newRow("client zip replaces an older file") << false << true;
    QTest::newRow("Gateway installer") << true << false;
    QTest::newRow("Gateway installer replaces an older file") << true << true;
}

void TestReleaseRequests::testDownloadSucceeds()
{
    QFETCH(bool, installer);
    QFETCH(bool, olderTarget);

    const QByteArray body = installer ? QByteArray("new installer") : QByteArray("new client archive");
    const QString target = installer ? installerTarget() : clientZipTarget();
    if (olderTarget)
        QVERIFY(writeFile(target, "an older, complete download that is longer than the new one"));

    const QString artifact = installer ? installerPath : artifactPath;
    server->setResponse(artifact, {200, body});
    if (installer) {
        server->setResponse(gatewayPath,
                            {200, gatewayManifest(newerVersion, server->url(installerPath).toString())});
        startWindow(settingsFor(server->url(gatewayPath), server->url(clientPath)));
        QCOMPARE(status(), QStringLiteral("Checking KOVA Gateway..."));
    } else {
        startClientDownload({200, body}, body.size() + 1);
    }

    const QString handOffFailure = installer
        ? QStringLiteral("Gateway installer checksum mismatch. Expected %1, received %2.")
              .arg(wrongSha, sha256Hex(body))
        : QStringLiteral("Downloaded KOVA client size mismatch. Expected %1 bytes, received %2 bytes.")
              .arg(body.size() + 1)
              .arg(body.size());
    QTRY_COMPARE_WITH_TIMEOUT(status(), handOffFailure, waitMs);

    const QString label = installer ? QStringLiteral("gateway installer") : QStringLiteral("client zip");
    QCOMPARE(newLogLines().mid(newLogLines().size() - 2),
             QStringList({QStringLiteral("info %1 downloaded after N ms: %2").arg(label, target),
                          QStringLiteral("warning Failure shown: %1").arg(handOffFailure)}));
    QVERIFY(!QFileInfo::exists(target + ".part"));
    // The installer check deletes a file that fails it; the size check leaves the file for a look.
    if (!installer)
        QCOMPARE(fileContents(target), body);

    // The client's archive is first asked for its last bytes, to learn its extracted size.
    const QList<TestHttpServer::Request> requests = server->requestsFor(artifact);
    QCOMPARE(requests.size(), installer ? 1 : 2);
    if (!installer)
        QCOMPARE(requests[0].headers.value("range"), "bytes=0-" + QByteArray::number(body.size()));
    QCOMPARE(requests.constLast().target, artifact);
    QCOMPARE(requests.constLast().headers.value("user-agent"), QByteArray("KovaGateway/2026.7.24"));
    QVERIFY(!requests.constLast().headers.contains("range"));
}

void TestReleaseRequests::testDownloadFails_data()
{
    QTest::addColumn<TestHttpServer::Response>("response");
    // {url} stands for the artifact URL.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");

    using Behaviour = TestHttpServer::Behaviour;
    const QString httpFailure = QStringLiteral("warning client zip failed after N ms: HTTP %1, body=<empty>");
    const QString networkFailure =
        QStringLiteral("warning client zip failed after N ms: networkError=2, message=Connection closed");

    QTest::newRow("HTTP 404") << TestHttpServer::Response(404, "missing archive")
                              << QStringLiteral("Unable to download release data: Error transferring {url} - server "
                                                "replied: Not Found")
                              << QStringLiteral("warning client zip failed after N ms: networkError=203, message=Error "
                                                "transferring {url} - server replied: Not Found");
    QTest::newRow("HTTP 300 with a body: not logged")
        << TestHttpServer::Response(300, "choose one") << QStringLiteral("Release service returned HTTP 300.")
        << httpFailure.arg(300);
    QTest::newRow("HTTP 304") << TestHttpServer::Response(304) << QStringLiteral("Release service returned HTTP 304.")
                              << httpFailure.arg(304);
    QTest::newRow("dropped mid-body") << withBehaviour(Behaviour::DropMidBody, QByteArray(64 * 1024, 'p'))
                                      << QStringLiteral("Unable to download release data: Connection closed")
                                      << networkFailure;
    QTest::newRow("dropped after the request") << withBehaviour(Behaviour::DropAfterRequest)
                                               << QStringLiteral("Unable to download release data: Connection closed")
                                               << networkFailure;
}

void TestReleaseRequests::testDownloadFails()
{
    QFETCH(TestHttpServer::Response, response);
    QFETCH(QString, message);
    QFETCH(QString, logLine);

    const QByteArray older("an older, complete download");
    QVERIFY(writeFile(clientZipTarget(), older));
    startClientDownload(response);

    const QString url = server->url(artifactPath).toString();
    message.replace(QLatin1String("{url}"), url);
    logLine.replace(QLatin1String("{url}"), url);
    QTRY_COMPARE_WITH_TIMEOUT(status(), message, waitMs);
    QVERIFY(retryShown());
    QVERIFY(progressBar()->isHidden());
    QCOMPARE(newLogLines().mid(newLogLines().size() - 2),
             QStringList({logLine, QStringLiteral("warning Failure shown: %1").arg(message)}));
    QVERIFY(!QFileInfo::exists(clientZipTarget() + ".part"));
    QCOMPARE(fileContents(clientZipTarget()), older);
}

void TestReleaseRequests::testDownloadCannotStart_data()
{
    QTest::addColumn<QString>("artifactUrl"); // {url}: a URL the server answers
    QTest::addColumn<QString>("blockedPath"); // below the downloads folder
    QTest::addColumn<bool>("blockWithFolder");
    QTest::addColumn<QString>("message"); // {dir}: the folder of the client zip
    QTest::addColumn<bool>("retry");

    QTest::newRow("artifact URL unusable") << QStringLiteral("%zz") << QString() << false
                                           << QStringLiteral("KOVA client artifact URL is invalid.") << false;
    QTest::newRow("password over plain http")
        << QStringLiteral("http://ann:secret@127.0.0.1/artifacts/kova-demo.zip") << QString() << false
        << QStringLiteral("KOVA client artifact URL sends a password without encryption.") << false;
    QTest::newRow("a file where the folder belongs")
        << QStringLiteral("{url}") << QStringLiteral("kova-demo") << false
        << QStringLiteral("Unable to create download directory: {dir}") << true;
    QTest::newRow("a folder where the part file belongs")
        << QStringLiteral("{url}") << QStringLiteral("kova-demo/kova-demo_2026.8.0.zip.part") << true
        << QStringLiteral("Unable to write download file: Is a directory") << true;
}

void TestReleaseRequests::testDownloadCannotStart()
{
    QFETCH(QString, artifactUrl);
    QFETCH(QString, blockedPath);
    QFETCH(bool, blockWithFolder);
    QFETCH(QString, message);
    QFETCH(bool, retry);

    if (!blockedPath.isEmpty()) {
        const QString blocked = home->dataRoot() + QStringLiteral("/downloads/") + blockedPath;
        QVERIFY(blockWithFolder ? QDir().mkpath(blocked) : writeFile(blocked, "in the way"));
    }
    artifactUrl.replace(QLatin1String("{url}"), server->url(artifactPath).toString());
    server->setResponse(gatewayPath, {200, gatewayManifest(ownVersion, server->url(installerPath).toString())});
    server->setResponse(clientPath, {200, clientManifest(artifactUrl, 1)});
    startWindow(settingsFor(server->url(gatewayPath), server->url(clientPath)));

    message.replace(QLatin1String("{dir}"), QFileInfo(clientZipTarget()).absolutePath());
    QTRY_COMPARE_WITH_TIMEOUT(status(), message, waitMs);
    QCOMPARE(retryShown(), retry);
    QVERIFY(progressBar()->isHidden());
    QVERIFY(server->downloadsFor(artifactPath).isEmpty());
    const QStringList lines = newLogLines();
    QVERIFY(lines.contains(QStringLiteral("info client manifest received after N ms: HTTP 200")));
    QCOMPARE(lines.last(), QStringLiteral("warning Failure shown: %1").arg(message));
}

void TestReleaseRequests::testInstallerBounds_data()
{
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<qint64>("installerSize"); // below 0: not in the manifest
    QTest::addColumn<QString>("message");      // how the status starts; {dir}: the installer's folder
    QTest::addColumn<bool>("requested");

    TestHttpServer::Response endless(200);
    endless.behaviour = TestHttpServer::Behaviour::Endless;
    const TestHttpServer::Response small(200, "new installer");
    // The cap is 65536 bytes here.
    QTest::newRow("no size: an endless body is cut off at the cap")
        << endless << qint64(-1) << QStringLiteral("Gateway update installer is larger than 65536 bytes.") << true;
    QTest::newRow("no size: within the cap") << small << qint64(-1)
                                             << QStringLiteral("Gateway installer checksum mismatch.") << true;
    QTest::newRow("size given: cut off at the first byte beyond it")
        << endless << qint64(1 << 20)
        << QStringLiteral("Downloaded Gateway installer size mismatch. Expected 1048576 bytes, received ") << true;
    QTest::newRow("size given: a shorter file fails the size check")
        << small << qint64(14) << QStringLiteral("Downloaded Gateway installer size mismatch. Expected 14 bytes, received 13 bytes.")
        << true;
    QTest::newRow("size given: more than the disk holds")
        << small << (Q_INT64_C(1) << 50) << QStringLiteral("Not enough free disk space in {dir}: 1.00 PiB needed, ")
        << false;
}

void TestReleaseRequests::testInstallerBounds()
{
    QFETCH(TestHttpServer::Response, response);
    QFETCH(qint64, installerSize);
    QFETCH(QString, message);
    QFETCH(bool, requested);

    server->setResponse(gatewayPath,
                        {200, gatewayManifest(newerVersion, server->url(installerPath).toString(), installerSize)});
    server->setResponse(installerPath, response);
    LauncherSettings settings = settingsFor(server->url(gatewayPath), server->url(clientPath));
    settings.gatewayInstallerMaxBytes = 65536;
    startWindow(settings);

    message.replace(QLatin1String("{dir}"), QFileInfo(installerTarget()).absolutePath());
    QTRY_VERIFY2_WITH_TIMEOUT(status().startsWith(message), qPrintable(status()), waitMs);
    QVERIFY(retryShown());
    QCOMPARE(server->requestsFor(installerPath).size(), requested ? 1 : 0);
    // Stopped early: far less than the endless body's 256 MiB left the server, and nothing stays.
    QVERIFY2(server->bytesSent(installerPath) < 64 * 1024 * 1024,
             qPrintable(QString::number(server->bytesSent(installerPath))));
    QVERIFY(!QFileInfo::exists(installerTarget() + ".part"));
    QVERIFY(!QFileInfo::exists(installerTarget() + ".part.resume"));
    // Logged once, as shown.
    QCOMPARE(newLogLines().filter(QStringLiteral("Failure shown")),
             QStringList{QStringLiteral("warning Failure shown: ") + status()});
}

void TestReleaseRequests::testUserInfoKeptOut()
{
    QUrl artifact = server->url(artifactPath);
    artifact.setUserName(QStringLiteral("alice"));
    server->setResponse(gatewayPath, {200, gatewayManifest(ownVersion, server->url(installerPath).toString())});
    server->setResponse(clientPath, {200, clientManifest(artifact.toString(), 1)});
    server->setResponse(artifactPath, {404, "missing"});
    startWindow(settingsFor(server->url(gatewayPath), server->url(clientPath)));

    // The library quotes the URL in its error text; what reaches window and log has no user-info.
    QTRY_COMPARE_WITH_TIMEOUT(status(),
                              QStringLiteral("Unable to download release data: Error transferring %1 - server "
                                             "replied: Not Found")
                                  .arg(server->url(artifactPath).toString()),
                              waitMs);
    QCOMPARE(server->downloadsFor(artifactPath).size(), 1);
    const QStringList lines = newLogLines();
    QCOMPARE(lines.filter(QStringLiteral("client zip failed")).size(), 1);
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1String("alice")), qPrintable(line));
}

void TestReleaseRequests::testProgressWhileDownloading_data()
{
    QTest::addColumn<bool>("contentLength");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");

    // A third of the body has arrived: 33.3 percent.
    QTest::newRow("length known: whole percent, rounded down") << true << 100 << 33;
    QTest::newRow("no length: busy") << false << 0 << 0;
}

void TestReleaseRequests::testProgressWhileDownloading()
{
    QFETCH(bool, contentLength);
    QFETCH(int, maximum);
    QFETCH(int, value);

    // The library reports progress at most every 100 ms: the first chunk comes later than that.
    TestHttpServer::Response response = trickled(QByteArray(3 * 1000, 'z'), 1000, 300);
    response.behaviour = TestHttpServer::Behaviour::StallMidBody;
    response.sendContentLength = contentLength;
    startClientDownload(response);

    QNetworkReply *reply = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((reply = window->findChild<QNetworkReply *>()) && reply->url().path() == artifactPath,
                             waitMs);
    QSignalSpy progress(reply, &QNetworkReply::downloadProgress);
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.constLast().at(0).toLongLong() == 1000, waitMs);

    QCOMPARE(status(), QStringLiteral("Downloading KOVA..."));
    QVERIFY(!progressBar()->isHidden());
    QCOMPARE(progressBar()->minimum(), 0);
    QCOMPARE(progressBar()->maximum(), maximum);
    QCOMPARE(progressBar()->value(), value);
}

void TestReleaseRequests::testProgressOverWholeDownload_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("contentLength");
    QTest::addColumn<qint64>("announcedSize"); // in the manifest; 0 for none
    // Every value the bar takes, ending with the reset of the hand-off's failure.
    QTest::addColumn<QList<int>>("values");

    QTest::newRow("length known") << 4000 << true << qint64(0) << QList<int>{25, 50, 75, 100, 0};
    QTest::newRow("no length, size from the manifest") << 4000 << false << qint64(4000) << QList<int>{25, 50, 75, 100, 0};
    // Busy until the library's closing report, which gives the received size as the total.
    QTest::newRow("neither") << 4000 << false << qint64(0) << QList<int>{100, 0};
    // A total of 0 keeps the bar busy, and the value never moves.
    QTest::newRow("zero bytes, length 0") << 0 << true << qint64(0) << QList<int>();
}

void TestReleaseRequests::testProgressOverWholeDownload()
{
    QFETCH(int, size);
    QFETCH(bool, contentLength);
    QFETCH(qint64, announcedSize);
    QFETCH(QList<int>, values);

    const QByteArray body(size, 'q');
    TestHttpServer::Response response = trickled(body, 1000, 150);
    response.sendContentLength = contentLength;
    startClientDownload(response, announcedSize);
    QSignalSpy changes(progressBar(), &QProgressBar::valueChanged);

    const QString handOffFailure =
        QStringLiteral("KOVA client zip checksum mismatch. Expected %1, received %2.").arg(wrongSha, sha256Hex(body));
    QTRY_COMPARE_WITH_TIMEOUT(status(), handOffFailure, waitMs);
    QList<int> seen;
    for (const QList<QVariant> &arguments : changes)
        seen << arguments.at(0).toInt();
    QCOMPARE(seen, values);
}

void TestReleaseRequests::testEndlessManifest_data()
{
    QTest::addColumn<bool>("client");

    QTest::newRow("gateway manifest") << false;
    QTest::newRow("client manifest") << true;
}

void TestReleaseRequests::testEndlessManifest()
{
    QFETCH(bool, client);

    TestHttpServer::Response endless(200);
    endless.behaviour = TestHttpServer::Behaviour::Endless;
    const QString path = client ? clientPath : gatewayPath;
    if (client)
        startClientDownload(endless);
    server->setResponse(path, endless);
    if (!client)
        startWindow(settingsFor(server->url(gatewayPath), server->url(clientPath)));

    const QString label = client ? QStringLiteral("client manifest") : QStringLiteral("gateway manifest");
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Unable to download release data: %1 is larger than 1048576 bytes.").arg(label),
                              waitMs);
    QVERIFY(retryShown());
    QCOMPARE(newLogLines().mid(newLogLines().size() - 2),
             QStringList({QStringLiteral("warning %1 failed after N ms: body larger than 1048576 bytes").arg(label),
                          QStringLiteral("warning Failure shown: %1").arg(status())}));
    // Cut off at the limit, not read on until the time-out.
    QVERIFY2(server->bytesSent(path) < 32 * 1024 * 1024, qPrintable(QString::number(server->bytesSent(path))));
}

void TestReleaseRequests::testRetryResumes()
{
    QByteArray body(300 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i % 241);
    TestHttpServer::Response cut(200, body);
    cut.headers << qMakePair(QByteArray("ETag"), QByteArray("\"r1\""));
    cut.behaviour = TestHttpServer::Behaviour::DropMidBody;
    // One byte more than the body: the size check after the download keeps the file to compare.
    startClientDownload(cut, body.size() + 1);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Unable to download release data: Connection closed"), waitMs);
    const qint64 kept = QFileInfo(clientZipTarget() + ".part").size();
    QVERIFY(kept > 0 && kept < body.size());

    TestHttpServer::Response whole(200, body);
    whole.headers = cut.headers;
    whole.honourRanges = true;
    server->setResponse(artifactPath, whole);
    window->findChild<QPushButton *>(QStringLiteral("downloadButton"))->click();

    QTRY_COMPARE_WITH_TIMEOUT(status(),
                              QStringLiteral("Downloaded KOVA client size mismatch. Expected %1 bytes, received %2 bytes.")
                                  .arg(body.size() + 1)
                                  .arg(body.size()),
                              waitMs);
    QCOMPARE(fileContents(clientZipTarget()), body);
    const TestHttpServer::Request resumed = server->requestsFor(artifactPath).constLast();
    QCOMPARE(resumed.headers.value("range"), "bytes=" + QByteArray::number(kept) + '-');
    QCOMPARE(resumed.headers.value("if-range"), QByteArray("\"r1\""));
    QVERIFY(!QFileInfo::exists(clientZipTarget() + ".part.resume"));
}

void TestReleaseRequests::testNotEnoughSpace()
{
    constexpr qint64 petabyte = Q_INT64_C(1) << 50;
    startClientDownload({200, "never asked for"}, petabyte);

    // A host without ranges: the archive's size stands in for what it extracts to.
    const QString expected = QStringLiteral("Not enough free disk space in %1: 2.00 PiB needed, ")
                                 .arg(QFileInfo(clientZipTarget()).absolutePath());
    QTRY_VERIFY2_WITH_TIMEOUT(status().startsWith(expected), qPrintable(status()), waitMs);
    QVERIFY(retryShown());
    QVERIFY(server->downloadsFor(artifactPath).isEmpty());
}

void TestReleaseRequests::testBodyLongerThanAnnounced()
{
    // Far more than the manifest announces: read to its end, it would all pass through memory.
    constexpr qint64 announced = 1024 * 1024;
    const QByteArray body(64 * 1024 * 1024, 'x');
    startClientDownload({200, body}, announced);

    QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(QLatin1String("Downloaded KOVA client size mismatch")), waitMs);
    const QRegularExpressionMatch received =
        QRegularExpression(QStringLiteral("^Downloaded KOVA client size mismatch. Expected 1048576 bytes, "
                                          "received (\\d+) bytes.$"))
            .match(status());
    QVERIFY2(received.hasMatch(), qPrintable(status()));
    QVERIFY(received.captured(1).toLongLong() > announced);
    QVERIFY(retryShown());
    // Cut off at once: the rest never left the server.
    QVERIFY2(server->bytesSent(artifactPath) < body.size() / 2, qPrintable(QString::number(server->bytesSent(artifactPath))));
    QVERIFY(!QFileInfo::exists(clientZipTarget() + ".part"));
    QVERIFY(!QFileInfo::exists(clientZipTarget()));
    QCOMPARE(newLogLines().mid(newLogLines().size() - 2),
             QStringList({QStringLiteral("warning client zip stopped after N ms: %1").arg(status()),
                          QStringLiteral("warning Failure shown: %1").arg(status())}));
}

void TestReleaseRequests::testWriteFailureStopsDownload()
{
    const QByteArray body(64 * 1024 * 1024, 'w');
    startClientDownload({200, body});
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Downloading KOVA..."), waitMs);
    QString message;
    {
        const FileSizeLimit limit(1024 * 1024);
        QTRY_VERIFY_WITH_TIMEOUT((message = status()) != QStringLiteral("Downloading KOVA..."), waitMs);
    }

    QCOMPARE(message, QStringLiteral("Unable to write download file: File too large"));
    QVERIFY(retryShown());
    // Stopped at the failed write, not at the last byte.
    QVERIFY2(server->bytesSent(artifactPath) < body.size() / 2, qPrintable(QString::number(server->bytesSent(artifactPath))));
    QVERIFY(!QFileInfo::exists(clientZipTarget() + ".part"));
    QVERIFY(!QFileInfo::exists(clientZipTarget()));
}

void TestReleaseRequests::testLeftoverPartIsRemoved()
{
    // Were the leftover opened rather than removed, the write would land in the linked file.
    QTemporaryDir elsewhere;
    const QString unrelated = elsewhere.filePath(QStringLiteral("unrelated.txt"));
    QVERIFY(writeFile(unrelated, "unrelated contents"));
    QVERIFY(QDir().mkpath(QFileInfo(clientZipTarget()).absolutePath()));
    QVERIFY(QFile::link(unrelated, clientZipTarget() + ".part"));

    const QByteArray body("fresh archive");
    startClientDownload({200, body}, body.size() + 1);

    QTRY_COMPARE_WITH_TIMEOUT(
        status(), QStringLiteral("Downloaded KOVA client size mismatch. Expected 14 bytes, received 13 bytes."), waitMs);
    QCOMPARE(fileContents(unrelated), QByteArray("unrelated contents"));
    QCOMPARE(fileContents(clientZipTarget()), body);
    QVERIFY(!QFileInfo(clientZipTarget()).isSymLink());
    QVERIFY(!QFileInfo::exists(clientZipTarget() + ".part"));
}

void TestReleaseRequests::testSupersededDownload()
{
    const QByteArray first(2000, 'A');
    const QByteArray second(3000, 'B');
    TestHttpServer::Response slow = trickled(first, 500, 100);
    slow.behaviour = TestHttpServer::Behaviour::StallMidBody;
    startClientDownload(slow, second.size() + 1);
    QTRY_COMPARE_WITH_TIMEOUT(server->downloadsFor(artifactPath).size(), 1, waitMs);
    QCOMPARE(status(), QStringLiteral("Downloading KOVA..."));

    // The same target: the first reply's part path is the second one's.
    const QString nextPath = QStringLiteral("/artifacts/again.zip");
    server->setResponse(nextPath, trickled(second, 1000, 100));
    window->startDownload(server->url(nextPath), clientZipTarget(), ClientZip);
    QCOMPARE(status(), QStringLiteral("Downloading KOVA..."));
    QVERIFY(!retryShown());
    QVERIFY(!progressBar()->isHidden());
    QVERIFY(QFileInfo::exists(clientZipTarget() + ".part"));

    const QString handOffFailure =
        QStringLiteral("Downloaded KOVA client size mismatch. Expected 3001 bytes, received 3000 bytes.");
    QTRY_COMPARE_WITH_TIMEOUT(status(), handOffFailure, waitMs);
    QCOMPARE(fileContents(clientZipTarget()), second);
    const QStringList lines = newLogLines();
    const QStringList expected{
        QStringLiteral("info client zip superseded after N ms: networkError=%1, message=Operation canceled")
            .arg(int(QNetworkReply::OperationCanceledError)),
        QStringLiteral("info client zip downloaded after N ms: %1").arg(clientZipTarget()),
        QStringLiteral("warning Failure shown: %1").arg(handOffFailure),
    };
    QCOMPARE(lines.mid(lines.size() - 3), expected);
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1String("failed")), qPrintable(line));
}

void TestReleaseRequests::testProxyAsksForCredentials_data()
{
    QTest::addColumn<bool>("manifestRefused"); // or else the client archive
    QTest::addColumn<QString>("label");

    QTest::newRow("Gateway manifest") << true << QStringLiteral("gateway manifest");
    QTest::newRow("client archive") << false << QStringLiteral("client zip");
}

void TestReleaseRequests::testProxyAsksForCredentials()
{
    QFETCH(bool, manifestRefused);
    QFETCH(QString, label);

    // Only https goes through the proxy: the manifests on the plain http server stay direct.
    TestHttpServer proxy;
    QVERIFY(proxy.isListening());
    proxy.setResponse(QStringLiteral("releases.example.test:443"), proxyCredentialsRequired());
    const QString proxyAddress = proxy.url(QString()).authority();
    setHttpsProxy(proxyAddress);

    const QString remote = QStringLiteral("https://releases.example.test");
    const QByteArray older("an older, complete download");
    QVERIFY(writeFile(clientZipTarget(), older));
    server->setResponse(gatewayPath, {200, gatewayManifest(ownVersion, server->url(installerPath).toString())});
    server->setResponse(clientPath, {200, clientManifest(remote + artifactPath, 0)});
    startWindow(settingsFor(manifestRefused ? QUrl(remote + gatewayPath) : server->url(gatewayPath),
                            server->url(clientPath)));

    QTRY_COMPARE_WITH_TIMEOUT(
        status(),
        QStringLiteral("The proxy %1 asks for credentials, which the launcher does not support.").arg(proxyAddress),
        waitMs);
    QVERIFY(retryShown());
    QCOMPARE(proxy.requests().size(), 1);
    QCOMPARE(proxy.requests().constFirst().method, QByteArray("CONNECT"));
    QVERIFY(!proxy.requests().constFirst().headers.contains("proxy-authorization"));

    const QStringList lines = newLogLines();
    const QString via = QStringLiteral(" via proxy %1").arg(proxyAddress);
    if (manifestRefused)
        QCOMPARE(lines.constFirst(),
                 QStringLiteral("info Requesting Gateway manifest: %1%2?edition=demo%3").arg(remote, gatewayPath, via));
    else
        QVERIFY(lines.contains(QStringLiteral("info Requesting client manifest: %1?product=kova-demo")
                                   .arg(server->url(clientPath).toString())));
    QVERIFY2(lines.value(lines.size() - 2)
                 .startsWith(QStringLiteral("warning %1%2 failed after N ms: networkError=%3, message=")
                                 .arg(label, via)
                                 .arg(int(QNetworkReply::ProxyAuthenticationRequiredError))),
             qPrintable(lines.value(lines.size() - 2)));
    QCOMPARE(lines.constLast(), QStringLiteral("warning Failure shown: ") + status());
    // A refused download keeps nothing of its own and spares the complete file already there.
    QVERIFY(!QFileInfo::exists(clientZipTarget() + ".part"));
    QCOMPARE(fileContents(clientZipTarget()), older);
}

QTEST_MAIN(TestReleaseRequests)

#include "test_releaserequests.moc"
