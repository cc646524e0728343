/*
 * Tests delta updating, in which the new client archive is rebuilt from an earlier installed
 * version (the seed) plus byte ranges fetched from a local HTTP server, guided by a zsync index.
 * clientVersions builds two related archives. installOldVersion puts the old one on disk, and
 * publish serves the new one through the release manifests. A MainWindow run then performs the
 * update, and the installed tree, the state file, the server's request log and the log records are
 * checked afterwards. init wipes the data root and recreates the release and the server for every
 * test function, and skips the test when zsyncmake is absent.
 */
#include "app/filelogging.h"
#include "app/startup.h"
#include "install/deltaplanner.h"
#include "install/zipextract.h"
#include "net/deltaindexfetch.h"
#include "support/localrelease.h"
#include "support/testenvironment.h"
#include "support/testhttpserver.h"
#include "support/windowprobe.h"
#include "support/zipbuilder.h"
#include "support/zsyncmake.h"
#include "net/zsyncindex.h"
#include "ui/mainwindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Upper bound for every wait on a window run or a signal in this file.
constexpr int runTimeoutMs = 30000;
const QString oldVersion = QStringLiteral("2026.7.1");
const QString newVersion = QStringLiteral("2026.7.24");
// Server paths for the archive and its index; the fallback warnings expected in
// testFallsBackOnce_data quote them as URLs.
const QString archivePath = QStringLiteral("/kova-demo-2026.7.24.zip");
const QString indexPath = QStringLiteral("/kova-demo-2026.7.24.zip.zsync");

// Two versions of a client the way releases change: one asset overwritten in places, one with
// bytes inserted, one gone, one new, the text edited. Assets are stored, as a publisher who
// wants small deltas packs them.
struct ClientVersions
{
    // The entries are kept for comparing installed trees, the archives for writing to disk and
    // serving.
    QList<ZipEntry> oldEntries;
    QList<ZipEntry> newEntries;
    QByteArray oldArchive;
    QByteArray newArchive;
};

// randomBytes must return the same bytes for the same seed: HostBlockDamaged finds the inserted
// bytes again with seed 4. a.pak stays at 200000 bytes with 5000 replaced at offset 100000, while
// b.pak grows from 150000 to 170000. removedAssetBytes lets testExitLeavesNothing make gone.pak 48
// MiB.
ClientVersions clientVersions(const QString &markerPath, qint64 removedAssetBytes = 40000)
{
    // The client script is identical in both versions, so its bytes are reusable from the seed.
    const ZipEntry client = unixEntry("bin/kova-client", recordingScript(markerPath), 0100755);
    const QByteArray a = randomBytes(200000, 1);
    const QByteArray b = randomBytes(150000, 2);
    QByteArray newA = a;
    newA.replace(100000, 5000, randomBytes(5000, 3));
    QByteArray newB = b;
    newB.insert(70000, randomBytes(20000, 4));

    ClientVersions versions;
    versions.oldEntries = {client, fileEntry("data/a.pak", a), fileEntry("data/b.pak", b),
                           fileEntry("data/gone.pak", randomBytes(removedAssetBytes, 5)),
                           fileEntry("readme.txt", "KOVA client 2026.7.1\n")};
    versions.newEntries = {client, fileEntry("data/a.pak", newA), fileEntry("data/b.pak", newB),
                           fileEntry("data/c.pak", randomBytes(30000, 6)),
                           fileEntry("readme.txt", "KOVA client 2026.7.24, with notes\n")};
    versions.oldArchive = buildZip(versions.oldEntries);
    versions.newArchive = buildZip(versions.newEntries);
    return versions;
}

// path -> content of every file below root.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    // Keys are paths relative to root; files that fail to open are left out, which would then show
    // up as a tree mismatch.
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            tree.insert(QDir(root).relativeFilePath(file.fileName()), file.readAll());
    }
    return tree;
}

QMap<QString, QByteArray> treeOf(const QList<ZipEntry> &entries)
{
    // Entry names are decoded as UTF-8 so this map compares directly with the tree read from disk.
    QMap<QString, QByteArray> tree;
    for (const ZipEntry &entry : entries)
        tree.insert(QString::fromUtf8(entry.name), entry.data);
    return tree;
}

QStringList recordsStartingWith(const QStringList &records, const QString &prefix)
{
    QStringList found;
    for (const QString &record : records)
        if (record.startsWith(prefix))
            found << record;
    return found;
}

// Each value selects one way the delta path can fail or not apply in testFallsBackOnce, which then
// expects exactly one full download.
enum class Fault {
    None,
    NoMember,
    IndexMissing,
    GarbageIndex,
    IndexOfOtherLength,
    RangesIgnored,
    RangesShifted,
    HostBlockDamaged,
    AssembledDigestWrong,
    NoSeed,
    FirstInstall,
};

} // namespace

// Registered so Fault can be used as a QTest data column.
Q_DECLARE_METATYPE(Fault)

class TestDeltaUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void testSeedScanFindsMovedData_data();
    void testSeedScanFindsMovedData();
    void testIndexFetch_data();
    void testIndexFetch();
    void testRebuildsArchive_data();
    void testRebuildsArchive();
    void testFallsBackOnce_data();
    void testFallsBackOnce();
    void testExitLeavesNothing_data();
    void testExitLeavesNothing();

private:
    QString productDir() const { return home->dataRoot() + QStringLiteral("/clients/kova-demo"); }
    QString downloadsDir() const { return home->dataRoot() + QStringLiteral("/downloads/kova-demo"); }
    QString statePath() const { return home->dataRoot() + QStringLiteral("/gateway-state.json"); }
    // Version 2026.7.1 installed and active, its archive kept unless told otherwise.
    void installOldVersion(const ClientVersions &versions, bool keepArchive);
    // The client manifest of 2026.7.24 served by the test server, with the index member when asked.
    void publish(const ClientVersions &versions, bool withIndex);
    // What a completed run must leave: the new tree installed and active, its archive kept.
    void verifyNewVersionInstalled(const ClientVersions &versions);

    std::unique_ptr<IsolatedHome> home;
    std::unique_ptr<LocalRelease> release;
    std::unique_ptr<TestHttpServer> server;
};

void TestDeltaUpdate::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
    setApplicationIdentity();
    setupFileLogging();
}

void TestDeltaUpdate::init()
{
    // Removing the whole data root makes every test function start without state, installs or
    // downloads left by an earlier row.
    QDir(home->dataRoot()).removeRecursively();
    release = std::make_unique<LocalRelease>();
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    // Skipping happens after the server is created, so cleanup still has both objects to release.
    if (!hasZsyncmake())
        QSKIP("zsyncmake is not installed (Debian package zsync)");
}

void TestDeltaUpdate::cleanup()
{
    server.reset();
    release.reset();
}

void TestDeltaUpdate::installOldVersion(const ClientVersions &versions, bool keepArchive)
{
    // The old archive uses the same product_version.zip naming that verifyNewVersionInstalled
    // checks for the new one.
    const QString oldArchive = QDir(downloadsDir()).absoluteFilePath(QStringLiteral("kova-demo_%1.zip").arg(oldVersion));
    QVERIFY(writeFile(oldArchive, versions.oldArchive));
    QString error;
    QVERIFY2(extractZipArchive(oldArchive, QDir(productDir()).absoluteFilePath(oldVersion), &error), qPrintable(error));
    // Without the archive, only the extracted files are left to seed the delta.
    if (!keepArchive)
        QVERIFY(QFile::remove(oldArchive));
    // The state file names the old version as active, with an empty previous version.
    QVERIFY(writeFile(statePath(), stateJson(QStringLiteral("kova-demo"), oldVersion, QString())));
}

void TestDeltaUpdate::publish(const ClientVersions &versions, bool withIndex)
{
    const QString local = release->path(QStringLiteral("kova-demo.zip"));
    QVERIFY(writeFile(local, versions.newArchive));
    QJsonObject client = release->clientManifest(local);
    // The artifact URL points at the test server; the delta index URL is added only when withIndex
    // is set, which is how the NoMember row drops it.
    setJsonMember(client, QStringLiteral("artifact/url"), server->url(archivePath).toString());
    if (withIndex)
        setJsonMember(client, QStringLiteral("artifact/deltaIndexUrl"), server->url(indexPath).toString());
    release->publishGateway(release->gatewayManifest());
    release->publishClient(client);

    TestHttpServer::Response archive(200, versions.newArchive);
    // Ranges are honoured by default; the index response is set separately by each test.
    archive.honourRanges = true;
    server->setResponse(archivePath, archive);
}

void TestDeltaUpdate::verifyNewVersionInstalled(const ClientVersions &versions)
{
    QCOMPARE(treeOf(QDir(productDir()).absoluteFilePath(newVersion)), treeOf(versions.newEntries));
    // After the update, the state must name the new version as active and the old one as previous.
    QCOMPARE(compactJsonOfFile(statePath()), stateJson(QStringLiteral("kova-demo"), newVersion, oldVersion));
    QFile kept(QDir(downloadsDir()).absoluteFilePath(QStringLiteral("kova-demo_%1.zip").arg(newVersion)));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(kept.readAll() == versions.newArchive);
    // No partial download file and no staging directory may remain once the run completes.
    QVERIFY(!QFile::exists(kept.fileName() + QStringLiteral(".part")));
    QCOMPARE(QDir(productDir()).entryList({QStringLiteral(".staging-*")}, QDir::Dirs | QDir::Hidden), QStringList());
}

void TestDeltaUpdate::testSeedScanFindsMovedData_data()
{
    QTest::addColumn<QString>("guesses");
    QTest::addColumn<int>("threads");

    QTest::newRow("rolling scan alone") << "none" << 1;
    QTest::newRow("guesses where the pieces are") << "right" << 1;
    // The blocks are shared out among the threads, so pieces are cut at the threads' borders.
    QTest::newRow("guesses where the pieces are, three threads") << "right" << 3;
    QTest::newRow("guesses all wrong") << "wrong" << 1;
    QTest::newRow("guesses all wrong, three threads") << "wrong" << 3;
}

void TestDeltaUpdate::testSeedScanFindsMovedData()
{
    QFETCH(QString, guesses);
    QFETCH(int, threads);

    // Pieces of a seed larger than the scan's read window, moved about and cut apart by new
    // bytes: one piece straddles the seed's first window boundary, one is the seed's end.
    const qint64 mib = 1024 * 1024;
    // The extra 333 bytes make the seed's last block shorter than the others; the third piece is
    // exactly the seed's last 100000 bytes.
    const QByteArray seed = randomBytes(9 * mib + 333, 11);
    struct Piece
    {
        qint64 seedStart;
        qint64 length;
    };
    const QList<Piece> pieces = {{4 * mib - 5000, 300000}, {100, 200000}, {seed.size() - 100000, 100000}};
    QByteArray target;
    QList<SeedGuess> guessList;
    QList<ByteRange> moved;
    for (const Piece &piece : pieces) {
        const qint64 start = target.size();
        target += seed.mid(piece.seedStart, piece.length);
        moved.append({start, start + piece.length});
        // The shift is the seed offset minus the target offset, so target offset plus shift lands
        // in the seed. For the second piece the target start is 300000 + 2000 = 302000, so the
        // shift is 100 - 302000 = -301900; wrong guesses are 77 bytes off.
        const qint64 shift = piece.seedStart - start + (guesses == QStringLiteral("wrong") ? 77 : 0);
        if (guesses != QStringLiteral("none"))
            guessList.append({start, start + piece.length, 0, shift});
        // Filler of 2000, 2500 and 3000 bytes that exists nowhere in the seed, so the blocks
        // touching it must stay missing.
        target += randomBytes(1500 + moved.size() * 500, quint32(20 + moved.size()));
    }
    const QString seedPath = release->path(QStringLiteral("seed.bin"));
    QVERIFY(writeFile(seedPath, seed));
    QString problem;
    ZsyncIndex index;
    // The index is built over the target with 1 KiB blocks, like a published index.
    QVERIFY(parseZsyncIndex(zsyncmakeIndex(target, 1024, &problem), target.size(), &index, &problem));

    DeltaAssembler assembler(index, release->path(QStringLiteral("target.part")));
    QVERIFY(assembler.open(&problem));
    SeedScan scan;
    QVERIFY2(fillFromSeeds({seedPath}, guessList, assembler, &scan, &problem, {}, threads), qPrintable(problem));
    // The whole seed is read whatever the guesses were.
    QCOMPARE(scan.seedBytes, qint64(seed.size()));

    // A block is in the seed exactly when it lies inside one piece.
    QStringList wrong;
    for (qint64 block = 0; block < index.blockCount(); ++block) {
        const qint64 start = index.blockStart(block);
        const qint64 end = start + index.blockLength(block);
        bool inPiece = false;
        for (const ByteRange &range : moved)
            inPiece = inPiece || (start >= range.start && end <= range.end);
        if (assembler.has(block) != inPiece)
            wrong << QStringLiteral("%1%2").arg(inPiece ? QStringLiteral("missed ") : QStringLiteral("took ")).arg(block);
    }
    QCOMPARE(wrong, QStringList());
    // The filler guarantees some blocks are missing, so the put loop below is exercised.
    QVERIFY(assembler.missingBlocks() > 0);

    // Every block went where it belongs: with the missing ones added the file is the target.
    for (qint64 block = 0; block < index.blockCount(); ++block)
        if (!assembler.has(block))
            QCOMPARE(assembler.put(block, target.constData() + index.blockStart(block), &problem),
                     DeltaAssembler::Put::Written);
    // finish must succeed, and the part file must then equal the target byte for byte.
    QVERIFY2(assembler.finish(&problem), qPrintable(problem));
    QFile part(release->path(QStringLiteral("target.part")));
    QVERIFY(part.open(QIODevice::ReadOnly));
    QVERIFY(part.readAll() == target);
}

void TestDeltaUpdate::testIndexFetch_data()
{
    QTest::addColumn<qint64>("archiveSize");
    QTest::addColumn<QByteArray>("extra");  // sent after the records the header implies
    QTest::addColumn<QString>("error");     // empty: the index is read

    // 20 bytes a block: a 64 MiB archive in 1 KiB blocks has an index of 1.25 MiB, which a
    // loopback host delivers in reads far larger than any header.
    QTest::newRow("index of 1.25 MiB") << qint64(64) * 1024 * 1024 << QByteArray() << QString();
    QTest::newRow("small index") << qint64(5000) << QByteArray() << QString();
    QTest::newRow("one byte beyond the records")
        << qint64(64) * 1024 * 1024 << QByteArray("x") << QStringLiteral("is longer than its header implies");
}

void TestDeltaUpdate::testIndexFetch()
{
    QFETCH(qint64, archiveSize);
    QFETCH(QByteArray, extra);
    QFETCH(QString, error);

    // Ceiling division into 1 KiB blocks: 5000 bytes give 5 blocks and 100 record bytes, and 64
    // MiB gives 65536 blocks and 1310720 bytes.
    const qint64 blocks = (archiveSize + 1023) / 1024;
    // Length equals the size passed to start, so only the record count is tested. With 4
    // rolling-checksum and 16 strong-checksum bytes, each block takes the 20 bytes appended below.
    QByteArray index = "zsync: 0.6.2\nFilename: kova-demo.zip\nBlocksize: 1024\nLength: "
        + QByteArray::number(archiveSize) + "\nHash-Lengths: 1,4,16\nURL: kova-demo.zip\n\n";
    index += randomBytes(blocks * 20, 7) + extra;
    server->setResponse(indexPath, TestHttpServer::Response(200, index));

    QNetworkAccessManager manager;
    DeltaIndexFetch fetch(&manager, QStringLiteral("2026.7.24"));
    QSignalSpy finished(&fetch, &DeltaIndexFetch::finished);
    fetch.start(server->url(indexPath), archiveSize);
    QVERIFY(finished.wait(runTimeoutMs));
    // The finished signal carries success first and the reported message second.
    const QString reported = finished.first().at(1).toString();
    if (error.isEmpty()) {
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(reported));
        QCOMPARE(fetch.index().blockCount(), blocks);
        QCOMPARE(fetch.index().records.size(), blocks * 20);
    } else {
        QVERIFY(!finished.first().at(0).toBool());
        QVERIFY2(reported.contains(error), qPrintable(reported));
    }
}

void TestDeltaUpdate::testRebuildsArchive_data()
{
    QTest::addColumn<bool>("keepArchive");
    QTest::addColumn<int>("blockSize");

    QTest::newRow("kept archive, 1 KiB blocks") << true << 1024;
    QTest::newRow("kept archive, 4 KiB blocks") << true << 4096;
    QTest::newRow("installed files only") << false << 1024;
}

void TestDeltaUpdate::testRebuildsArchive()
{
    QFETCH(bool, keepArchive);
    QFETCH(int, blockSize);

    const ClientVersions versions = clientVersions(release->clientMarkerPath());
    installOldVersion(versions, keepArchive);
    publish(versions, true);
    QString problem;
    const QByteArray index = zsyncmakeIndex(versions.newArchive, blockSize, &problem);
    QVERIFY2(!index.isEmpty(), qPrintable(problem));
    server->setResponse(indexPath, TestHttpServer::Response(200, index));

    // The log position is taken before the run, so only this run's records are examined.
    const int mark = logLineCount();
    {
        // The window is scoped so it is destroyed before anything on disk is verified.
        MainWindow window(release->settings());
        QTRY_COMPARE_WITH_TIMEOUT(statusText(window), QStringLiteral("KOVA demo is ready."), runTimeoutMs);
    }
    verifyNewVersionInstalled(versions);

    // Only ranges were asked for, never the whole archive.
    const QList<TestHttpServer::Request> requests = server->requestsFor(archivePath);
    // If no archive request were made at all, the loop below would pass vacuously.
    QVERIFY(!requests.isEmpty());
    for (const TestHttpServer::Request &request : requests)
        QVERIFY2(request.headers.value("range").startsWith("bytes="), qPrintable(request.target));

    const QStringList records = logRecordsSince(mark);
    QCOMPARE(recordsStartingWith(records, QStringLiteral("warning Delta update not used")), QStringList());
    const QStringList summaries = recordsStartingWith(records, QStringLiteral("info Delta update of 2026.7.24: "));
    QCOMPARE(summaries.size(), 1);
    const QRegularExpressionMatch numbers =
        QRegularExpression(QStringLiteral("(\\d+) bytes reused, (\\d+) bytes fetched in (\\d+) requests$"))
            .match(summaries.first());
    QVERIFY2(numbers.hasMatch(), qPrintable(summaries.first()));
    const qint64 reused = numbers.captured(1).toLongLong();
    const qint64 fetched = numbers.captured(2).toLongLong();
    // The request count in the summary must equal what the server saw for the archive.
    QCOMPARE(numbers.captured(3).toInt(), requests.size());
    // The new bytes are 5000 overwritten, 20000 inserted, a 30000-byte file and the text and
    // central directory: with the blocks around each change about 70 KB of 450 KB.
    QVERIFY2(fetched < 100000, qPrintable(summaries.first()));
    // Reused and fetched bytes together must cover at least the whole new archive.
    QVERIFY2(reused + fetched >= versions.newArchive.size(), qPrintable(summaries.first()));
    qint64 sent = 0;
    for (const TestHttpServer::Request &request : requests) {
        // A header such as bytes=0-1023 loses its 6-character prefix; the bounds are inclusive, so
        // it counts 1023 - 0 + 1 = 1024 bytes.
        const QList<QByteArray> bounds = request.headers.value("range").mid(6).split('-');
        sent += bounds.value(1).toLongLong() - bounds.value(0).toLongLong() + 1;
    }
    QCOMPARE(fetched, sent);
}

void TestDeltaUpdate::testFallsBackOnce_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason"); // a regular expression; empty: no warning at all

    // Regular expressions, with the port left as digits because the server's port varies.
    const QString index = QStringLiteral("Delta index http://127\\.0\\.0\\.1:\\d+/kova-demo-2026\\.7\\.24\\.zip\\.zsync");
    const QString range = QStringLiteral("Range request for bytes \\d+-\\d+ of http://127\\.0\\.0\\.1:\\d+/kova-demo-2026\\.7\\.24\\.zip");
    QTest::newRow("no index in the manifest") << Fault::NoMember << QString();
    QTest::newRow("index 404") << Fault::IndexMissing << index + QStringLiteral(" was answered with HTTP 404\\.");
    QTest::newRow("garbage index") << Fault::GarbageIndex
                                   << index + QStringLiteral(" refused: the index header has a malformed line\\.");
    QTest::newRow("index of another length")
        << Fault::IndexOfOtherLength
        << index + QStringLiteral(" refused: the index describes \\d+ bytes, the archive has \\d+\\.");
    QTest::newRow("host answers 200 to a range") << Fault::RangesIgnored
                                                 << range + QStringLiteral(" was answered with HTTP 200\\.");
    QTest::newRow("host answers another range")
        << Fault::RangesShifted << range + QStringLiteral(" was answered with Content-Range 'bytes \\d+-\\d+/\\d+'\\.");
    QTest::newRow("block from the host fails its checksum")
        << Fault::HostBlockDamaged << QStringLiteral("block \\d+ from the host does not match the index");
    QTest::newRow("digest mismatch after assembly")
        << Fault::AssembledDigestWrong << QStringLiteral("KOVA client zip checksum mismatch\\. Expected [0-9a-f]{64}, received [0-9a-f]{64}\\.");
    QTest::newRow("earlier version gone from disk")
        << Fault::NoSeed << QStringLiteral("no earlier version is on disk to build on");
    QTest::newRow("first install: nothing to build on, nothing to report") << Fault::FirstInstall << QString();
}

void TestDeltaUpdate::testFallsBackOnce()
{
    QFETCH(Fault, fault);
    QFETCH(QString, reason);

    const ClientVersions versions = clientVersions(release->clientMarkerPath());
    // NoSeed has a state file naming the old version but nothing extracted; FirstInstall has
    // neither.
    if (fault == Fault::NoSeed)
        QVERIFY(writeFile(statePath(), stateJson(QStringLiteral("kova-demo"), oldVersion, QString())));
    else if (fault != Fault::FirstInstall)
        installOldVersion(versions, true);
    publish(versions, fault != Fault::NoMember);
    QString problem;
    QByteArray index = zsyncmakeIndex(versions.newArchive, 1024, &problem);
    QVERIFY2(!index.isEmpty(), qPrintable(problem));

    TestHttpServer::Response archive(200, versions.newArchive);
    archive.honourRanges = true;
    switch (fault) {
    case Fault::None:
    case Fault::NoMember:
    case Fault::NoSeed:
    case Fault::FirstInstall:
        break;
    case Fault::IndexMissing:
        // With an empty index no response is set for the index path, and the expected reason shows
        // the server answering HTTP 404.
        index.clear();
        break;
    case Fault::GarbageIndex:
        index = "<html><body>Moved</body></html>\n\n";
        break;
    case Fault::IndexOfOtherLength:
        // A valid index, but of the old archive, so its length disagrees with the new one.
        index = zsyncmakeIndex(versions.oldArchive, 1024, &problem);
        break;
    case Fault::RangesIgnored:
        archive.honourRanges = false;
        break;
    case Fault::RangesShifted:
        // A block earlier: the first range asked for is the archive's last block.
        archive.rangeShift = -1024;
        break;
    case Fault::HostBlockDamaged: {
        // The inserted bytes exist nowhere but on the host, which sends one of them wrong.
        QByteArray damaged = versions.newArchive;
        // The inserted bytes are found again by regenerating them with seed 4. One bit 10000 bytes
        // into them is flipped only in range answers, so the full download is still correct.
        const qsizetype inserted = damaged.indexOf(randomBytes(20000, 4));
        QVERIFY(inserted > 0);
        damaged[inserted + 10000] = char(damaged.at(inserted + 10000) ^ 0x01);
        archive.rangeBody = damaged;
        break;
    }
    case Fault::AssembledDigestWrong: {
        // The index and the ranges agree with each other, but not with the manifest's digest.
        QByteArray other = versions.newArchive;
        const qsizetype text = other.indexOf("with notes");
        QVERIFY(text > 0);
        // Replacing 4 bytes keeps the length, so the index and the ranges pass every check until
        // the digest of the assembled archive.
        other.replace(text, 4, "WITH");
        index = zsyncmakeIndex(other, 1024, &problem);
        archive.rangeBody = other;
        break;
    }
    }
    server->setResponse(archivePath, archive);
    // Only a non-empty index is served; IndexMissing relies on the path having no response.
    if (!index.isEmpty())
        server->setResponse(indexPath, TestHttpServer::Response(200, index));

    const int mark = logLineCount();
    {
        MainWindow window(release->settings());
        QTRY_COMPARE_WITH_TIMEOUT(statusText(window), QStringLiteral("KOVA demo is ready."), runTimeoutMs);
    }
    QCOMPARE(treeOf(QDir(productDir()).absoluteFilePath(newVersion)), treeOf(versions.newEntries));
    // These two rows start without an old version on disk, so only the installed tree is compared.
    if (fault != Fault::NoSeed && fault != Fault::FirstInstall)
        verifyNewVersionInstalled(versions);

    const QStringList records = logRecordsSince(mark);
    const QStringList warnings = recordsStartingWith(records, QStringLiteral("warning Delta update not used: "));
    // No fault row may produce a success summary.
    QCOMPARE(recordsStartingWith(records, QStringLiteral("info Delta update of")), QStringList());
    if (reason.isEmpty()) {
        QCOMPARE(warnings, QStringList());
        // Without a reason, the delta path must not even request the index.
        QCOMPARE(server->requestsFor(indexPath).size(), 0);
    } else {
        QCOMPARE(warnings.size(), 1);
        const QRegularExpression expected(QStringLiteral("^warning Delta update not used: ") + reason + QLatin1Char('$'));
        QVERIFY2(expected.match(warnings.first()).hasMatch(), qPrintable(warnings.first()));
    }
    // Exactly one full download, the last request for the archive.
    const QList<TestHttpServer::Request> requests = server->requestsFor(archivePath);
    int full = 0;
    for (const TestHttpServer::Request &request : requests)
        full += request.headers.contains("range") ? 0 : 1;
    QCOMPARE(full, 1);
    // The full download must come after any range requests, as the fallback to them.
    QVERIFY(!requests.last().headers.contains("range"));
}

void TestDeltaUpdate::testExitLeavesNothing_data()
{
    QTest::addColumn<QString>("phase");

    QTest::newRow("while the seeds are read") << QStringLiteral("Preparing update...");
    QTest::newRow("while blocks are fetched") << QStringLiteral("Downloading KOVA...");
}

void TestDeltaUpdate::testExitLeavesNothing()
{
    QFETCH(QString, phase);

    // A large asset that the new version dropped keeps the rolling scan busy for a while.
    const ClientVersions versions = clientVersions(release->clientMarkerPath(), 48 * 1024 * 1024);
    installOldVersion(versions, true);
    publish(versions, true);
    QString problem;
    const QByteArray index = zsyncmakeIndex(versions.newArchive, 1024, &problem);
    QVERIFY2(!index.isEmpty(), qPrintable(problem));
    server->setResponse(indexPath, TestHttpServer::Response(200, index));
    TestHttpServer::Response slow(200, versions.newArchive);
    slow.honourRanges = true;
    if (phase == QStringLiteral("Downloading KOVA...")) {
        // Only the download phase is slowed: 4096 bytes every 300 ms.
        slow.chunkSize = 4096;
        slow.chunkIntervalMs = 300;
    }
    server->setResponse(archivePath, slow);
    // Taken before the window exists, to show that the interrupted run left the state untouched.
    const QByteArray stateBefore = compactJsonOfFile(statePath());

    auto window = std::make_unique<MainWindow>(release->settings());
    // Closed as soon as the phase reports progress of its own, the way a user's Exit lands.
    bool closed = false;
    auto *bar = window->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    connect(bar, &QProgressBar::valueChanged, window.get(), [&] {
        // Only a bar at maximum 100 while the status shows the phase counts as that phase's own
        // progress.
        if (closed || statusText(*window) != phase || bar->maximum() != 100)
            return;
        closed = true;
        // Destruction is deferred to the event loop so the window is not deleted inside its own
        // progress bar's signal.
        QTimer::singleShot(0, this, [&] { window.reset(); });
    });
    if (phase == QStringLiteral("Downloading KOVA...")) {
        // The first chunk of the missing blocks moves the bar only after a while: close on the phase.
        QTRY_VERIFY_WITH_TIMEOUT(closed || statusText(*window) == phase, runTimeoutMs);
        // Set first so a late valueChanged cannot schedule a second reset.
        closed = true;
        window.reset();
    }
    // Both paths end here: the window must be gone before the disk is checked.
    QTRY_VERIFY_WITH_TIMEOUT(!window, runTimeoutMs);

    QCOMPARE(compactJsonOfFile(statePath()), stateBefore);
    // After the exit only the old version may remain, with no staging directory and no partial or
    // new archive.
    QCOMPARE(QDir(productDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{oldVersion});
    QCOMPARE(QDir(downloadsDir()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kova-demo_%1.zip").arg(oldVersion)});
}

QTEST_MAIN(TestDeltaUpdate)

#include "test_deltaupdate.moc"
