/*
 * Drives the launcher's MainWindow end to end: constructing a window starts a run that checks the
 * Gateway manifest, then the client manifest, may fetch an installer or a client archive, and ends
 * either ready, with Launch and maybe Upgrade, or in a failure view with Retry and maybe Launch.
 * Each test sets the outcome before building the window, by editing manifests that LocalRelease
 * publishes, placing client versions, state and launch records in the isolated data root, or
 * pointing a request at a server that never answers. The status text and visible controls are then
 * polled with QTRY until the run settles. Log records are read from a logLineCount mark, so each
 * check sees only what its own window logged.
 */
#include "app/filelogging.h"
#include "app/startup.h"
#include "install/installrecord.h"
#include "state/launchrecord.h"
#include "support/localrelease.h"
#include "support/testenvironment.h"
#include "support/testhttpserver.h"
#include "support/windowprobe.h"
#include "ui/downloaddetails.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// Poll limit for a run to reach the status a test waits for; local replies normally arrive long
// before.
constexpr int replyTimeoutMs = 15000;
// Ready status of the demo edition; testOtherEditionReady expects a different text for the full
// edition.
const QString readyText = QStringLiteral("KOVA demo is ready.");

// Accepts connections and never answers, so a run stays in the phase that sent the request.
class SilentServer : public QTcpServer
{
public:
    // Listens on a loopback port chosen by the system; url() reads the port back.
    SilentServer()
    {
        QVERIFY(listen(QHostAddress::LocalHost));
        // Drains every pending connection in a loop, since one signal can stand for several; the
        // sockets are kept open under the server and never read or answered, so the request stays
        // pending.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                socket->setParent(this);
        });
    }
    QString url(const QString &name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(name);
    }
};

// Stands in for the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL handed to the handler, in the order it came.
    QList<QUrl> opened;
public Q_SLOTS:
    // Must stay a slot named open, because setUrlHandler is given the method by that name and
    // calls it by name.
    void open(const QUrl &url) { opened << url; }
};

QString requiredVersionText(const MainWindow &window)
{
    // Text of the required-version row, "-" while a run has no manifest version to show.
    return window.findChild<QLabel *>(QStringLiteral("requiredVersionValue"))->text();
}

int countRecords(const QStringList &records, const QString &prefix)
{
    // Counts the records that start with prefix; "info Requesting" counts every request record of
    // any kind.
    int count = 0;
    for (const QString &record : records)
        count += record.startsWith(prefix) ? 1 : 0;
    return count;
}

// Matches part anywhere in a record, unlike countRecords.
QStringList recordsContaining(const QStringList &records, const QString &part)
{
    QStringList found;
    for (const QString &record : records) {
        if (record.contains(part))
            found << record;
    }
    return found;
}

// Returns Qt's own parser message for body, so the expected status and log text match whatever
// wording the Qt version under test produces.
QString jsonParserError(const QByteArray &body)
{
    QJsonParseError error;
    QJsonDocument::fromJson(body, &error);
    return error.errorString();
}

// Keys may be slash paths such as "upgrade/url"; rows pass a null QVariant where the member must
// end up missing.
void applyEdits(QJsonObject &manifest, const QVariantMap &edits)
{
    for (auto it = edits.begin(); it != edits.end(); ++it)
        setJsonMember(manifest, it.key(), it.value());
}

} // namespace

class TestLauncherFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void testBuildConstants_data();
    void testBuildConstants();
    void testRunningPhases_data();
    void testRunningPhases();
    void testGatewayDecisions_data();
    void testGatewayDecisions();
    void testClientDecisions_data();
    void testClientDecisions();
    void testInstalledClient_data();
    void testInstalledClient();
    void testDamagedStateFile();
    void testRetryStartsFromGateway();
    void testOtherEditionReady();
    void testUpgradeOffer_data();
    void testUpgradeOffer();
    void testUpgradeOpensBrowser();
    void testUpgradeUrlUnusable();
    void testUpgradeOpenRefused();
    void testRememberDismissal();
    void testRememberSaveFails();
    void testKeyboardInReadyPhase();
    void testInstalledClientOnFailure_data();
    void testInstalledClientOnFailure();
    void testLaunchFromFailure();
    void testDownloadDetails();

private:
    // Folder of the kova-demo product, with one subfolder per placed version.
    QString productDir() const { return home->dataRoot() + QStringLiteral("/clients/kova-demo"); }
    QString statePath() const { return home->dataRoot() + QStringLiteral("/gateway-state.json"); }
    QString launchRecordsPath() const { return home->dataRoot() + QStringLiteral("/client-launch.json"); }
    // Version 2026.7.24 complete on disk and active in the state file, so a run gets ready at once.
    void prepareInstalledLatest(const QString &dismissedMajor = QString());

    // Lives for the whole test case; release is rebuilt for every test.
    std::unique_ptr<IsolatedHome> home;
    std::unique_ptr<LocalRelease> release;
};

void TestLauncherFlow::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
    // Application identity is set before file logging starts, and logging is set up once, so every
    // test writes to the same log and reads its own part through logLineCount marks.
    setApplicationIdentity();
    setupFileLogging();
}

void TestLauncherFlow::init()
{
    // Wiping the data root keeps state, versions and launch records of one test out of the next; a
    // fresh LocalRelease gives each test unedited manifests.
    QDir(home->dataRoot()).removeRecursively();
    release = std::make_unique<LocalRelease>();
}

void TestLauncherFlow::cleanup()
{
    release.reset();
}

void TestLauncherFlow::prepareInstalledLatest(const QString &dismissedMajor)
{
    // The placed client writes to the marker path when it is started, which is how tests see a
    // launch.
    placeClientVersion(home->dataRoot(), QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"),
                       release->clientMarkerPath());
    // Marks 2026.7.24 active, with no previous version and the optional dismissed upgrade major.
    QVERIFY(writeFile(statePath(), stateJson(QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"),
                                             QString(), dismissedMajor)));
}

void TestLauncherFlow::testBuildConstants_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("expectedStatus");

    QTest::newRow("version not x.y.z") << "2026.7" << "demo"
                                       << "Invalid Gateway version: Version '2026.7' must use numeric x.y.z format.";
    QTest::newRow("edition without product") << "2026.7.24" << "trial" << "Invalid Gateway edition: trial";
    // The build edition is trimmed and lower-cased before it is checked, so " Trial " is reported
    // as "trial".
    QTest::newRow("edition quoted trimmed and lower-cased") << "2026.7.24" << " Trial " << "Invalid Gateway edition: trial";
}

void TestLauncherFlow::testBuildConstants()
{
    QFETCH(QString, version);
    QFETCH(QString, edition);
    QFETCH(QString, expectedStatus);

    release->publishStandardRelease();
    LauncherSettings settings = release->settings();
    settings.buildVersion = version;
    settings.buildEdition = edition;
    // The mark is taken before the window, so every record the window logs comes after it.
    const int mark = logLineCount();
    MainWindow window(settings);

    QCOMPARE(statusText(window), expectedStatus);
    // No controls at all: a build with invalid constants offers neither Retry nor Launch.
    QCOMPARE(shownControls(window), QString());
    QVERIFY(!windowButton(window, QStringLiteral("downloadButton"))->isEnabled());
    // The current-version row shows the build version as given, even when it is invalid.
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("currentVersionValue"))->text(), version);
    QCOMPARE(requiredVersionText(window), QStringLiteral("-"));
    // A request would have been logged when it was sent, before any reply.
    QCOMPARE(countRecords(logRecordsSince(mark), QStringLiteral("info Requesting")), 0);
}

void TestLauncherFlow::testRunningPhases_data()
{
    QTest::addColumn<QString>("silentPart");
    QTest::addColumn<QString>("expectedStatus");
    QTest::addColumn<QString>("expectedControls");

    // silentPart chooses which request goes to SilentServer; the run stays in the phase that sent
    // it.
    QTest::newRow("checking Gateway") << "gateway manifest" << "Checking KOVA Gateway..." << "";
    QTest::newRow("checking client") << "client manifest" << "Checking KOVA..." << "";
    QTest::newRow("updating Gateway") << "installer" << "Updating KOVA Gateway..." << "Progress";
    QTest::newRow("downloading client") << "archive" << "Downloading KOVA..." << "Progress";
}

void TestLauncherFlow::testRunningPhases()
{
    QFETCH(QString, silentPart);
    QFETCH(QString, expectedStatus);
    QFETCH(QString, expectedControls);

    // Declared before the window so it is destroyed after it, keeping the unanswered connections
    // open while the window exists.
    SilentServer server;
    const QString archive = release->publishStandardRelease();
    LauncherSettings settings = release->settings();
    QJsonObject gateway = release->gatewayManifest();
    QJsonObject client = release->clientManifest(archive);
    if (silentPart == QLatin1String("gateway manifest")) {
        settings.gatewayManifestLocation = server.url(QStringLiteral("gateway.json"));
    } else if (silentPart == QLatin1String("client manifest")) {
        settings.clientManifestLocation = server.url(QStringLiteral("client.json"));
    } else if (silentPart == QLatin1String("installer")) {
        // A latest version above the build's makes the run fetch the installer, from the silent
        // server.
        gateway.insert(QStringLiteral("latestVersion"), QStringLiteral("2026.8.0"));
        gateway.insert(QStringLiteral("installerUrl"), server.url(QStringLiteral("setup.exe")));
    } else {
        // The slash path sets the nested artifact url member.
        setJsonMember(client, QStringLiteral("artifact/url"), server.url(QStringLiteral("kova.zip")));
    }
    release->publishGateway(gateway);
    release->publishClient(client);

    MainWindow window(settings);
    // The status of the stalled phase is reached and then held.
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), expectedStatus, replyTimeoutMs);
    QCOMPARE(shownControls(window), expectedControls);
    const QProgressBar *progress = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    if (expectedControls == QLatin1String("Progress"))
        QCOMPARE(progress->maximum(), 0); // busy until a total size is known
}

void TestLauncherFlow::testGatewayDecisions_data()
{
    QTest::addColumn<QVariantMap>("edits");
    QTest::addColumn<QByteArray>("rawBody");
    QTest::addColumn<QString>("expectedStatus");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("expectedLog");

    // Reaching the client check shows the probe manifest's product refusal; fetching the
    // installer shows its digest refusal, since every row expects a digest of zeros.
    const QString clientChecked =
        QStringLiteral("Client manifest product 'kova-probe' does not match this Gateway build 'kova-demo'.");
    const QString installerFetched =
        QStringLiteral("Gateway installer checksum mismatch. Expected %1, received <installer digest>.")
            .arg(QString(64, QLatin1Char('0')));
    const QString invalidVersions = QStringLiteral("Gateway manifest contains invalid version data.");
    const QString inverted = QStringLiteral("Gateway manifest latest version is below minimum version.");

    // A build equal to the latest goes on to the client check, which stops at the probe product
    // refusal.
    QTest::newRow("equal to latest") << QVariantMap() << QByteArray() << clientChecked << false << "";
    // A build newer than the manifest's latest is not updated either.
    QTest::newRow("newer than latest")
        << QVariantMap{{"latestVersion", "2026.7.1"}, {"minimumVersion", "2026.7.1"}} << QByteArray()
        << clientChecked << false << "";
    // The manifest's edition is trimmed and compared without case, so " Demo " passes.
    QTest::newRow("edition padded and capitalised")
        << QVariantMap{{"edition", " Demo "}} << QByteArray() << clientChecked << false << "";
    // Below latest the installer is fetched whether or not the build is under the minimum; its
    // digest is refused and Retry is offered.
    QTest::newRow("below latest, above minimum")
        << QVariantMap{{"latestVersion", "2026.8.0"}, {"minimumVersion", "2026.7.0"}} << QByteArray()
        << installerFetched << true << "";
    QTest::newRow("below minimum")
        << QVariantMap{{"latestVersion", "2026.9.0"}, {"minimumVersion", "2026.8.0"}} << QByteArray()
        << installerFetched << true << "";
    // A manifest for another edition is final: no Retry.
    QTest::newRow("another edition")
        << QVariantMap{{"edition", "full"}} << QByteArray()
        << "Gateway manifest edition 'full' does not match this Gateway build 'demo'." << false << "";
    QTest::newRow("latest not x.y.z")
        << QVariantMap{{"latestVersion", "2026.8"}} << QByteArray() << invalidVersions << false << "";
    QTest::newRow("minimum not x.y.z")
        << QVariantMap{{"minimumVersion", "soon"}} << QByteArray() << invalidVersions << false << "";
    // Latest below minimum is refused as such, even though the build version lies between them.
    QTest::newRow("latest below minimum, own version between")
        << QVariantMap{{"latestVersion", "2026.7.1"}, {"minimumVersion", "2026.7.30"}} << QByteArray() << inverted
        << false << "";
    // The null value removes installerUrl; the parse failure is shown with Retry and logged once
    // with the whole body.
    QTest::newRow("member missing")
        << QVariantMap{{"installerUrl", QVariant()}} << QByteArray()
        << "Unable to read Gateway release manifest: Missing required field 'installerUrl'." << true
        << "warning Gateway manifest parse failed: Missing required field 'installerUrl'., body=<body>";
    const QByteArray notJson("<html>gateway</html>");
    // Computed from the same bytes the row writes, so the expected text follows the parser's
    // wording.
    const QString parserError = jsonParserError(notJson);
    QTest::newRow("not JSON")
        << QVariantMap() << notJson
        << QStringLiteral("Unable to read Gateway release manifest: Invalid gateway release JSON: %1.").arg(parserError)
        << true
        << QStringLiteral("warning Gateway manifest parse failed: Invalid gateway release JSON: %1., body=<body>")
               .arg(parserError);
}

void TestLauncherFlow::testGatewayDecisions()
{
    QFETCH(QVariantMap, edits);
    QFETCH(QByteArray, rawBody);
    QFETCH(QString, expectedStatus);
    QFETCH(bool, retry);
    QFETCH(QString, expectedLog);

    // The archive exists, but the client manifest names kova-probe, so any run that gets past the
    // Gateway step stops at the product refusal without downloading.
    const QString archive = release->buildClientArchive(QStringLiteral("kova-demo.zip"));
    QJsonObject client = release->clientManifest(archive);
    client.insert(QStringLiteral("product"), QStringLiteral("kova-probe"));
    release->publishClient(client);
    QJsonObject gateway = release->gatewayManifest();
    gateway.insert(QStringLiteral("installerSha256"), QString(64, QLatin1Char('0')));
    applyEdits(gateway, edits);
    release->publishGateway(gateway);
    const QString gatewayPath = release->settings().gatewayManifestLocation;
    // Raw rows overwrite the file after publishing, so the run reads exactly these bytes.
    if (!rawBody.isEmpty())
        QVERIFY(writeFile(gatewayPath, rawBody));
    // The body is read as lines joined by \n, the form the log record is expected to contain.
    const QString body = readLines(gatewayPath).join(QLatin1Char('\n'));
    // The placeholder becomes the real digest of the installer file.
    expectedStatus.replace(QStringLiteral("<installer digest>"), sha256OfContent(release->installerPath()));
    expectedLog.replace(QStringLiteral("<body>"), body);

    const int mark = logLineCount();
    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), expectedStatus, replyTimeoutMs);
    QCOMPARE(shownControls(window), retry ? QStringLiteral("Retry") : QString());
    // downloadButton is the Retry control, so it is enabled exactly on retryable failures.
    QCOMPARE(windowButton(window, QStringLiteral("downloadButton"))->isEnabled(), retry);
    const QStringList parseLines = recordsContaining(logRecordsSince(mark), QStringLiteral("manifest parse failed"));
    // Exactly one parse-failure record on unparsable rows, none on the others.
    QCOMPARE(parseLines, expectedLog.isEmpty() ? QStringList() : QStringList(expectedLog));
    QVERIFY(!QFile::exists(release->installerMarkerPath()));
}

void TestLauncherFlow::testClientDecisions_data()
{
    QTest::addColumn<QVariantMap>("edits");
    QTest::addColumn<QByteArray>("rawBody");
    QTest::addColumn<QString>("expectedStatus");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("expectedRequired");
    QTest::addColumn<QString>("expectedLog");

    const QString invalidVersions = QStringLiteral("Client manifest contains invalid version data.");
    // Product names are compared with case, so an upper-cased name is refused.
    QTest::newRow("product in upper case")
        << QVariantMap{{"product", "KOVA-demo"}} << QByteArray()
        << "Client manifest product 'KOVA-demo' does not match this Gateway build 'kova-demo'." << false
        << "2026.7.24" << "";
    // The required row shows the manifest's latest version as written, even when it is not x.y.z.
    QTest::newRow("latest not x.y.z") << QVariantMap{{"latestVersion", "2026.8"}} << QByteArray() << invalidVersions
                                      << false << "2026.8" << "";
    QTest::newRow("minimum not x.y.z") << QVariantMap{{"minimumVersion", "1.2.3.4"}} << QByteArray()
                                       << invalidVersions << false << "2026.7.24" << "";
    // The required row shows the latest version even though the pair is refused.
    QTest::newRow("latest below minimum")
        << QVariantMap{{"latestVersion", "2026.7.1"}, {"minimumVersion", "2026.7.24"}} << QByteArray()
        << "Client manifest latest version is below minimum version." << false << "2026.7.1" << "";
    // When parsing fails there is no version to show, so the required row stays "-".
    QTest::newRow("member missing")
        << QVariantMap{{"launch", QVariant()}} << QByteArray()
        << "Unable to read KOVA client manifest: Missing required field 'launch'." << true << "-"
        << "warning Client manifest parse failed: Missing required field 'launch'., body=<body>";
    const QByteArray notJson("[1, 2");
    const QString parserError = jsonParserError(notJson);
    QTest::newRow("not JSON")
        << QVariantMap() << notJson
        << QStringLiteral("Unable to read KOVA client manifest: Invalid client release JSON: %1.").arg(parserError)
        << true << "-"
        << QStringLiteral("warning Client manifest parse failed: Invalid client release JSON: %1., body=<body>")
               .arg(parserError);
}

void TestLauncherFlow::testClientDecisions()
{
    QFETCH(QVariantMap, edits);
    QFETCH(QByteArray, rawBody);
    QFETCH(QString, expectedStatus);
    QFETCH(bool, retry);
    QFETCH(QString, expectedRequired);
    QFETCH(QString, expectedLog);

    // publishStandardRelease returns the archive path that clientManifest needs.
    const QString archive = release->publishStandardRelease();
    QJsonObject client = release->clientManifest(archive);
    applyEdits(client, edits);
    release->publishClient(client);
    const QString clientPath = release->settings().clientManifestLocation;
    if (!rawBody.isEmpty())
        QVERIFY(writeFile(clientPath, rawBody));
    expectedLog.replace(QStringLiteral("<body>"), readLines(clientPath).join(QLatin1Char('\n')));

    const int mark = logLineCount();
    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), expectedStatus, replyTimeoutMs);
    QCOMPARE(shownControls(window), retry ? QStringLiteral("Retry") : QString());
    QCOMPARE(windowButton(window, QStringLiteral("downloadButton"))->isEnabled(), retry);
    // A manifest refused after parsing still names its version in the (hidden) version row.
    QCOMPARE(requiredVersionText(window), expectedRequired);
    const QStringList parseLines = recordsContaining(logRecordsSince(mark), QStringLiteral("manifest parse failed"));
    QCOMPARE(parseLines, expectedLog.isEmpty() ? QStringList() : QStringList(expectedLog));
    // A refused client manifest leaves nothing behind: the data root is never created.
    QVERIFY(!QDir(home->dataRoot()).exists());
}

void TestLauncherFlow::testInstalledClient_data()
{
    QTest::addColumn<QByteArray>("initialState");
    QTest::addColumn<QStringList>("completeVersions");
    QTest::addColumn<QStringList>("incompleteVersions");
    QTest::addColumn<QString>("latestVersion");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QByteArray>("expectedState");
    QTest::addColumn<QStringList>("expectedFolders");

    const QString demo = QStringLiteral("kova-demo");
    // An empty expected state means the file must be left byte for byte as it was.
    QTest::newRow("active is latest (padded in the manifest)")
        << stateJson(demo, "2026.7.24", "2026.7.1") << QStringList{"2026.7.1", "2026.7.24", "2026.5.0"}
        << QStringList() << " 2026.7.24 " << true << QByteArray()
        << QStringList{"2026.5.0", "2026.7.1", "2026.7.24"};
    // The active version without its executable is not ready; the run tries the missing archive
    // and fails, and nothing on disk changes.
    QTest::newRow("active is latest but lost its executable")
        << stateJson(demo, "2026.7.24", "2026.7.1") << QStringList{"2026.7.1"} << QStringList{"2026.7.24"}
        << "2026.7.24" << false << QByteArray() << QStringList{"2026.7.1", "2026.7.24"};
    // With no state, a complete latest copy is adopted with no previous version, and the other
    // version folders are removed.
    QTest::newRow("state lost, latest complete on disk")
        << QByteArray() << QStringList{"2026.6.0", "2026.7.1", "2026.7.24"} << QStringList() << "2026.7.24" << true
        << stateJson(demo, "2026.7.24", "") << QStringList{"2026.7.24"};
    // The complete latest copy replaces the older active one, which becomes previous; 2026.5.0 and
    // 2026.6.0 are removed, active and previous are kept.
    QTest::newRow("older active, latest complete on disk")
        << stateJson(demo, "2026.7.1", "2026.6.0") << QStringList{"2026.5.0", "2026.6.0", "2026.7.1", "2026.7.24"}
        << QStringList() << "2026.7.24" << true << stateJson(demo, "2026.7.24", "2026.7.1")
        << QStringList{"2026.7.1", "2026.7.24"};
    // An incomplete latest copy is not adopted; the run tries to download and fails, and the state
    // stays as it was.
    QTest::newRow("older active, latest incomplete on disk")
        << stateJson(demo, "2026.7.1", "") << QStringList{"2026.7.1"} << QStringList{"2026.7.24"} << "2026.7.24"
        << false << QByteArray() << QStringList{"2026.7.1", "2026.7.24"};
    // A newer active version does not count as the latest: the run tries to download 2026.7.24.
    QTest::newRow("newer active, latest not on disk")
        << stateJson(demo, "2026.8.0", "2026.7.24") << QStringList{"2026.8.0"} << QStringList() << "2026.7.24"
        << false << QByteArray() << QStringList{"2026.8.0"};
    // 2026.07.24 is not taken as 2026.7.24, so the run tries to download.
    QTest::newRow("active differs only in leading zero")
        << stateJson(demo, "2026.07.24", "") << QStringList{"2026.07.24"} << QStringList() << "2026.7.24" << false
        << QByteArray() << QStringList{"2026.07.24"};
    // State of another product is neither used nor changed, and no product folder is created.
    QTest::newRow("state of another product only")
        << stateJson("kova-full", "2026.7.24", "") << QStringList() << QStringList() << "2026.7.24" << false
        << QByteArray() << QStringList();
}

void TestLauncherFlow::testInstalledClient()
{
    QFETCH(QByteArray, initialState);
    QFETCH(QStringList, completeVersions);
    QFETCH(QStringList, incompleteVersions);
    QFETCH(QString, latestVersion);
    QFETCH(bool, ready);
    QFETCH(QByteArray, expectedState);
    QFETCH(QStringList, expectedFolders);

    // An empty initialState means no state file at all.
    if (!initialState.isEmpty())
        QVERIFY(writeFile(statePath(), initialState));
    for (const QString &version : completeVersions)
        placeClientVersion(home->dataRoot(), QStringLiteral("kova-demo"), version, release->clientMarkerPath());
    for (const QString &version : incompleteVersions)
        placeClientVersion(home->dataRoot(), QStringLiteral("kova-demo"), version, release->clientMarkerPath(), false);
    release->publishStandardRelease();
    // The manifest is built for the standard archive, then its artifact is pointed at a file that
    // does not exist.
    QJsonObject client = release->clientManifest(release->path(QStringLiteral("kova-demo.zip")));
    client.insert(QStringLiteral("latestVersion"), latestVersion);
    // A run that downloads fails on this missing archive, which also proves a ready run read none.
    setJsonMember(client, QStringLiteral("artifact/url"), release->path(QStringLiteral("missing.zip")));
    release->publishClient(client);

    MainWindow window(release->settings());
    if (ready) {
        QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
        QCOMPARE(shownControls(window), QStringLiteral("Launch Upgrade"));
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(statusText(window).startsWith(QLatin1String("Unable to download release data: ")),
                                  qPrintable(statusText(window)), replyTimeoutMs);
        QCOMPARE(shownControls(window), QStringLiteral("Retry"));
    }
    if (expectedState.isEmpty()) {
        QFile state(statePath());
        // Compared byte for byte, so even rewriting the same content in another format would count
        // as a change.
        QCOMPARE(state.open(QIODevice::ReadOnly) ? state.readAll() : QByteArray(), initialState);
    } else {
        // Compared in the compact form that stateJson produces.
        QCOMPARE(compactJsonOfFile(statePath()), expectedState);
    }
    // Hidden folders are listed as well, sorted by name.
    QCOMPARE(QDir(productDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             expectedFolders);

    if (ready) {
        // Clicking Launch must end the event loop with code 0.
        QCOMPARE(runUntilQuit([&window] { windowButton(window, QStringLiteral("launchButton"))->click(); }), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(release->clientMarkerPath()), replyTimeoutMs);
        // The client starts in the bin folder of the active version.
        QCOMPARE(readStartRecord(release->clientMarkerPath()).workingDirectory,
                 productDir() + QStringLiteral("/2026.7.24/bin"));
    }
}

void TestLauncherFlow::testDamagedStateFile()
{
    // Cut-off JSON, which the parser cannot read.
    const QByteArray damaged("{\"clients\": ");
    QVERIFY(writeFile(statePath(), damaged));
    placeClientVersion(home->dataRoot(), QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"),
                       release->clientMarkerPath());
    release->publishStandardRelease();

    const int mark = logLineCount();
    MainWindow window(release->settings());
    // Checked right after construction: the state file is read while the window is built, and the
    // only state record is the reset warning carrying Qt's parser message.
    QCOMPARE(recordsContaining(logRecordsSince(mark), QStringLiteral("state")),
             QStringList(QStringLiteral("warning Gateway state will be reset: Invalid gateway state JSON: %1.")
                             .arg(jsonParserError(damaged))));
    // The emptied state adopts the complete latest copy on disk and replaces the damaged file.
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    // The rewritten state has no previous version.
    QCOMPARE(compactJsonOfFile(statePath()), stateJson(QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"), QString()));
}

void TestLauncherFlow::testRetryStartsFromGateway()
{
    // The archive is built but no client manifest is published yet, so the first run fails
    // fetching it.
    const QString archive = release->buildClientArchive(QStringLiteral("kova-demo.zip"));
    release->publishGateway(release->gatewayManifest());

    const int mark = logLineCount();
    MainWindow window(release->settings());
    QTRY_VERIFY2_WITH_TIMEOUT(statusText(window).startsWith(QLatin1String("Unable to download release data: ")),
                              qPrintable(statusText(window)), replyTimeoutMs);
    QCOMPARE(shownControls(window), QStringLiteral("Retry"));
    // One Gateway request so far.
    QCOMPARE(countRecords(logRecordsSince(mark), QStringLiteral("info Requesting Gateway manifest: ")), 1);

    // Publishing the client manifest now lets the retried run succeed.
    release->publishClient(release->clientManifest(archive));
    windowButton(window, QStringLiteral("downloadButton"))->click();
    // The click restarts at once from the Gateway check, with all controls hidden.
    QCOMPARE(statusText(window), QStringLiteral("Checking KOVA Gateway..."));
    QCOMPARE(shownControls(window), QString());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    QCOMPARE(shownControls(window), QStringLiteral("Launch Upgrade"));
    const QStringList records = logRecordsSince(mark);
    // A retry fetches both manifests again, not just the one that failed: two requests of each.
    QCOMPARE(countRecords(records, QStringLiteral("info Requesting Gateway manifest: ")), 2);
    QCOMPARE(countRecords(records, QStringLiteral("info Requesting client manifest: ")), 2);
}

void TestLauncherFlow::testOtherEditionReady()
{
    placeClientVersion(home->dataRoot(), QStringLiteral("kova-full"), QStringLiteral("2026.7.24"),
                       release->clientMarkerPath());
    QVERIFY(writeFile(statePath(), stateJson(QStringLiteral("kova-full"), QStringLiteral("2026.7.24"), QString())));
    const QString archive = release->buildClientArchive(QStringLiteral("kova-full.zip"));
    QJsonObject gateway = release->gatewayManifest();
    gateway.insert(QStringLiteral("edition"), QStringLiteral("full"));
    release->publishGateway(gateway);
    QJsonObject client = release->clientManifest(archive);
    client.insert(QStringLiteral("product"), QStringLiteral("kova-full"));
    release->publishClient(client);
    LauncherSettings settings = release->settings();
    // The build edition is lower-cased, so "Full" matches the manifest's "full".
    settings.buildEdition = QStringLiteral("Full");

    MainWindow window(settings);
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), QStringLiteral("KOVA is ready."), replyTimeoutMs);
    // The upgrade is offered to the demo edition only.
    QCOMPARE(shownControls(window), QStringLiteral("Launch"));
}

void TestLauncherFlow::testUpgradeOffer_data()
{
    QTest::addColumn<QVariantMap>("edits");
    QTest::addColumn<QString>("dismissedMajor");
    QTest::addColumn<bool>("offered");

    QTest::newRow("offered") << QVariantMap() << "" << true;
    // The null value removes the whole upgrade member.
    QTest::newRow("no upgrade member") << QVariantMap{{"upgrade", QVariant()}} << "" << false;
    // A dismissal hides only the offer whose full version has the same major, here 2027.
    QTest::newRow("same major dismissed")
        << QVariantMap{{"upgrade/fullLatestVersion", "2027.4.0"}} << "2027" << false;
    // A dismissed major of 2026 or 2028 does not match the standard offer's major, so the offer
    // stays.
    QTest::newRow("lower major dismissed") << QVariantMap() << "2026" << true;
    QTest::newRow("higher major dismissed") << QVariantMap() << "2028" << true;
    // An upgrade whose version or address cannot be used is not offered at all.
    QTest::newRow("full version not x.y.z") << QVariantMap{{"upgrade/fullLatestVersion", "2027.1"}} << "" << false;
    QTest::newRow("address without scheme") << QVariantMap{{"upgrade/url", "a b c"}} << "" << false;
}

void TestLauncherFlow::testUpgradeOffer()
{
    QFETCH(QVariantMap, edits);
    QFETCH(QString, dismissedMajor);
    QFETCH(bool, offered);

    // The dismissed major goes into the state before the run reads it.
    prepareInstalledLatest(dismissedMajor);
    release->publishStandardRelease();
    QJsonObject gateway = release->gatewayManifest();
    applyEdits(gateway, edits);
    release->publishGateway(gateway);

    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    QCOMPARE(shownControls(window), offered ? QStringLiteral("Launch Upgrade") : QStringLiteral("Launch"));
}

void TestLauncherFlow::testUpgradeOpensBrowser()
{
    prepareInstalledLatest();
    release->publishStandardRelease();
    QJsonObject gateway = release->gatewayManifest();
    setJsonMember(gateway, QStringLiteral("upgrade/url"), QStringLiteral("https://127.0.0.1/kova/full?from=demo"));
    release->publishGateway(gateway);
    UrlCatcher browser;
    // Routes https URLs opened through QDesktopServices to the catcher instead of a browser; it is
    // unset right after the click so later tests use the desktop default.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");

    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    windowButton(window, QStringLiteral("upgradeButton"))->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    // The URL, with its query, is opened exactly once and unchanged.
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://127.0.0.1/kova/full?from=demo"))});
    QCOMPARE(statusText(window), readyText);
    QCOMPARE(shownControls(window), QStringLiteral("Launch Upgrade"));
}

void TestLauncherFlow::testUpgradeUrlUnusable()
{
    prepareInstalledLatest();
    release->publishStandardRelease();
    QJsonObject gateway = release->gatewayManifest();
    setJsonMember(gateway, QStringLiteral("upgrade/url"), QStringLiteral("a b c"));
    release->publishGateway(gateway);

    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    // An address without a scheme hides Upgrade, so the slot is called directly.
    QCOMPARE(shownControls(window), QStringLiteral("Launch"));
    window.openUpgradeUrl();
    // Called anyway, it reports the address as unusable and changes no controls.
    QCOMPARE(statusText(window), QStringLiteral("Upgrade URL is not available."));
    QCOMPARE(shownControls(window), QStringLiteral("Launch"));
}

void TestLauncherFlow::testUpgradeOpenRefused()
{
    prepareInstalledLatest();
    release->publishStandardRelease();
    QJsonObject gateway = release->gatewayManifest();
    setJsonMember(gateway, QStringLiteral("upgrade/url"), QStringLiteral("kova-test://full"));
    release->publishGateway(gateway);
    // A handler whose method does not exist makes the desktop report failure.
    UrlCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("kova-test"), &browser, "refuse");

    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    windowButton(window, QStringLiteral("upgradeButton"))->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("kova-test"));

    // The refusal shows in the status, while the offer stays.
    QCOMPARE(statusText(window), QStringLiteral("Unable to open upgrade URL."));
    QCOMPARE(shownControls(window), QStringLiteral("Launch Upgrade"));
}

void TestLauncherFlow::testRememberDismissal()
{
    prepareInstalledLatest();
    release->publishStandardRelease();
    {
        MainWindow window(release->settings());
        QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
        QCOMPARE(shownControls(window), QStringLiteral("Launch Upgrade"));
        // The standard offer's major, 2027, is dismissed and saved to the state file at once.
        windowButton(window, QStringLiteral("rememberUpgradeButton"))->click();
        QCOMPARE(statusText(window), readyText);
        QCOMPARE(shownControls(window), QStringLiteral("Launch"));
        QCOMPARE(compactJsonOfFile(statePath()),
                 stateJson(QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"), QString(), QStringLiteral("2027")));
    }
    {
        MainWindow window(release->settings());
        QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
        QCOMPARE(shownControls(window), QStringLiteral("Launch"));
    }
    QJsonObject gateway = release->gatewayManifest();
    // A full version with a newer major, 2028, is offered again despite the saved dismissal.
    setJsonMember(gateway, QStringLiteral("upgrade/fullLatestVersion"), QStringLiteral("2028.0.0"));
    release->publishGateway(gateway);
    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    QCOMPARE(shownControls(window), QStringLiteral("Launch Upgrade"));
}

void TestLauncherFlow::testRememberSaveFails()
{
    prepareInstalledLatest();
    release->publishStandardRelease();
    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    QCOMPARE(requiredVersionText(window), QStringLiteral("2026.7.24"));

    // A folder where the state file must be written.
    QVERIFY(QFile::remove(statePath()));
    // mkpath puts a directory where the state file must be written, so the save fails.
    QVERIFY(QDir().mkpath(statePath()));
    windowButton(window, QStringLiteral("rememberUpgradeButton"))->click();
    const QString prefix = QStringLiteral("Unable to write gateway state '%1': ").arg(statePath());
    // The message names the state path and then the reason.
    QVERIFY2(statusText(window).startsWith(prefix), qPrintable(statusText(window)));
    // A failed save switches to the failure view, with Retry and no Launch.
    QCOMPARE(shownControls(window), QStringLiteral("Retry"));

    windowButton(window, QStringLiteral("downloadButton"))->click();
    QCOMPARE(statusText(window), QStringLiteral("Checking KOVA Gateway..."));
    // A new run clears the required row before any manifest arrives.
    QCOMPARE(requiredVersionText(window), QStringLiteral("-"));
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    // The dismissal that could not be saved still holds in memory for this process.
    QCOMPARE(shownControls(window), QStringLiteral("Launch"));
}

void TestLauncherFlow::testKeyboardInReadyPhase()
{
    prepareInstalledLatest();
    release->publishStandardRelease();
    MainWindow window(release->settings());
    window.show();
    window.activateWindow();
    // Focus and key events need an active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    QCOMPARE(shownControls(window), QStringLiteral("Launch Upgrade"));

    QStringList visited;
    // Five Tab presses from the starting focus visit the four buttons and wrap, proving that focus
    // starts on Launch and the order is as listed.
    for (int i = 0; i < 5; ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, QStringList({"launchButton", "upgradeButton", "rememberUpgradeButton", "exitButton",
                                   "launchButton"}));

    // Remember pressed from the keyboard hides the offer and hands the focus to Launch, not Exit.
    QPushButton *remember = windowButton(window, QStringLiteral("rememberUpgradeButton"));
    remember->setFocus(Qt::TabFocusReason);
    // Return on the focused button clicks it.
    QTest::keyClick(remember, Qt::Key_Return);
    QCOMPARE(shownControls(window), QStringLiteral("Launch"));
    QCOMPARE(QApplication::focusWidget(), windowButton(window, QStringLiteral("launchButton")));
}

void TestLauncherFlow::testInstalledClientOnFailure_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("launch");

    const QString unreachable = QStringLiteral("Unable to download release data: ");
    const QString gatewayUnreadable = QStringLiteral("Unable to read Gateway release manifest: ");
    const QString clientUnreadable = QStringLiteral("Unable to read KOVA client manifest: ");
    const QString installerDigest = QStringLiteral("Gateway installer checksum mismatch.");

    // Failures before the run could decide about the client.
    QTest::newRow("Gateway manifest unreachable") << "gateway missing" << "recorded" << unreachable << true << true;
    QTest::newRow("Gateway manifest not JSON") << "gateway garbage" << "recorded" << gatewayUnreadable << true << true;
    // An edition mismatch offers no Retry, yet the installed client can still be launched.
    QTest::newRow("Gateway manifest for another edition")
        << "gateway edition" << "recorded" << "Gateway manifest edition 'full' does not match" << false << true;
    QTest::newRow("client manifest unreachable") << "client missing" << "recorded" << unreachable << true << true;
    QTest::newRow("client manifest not JSON") << "client garbage" << "recorded" << clientUnreadable << true << true;
    QTest::newRow("Gateway installer unreachable") << "installer missing" << "recorded" << unreachable << true << true;
    QTest::newRow("Gateway installer digest wrong") << "installer digest" << "recorded" << installerDigest << true << true;
    // What is installed does not allow it.
    QTest::newRow("nothing installed") << "gateway missing" << "nothing" << unreachable << true << false;
    QTest::newRow("executable gone") << "gateway missing" << "no executable" << unreachable << true << false;
    QTest::newRow("a recorded file missing") << "gateway missing" << "damaged" << unreachable << true << false;
    QTest::newRow("recorded for another version")
        << "gateway missing" << "other version recorded" << unreachable << true << false;
    QTest::newRow("launch records unreadable") << "gateway missing" << "records damaged" << unreachable << true << false;
    // A valid client manifest decided: the installed version is replaced, not offered.
    QTest::newRow("installed below the manifest's minimum, archive unreachable")
        << "archive missing, minimum above installed" << "recorded" << unreachable << true << false;
    QTest::newRow("installed above the manifest's minimum, archive unreachable")
        << "archive missing" << "recorded" << unreachable << true << false;
}

void TestLauncherFlow::testInstalledClientOnFailure()
{
    QFETCH(QString, failure);
    QFETCH(QString, installed);
    QFETCH(QString, expectedStart);
    QFETCH(bool, retry);
    QFETCH(bool, launch);

    // The installed version sits below the standard manifest's latest.
    const QString version = QStringLiteral("2026.7.1");
    const QStringList arguments{QStringLiteral("--offline")};
    if (installed != QLatin1String("nothing")) {
        placeClientVersion(home->dataRoot(), QStringLiteral("kova-demo"), version, release->clientMarkerPath(),
                           installed != QLatin1String("no executable"));
        QVERIFY(writeFile(statePath(), stateJson(QStringLiteral("kova-demo"), version, QString())));
        // The "other version recorded" row records 2026.6.0 against the installed 2026.7.1.
        const QString recorded = installed == QLatin1String("other version recorded") ? QStringLiteral("2026.6.0") : version;
        QVERIFY(saveLaunchRecords(launchRecordsPath(),
                                  {{QStringLiteral("kova-demo"), {recorded, QStringLiteral("bin/kova-client"), arguments}}}));
        if (installed == QLatin1String("records damaged"))
            QVERIFY(writeFile(launchRecordsPath(), "{\"kova-demo\": "));
        if (installed == QLatin1String("damaged")) {
            QString error;
            // Rewrites the install record to list data/level1.pak; the row expects the version
            // then to count as damaged.
            QVERIFY2(writeInstallRecord(productDir(), {version, QStringLiteral("bin/kova-client"),
                                                       {{QStringLiteral("data/level1.pak"), 12, 0}}}, &error),
                     qPrintable(error));
        }
    }

    const QString archive = release->publishStandardRelease();
    QJsonObject gateway = release->gatewayManifest();
    QJsonObject client = release->clientManifest(archive);
    if (failure == QLatin1String("gateway edition"))
        gateway.insert(QStringLiteral("edition"), QStringLiteral("full"));
    if (failure.startsWith(QLatin1String("installer"))) {
        // A latest above the build makes the run fetch the installer, which then goes missing or
        // fails its digest.
        gateway.insert(QStringLiteral("latestVersion"), QStringLiteral("2026.8.0"));
        if (failure == QLatin1String("installer missing"))
            gateway.insert(QStringLiteral("installerUrl"), release->path(QStringLiteral("missing-setup.exe")));
        else
            gateway.insert(QStringLiteral("installerSha256"), QString(64, QLatin1Char('0')));
    }
    if (failure.startsWith(QLatin1String("archive missing")))
        setJsonMember(client, QStringLiteral("artifact/url"), release->path(QStringLiteral("missing.zip")));
    if (failure.endsWith(QLatin1String("minimum above installed")))
        client.insert(QStringLiteral("minimumVersion"), QStringLiteral("2026.7.24"));
    release->publishGateway(gateway);
    release->publishClient(client);
    LauncherSettings settings = release->settings();
    // Unreachable manifests are simulated by pointing settings at files that do not exist.
    if (failure == QLatin1String("gateway missing"))
        settings.gatewayManifestLocation = release->path(QStringLiteral("missing-gateway.json"));
    if (failure == QLatin1String("client missing"))
        settings.clientManifestLocation = release->path(QStringLiteral("missing-client.json"));
    // Unparsable manifests overwrite the published file with HTML.
    if (failure == QLatin1String("gateway garbage"))
        QVERIFY(writeFile(settings.gatewayManifestLocation, "<html>down for maintenance</html>"));
    if (failure == QLatin1String("client garbage"))
        QVERIFY(writeFile(settings.clientManifestLocation, "<html>down for maintenance</html>"));

    MainWindow window(settings);
    QTRY_VERIFY2_WITH_TIMEOUT(statusText(window).startsWith(expectedStart), qPrintable(statusText(window)),
                              replyTimeoutMs);
    // The launch offer, when present, is the second line of the status.
    const QStringList lines = statusText(window).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), launch ? 2 : 1);
    if (launch)
        QCOMPARE(lines.last(), QStringLiteral("KOVA 2026.7.1 is installed and can be launched."));
    QString controls = retry ? QStringLiteral("Retry") : QString();
    if (launch)
        controls.prepend(retry ? QStringLiteral("Launch ") : QStringLiteral("Launch"));
    QCOMPARE(shownControls(window), controls);
    // Nothing was started.
    QVERIFY(!QFile::exists(release->clientMarkerPath()));
}

void TestLauncherFlow::testLaunchFromFailure()
{
    // A run that gets ready records how the version starts; the next one, with the host down,
    // starts it the same way, from the failure view.
    prepareInstalledLatest();
    release->publishStandardRelease();
    {
        MainWindow window(release->settings());
        // The window is destroyed once ready, before the host-down run.
        QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    }
    // The ready run saved how the version starts.
    QVERIFY(QFile::exists(launchRecordsPath()));
    LauncherSettings hostDown = release->settings();
    // A local address where nothing listens, so the Gateway request fails.
    hostDown.gatewayManifestLocation = unusedLocalUrl(QStringLiteral("/gateway.json")).toString();

    MainWindow window(hostDown);
    QTRY_COMPARE_WITH_TIMEOUT(shownControls(window), QStringLiteral("Launch Retry"), replyTimeoutMs);
    QVERIFY2(statusText(window).endsWith(QLatin1String("\nKOVA 2026.7.24 is installed and can be launched.")),
             qPrintable(statusText(window)));

    // Retry starts a new run without the offer, which comes back with the same failure.
    windowButton(window, QStringLiteral("downloadButton"))->click();
    // Retry hides every control, the launch offer included, while the new run works.
    QCOMPARE(shownControls(window), QString());
    QTRY_COMPARE_WITH_TIMEOUT(shownControls(window), QStringLiteral("Launch Retry"), replyTimeoutMs);

    // The click starts the client from the saved records and ends the event loop with code 0.
    QCOMPARE(runUntilQuit([&window] { windowButton(window, QStringLiteral("launchButton"))->click(); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(release->clientMarkerPath()), replyTimeoutMs);
    const StartRecord record = readStartRecord(release->clientMarkerPath());
    QCOMPARE(record.workingDirectory, productDir() + QStringLiteral("/2026.7.24/bin"));
    // Arguments saved by the ready run reach the client unchanged, including one with a space and
    // an empty one.
    QCOMPARE(record.arguments, (QStringList{QStringLiteral("--windowed"), QStringLiteral("two words"), QString()}));
}

void TestLauncherFlow::testDownloadDetails()
{
    TestHttpServer server;
    QVERIFY(server.isListening());
    // About 2 MB in chunks over two seconds: long enough for a speed and a time left.
    const QString archive =
        release->buildClientArchive(QStringLiteral("kova-demo.zip"), true, 2 * 1000 * 1000);
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TestHttpServer::Response slow(200, file.readAll());
    // 100,000 bytes every 100 ms is about 1 MB/s, so the roughly 2 MB archive arrives in about 20
    // chunks over two seconds.
    slow.chunkSize = 100 * 1000;
    slow.chunkIntervalMs = 100;
    server.setResponse(QStringLiteral("/kova.zip"), slow);
    release->publishGateway(release->gatewayManifest());
    QJsonObject client = release->clientManifest(archive);
    setJsonMember(client, QStringLiteral("artifact/url"), server.url(QStringLiteral("/kova.zip")).toString());
    release->publishClient(client);

    MainWindow window(release->settings());
    const QLabel *details = window.findChild<QLabel *>(QStringLiteral("downloadDetailsLabel"));
    QVERIFY(details);
    // Right after construction the run is still at its first step, with no details shown.
    QCOMPARE(statusText(window), QStringLiteral("Checking KOVA Gateway..."));
    QVERIFY(details->isHidden());

    // The total is formatted the same way the label formats it.
    const QString total = formatDataSize(file.size());
    QTRY_VERIFY_WITH_TIMEOUT(!details->isHidden(), replyTimeoutMs);
    QCOMPARE(statusText(window), QStringLiteral("Downloading KOVA..."));
    QVERIFY2(details->text().contains(QStringLiteral(" of %1").arg(total)), qPrintable(details->text()));
    // Bytes received of the total, the speed and the whole seconds left, split by middle dots; the
    // total is always in MB.
    static const QRegularExpression withSpeed(QStringLiteral("^[0-9.]+ [kM]?B of [0-9.]+ MB \u00b7 [0-9.]+ [kM]?B/s \u00b7 [0-9]+ s left$"));
    QTRY_VERIFY2_WITH_TIMEOUT(withSpeed.match(details->text()).hasMatch(), qPrintable(details->text()), replyTimeoutMs);

    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    // Once ready, the label is hidden and its text cleared.
    QVERIFY(details->isHidden());
    QCOMPARE(details->text(), QString());
}

QTEST_MAIN(TestLauncherFlow)
#include "test_launcherflow.moc"
