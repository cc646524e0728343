/*
 * Tests the install record that client installation writes next to a version folder. The record
 * lists each extracted file with its size and CRC-32, and checkClientInstall compares the folder
 * against it at Sizes or Contents depth, reporting a problem text and the executable path. Other
 * tests damage an installed version in set ways and check that a MainWindow run repairs it back to
 * identical digests, from the kept archive or by a fresh download. One test kills the install at
 * the promoting rename and checks the recovery; another covers parsing of --verify. initTestCase
 * sets up logging once so repairs can be read from the log; init clears the data root and creates
 * a new LocalRelease before each test.
 */
#include "app/commandline.h"
#include "app/filelogging.h"
#include "app/startup.h"
#include "install/clientinstalljob.h"
#include "install/installcheck.h"
#include "install/installrecord.h"
#include "support/localrelease.h"
#include "support/testenvironment.h"
#include "support/testhttpserver.h"
#include "support/windowprobe.h"
#include "support/zipbuilder.h"
#include "ui/mainwindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <miniz.h>

#include <memory>

namespace {

// 15 seconds for a window to reach readyText, or for the install step process to finish.
constexpr int replyTimeoutMs = 15000;
const QString readyText = QStringLiteral("KOVA demo is ready.");
// The server path where the client zip is served. downloadsFor counts requests for it, which tells
// a repair from the kept archive apart from one that downloads again.
const QString zipPath = QStringLiteral("/releases/clients/kova-demo_2026.7.24.zip");

// Every file below root with the SHA-256 of its content, the record folder left out.
QStringList filesWithDigests(const QString &root)
{
    // One "relative/path digest" line per file, hidden ones included.
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(root).relativeFilePath(it.filePath());
        // The .records folder is left out, so a rewritten record does not make identical files
        // look changed.
        if (!relative.startsWith(QLatin1String(".records/")))
            files << relative + QLatin1Char(' ') + sha256OfContent(it.filePath());
    }
    // Sorted, so the result does not depend on directory iteration order.
    files.sort();
    return files;
}

quint32 crc32Of(const QByteArray &bytes)
{
    // The CRC-32 of the whole buffer, computed with miniz from its initial value, in the same form
    // as the record's crc32 field.
    return quint32(
        mz_crc32(MZ_CRC32_INIT, reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size())));
}

// Overwrites one byte in place, so that the size stays.
bool flipByte(const QString &path, qint64 offset)
{
    QFile file(path);
    // Fails when the file cannot be opened, or when the offset cannot be reached.
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset))
        return false;
    char byte = 0;
    // A read past the end fails, so the offset must lie inside the file.
    if (!file.getChar(&byte) || !file.seek(offset))
        return false;
    // XOR with a nonzero mask always yields a different byte.
    return file.putChar(char(byte ^ 0x5a));
}

} // namespace

class TestInstallRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void testRecordListsWrittenFiles();
    void testCheck_data();
    void testCheck();
    void testRepair_data();
    void testRepair();
    void testVerifyFindsChangedByte();
    void testKilledBeforePromotion();
    void testRunOptions_data();
    void testRunOptions();

private:
    QString productDir() const { return home->dataRoot() + QStringLiteral("/clients/kova-demo"); }
    QString installDir() const { return productDir() + QStringLiteral("/2026.7.24"); }
    QString statePath() const { return home->dataRoot() + QStringLiteral("/gateway-state.json"); }
    QString keptArchive() const
    {
        // Where the first run keeps the verified zip. Tests delete it to force a download.
        return home->dataRoot() + QStringLiteral("/downloads/kova-demo/kova-demo_2026.7.24.zip");
    }
    // Steps separated by "; ": "remove F", "shorten F" (to 100 bytes), "flip F" (one byte), "folder F"
    // (a folder in its place), "unrecord", "garble" (the record), "escape" (a record naming a path
    // outside the tree), "drop folder" (the whole version folder).
    bool damageInstall(const QString &steps) const;
    // The standard client with data/payload.bin, served by server and installed by a first run.
    void installServedRelease(TestHttpServer &server, qint64 payloadBytes = 4096);
    // Plan to extract archive into installDir, with the executable at bin/kova-client. The second
    // and third members are left as zero and empty.
    ClientInstallPlan planFor(const QString &archive) const
    {
        return {archive, 0, QString(), productDir(), installDir(), QStringLiteral("bin/kova-client")};
    }

    std::unique_ptr<IsolatedHome> home;
    std::unique_ptr<LocalRelease> release;
};

void TestInstallRecord::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
    setApplicationIdentity();
    setupFileLogging();
}

void TestInstallRecord::init()
{
    // Each test starts with no installed versions, no state and no kept archive.
    QDir(home->dataRoot()).removeRecursively();
    release = std::make_unique<LocalRelease>();
}

void TestInstallRecord::cleanup()
{
    // The release is dropped after each test; init creates a new one.
    release.reset();
}

bool TestInstallRecord::damageInstall(const QString &steps) const
{
    // The record's path for this version is taken once and used by the record steps below.
    const QString record = installRecordPath(productDir(), QStringLiteral("2026.7.24"));
    for (const QString &step : steps.split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
        // The text after the first space names a file under installDir. For example, "shorten
        // data/payload.bin" targets installDir/data/payload.bin; the record steps ignore it.
        const QString target = installDir() + QLatin1Char('/') + step.section(QLatin1Char(' '), 1);
        bool done = false;
        if (step.startsWith(QLatin1String("remove ")))
            done = QFile::remove(target);
        else if (step.startsWith(QLatin1String("shorten ")))
            done = QFile::resize(target, 100);
        else if (step.startsWith(QLatin1String("flip ")))
            done = flipByte(target, 2000);
        else if (step.startsWith(QLatin1String("folder ")))
            done = QFile::remove(target) && QDir().mkpath(target);
        else if (step == QLatin1String("unrecord"))
            done = QFile::remove(record);
        else if (step == QLatin1String("garble"))
            done = writeFile(record, "{not json");
        else if (step == QLatin1String("escape"))
            done = writeFile(record, R"({"version":"2026.7.24","launchExePath":"bin/kova-client",)"
                                     R"("files":[["../../../etc/passwd",1,0]]})");
        else if (step == QLatin1String("drop folder"))
            done = QDir(installDir()).removeRecursively();
        // Any step that does not succeed ends the sequence with false, and the caller's QVERIFY2
        // prints the damage text.
        if (!done)
            return false;
    }
    return true;
}

void TestInstallRecord::installServedRelease(TestHttpServer &server, qint64 payloadBytes)
{
    QVERIFY(server.isListening());
    // Builds the standard client archive with a payload of the requested size.
    const QString archive = release->buildClientArchive(QStringLiteral("kova-demo.zip"), true, payloadBytes);
    QFile zip(archive);
    QVERIFY(zip.open(QIODevice::ReadOnly));
    server.setResponse(zipPath, {200, zip.readAll()});
    QJsonObject client = release->clientManifest(archive);
    // Points the client manifest's artifact at the local test server, so every download is
    // counted.
    setJsonMember(client, QStringLiteral("artifact/url"), server.url(zipPath).toString());
    release->publishGateway(release->gatewayManifest());
    release->publishClient(client);

    // The first run installs from the server and keeps the zip. Exactly one download must have
    // happened.
    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    QCOMPARE(server.downloadsFor(zipPath).size(), 1);
}

void TestInstallRecord::testRecordListsWrittenFiles()
{
    // A name stored twice lands once, as its later copy; folders are no files.
    const QByteArray client = recordingScript(release->clientMarkerPath());
    // Compressed with zip method 8 (deflate), so the record must hold the extracted size, 5000,
    // not the packed one.
    ZipEntry packed = fileEntry("data/a.pak", QByteArray(5000, 'a'));
    packed.method = 8;
    const QString archive = release->path(QStringLiteral("record.zip"));
    // Two entries named data/a.pak, a folder entry and an empty file, next to an executable with
    // Unix mode 0755.
    QVERIFY(writeZip(archive, {unixEntry("bin/kova-client", client, 0100755), fileEntry("data/a.pak", "first"),
                               directoryEntry("empty/"), fileEntry("empty.txt", QByteArray()), packed}));

    QString error;
    // An empty result means the install failed, and the error text becomes the failure message.
    QVERIFY2(!installClientFiles(planFor(archive), &error).isEmpty(), qPrintable(error));

    const InstallRecordLoad load = readInstallRecord(productDir(), QStringLiteral("2026.7.24"));
    QVERIFY(load.found);
    QCOMPARE(load.error, QString());
    QCOMPARE(load.record.version, QStringLiteral("2026.7.24"));
    QCOMPARE(load.record.launchExePath, QStringLiteral("bin/kova-client"));
    QStringList listed;
    // Each file is shown as "path size crc", with the CRC as eight zero-padded lowercase hex
    // digits, e.g. 0x1a2b gives "00001a2b".
    for (const ExtractedFile &file : load.record.files)
        listed << QStringLiteral("%1 %2 %3").arg(file.path).arg(file.size).arg(file.crc32, 8, 16, QLatin1Char('0'));
    const auto line = [](const char *path, const QByteArray &content) {
        return QStringLiteral("%1 %2 %3")
            .arg(QLatin1String(path))
            .arg(content.size())
            .arg(crc32Of(content), 8, 16, QLatin1Char('0'));
    };
    // Three entries: a.pak once, with the later content's size and CRC; the empty file listed with
    // size 0; the folder entry absent.
    QCOMPARE(listed, QStringList({line("bin/kova-client", client), line("data/a.pak", QByteArray(5000, 'a')),
                                  line("empty.txt", QByteArray())}));
    // The file on disk is the later 5000-byte copy, matching the record.
    QCOMPARE(QFileInfo(installDir() + QStringLiteral("/data/a.pak")).size(), 5000);
}

void TestInstallRecord::testCheck_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("contents");
    QTest::addColumn<QString>("expectedProblem"); // <dir> stands for the version folder
    QTest::addColumn<bool>("whole");

    // Rows give the damage steps, the check depth, the expected problem text and whether the
    // install still counts as whole.
    QTest::newRow("intact") << "" << false << "" << true;
    QTest::newRow("intact, contents") << "" << true << "" << true;
    QTest::newRow("file missing") << "remove readme.txt" << false << "missing readme.txt" << false;
    QTest::newRow("file shortened") << "shorten data/payload.bin" << false
                                    << "wrong size of data/payload.bin: 100 bytes instead of 4096" << false;
    QTest::newRow("executable missing") << "remove bin/kova-client" << false << "missing bin/kova-client" << false;
    // A folder in the file's place is reported as missing, not as a size problem.
    QTest::newRow("folder in place of a file") << "folder readme.txt" << false << "missing readme.txt" << false;
    // Sizes alone cannot see a changed byte; only the contents can.
    QTest::newRow("changed byte, sizes") << "flip data/payload.bin" << false << "" << true;
    QTest::newRow("changed byte, contents")
        << "flip data/payload.bin" << true << "changed content of data/payload.bin" << false;
    // Installed by a launcher that kept no record: the executable alone decides, as before.
    QTest::newRow("no record, file missing") << "unrecord; remove readme.txt" << false << "" << true;
    QTest::newRow("no record, executable missing")
        << "unrecord; remove bin/kova-client" << false << "Client executable was not found: <dir>/bin/kova-client."
        << false;
    // A garbled record is reported with its parse error and makes the version not whole.
    QTest::newRow("record not JSON") << "garble" << false
                                     << "Invalid install record JSON: unterminated object." << false;
    // A listed path that leaves the version folder makes the whole record damaged; that path is
    // never followed.
    QTest::newRow("record naming a path outside the tree")
        << "escape" << false << "Install record '<record>' is damaged." << false;
    // A crash between the record and the promotion: the version is simply not there.
    QTest::newRow("record without its folder") << "drop folder" << false << "" << false;
}

void TestInstallRecord::testCheck()
{
    QFETCH(QString, damage);
    QFETCH(bool, contents);
    QFETCH(QString, expectedProblem);
    QFETCH(bool, whole);

    const QString archive = release->buildClientArchive(QStringLiteral("kova-demo.zip"), true, 4096);
    QString error;
    QVERIFY2(!installClientFiles(planFor(archive), &error).isEmpty(), qPrintable(error));
    const QString record = installRecordPath(productDir(), QStringLiteral("2026.7.24"));
    QVERIFY(QFile::exists(record));

    QVERIFY2(damageInstall(damage), qPrintable(damage));
    // Placeholders become the real version folder and record path.
    expectedProblem.replace(QStringLiteral("<dir>"), installDir()).replace(QStringLiteral("<record>"), record);

    const InstallCheck check =
        checkClientInstall(productDir(), QStringLiteral("2026.7.24"), QStringLiteral("bin/kova-client"),
                           contents ? InstallCheckDepth::Contents : InstallCheckDepth::Sizes);
    QCOMPARE(check.problem, expectedProblem);
    // The executable path is returned only when the check finds nothing wrong; otherwise it is
    // empty.
    QCOMPARE(check.executable, whole ? installDir() + QStringLiteral("/bin/kova-client") : QString());
}

void TestInstallRecord::testRepair_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("activeVersion"); // the state's, when the version on disk is not active
    QTest::addColumn<bool>("archiveKept");
    QTest::addColumn<QString>("expectedProblem"); // empty: nothing to repair

    QTest::newRow("intact") << "" << "" << false << "";
    QTest::newRow("file missing") << "remove readme.txt" << "" << false << "missing readme.txt";
    QTest::newRow("file shortened") << "shorten data/payload.bin" << "" << false
                                    << "wrong size of data/payload.bin: 100 bytes instead of 4096";
    QTest::newRow("executable missing") << "remove bin/kova-client" << "" << false << "missing bin/kova-client";
    // Killed while pruning, then rolled back to: a copy on disk that is no longer whole must not
    // be adopted as the active version.
    QTest::newRow("half-pruned, then rolled back to")
        << "remove data/payload.bin; remove readme.txt" << "2026.8.0" << false << "missing readme.txt";
    QTest::newRow("no record, executable missing")
        << "unrecord; remove bin/kova-client" << "" << false << "Client executable was not found: <dir>/bin/kova-client.";
    // With the verified archive still in downloads/, a repair needs no request at all.
    QTest::newRow("file missing, archive kept") << "remove readme.txt" << "" << true << "missing readme.txt";
    QTest::newRow("file shortened, archive kept") << "shorten data/payload.bin" << "" << true
                                                  << "wrong size of data/payload.bin: 100 bytes instead of 4096";
    QTest::newRow("executable missing, archive kept") << "remove bin/kova-client" << "" << true
                                                      << "missing bin/kova-client";
    QTest::newRow("half-pruned, archive kept")
        << "remove data/payload.bin; remove readme.txt" << "2026.8.0" << true << "missing readme.txt";
}

void TestInstallRecord::testRepair()
{
    QFETCH(QString, damage);
    QFETCH(QString, activeVersion);
    QFETCH(bool, archiveKept);
    QFETCH(QString, expectedProblem);

    TestHttpServer server;
    installServedRelease(server);
    // A failed QVERIFY inside the helper only leaves the helper, so the test stops here itself.
    if (QTest::currentTestFailed())
        return;
    const QStringList installed = filesWithDigests(installDir());
    // Confirms the digest list really covers readme.txt before it is damaged.
    QVERIFY(installed.contains(QStringLiteral("readme.txt ") + sha256OfContent(installDir() + "/readme.txt")));

    QVERIFY2(damageInstall(damage), qPrintable(damage));
    if (!activeVersion.isEmpty())
        QVERIFY(writeFile(statePath(), stateJson(QStringLiteral("kova-demo"), activeVersion, QString())));
    // Without the kept archive the repair takes one more download.
    if (!archiveKept)
        QVERIFY(QFile::remove(keptArchive()));
    expectedProblem.replace(QStringLiteral("<dir>"), installDir());

    // Lines logged before this point are ignored by the log checks below.
    const int logMark = logLineCount();
    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    // The version is shown ready to launch, with the upgrade control alongside.
    QCOMPARE(shownControls(window), QStringLiteral("Launch Upgrade"));

    // After the run, every file matches the original digests.
    QCOMPARE(filesWithDigests(installDir()), installed);
    // One download is the initial install, when nothing was damaged or the kept archive served the
    // repair. A second download is expected only for damage with the archive deleted.
    QCOMPARE(server.downloadsFor(zipPath).size(), expectedProblem.isEmpty() || archiveKept ? 1 : 2);
    const QString repaired = QStringLiteral("info KOVA client 2026.7.24 repaired: ");
    QStringList repairLines = logRecordsSince(logMark).filter(repaired);
    // Exactly one repair line, naming the problem found; none when intact.
    QCOMPARE(repairLines, expectedProblem.isEmpty() ? QStringList() : QStringList{repaired + expectedProblem});
    // The reuse line appears only when a repair actually used the kept archive.
    QCOMPARE(logRecordsSince(logMark).filter(QStringLiteral("KOVA client zip reused: ")).size(),
             archiveKept && !expectedProblem.isEmpty() ? 1 : 0);
    // Repaired, the version has a record again and passes the next run without a request.
    const InstallCheck check = checkClientInstall(productDir(), QStringLiteral("2026.7.24"),
                                                  QStringLiteral("bin/kova-client"), InstallCheckDepth::Contents);
    QCOMPARE(check.problem, QString());
    QVERIFY(readInstallRecord(productDir(), QStringLiteral("2026.7.24")).found);
    // The state ends with 2026.7.24 active and the row's previously active version, possibly
    // empty, as previous.
    QCOMPARE(compactJsonOfFile(statePath()),
             stateJson(QStringLiteral("kova-demo"), QStringLiteral("2026.7.24"), activeVersion));
}

void TestInstallRecord::testVerifyFindsChangedByte()
{
    TestHttpServer server;
    // Large enough that reading it back is seen in the window.
    installServedRelease(server, 48 * 1024 * 1024);
    if (QTest::currentTestFailed())
        return;
    const QStringList installed = filesWithDigests(installDir());
    const QString payload = installDir() + QStringLiteral("/data/payload.bin");
    // The flipped byte sits at 40 MiB inside the 48 MiB payload. The size stays the same, so only
    // a contents check can notice.
    QVERIFY(flipByte(payload, 40 * 1024 * 1024));
    // Without the kept archive, the repair must download again.
    QVERIFY(QFile::remove(keptArchive()));

    {
        // An ordinary run sees only sizes: ready at once, nothing fetched.
        MainWindow window(release->settings());
        QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
        // Still one download: the sizes-only check passed the changed file.
        QCOMPARE(server.downloadsFor(zipPath).size(), 1);
    }

    const int logMark = logLineCount();
    // The same run with file verification asked for, as --verify would request.
    MainWindow window(release->settings(), RunOptions{true});
    QSet<QString> seen;
    QTimer tick;
    // Samples the status every 2 ms into a set, since the verifying text shows only while the
    // files are read back.
    connect(&tick, &QTimer::timeout, &window, [&] { seen << statusText(window); });
    tick.start(2);
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    QVERIFY2(seen.contains(QStringLiteral("Verifying KOVA files...")), qPrintable(QStringList(seen.values()).join('|')));
    // The repair took a second download, because the archive was deleted.
    QCOMPARE(server.downloadsFor(zipPath).size(), 2);
    QCOMPARE(logRecordsSince(logMark).filter(QStringLiteral("repaired")),
             QStringList{QStringLiteral("info KOVA client 2026.7.24 repaired: changed content of data/payload.bin")});
    QCOMPARE(filesWithDigests(installDir()), installed);
}

void TestInstallRecord::testKilledBeforePromotion()
{
    // strace is used to kill the install step at an exact system call. Without it the test is
    // skipped.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is missing (apt-get install strace)");
    release->publishStandardRelease();
    {
        // The first run installs the version and keeps its archive in downloads.
        MainWindow window(release->settings());
        QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    }
    const QStringList installed = filesWithDigests(installDir());
    // Installed again from the kept archive onto a clean folder, so that any record found after
    // the kill was written by this install; killed by the kernel at the promoting rename itself.
    QVERIFY(QDir(productDir()).removeRecursively());
    const QString staging = productDir() + QStringLiteral("/.staging-2026.7.24");
    QProcess step;
    step.setProcessChannelMode(QProcess::MergedChannels);
    // strace follows child processes, discards its own trace, and watches only calls touching the
    // staging path. The first rename, rename-at or rename-at-2 on that path gets SIGKILL injected.
    // The install step gets the archive, product folder, version and executable.
    step.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                        QStringLiteral("-P"), staging, QStringLiteral("-e"),
                        QStringLiteral("trace=rename,renameat,renameat2"), QStringLiteral("-e"),
                        QStringLiteral("inject=rename,renameat,renameat2:signal=KILL"),
                        QStringLiteral(KOVA_INSTALL_STEP), keptArchive(), productDir(), QStringLiteral("2026.7.24"),
                        QStringLiteral("bin/kova-client")});
    QVERIFY(step.waitForFinished(replyTimeoutMs));
    const QByteArray output = step.readAll();
    // If strace reports a ptrace failure, tracing is not possible here, and the test is skipped
    // instead of failed.
    if (output.contains("PTRACE") || output.contains("ptrace"))
        QSKIP(qPrintable(QStringLiteral("strace cannot trace here: ") + QString::fromLocal8Bit(output)));

    // Extracted and recorded, never promoted: the record already describes the staged tree, and
    // the version it names is simply not on disk.
    QVERIFY2(QFileInfo(staging + QStringLiteral("/bin/kova-client")).isFile(), output.constData());
    QVERIFY(!QFileInfo::exists(installDir()));
    const InstallRecordLoad load = readInstallRecord(productDir(), QStringLiteral("2026.7.24"));
    QVERIFY(load.found);
    // The record was written before the rename and lists as many files as the finished install.
    QCOMPARE(load.record.files.size(), installed.size());
    QCOMPARE(filesWithDigests(staging), installed);
    // A record without its version folder counts as not installed, not as damaged: no executable
    // and no problem.
    const InstallCheck check = checkClientInstall(productDir(), QStringLiteral("2026.7.24"),
                                                  QStringLiteral("bin/kova-client"), InstallCheckDepth::Sizes);
    QCOMPARE(check.executable, QString());
    QCOMPARE(check.problem, QString());

    // The next run installs the version again and ends whole, the leftover staging gone.
    MainWindow window(release->settings());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), readyText, replyTimeoutMs);
    QCOMPARE(filesWithDigests(installDir()), installed);
    // The recovering run reinstalls to the same digests and removes the leftover staging folder.
    QVERIFY(!QFileInfo::exists(staging));
}

void TestInstallRecord::testRunOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("verify");

    // The first argument is the program name and is never read as an option.
    QTest::newRow("none") << QStringList{"KovaLauncher"} << false;
    QTest::newRow("verify") << QStringList{"KovaLauncher", "--verify"} << true;
    // Unknown options and stray values are ignored; --verify is still found.
    QTest::newRow("unknown ones ignored") << QStringList{"KovaLauncher", "--unknown", "--verify", "x"} << true;
    // Alone in the list, "--verify" is taken as the program name, so verification stays off.
    QTest::newRow("program name is no option") << QStringList{"--verify"} << false;
}

void TestInstallRecord::testRunOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, verify);

    QCOMPARE(parseRunOptions(arguments).verifyFiles, verify);
}

// The full test main, because these tests create MainWindow.
QTEST_MAIN(TestInstallRecord)
#include "test_installrecord.moc"
