/*
 * Tests the whole client install path through MainWindow. LocalRelease publishes manifests and
 * archives, sometimes served over a local HTTP server; the window downloads, checks, extracts,
 * promotes and records them in a state file. One IsolatedHome serves the whole case, while init()
 * empties its data root and makes a fresh release for each row, so each test starts with no
 * installs, downloads or state. Tests wait for the status text to settle, then inspect the tree
 * under the data root, the state file, and the log lines written since a mark taken before the
 * window was made. Some tests fork, mount a small tmpfs, or run the event loop until the window
 * quits the application.
 */
#include "app/filelogging.h"
#include "app/startup.h"
#include "install/clientlaunch.h"
#include "install/clientprune.h"
#include "install/downloadchecksum.h"
#include "support/localrelease.h"
#include "support/zipbuilder.h"
#include "support/testhttpserver.h"
#include "support/testenvironment.h"
#include "support/windowprobe.h"
#include "ui/mainwindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QEventLoop>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QStorageInfo>
#include <QSet>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// This is the upper bound for each wait on the window or a process; only a failing test reaches
// it.
constexpr int replyTimeoutMs = 15000;
// Large enough that hashing and extracting it take many turns of the event loop.
constexpr qint64 largePayloadBytes = 128 * 1024 * 1024;
const QString readyText = QStringLiteral("KOVA demo is ready.");
// The digest the window is expected to report for a file with no bytes.
const QString emptyInputDigest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

// Every path below root, relative, folders marked with a trailing "/", hidden entries included.
QStringList treeBelow(const QString &root)
{
    QStringList entries;
    // Hidden is included so dot folders such as .records and staging folders appear. Sorting gives
    // a stable order for the comparisons.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(root).relativeFilePath(it.filePath());
        entries << (it.fileInfo().isDir() ? relative + QLatin1Char('/') : relative);
    }
    entries.sort();
    return entries;
}

// Lists one level only, by name, with hidden entries included.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A small tmpfs that holds the data root for as long as it lives, so that a disk can really
// fill up. Needs root; otherwise mounted() is false.
class SmallDataVolume
{
public:
    // Mounting happens only as root and only with a valid temporary mount point. Otherwise
    // isMounted stays false and XDG_DATA_HOME is left as it was.
    explicit SmallDataVolume(const QString &size)
    {
        if (::geteuid() != 0 || !mountPoint.isValid())
            return;
        isMounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                                 QStringLiteral("-o"), QStringLiteral("size=") + size,
                                                                 QStringLiteral("tmpfs"), mountPoint.path()})
            == 0;
        if (isMounted) {
            // The old value is saved for the destructor, and the data root then moves onto the
            // tmpfs.
            previousDataHome = qgetenv("XDG_DATA_HOME");
            qputenv("XDG_DATA_HOME", QFile::encodeName(mountPoint.path()));
        }
    }
    ~SmallDataVolume()
    {
        if (!isMounted)
            return;
        // The environment is restored and the volume unmounted in the destructor body. The
        // QTemporaryDir member is destroyed only after that, once the mount point is empty again.
        qputenv("XDG_DATA_HOME", previousDataHome);
        QProcess::execute(QStringLiteral("umount"), {mountPoint.path()});
    }
    bool mounted() const { return isMounted; }
    // Remounting changes the size limit in place, and the files already on the volume stay.
    bool resize(const QString &size) const
    {
        return QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,size=") + size,
                                                          mountPoint.path()})
            == 0;
    }
    QString dataRoot() const { return mountPoint.path() + QStringLiteral("/Kova Engine"); }
    // Free bytes of the mounted volume, compared before and after a failed step.
    qint64 freeBytes() const { return QStorageInfo(mountPoint.path()).bytesAvailable(); }

private:
    QTemporaryDir mountPoint;
    QByteArray previousDataHome;
    bool isMounted = false;
};

// The log lines written since mark, without their time stamps.
QStringList logLinesSince(qsizetype mark)
{
    // Dropping everything before the third space-separated field removes the date and time, so a
    // line "DATE TIME warning text" becomes "warning text".
    QStringList lines = readLines(logFilePath()).mid(mark);
    for (QString &line : lines)
        line = line.section(QLatin1Char(' '), 2);
    return lines;
}

// The archive's path on the server, also the key for counting requests and downloads.
const QString httpZipPath = QStringLiteral("/releases/clients/kova-demo_2026.7.24.zip");

// Serves both manifests and the archive from server at httpZipPath, and gives the settings that
// point there.
LauncherSettings serveOverHttp(TestHttpServer &server, const LocalRelease &release, QJsonObject client,
                               const QString &archive, bool honourRanges)
{
    const QString gatewayPath = QStringLiteral("/releases/manifests/gateway-demo.json");
    const QString clientPath = QStringLiteral("/releases/manifests/client-kova-demo.json");
    QFile zip(archive);
    zip.open(QIODevice::ReadOnly);
    TestHttpServer::Response response(200, zip.readAll());
    // Whether the host answers Range requests decides whether the window can read the archive's
    // central directory before downloading it.
    response.honourRanges = honourRanges;
    server.setResponse(httpZipPath, response);
    // The client manifest is pointed at the served archive before it is itself served.
    setJsonMember(client, QStringLiteral("artifact/url"), server.url(httpZipPath).toString());
    server.setResponse(clientPath, {200, QJsonDocument(client).toJson()});
    server.setResponse(gatewayPath, {200, QJsonDocument(release.gatewayManifest()).toJson()});
    LauncherSettings settings = release.settings();
    // Only the two manifest locations change; every other setting comes from the release.
    settings.gatewayManifestLocation = server.url(gatewayPath).toString();
    settings.clientManifestLocation = server.url(clientPath).toString();
    return settings;
}

} // namespace

class TestClientInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void testFirstRunAndLaunch_data();
    void testFirstRunAndLaunch();
    void testArchiveChecks_data();
    void testArchiveChecks();
    void testVerifyDownloadChecksum_data();
    void testVerifyDownloadChecksum();
    void testInstallFailures_data();
    void testInstallFailures();
    void testReinstallActiveVersion();
    void testPruning();
    void testPruneKilledMidway();
    void testWindowAnswersWhileInstalling();
    void testClosingDuringExtraction();
    void testDiskFull_data();
    void testDiskFull();
    void testKeptArchive_data();
    void testKeptArchive();
    void testClosingWhileVerifyingKeptArchive();
    void testRetryAfterStagingFull();
    void testReplacedFileCountsAsFreed();
    void testStateSaveFails();
    void testGatewayHandOff();
    void testGatewayInstallerDigestMismatch();
    void testGatewayInstallerStartFails();
    void testLaunchWithoutTarget();
    void testLaunchStartFails();
    void testResolveClientExecutable_data();
    void testResolveClientExecutable();

private:
    // The installed versions, .records and staging folders of the product live here.
    QString productDir() const { return home->dataRoot() + QStringLiteral("/clients/kova-demo"); }
    QString statePath() const { return home->dataRoot() + QStringLiteral("/gateway-state.json"); }
    QString downloadedArchive() const
    {
        return home->dataRoot() + QStringLiteral("/downloads/kova-demo/kova-demo_2026.7.24.zip");
    }

    // home lives for the whole case; release is remade for each row.
    std::unique_ptr<IsolatedHome> home;
    std::unique_ptr<LocalRelease> release;
};

void TestClientInstall::initTestCase()
{
    // One isolated home and one log file serve every test. Tests find their own log lines through
    // a line-count mark.
    home = std::make_unique<IsolatedHome>();
    setApplicationIdentity();
    setupFileLogging();
}

void TestClientInstall::init()
{
    // Only the data root is wiped; the home and the log file stay.
    QDir(home->dataRoot()).removeRecursively();
    release = std::make_unique<LocalRelease>();
}

void TestClientInstall::cleanup()
{
    release.reset();
}

void TestClientInstall::testFirstRunAndLaunch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("overHttp");

    // A space inside an argument and an empty argument must each reach the process as exactly one
    // argument.
    QTest::newRow("arguments with a space and an empty one") << QStringList{"--windowed", "two words", ""} << false;
    QTest::newRow("no arguments") << QStringList() << false;
    QTest::newRow("over http from 127.0.0.1") << QStringList{"--windowed"} << true;
}

void TestClientInstall::testFirstRunAndLaunch()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, overHttp);

    const QString archive = release->publishStandardRelease();
    QJsonObject client = release->clientManifest(archive);
    // The arguments go into the client manifest's launch member, which the launch is expected to
    // pass on unchanged.
    setJsonMember(client, QStringLiteral("launch/args"), QJsonArray::fromStringList(arguments).toVariantList());
    release->publishClient(client);

    LauncherSettings settings = release->settings();
    TestHttpServer server;
    if (overHttp)
        settings = serveOverHttp(server, *release, client, archive, false);

    MainWindow window(settings);
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    // A successful first run shows Launch and the upgrade offer, and nothing else breaks the
    // shared rules.
    QCOMPARE(shownControls(window), QStringLiteral("Launch Upgrade"));

    QFile state(statePath());
    QVERIFY(state.open(QIODevice::ReadOnly));
    // A first install records an empty previous version and an empty dismissed map, written with
    // four-space indentation and a final newline.
    QCOMPARE(state.readAll(), QByteArrayLiteral("{\n"
                                                "    \"clients\": {\n"
                                                "        \"kova-demo\": {\n"
                                                "            \"activeVersion\": \"2026.7.24\",\n"
                                                "            \"previousVersion\": \"\"\n"
                                                "        }\n"
                                                "    },\n"
                                                "    \"dismissedUpgradeMajorByEdition\": {\n"
                                                "    }\n"
                                                "}\n"));
    // After a first run, the archive stays in downloads, a record exists for the version, and no
    // staging folder is left.
    QCOMPARE(treeBelow(home->dataRoot()),
             QStringList({"clients/", "clients/kova-demo/", "clients/kova-demo/.records/",
                          "clients/kova-demo/.records/2026.7.24.json", "clients/kova-demo/2026.7.24/",
                          "clients/kova-demo/2026.7.24/bin/", "clients/kova-demo/2026.7.24/bin/kova-client",
                          "clients/kova-demo/2026.7.24/readme.txt", "downloads/", "downloads/kova-demo/",
                          "downloads/kova-demo/kova-demo_2026.7.24.zip", "gateway-state.json"}));
    if (overHttp)
        QCOMPARE(server.downloadsFor(httpZipPath).size(), 1);

    // Launch quits the application, so runUntilQuit returns 0 once the click has started the
    // client.
    QCOMPARE(runUntilQuit([&window] { windowButton(window, QStringLiteral("launchButton"))->click(); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(release->clientMarkerPath()), replyTimeoutMs);
    const StartRecord record = readStartRecord(release->clientMarkerPath());
    // The client runs in the folder that holds its executable.
    QCOMPARE(record.workingDirectory, productDir() + QStringLiteral("/2026.7.24/bin"));
    QCOMPARE(record.arguments, arguments);
}

void TestClientInstall::testArchiveChecks_data()
{
    QTest::addColumn<bool>("emptyArchive");
    // The size column also accepts -1, which writes 0 into the manifest.
    QTest::addColumn<qint64>("sizeOffset"); // added to the real size; -1 announces size 0
    QTest::addColumn<QString>("expectedDigest");
    QTest::addColumn<QString>("expectedStatus");
    QTest::addColumn<bool>("archiveKept");

    // A digest of the right length for the manifest to quote in the mismatch message.
    const QString zeros(64, QLatin1Char('0'));
    // A size one byte too large gives a size mismatch, and the archive stays on disk.
    QTest::newRow("size mismatch keeps the archive")
        << false << qint64(1) << "<digest>"
        << "Downloaded KOVA client size mismatch. Expected <size+1> bytes, received <size> bytes." << true;
    // A wrong digest removes the archive.
    QTest::newRow("digest mismatch deletes the archive")
        << false << qint64(0) << zeros
        << QStringLiteral("KOVA client zip checksum mismatch. Expected %1, received <digest>.").arg(zeros) << false;
    // The manifest parser trims every text member, so the message quotes the digest trimmed.
    QTest::newRow("padded wrong digest")
        << false << qint64(0) << QStringLiteral(" %1\t").arg(zeros)
        << QStringLiteral("KOVA client zip checksum mismatch. Expected %1, received <digest>.").arg(zeros) << false;
    // Digests compare without regard to case.
    QTest::newRow("upper-case digest") << false << qint64(0) << "<DIGEST>" << readyText << true;
    QTest::newRow("padded upper-case digest") << false << qint64(0) << "\t <DIGEST> " << readyText << true;
    // Size 0 in the manifest skips the size check but not the digest check.
    QTest::newRow("size 0 skips the size check") << false << qint64(-1) << "<digest>" << readyText << true;
    QTest::newRow("size 0 leaves the digest check")
        << false << qint64(-1) << zeros
        << QStringLiteral("KOVA client zip checksum mismatch. Expected %1, received <digest>.").arg(zeros) << false;
    // The manifest points at an empty file; it passes the size check with size 0 and fails on the
    // digest.
    QTest::newRow("empty file")
        << true << qint64(-1) << "<real digest>"
        << QStringLiteral("KOVA client zip checksum mismatch. Expected <real digest>, received %1.").arg(emptyInputDigest)
        << false;
}

void TestClientInstall::testArchiveChecks()
{
    QFETCH(bool, emptyArchive);
    QFETCH(qint64, sizeOffset);
    QFETCH(QString, expectedDigest);
    QFETCH(QString, expectedStatus);
    QFETCH(bool, archiveKept);

    const QString archive = release->publishStandardRelease();
    const QString realDigest = sha256OfContent(archive);
    const qint64 realSize = QFileInfo(archive).size();
    QJsonObject client = release->clientManifest(archive);
    if (emptyArchive) {
        const QString empty = release->path(QStringLiteral("empty.zip"));
        QVERIFY(writeFile(empty, QByteArray()));
        setJsonMember(client, QStringLiteral("artifact/url"), empty);
    }
    const QString servedDigest = emptyArchive ? emptyInputDigest : realDigest;
    const qint64 servedSize = emptyArchive ? 0 : realSize;
    // Fills placeholders from the served file. For example, with a served size of 1000, "<size+1>"
    // becomes "1001".
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("<real digest>"), realDigest)
            .replace(QStringLiteral("<digest>"), servedDigest)
            .replace(QStringLiteral("<DIGEST>"), servedDigest.toUpper())
            .replace(QStringLiteral("<size+1>"), QString::number(servedSize + 1))
            .replace(QStringLiteral("<size>"), QString::number(servedSize));
    };
    setJsonMember(client, QStringLiteral("artifact/sha256"), fill(expectedDigest));
    // Offset -1 writes 0; any other offset is added to the served size.
    setJsonMember(client, QStringLiteral("artifact/sizeBytes"), sizeOffset < 0 ? 0.0 : double(servedSize + sizeOffset));
    release->publishClient(client);

    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), fill(expectedStatus), replyTimeoutMs);
    // Only a ready window leaves a state file and a product folder; every failure shows Retry
    // alone.
    const bool ready = expectedStatus == readyText;
    QCOMPARE(shownControls(window), ready ? QStringLiteral("Launch Upgrade") : QStringLiteral("Retry"));
    QCOMPARE(QFile::exists(downloadedArchive()), archiveKept);
    QCOMPARE(QFile::exists(statePath()), ready);
    QCOMPARE(QFileInfo::exists(productDir()), ready);
}

void TestClientInstall::testVerifyDownloadChecksum_data()
{
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("missingFile");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QString>("expectedStatus");

    // A digest that differs from the file's own, used only in the mismatch row.
    const QString digest = QStringLiteral("c0ff4a3ac4d8bb8b8deb9d87a2a1f1bf7c8f7b7e0dd8d0d1b41e9b4c2a6b5a1e");
    // Padding and upper case still match.
    QTest::newRow("padded upper case") << QStringLiteral("\t<DIGEST> ") << false << true << "";
    // Unlike the manifest path, this function quotes the expected digest exactly as passed,
    // padding included.
    QTest::newRow("padded mismatch quoted as passed in")
        << QStringLiteral(" %1\t").arg(digest) << false << false
        << QStringLiteral("Test artifact checksum mismatch. Expected  %1\t, received <digest>.").arg(digest);
    // A missing file fails at opening, and the message begins with the file's path.
    QTest::newRow("unreadable file") << QStringLiteral("<digest>") << true << false
                                     << "Unable to open '<file>' for hashing: ";
}

void TestClientInstall::testVerifyDownloadChecksum()
{
    QFETCH(QString, expected);
    QFETCH(bool, missingFile);
    QFETCH(bool, matches);
    QFETCH(QString, expectedStatus);

    const QString file = release->path(QStringLiteral("artifact.bin"));
    if (!missingFile)
        QVERIFY(writeFile(file, "artifact"));
    // The real digest of the 8 bytes "artifact", written to the file above.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash("artifact", QCryptographicHash::Sha256).toHex());
    for (QString *text : {&expected, &expectedStatus}) {
        text->replace(QStringLiteral("<digest>"), digest).replace(QStringLiteral("<DIGEST>"), digest.toUpper());
        text->replace(QStringLiteral("<file>"), file);
    }
    // A sentinel that shows whether a successful check left error alone.
    QString error = QStringLiteral("untouched");
    QCOMPARE(verifyDownloadChecksum(file, expected, QStringLiteral("Test artifact"), &error), matches);
    if (matches) {
        QCOMPARE(error, QStringLiteral("untouched"));
        QVERIFY(QFile::exists(file));
        return;
    }
    QVERIFY2(error.startsWith(expectedStatus), qPrintable(error));
    // Every failure leaves no file behind.
    QVERIFY(!QFile::exists(file));
}

// A log record as the log file writes one, for names and texts that try to add it.
static const char forgedRecord[] = "2026-12-13 05:00:00.001 info Ready to launch: /tmp/evil";

void TestClientInstall::testInstallFailures_data()
{
    QTest::addColumn<QByteArray>("archiveContent"); // empty: a real archive without the executable
    QTest::addColumn<QString>("blockingFile");      // a regular file in the product folder
    QTest::addColumn<QString>("expectedStatus");
    QTest::addColumn<QStringList>("expectedEntries");
    QTest::addColumn<QString>("expectedLogLine"); // empty: none looked for

    // Without a blocking file, a leftover staging folder of the same version is in place.
    QTest::newRow("archive without the executable")
        << QByteArray() << "" << "Client executable was not found: <product>/.staging-2026.7.24/bin/kova-client."
        << QStringList{"2026.7.1"} << "";
    // Bytes that start like a zip but hold no archive.
    QTest::newRow("not a zip") << QByteArray("PK but no archive") << ""
                               << "Unable to open zip payload: <archive>." << QStringList{"2026.7.1"} << "";
    // A file under the staging name cannot become a folder; it stays, and the install stops there.
    QTest::newRow("staging name taken by a file")
        << QByteArray() << ".staging-2026.7.24"
        << "Unable to create client staging directory: <product>/.staging-2026.7.24"
        << QStringList{".staging-2026.7.24", "2026.7.1"} << "";
    // Extraction succeeds, but promotion meets a file under the version's name; .records already
    // exists by then.
    QTest::newRow("version name taken by a file")
        << QByteArray() << "2026.7.24" << "Unable to promote installed KOVA client: <product>/2026.7.24."
        << QStringList{".records", "2026.7.1", "2026.7.24"} << "";
    // A real archive whose bin/kova-client is fine but whose bin/kova is a link.
    QFile linked(QFINDTESTDATA("data/archives/bsdtar-symlink.zip"));
    QVERIFY(linked.open(QIODevice::ReadOnly));
    QTest::newRow("archive with a symbolic link")
        << linked.readAll() << "" << "Unable to extract zip entry: bin/kova." << QStringList{"2026.7.1"}
        << "warning Refused zip entry bin/kova: is a symbolic link";
    // Ready would be shown, and Launch would fail.
    QTest::newRow("executable without execute permission")
        << buildZip({unixEntry("bin/kova-client", "#!/bin/sh\n", 0100644), fileEntry("readme.txt", "KOVA\n")}) << ""
        << "KOVA executable is not executable: bin/kova-client" << QStringList{"2026.7.1"}
        << "warning Failure shown: KOVA executable is not executable: bin/kova-client";
    // Names that would put a forged record of their own into the log: refused by the path rules,
    // whose message the window shows, and as a link, whose reason is logged.
    QTest::newRow("entry name with a line break")
        << buildZip({fileEntry(QByteArray("bin/kova\n") + forgedRecord, "x")}) << ""
        << "Unsafe zip entry path: bin/kova\n" + QString::fromLatin1(forgedRecord) + "." << QStringList{"2026.7.1"}
        << "warning Failure shown: Unsafe zip entry path: bin/kova\\n" + QString::fromLatin1(forgedRecord) + ".";
    // The carriage return is written into the log as backslash and r.
    QTest::newRow("link name with a carriage return")
        << buildZip({unixEntry("bin/kova\rinfo Ready to launch", "/bin/sh", 0120777)}) << ""
        << "Unable to extract zip entry: bin/kova\rinfo Ready to launch." << QStringList{"2026.7.1"}
        << "warning Refused zip entry bin/kova\\rinfo Ready to launch: is a symbolic link";
}

void TestClientInstall::testInstallFailures()
{
    QFETCH(QByteArray, archiveContent);
    QFETCH(QString, blockingFile);
    QFETCH(QString, expectedStatus);
    QFETCH(QStringList, expectedEntries);
    QFETCH(QString, expectedLogLine);

    // Lines before this mark belong to earlier tests.
    const qsizetype logMark = readLines(logFilePath()).size();
    // A blocking file must be what stops the installation, so its archive is complete.
    QString archive = release->buildClientArchive(QStringLiteral("kova-demo.zip"), !blockingFile.isEmpty());
    if (!archiveContent.isEmpty()) {
        archive = release->path(QStringLiteral("broken.zip"));
        QVERIFY(writeFile(archive, archiveContent));
    }
    release->publishGateway(release->gatewayManifest());
    release->publishClient(release->clientManifest(archive));
    // An older installed version that has to survive every failure.
    placeClientVersion(home->dataRoot(), QStringLiteral("kova-demo"), QStringLiteral("2026.7.1"),
                       release->clientMarkerPath());
    // Without a blocking file, a stale staging folder of the release's version is put in place.
    if (blockingFile.isEmpty())
        QVERIFY(writeFile(productDir() + QStringLiteral("/.staging-2026.7.24/stale.txt"), "stale"));
    else
        QVERIFY(writeFile(productDir() + QLatin1Char('/') + blockingFile, "in the way"));
    // Placeholders are replaced with this row's paths.
    expectedStatus.replace(QStringLiteral("<product>"), productDir());
    expectedStatus.replace(QStringLiteral("<archive>"), downloadedArchive());

    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), expectedStatus, replyTimeoutMs);
    QCOMPARE(shownControls(window), QStringLiteral("Retry"));
    QCOMPARE(folderEntries(productDir()), expectedEntries);
    if (!blockingFile.isEmpty())
        QVERIFY(QFileInfo(productDir() + QLatin1Char('/') + blockingFile).isFile());
    // No failure writes the state file.
    QVERIFY(!QFile::exists(statePath()));
    if (!expectedLogLine.isEmpty()) {
        QStringList lines = readLines(logFilePath()).mid(logMark);
        for (QString &line : lines)
            line = line.section(QLatin1Char(' '), 2); // without the time stamp
        QVERIFY2(lines.contains(expectedLogLine), qPrintable(lines.join(QLatin1Char('\n'))));
    }
    // No line written since the mark may begin with the forged record, so no name was able to
    // split a log line.
    for (const QString &line : readLines(logFilePath()).mid(logMark))
        QVERIFY2(!line.startsWith(QLatin1String(forgedRecord)), qPrintable(line));
}

void TestClientInstall::testReinstallActiveVersion()
{
    // The state names the release's version as active and an older one as previous.
    QVERIFY(writeFile(statePath(), stateJson(QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"),
                                             QStringLiteral("2026.7.1"))));
    placeClientVersion(home->dataRoot(), QStringLiteral("kova-demo"), QStringLiteral("2026.7.1"),
                       release->clientMarkerPath());
    // The active copy lost its executable and holds a file the archive does not have.
    placeClientVersion(home->dataRoot(), QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"),
                       release->clientMarkerPath(), false);
    QVERIFY(writeFile(productDir() + QStringLiteral("/2026.7.24/stray.txt"), "left over"));
    release->publishStandardRelease();

    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    // The reinstall removes the stray file and restores the executable. It keeps the previous
    // version and writes a record only for the version it installed.
    QCOMPARE(treeBelow(productDir()), QStringList({".records/", ".records/2026.7.24.json", "2026.7.1/", "2026.7.1/bin/",
                                                    "2026.7.1/bin/kova-client",
                                                    "2026.7.1/readme.txt", "2026.7.24/", "2026.7.24/bin/",
                                                    "2026.7.24/bin/kova-client", "2026.7.24/readme.txt"}));
    // The state is the same as before.
    QCOMPARE(compactJsonOfFile(statePath()),
             stateJson(QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"), QStringLiteral("2026.7.1")));
}

void TestClientInstall::testWindowAnswersWhileInstalling()
{
    const QString archive = release->buildClientArchive(QStringLiteral("large.zip"), true, largePayloadBytes);
    release->publishGateway(release->gatewayManifest());
    release->publishClient(release->clientManifest(archive));

    MainWindow window(release->settings());
    // The progress bar is read directly, by its object name.
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    // Ticks of a timer only arrive while the event loop is free; each notes what it saw.
    QSet<QString> seen;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &window, [&] {
        // Only mid-step progress on a 0 to 100 scale counts, so each status noted was shown while
        // work went on.
        if (!bar->isHidden() && bar->maximum() == 100 && bar->value() > 0 && bar->value() < 100)
            seen << statusText(window);
    });
    // A tick every 5 ms; a tick can only run if the event loop is free during the work.
    tick.start(5);
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);

    // Both hashing and extraction let the event loop run, otherwise no tick would have seen their
    // status.
    QVERIFY2(seen.contains(QStringLiteral("Verifying KOVA...")), qPrintable(QStringList(seen.values()).join('|')));
    QVERIFY2(seen.contains(QStringLiteral("Installing KOVA...")), qPrintable(QStringList(seen.values()).join('|')));
    // The payload was extracted whole.
    QCOMPARE(QFileInfo(productDir() + QStringLiteral("/2026.7.24/data/payload.bin")).size(), largePayloadBytes);
}

void TestClientInstall::testClosingDuringExtraction()
{
    const QString archive = release->buildClientArchive(QStringLiteral("large.zip"), true, largePayloadBytes);
    release->publishGateway(release->gatewayManifest());
    release->publishClient(release->clientManifest(archive));

    // Held in a unique_ptr so the window can be destroyed in the middle of the extraction.
    auto window = std::make_unique<MainWindow>(release->settings());
    auto *bar = window->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    // Left at the first report of written bytes, long before the last of them.
    QEventLoop extracting;
    connect(bar, &QProgressBar::valueChanged, &extracting, [&](int value) {
        if (value > 0 && statusText(*window) == QStringLiteral("Installing KOVA..."))
            extracting.quit();
    });
    // A safety exit; if it fires, the status check below fails.
    QTimer::singleShot(replyTimeoutMs, &extracting, &QEventLoop::quit);
    extracting.exec();
    QCOMPARE(statusText(*window), QStringLiteral("Installing KOVA..."));
    QVERIFY(QFileInfo::exists(productDir() + QStringLiteral("/.staging-2026.7.24")));

    window->close();
    window.reset();

    // Closing mid-extraction leaves an empty product folder, with neither staging nor .records,
    // and no state file.
    QCOMPARE(folderEntries(productDir()), QStringList());
    QVERIFY(!QFileInfo::exists(statePath()));
}

void TestClientInstall::testDiskFull_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("rangesOverHttp");
    QTest::addColumn<QString>("expectedStart"); // {downloads}, {staging} stand for the folders

    // With size 0 there is no check ahead, so the write itself fails on the full disk.
    QTest::newRow("download without a size: the write fails")
        << "download" << false << "Unable to write download file: No space left on device";
    // Without the archive's central directory its own size stands in for what it extracts to.
    QTest::newRow("download with its size: refused before the first byte")
        << "announced download" << false << "Not enough free disk space in {downloads}: 47.99 MiB needed, ";
    // The archive is local and its central directory shows 40 MiB to extract, which is more than
    // 16 MiB; the zeros and the script round to 40.00 MiB.
    QTest::newRow("extraction: refused before the first file")
        << "extraction" << false << "Not enough free disk space in {staging}: 40.00 MiB needed, ";
    // The host answers ranges: the central directory shows 40 MiB to extract before any download.
    QTest::newRow("extraction, host with ranges: refused before the download")
        << "extraction" << true << "Not enough free disk space in {downloads}: {archive+40 MiB} needed, ";
}

void TestClientInstall::testDiskFull()
{
    QFETCH(QString, step);
    QFETCH(bool, rangesOverHttp);
    QFETCH(QString, expectedStart);

    // A 16 MiB volume, smaller than any step below needs.
    const SmallDataVolume volume(QStringLiteral("16m"));
    if (!volume.mounted())
        QSKIP("needs root and tmpfs to fill a real disk");
    const qint64 freeBefore = volume.freeBytes();

    QString archive;
    qint64 unpacked = 0;
    if (step == QLatin1String("extraction")) {
        // Small to download, large once extracted.
        archive = release->path(QStringLiteral("expands.zip"));
        // Tens of bytes of script and 40 MiB of zeros, deflated, make a small archive that expands
        // greatly.
        ZipEntry client = unixEntry("bin/kova-client", recordingScript(release->clientMarkerPath()), 0100755);
        ZipEntry zeros = fileEntry("data/zeros.dat", QByteArray(40 * 1024 * 1024, '\0'));
        zeros.method = 8;
        QVERIFY(writeZip(archive, {client, zeros}));
        // The extracted size the needed space is expected to add to the archive's own size.
        unpacked = client.data.size() + zeros.data.size();
    } else {
        // A payload 4 KiB under 24 MiB. Counting it twice, once to download and once to extract,
        // shows as 47.99 MiB.
        archive = release->buildClientArchive(QStringLiteral("large.zip"), true, 24 * 1024 * 1024 - 4096);
    }
    QJsonObject client = release->clientManifest(archive);
    // Size 0 for the download row removes the check ahead.
    if (step == QLatin1String("download"))
        setJsonMember(client, QStringLiteral("artifact/sizeBytes"), 0);
    release->publishGateway(release->gatewayManifest());
    release->publishClient(client);
    TestHttpServer server;
    const LauncherSettings settings =
        rangesOverHttp ? serveOverHttp(server, *release, client, archive, true) : release->settings();

    MainWindow window(settings);
    const QString downloads = volume.dataRoot() + QStringLiteral("/downloads/kova-demo");
    const QString staging = volume.dataRoot() + QStringLiteral("/clients/kova-demo/.staging-2026.7.24");
    expectedStart.replace(QStringLiteral("{downloads}"), downloads).replace(QStringLiteral("{staging}"), staging);
    // The same data-size format the window is expected to use.
    expectedStart.replace(QStringLiteral("{archive+40 MiB}"),
                          QLocale::c().formattedDataSize(QFileInfo(archive).size() + unpacked));
    QTRY_VERIFY2_WITH_TIMEOUT(statusText(window).startsWith(expectedStart), qPrintable(statusText(window)),
                              replyTimeoutMs);
    QCOMPARE(shownControls(window), QStringLiteral("Retry"));
    if (rangesOverHttp) {
        // With ranges, the server saw requests for the archive, but no full download of it.
        QVERIFY(server.downloadsFor(httpZipPath).isEmpty());
        QVERIFY(!server.requestsFor(httpZipPath).isEmpty());
    }

    // Nothing of the failed step is left: the disk is no fuller than before, but for an archive
    // that was downloaded and verified whole.
    QVERIFY(!QFileInfo::exists(downloads + QStringLiteral("/kova-demo_2026.7.24.zip.part")));
    QVERIFY(!QFileInfo::exists(staging));
    const qint64 kept = QFileInfo(downloads + QStringLiteral("/kova-demo_2026.7.24.zip")).size();
    // Free space is back within 64 KiB of before, once any kept archive is allowed for.
    QVERIFY2(volume.freeBytes() + kept + 64 * 1024 >= freeBefore,
             qPrintable(QStringLiteral("%1 free of %2 before").arg(volume.freeBytes()).arg(freeBefore)));
    QVERIFY(!QFileInfo::exists(volume.dataRoot() + QStringLiteral("/gateway-state.json")));
}

void TestClientInstall::testKeptArchive_data()
{
    QTest::addColumn<QString>("kept"); // what lies at the archive's final path
    QTest::addColumn<int>("downloads");
    QTest::addColumn<QString>("logLine"); // {archive}: the final path

    // The archive of the release is reused, and no request is made for it.
    QTest::newRow("the verified archive of a killed install")
        << "archive" << 0 << "info KOVA client zip reused: {archive}";
    // The same size but a changed byte fails the digest check, so the file is removed and
    // downloaded again.
    QTest::newRow("same size, one byte changed: removed and downloaded")
        << "changed byte" << 1 << "info KOVA client zip not reused: KOVA client zip checksum mismatch. Expected ";
    // A different size is replaced by a download without hashing.
    QTest::newRow("another size: downloaded over it") << "shorter" << 1 << "info client zip downloaded after ";
}

// An archive left at the final path is installed without a request when it is the release's; any
// other file there gives way to the download.
void TestClientInstall::testKeptArchive()
{
    QFETCH(QString, kept);
    QFETCH(int, downloads);
    QFETCH(QString, logLine);

    const QString archive = release->publishStandardRelease();
    QFile zip(archive);
    QVERIFY(zip.open(QIODevice::ReadOnly));
    QByteArray bytes = zip.readAll();
    if (kept == QLatin1String("changed byte"))
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    else if (kept == QLatin1String("shorter"))
        bytes.chop(1);
    QVERIFY(writeFile(downloadedArchive(), bytes));
    // A killed install also leaves its staging folder.
    QVERIFY(writeFile(productDir() + QStringLiteral("/.staging-2026.7.24/bin/kova-client"), "half written"));
    TestHttpServer server;
    const LauncherSettings settings =
        serveOverHttp(server, *release, release->clientManifest(archive), archive, false);
    // The mark comes after setup, so only the window's lines are searched.
    const qsizetype logMark = readLines(logFilePath()).size();

    MainWindow window(settings);
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    QCOMPARE(server.downloadsFor(httpZipPath).size(), downloads);
    QCOMPARE(sha256OfContent(downloadedArchive()), sha256OfContent(archive));
    // The killed install's staging folder is gone, and only the records and the new version
    // remain.
    QCOMPARE(folderEntries(productDir()), QStringList({".records", "2026.7.24"}));
    QVERIFY(QFileInfo(productDir() + QStringLiteral("/2026.7.24/bin/kova-client")).isExecutable());
    logLine.replace(QStringLiteral("{archive}"), downloadedArchive());
    const QStringList lines = logLinesSince(logMark);
    // Any line may match, since other lines come before and after it.
    QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(logLine); }),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

// A check cut short proves nothing against the archive: it stays for the next run.
void TestClientInstall::testClosingWhileVerifyingKeptArchive()
{
    const QString archive = release->buildClientArchive(QStringLiteral("large.zip"), true, largePayloadBytes);
    release->publishGateway(release->gatewayManifest());
    release->publishClient(release->clientManifest(archive));
    // QFile::copy does not create folders.
    QVERIFY(QDir().mkpath(QFileInfo(downloadedArchive()).absolutePath()));
    QVERIFY(QFile::copy(archive, downloadedArchive()));

    auto window = std::make_unique<MainWindow>(release->settings());
    auto *bar = window->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    QEventLoop hashing;
    // The loop ends at the first hashing progress report.
    connect(bar, &QProgressBar::valueChanged, &hashing, [&](int value) {
        if (value > 0 && statusText(*window) == QStringLiteral("Verifying KOVA..."))
            hashing.quit();
    });
    QTimer::singleShot(replyTimeoutMs, &hashing, &QEventLoop::quit);
    hashing.exec();
    QCOMPARE(statusText(*window), QStringLiteral("Verifying KOVA..."));
    // The window is destroyed mid-hash.
    window.reset();

    // The kept archive is still whole, and nothing was promoted.
    QCOMPARE(QFileInfo(downloadedArchive()).size(), QFileInfo(archive).size());
    QVERIFY(!QFileInfo::exists(productDir() + QStringLiteral("/2026.7.24")));
}

// Refused for room in the staging folder after the download, the verified archive stays; once
// there is room, Retry installs it without downloading it again.
void TestClientInstall::testRetryAfterStagingFull()
{
    const SmallDataVolume volume(QStringLiteral("16m"));
    if (!volume.mounted())
        QSKIP("needs root and tmpfs to fill a real disk");
    const QString archive = release->path(QStringLiteral("expands.zip"));
    // 24 MiB of zeros deflate to a small archive that does not fit the 16 MiB volume once
    // extracted.
    ZipEntry zeros = fileEntry("data/zeros.dat", QByteArray(24 * 1024 * 1024, '\0'));
    zeros.method = 8;
    QVERIFY(writeZip(archive, {unixEntry("bin/kova-client", recordingScript(release->clientMarkerPath()), 0100755),
                               zeros}));
    release->publishGateway(release->gatewayManifest());
    // Over a host without ranges the archive's own small size stands in for its contents.
    TestHttpServer server;
    const LauncherSettings settings =
        serveOverHttp(server, *release, release->clientManifest(archive), archive, false);

    MainWindow window(settings);
    const QString staging = volume.dataRoot() + QStringLiteral("/clients/kova-demo/.staging-2026.7.24");
    QTRY_VERIFY2_WITH_TIMEOUT(
        statusText(window).startsWith(QStringLiteral("Not enough free disk space in %1: ").arg(staging)),
        qPrintable(statusText(window)), replyTimeoutMs);
    // One download, after which the staging check refused.
    QCOMPARE(server.downloadsFor(httpZipPath).size(), 1);

    // The volume is made larger without removing its files.
    QVERIFY(volume.resize(QStringLiteral("64m")));
    // Retry is the download button.
    windowButton(window, QStringLiteral("downloadButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    // Still one download: Retry reuses the verified archive.
    QCOMPARE(server.downloadsFor(httpZipPath).size(), 1);
    QCOMPARE(QFileInfo(volume.dataRoot() + QStringLiteral("/clients/kova-demo/2026.7.24/data/zeros.dat")).size(),
             zeros.data.size());
}

// A stale file at the archive's final path is gone before the extraction needs its room: the
// check before the download counts it as freed.
void TestClientInstall::testReplacedFileCountsAsFreed()
{
    const SmallDataVolume volume(QStringLiteral("16m"));
    if (!volume.mounted())
        QSKIP("needs root and tmpfs to fill a real disk");
    // About 6 MiB to download and 6 MiB extracted: with a stale file of 7 MiB in the way, 9 MiB
    // are free, enough only when that file counts.
    const QString archive = release->buildClientArchive(QStringLiteral("large.zip"), true, 6 * 1024 * 1024);
    release->publishGateway(release->gatewayManifest());
    release->publishClient(release->clientManifest(archive));
    const QString target = volume.dataRoot() + QStringLiteral("/downloads/kova-demo/kova-demo_2026.7.24.zip");
    // A 7 MiB stale file sits at the archive's final path.
    QVERIFY(writeFile(target, QByteArray(7 * 1024 * 1024, 's')));

    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    // The stale file was replaced by the release's archive.
    QCOMPARE(sha256OfContent(target), sha256OfContent(archive));
}

void TestClientInstall::testPruning()
{
    // An older version is active and an even older one is previous.
    QVERIFY(writeFile(statePath(), stateJson(QStringLiteral("kova-demo"), QStringLiteral("2026.7.1"),
                                             QStringLiteral("2026.6.0"))));
    for (const char *version : {"2026.5.0", "2026.6.0", "2026.7.1"})
        placeClientVersion(home->dataRoot(), QStringLiteral("kova-demo"), QLatin1String(version),
                           release->clientMarkerPath());
    // Left by runs that were cut short: a staged install, a half-removed version.
    QVERIFY(writeFile(productDir() + QStringLiteral("/.staging-2026.5.0/partial.txt"), "partial"));
    QVERIFY(writeFile(productDir() + QStringLiteral("/.removing-2026.4.0/bin/left.txt"), "half removed"));
    QVERIFY(writeFile(productDir() + QStringLiteral("/notes.txt"), "a file is never pruned"));
    // Records go with their versions; the kept previous version has none (an older launcher's).
    QVERIFY(writeFile(productDir() + QStringLiteral("/.records/2026.5.0.json"), "{}"));
    QVERIFY(writeFile(productDir() + QStringLiteral("/.records/2026.4.0.json"), "{}"));
    QVERIFY(writeFile(home->dataRoot() + QStringLiteral("/clients/kova-full/2026.5.0/readme.txt"), "other product"));
    const QString downloads = home->dataRoot() + QStringLiteral("/downloads/kova-demo/");
    // Only names of this product's versions and partial downloads go, apart from the active
    // archive; other names stay.
    for (const char *name : {"kova-demo_2026.5.0.zip", "kova-demo_2026.6.0.zip", "kova-demo_2026.7.1.zip",
                             "kova-demo_2026.8.0.zip.part", "kova-demo_2026.8.0.zip.part.resume", "notes.zip",
                             "kova-full_2026.5.0.zip"})
        QVERIFY(writeFile(downloads + QLatin1String(name), "old download"));
    const QString installers = home->dataRoot() + QStringLiteral("/downloads/gateway/");
    // Gateway installers and their partial downloads go, while other files stay.
    for (const char *name : {"KovaGateway_demo_2026.7.0_Setup.exe", "KovaGateway_demo_2026.8.0_Setup.exe.part",
                             "KovaGateway_demo_2026.8.0_Setup.exe.part.resume", "readme.txt"})
        QVERIFY(writeFile(installers + QLatin1String(name), "old installer"));
    release->publishStandardRelease();

    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    // The former active version becomes previous and stays. The two older ones go, as do the
    // staging and half-removed folders, while the file stays.
    QCOMPARE(folderEntries(productDir()), QStringList({".records", "2026.7.1", "2026.7.24", "notes.txt"}));
    QCOMPARE(folderEntries(productDir() + QStringLiteral("/.records")), QStringList{"2026.7.24.json"});
    // Only the active version's archive stays: the one a repair installs from.
    QCOMPARE(folderEntries(downloads), QStringList({"kova-demo_2026.7.24.zip", "kova-full_2026.5.0.zip", "notes.zip"}));
    QCOMPARE(folderEntries(installers), QStringList({"readme.txt"}));
    QVERIFY(QFile::exists(home->dataRoot() + QStringLiteral("/clients/kova-full/2026.5.0/readme.txt")));
    // The state now holds the new active version, and the former active version as previous.
    QCOMPARE(compactJsonOfFile(statePath()),
             stateJson(QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"), QStringLiteral("2026.7.1")));
}

// Killed while it deletes, a prune leaves the half-deleted tree under ".removing-", never under
// the version's name; the next prune takes it away.
void TestClientInstall::testPruneKilledMidway()
{
    placeClientVersion(home->dataRoot(), QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"),
                       release->clientMarkerPath());
    const QString old = productDir() + QStringLiteral("/2026.5.0");
    // 20000 files in 100 folders of 200 each, enough that deleting them takes a while.
    constexpr int fileCount = 20000;
    for (int folder = 0; folder < 100; ++folder) {
        QVERIFY(QDir().mkpath(old + QStringLiteral("/data/%1").arg(folder)));
        for (int i = 0; i < fileCount / 100; ++i)
            QVERIFY(writeFile(old + QStringLiteral("/data/%1/%2.dat").arg(folder).arg(i), "x"));
    }
    const QStringList kept = treeBelow(productDir() + QStringLiteral("/2026.7.24"));

    // The prune runs in a child so that SIGKILL can stop it partway, without any cleanup.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // _exit ends the child without running the test framework's or Qt's exit handlers, which
        // belong to the parent's copy.
        pruneClientVersions(productDir(), {QStringLiteral("2026.7.24")});
        ::_exit(0);
    }
    const QString removing = productDir() + QStringLiteral("/.removing-2026.5.0");
    QElapsedTimer waited;
    waited.start();
    // Killed once the renamed tree has begun to shrink: its first folder of files is gone.
    const auto foldersLeft = [&] {
        return QDir(removing + QStringLiteral("/data")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    // Polls every 200 µs until the renamed tree exists and has lost a folder, or until the limit
    // is reached.
    while ((!QFileInfo::exists(removing) || foldersLeft() == 100) && waited.elapsed() < replyTimeoutMs)
        ::usleep(200);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child has to have died from the signal, not finished on its own.
    QVERIFY(WIFSIGNALED(status));

    QVERIFY(!QFileInfo::exists(old));
    QVERIFY2(QFileInfo::exists(removing), "the prune ended before it was killed");
    // A full tree holds 20000 files, 100 folders and data itself, 20101 entries, so any fewer
    // means deletion had begun.
    QVERIFY(treeBelow(removing).size() < fileCount + 101);
    QCOMPARE(folderEntries(productDir()), QStringList({".removing-2026.5.0", "2026.7.24"}));
    QCOMPARE(treeBelow(productDir() + QStringLiteral("/2026.7.24")), kept);

    // A second prune in this process removes the leftover.
    pruneClientVersions(productDir(), {QStringLiteral("2026.7.24")});
    QCOMPARE(folderEntries(productDir()), QStringList{"2026.7.24"});
}

void TestClientInstall::testStateSaveFails()
{
    // A folder where the state file must be written.
    QVERIFY(QDir().mkpath(statePath()));
    placeClientVersion(home->dataRoot(), QStringLiteral("kova-demo"), QStringLiteral("2026.5.0"),
                       release->clientMarkerPath());
    release->publishStandardRelease();

    {
        MainWindow window(release->settings());
        const QString prefix = QStringLiteral("Unable to write gateway state '%1': ").arg(statePath());
        QTRY_VERIFY2_WITH_TIMEOUT(statusText(window).startsWith(prefix), qPrintable(statusText(window)),
                                  replyTimeoutMs);
        QCOMPARE(shownControls(window), QStringLiteral("Retry"));
        // The new version is promoted and executable, while the older version is still there.
        QCOMPARE(folderEntries(productDir()), QStringList({".records", "2026.5.0", "2026.7.24"}));
        QVERIFY(QFileInfo(productDir() + QStringLiteral("/2026.7.24/bin/kova-client")).isExecutable());
    }

    // A later run finds the promoted version on disk and records it.
    QVERIFY(QDir(statePath()).removeRecursively());
    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    // A later run removes the older version.
    QCOMPARE(folderEntries(productDir()), QStringList({".records", "2026.7.24"}));
    // The older version is not recorded as previous.
    QCOMPARE(compactJsonOfFile(statePath()), stateJson(QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"), QString()));
}

void TestClientInstall::testGatewayHandOff()
{
    release->publishStandardRelease();
    QJsonObject gateway = release->gatewayManifest();
    // A newer gateway version makes the window hand off to the installer.
    gateway.insert(QStringLiteral("latestVersion"), QStringLiteral("2026.8.0"));
    // The digest is upper case and padded, and it is still accepted.
    gateway.insert(QStringLiteral("installerSha256"),
                   QStringLiteral("  %1 ").arg(sha256OfContent(release->installerPath()).toUpper()));
    release->publishGateway(gateway);
    // An installer of an earlier update goes; the one being started stays.
    const QString installers = home->dataRoot() + QStringLiteral("/downloads/gateway/");
    QVERIFY(writeFile(installers + QStringLiteral("KovaGateway_demo_2026.7.24_Setup.exe"), "earlier installer"));

    std::unique_ptr<MainWindow> window;
    // The window is built inside runUntilQuit because the hand-off quits the application while it
    // starts up.
    QCOMPARE(runUntilQuit([&window, this] { window = std::make_unique<MainWindow>(release->settings()); }), 0);
    QCOMPARE(statusText(*window), QStringLiteral("Starting Gateway update..."));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(release->installerMarkerPath()), replyTimeoutMs);
    const StartRecord record = readStartRecord(release->installerMarkerPath());
    // The installer is started with "/SP-" as its only argument.
    QCOMPARE(record.arguments, QStringList{"/SP-"});
    QCOMPARE(record.workingDirectory, QDir::currentPath());
    // The earlier installer is removed, and the one started stays.
    QCOMPARE(folderEntries(installers), QStringList{"KovaGateway_demo_2026.8.0_Setup.exe"});
    // Nothing of the client was installed or launched.
    QVERIFY(!QFile::exists(statePath()));
    QVERIFY(!QFile::exists(release->clientMarkerPath()));
}

void TestClientInstall::testGatewayInstallerDigestMismatch()
{
    release->publishStandardRelease();
    QJsonObject gateway = release->gatewayManifest();
    const QString zeros(64, QLatin1Char('0'));
    gateway.insert(QStringLiteral("latestVersion"), QStringLiteral("2026.8.0"));
    gateway.insert(QStringLiteral("installerSha256"), zeros);
    release->publishGateway(gateway);

    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window),
                              QStringLiteral("Gateway installer checksum mismatch. Expected %1, received %2.")
                                  .arg(zeros, sha256OfContent(release->installerPath())),
                              replyTimeoutMs);
    QCOMPARE(shownControls(window), QStringLiteral("Retry"));
    // Only the empty downloads folders remain, so the installer that failed its digest is gone.
    QCOMPARE(treeBelow(home->dataRoot()), QStringList({"downloads/", "downloads/gateway/"}));
    QVERIFY(!QFile::exists(release->installerMarkerPath()));
}

void TestClientInstall::testGatewayInstallerStartFails()
{
    // Executable by its mode bits, but no program the system can load.
    QByteArray unloadable("\x7f" "ELF");
    // 60 zero bytes follow the 4-byte start.
    unloadable.append(60, '\0');
    QVERIFY(writeFile(release->installerPath(), unloadable));
    release->publishStandardRelease();
    QJsonObject gateway = release->gatewayManifest();
    gateway.insert(QStringLiteral("latestVersion"), QStringLiteral("2026.8.0"));
    release->publishGateway(gateway);
    const QString installer = home->dataRoot() + QStringLiteral("/downloads/gateway/KovaGateway_demo_2026.8.0_Setup.exe");

    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), QStringLiteral("Unable to start Gateway installer: %1").arg(installer),
                              replyTimeoutMs);
    QCOMPARE(shownControls(window), QStringLiteral("Retry"));
    // The installer stays on disk, unchanged, after the failed start.
    QCOMPARE(sha256OfContent(installer), sha256OfContent(release->installerPath()));
    QVERIFY(!QFile::exists(statePath()));
}

void TestClientInstall::testLaunchWithoutTarget()
{
    release->publishStandardRelease();
    MainWindow window(release->settings());
    // Checked right after construction, before the event loop has run, so nothing has been
    // resolved yet.
    QCOMPARE(statusText(window), QStringLiteral("Checking KOVA Gateway..."));
    // Called directly rather than through the button, which is not shown in this phase.
    window.launchClient();
    QCOMPARE(statusText(window), QStringLiteral("KOVA is not ready to launch."));
    QCOMPARE(shownControls(window), QStringLiteral("Retry"));
}

void TestClientInstall::testLaunchStartFails()
{
    release->publishStandardRelease();
    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);

    // Replaced after the ready check by a file that cannot be executed, not even by root.
    const QString executable = productDir() + QStringLiteral("/2026.7.24/bin/kova-client");
    QVERIFY(QFile::remove(executable));
    // The false argument writes the file without execute permission.
    QVERIFY(writeFile(executable, recordingScript(release->clientMarkerPath()), false));
    windowButton(window, QStringLiteral("launchButton"))->click();
    // The failure shows at once after the click, without waiting.
    QCOMPARE(statusText(window), QStringLiteral("Unable to launch KOVA executable: %1").arg(executable));
    QCOMPARE(shownControls(window), QStringLiteral("Retry"));
    QVERIFY(!QFile::exists(release->clientMarkerPath()));
}

void TestClientInstall::testResolveClientExecutable_data()
{
    QTest::addColumn<QString>("installRoot");
    QTest::addColumn<QString>("launchPath");
    QTest::addColumn<QString>("expectedPath");
    QTest::addColumn<QString>("expectedError");

    const QString notConfigured = QStringLiteral("Client launch path is not configured.");
    // Backslashes become slashes.
    QTest::newRow("backslashes") << "<root>" << "bin\\Client.exe" << "<root>/bin/Client.exe" << "";
    // The launch path is trimmed.
    QTest::newRow("padded") << "<root>" << " Client.exe " << "<root>/Client.exe" << "";
    QTest::newRow("empty piece dropped") << "<root>" << "bin//Client.exe" << "<root>/bin/Client.exe" << "";
    QTest::newRow("root with trailing slash") << "<root>/" << "Client.exe" << "<root>/Client.exe" << "";
    QTest::newRow("absolute") << "<root>" << "/Client.exe" << ""
                              << "Client launch path must be relative: /Client.exe.";
    // The message quotes the launch path untrimmed.
    QTest::newRow("padded absolute quoted untrimmed")
        << "<root>" << " /Client.exe " << "" << "Client launch path must be relative:  /Client.exe .";
    // Any drive form is refused, with or without a slash.
    QTest::newRow("drive and slash") << "<root>" << "C:/Client.exe" << ""
                                     << "Client launch path must be relative: C:/Client.exe.";
    QTest::newRow("drive-relative") << "<root>" << "C:Client.exe" << ""
                                    << "Client launch path must be relative: C:Client.exe.";
    // Any colon in the path counts as not relative.
    QTest::newRow("colon inside") << "<root>" << "a:b" << "" << "Client launch path must be relative: a:b.";
    // A ".." piece anywhere is refused, with slashes or backslashes.
    QTest::newRow("parent first") << "<root>" << "../Client.exe" << ""
                                  << "Client launch path is unsafe: ../Client.exe.";
    QTest::newRow("parent inside") << "<root>" << "bin/../Client.exe" << ""
                                   << "Client launch path is unsafe: bin/../Client.exe.";
    QTest::newRow("parent with backslashes") << "<root>" << "bin\\..\\Client.exe" << ""
                                             << "Client launch path is unsafe: bin\\..\\Client.exe.";
    // A "." piece is refused too.
    QTest::newRow("current folder") << "<root>" << "./Client.exe" << ""
                                    << "Client launch path is unsafe: ./Client.exe.";
    // An existing folder is not taken as an executable.
    QTest::newRow("a directory") << "<root>" << "bin" << ""
                                 << "Client executable was not found: <root>/bin.";
    QTest::newRow("missing file") << "<root>" << "bin/Other.exe" << ""
                                  << "Client executable was not found: <root>/bin/Other.exe.";
    // The message shows the path trimmed and with slashes.
    QTest::newRow("no execute permission") << "<root>" << " bin\\Plain.exe" << ""
                                           << "KOVA executable is not executable: bin/Plain.exe";
    // A blank launch path and a blank root give the same message.
    QTest::newRow("blank launch path") << "<root>" << " \t " << "" << notConfigured;
    QTest::newRow("blank install root") << " " << "Client.exe" << "" << notConfigured;
}

void TestClientInstall::testResolveClientExecutable()
{
    QFETCH(QString, installRoot);
    QFETCH(QString, launchPath);
    QFETCH(QString, expectedPath);
    QFETCH(QString, expectedError);

    QTemporaryDir root;
    // The third argument sets execute permission, so Plain.exe is the only file without it.
    QVERIFY(writeFile(root.filePath(QStringLiteral("bin/Client.exe")), "client", true));
    QVERIFY(writeFile(root.filePath(QStringLiteral("Client.exe")), "client", true));
    QVERIFY(writeFile(root.filePath(QStringLiteral("bin/Plain.exe")), "client", false));
    for (QString *text : {&installRoot, &expectedPath, &expectedError})
        text->replace(QStringLiteral("<root>"), root.path());

    QString error = QStringLiteral("untouched");
    QCOMPARE(resolveClientExecutable(installRoot, launchPath, &error), expectedPath);
    QCOMPARE(error, expectedError.isEmpty() ? QStringLiteral("untouched") : expectedError);
    // The error pointer is optional, and leaving it out gives the same path.
    QCOMPARE(resolveClientExecutable(installRoot, launchPath), expectedPath);
}

// QTEST_MAIN gives the full application the windows need.
QTEST_MAIN(TestClientInstall)
#include "test_clientinstall.moc"
