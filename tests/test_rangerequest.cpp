/*
 * Tests an HTTP byte-range fetcher and a ZIP tail fetcher against a local test server that replays
 * one canned response per path and records every request it receives. Each test sets that
 * response, starts a request through a QNetworkAccessManager, and waits on the finished signal
 * with a QSignalSpy. It then checks argument 0 (success), argument 1 (error text) and the requests
 * the server saw. RangeRequest is driven either by startCollecting, which keeps the range for
 * body(), or by start with a sink callback that gets the range in blocks and can refuse them.
 * ArchiveTailFetch takes a URL and an announced archive size and reports a central directory or
 * leaves it unknown.
 */
#include "net/archivetailfetch.h"
#include "net/rangerequest.h"
#include "support/testhttpserver.h"
#include "support/zipbuilder.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(TestHttpServer::Response)

namespace {

// Upper bound for every finished wait, so a request that never ends fails its QVERIFY instead of
// hanging the run.
constexpr int waitMs = 15000;
const QString artifactPath = QStringLiteral("/artifacts/client.zip");

// Deterministic content where byte i is (i * 7) % 251; for example, i = 40 gives 280 % 251 = 29.
// The pattern repeats only every 251 bytes, so a slice taken from a shifted offset does not match
// the expected mid().
QByteArray artifact(qsizetype size = 100 * 1024)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7) % 251);
    return bytes;
}

// Returns a plain 200 with the whole body. The rows that expect a good range with this response
// depend on honourRanges staying true; the tail-fetch row "host without ranges" passes false.
TestHttpServer::Response servedWhole(const QByteArray &body, bool honourRanges = true)
{
    TestHttpServer::Response response(200, body);
    response.honourRanges = honourRanges;
    return response;
}

// Returns a 206 with exactly the given body and Content-Range. A null contentRange leaves out the
// header entirely, which the "no Content-Range" row relies on. A non-null value is sent as
// written, even when it is malformed.
TestHttpServer::Response partial(const QByteArray &body, const QByteArray &contentRange)
{
    TestHttpServer::Response response(206, body);
    if (!contentRange.isNull())
        response.headers << qMakePair(QByteArray("Content-Range"), contentRange);
    return response;
}

// An archive whose central directory is larger than the trailing window.
QByteArray manyEntries()
{
    QList<ZipEntry> entries;
    // 1500 entries with long names make the central directory bigger than the trailing window.
    // testTailFetch_data checks that the whole archive is more than twice zipTrailingWindowBytes.
    // Entry sizes cycle from 0 to 299 bytes, so the uncompressed total is not zero.
    for (int i = 0; i < 1500; ++i)
        entries << fileEntry("data/levels/level-" + QByteArray::number(i) + ".dat", QByteArray(i % 300, 'd'));
    return buildZip(entries);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

class TestRangeRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testAnswers_data();
    void testAnswers();
    void testLargeRangeInBlocks();
    void testSinkStops();
    void testStall();
    void testNothingListening();
    void testTailFetch_data();
    void testTailFetch();
};

// Every row asks for bytes 1000-1499, which is 500 bytes. totalSize is the length the caller
// expects, where 0 means unknown. The accepted column says whether the answer must be taken as
// that range.
void TestRangeRequest::testAnswers_data()
{
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<qint64>("totalSize");
    QTest::addColumn<bool>("accepted");

    const QByteArray whole = artifact();
    const qint64 size = whole.size();
    const QByteArray slice = whole.mid(1000, 500);
    // The only Content-Range that fits: for the default 100 * 1024 byte artifact it reads "bytes
    // 1000-1499/102400".
    const QByteArray exact = "bytes 1000-1499/" + QByteArray::number(size);

    const TestHttpServer::Response ranges = servedWhole(whole);
    QTest::newRow("host answers the range") << ranges << size << true;
    // With totalSize 0, the complete length in the server's Content-Range is not checked against
    // anything.
    QTest::newRow("size not known to the caller") << ranges << qint64(0) << true;
    // A "*" complete length is accepted only when the caller did not give a size; the row at 100
    // rejects it once a size is known.
    QTest::newRow("unknown complete length") << partial(slice, "bytes 1000-1499/*") << qint64(0) << true;
    QTest::newRow("whole file instead") << TestHttpServer::Response(200, whole) << size << false;
    QTest::newRow("range not satisfiable") << TestHttpServer::Response(416) << size << false;
    QTest::newRow("ranges not implemented") << TestHttpServer::Response(501) << size << false;
    QTest::newRow("other range") << partial(whole.mid(0, 500), "bytes 0-499/" + QByteArray::number(size)) << size
                                 << false;
    QTest::newRow("range shorter than asked") << partial(slice.left(499), "bytes 1000-1498/" + QByteArray::number(size))
                                              << size << false;
    QTest::newRow("other complete length") << partial(slice, "bytes 1000-1499/" + QByteArray::number(size + 1))
                                           << size << false;
    QTest::newRow("unknown complete length, size known") << partial(slice, "bytes 1000-1499/*") << size << false;
    QTest::newRow("no Content-Range") << partial(slice, QByteArray()) << size << false;
    QTest::newRow("several ranges") << partial(slice, "bytes 1000-1499/" + QByteArray::number(size) + ", 0-1/2")
                                    << size << false;
    // The header is right but the body is longer. The rows at 104, 107 and 110 show that the
    // received byte count is checked against the range, not only the header.
    QTest::newRow("longer body") << partial(slice + "extra", exact) << size << false;
    TestHttpServer::Response cut = partial(slice, exact);
    cut.behaviour = TestHttpServer::Behaviour::DropMidBody;
    QTest::newRow("body cut short") << cut << size << false;
    TestHttpServer::Response unannounced = partial(slice + QByteArray(4096, 'x'), exact);
    // Without Content-Length the client cannot stop at the announced size. The extra 4096 bytes
    // must still make the request fail rather than be trimmed off.
    unannounced.sendContentLength = false;
    QTest::newRow("longer body without length") << unannounced << size << false;
}

// Only the exact range, with its exact length, counts; every other answer is an error and
// delivers nothing that could pass for the range.
void TestRangeRequest::testAnswers()
{
    QFETCH(TestHttpServer::Response, response);
    QFETCH(qint64, totalSize);
    QFETCH(bool, accepted);

    TestHttpServer server;
    QVERIFY(server.isListening());
    server.setResponse(artifactPath, response);
    QNetworkAccessManager manager;
    RangeRequest request(&manager, QStringLiteral("2026.7.24"));
    QSignalSpy finished(&request, &RangeRequest::finished);
    // first and last are inclusive offsets, so 1000..1499 is 500 bytes, matching the Range header
    // expected at 140.
    request.startCollecting(server.url(artifactPath), 1000, 1499, totalSize);
    QVERIFY(finished.wait(waitMs));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), accepted);
    // The error text is empty exactly when the range was accepted. finished is emitted once and
    // the request is no longer running afterwards.
    QCOMPARE(finished[0][1].toString().isEmpty(), accepted);
    QVERIFY(!request.isRunning());
    // On rejection, the message must name the asked-for range so a failure log shows what was
    // requested.
    if (accepted)
        QCOMPARE(request.body(), artifact().mid(1000, 500));
    else
        QVERIFY(finished[0][1].toString().contains(QStringLiteral("bytes 1000-1499")));

    const QList<TestHttpServer::Request> sent = server.requestsFor(artifactPath);
    // Exactly one request per range: no retry, even after a bad answer.
    QCOMPARE(sent.size(), 1);
    // Header names are looked up in lower case as the test server records them. The value uses
    // HTTP's inclusive byte-range syntax.
    QCOMPARE(sent[0].headers.value("range"), QByteArray("bytes=1000-1499"));
    // The user agent is "KovaGateway/" followed by the version string passed to the constructor.
    QCOMPARE(sent[0].headers.value("user-agent"), QByteArray("KovaGateway/2026.7.24"));
    // Identity encoding keeps the transfer uncompressed, so byte offsets refer to the stored file.
    QCOMPARE(sent[0].headers.value("accept-encoding"), QByteArray("identity"));
}

// A range of megabytes reaches the sink in bounded blocks, in order.
void TestRangeRequest::testLargeRangeInBlocks()
{
    // 6 MiB, far more than one block, so the range must arrive as many sink calls.
    const QByteArray body = artifact(6 * 1024 * 1024);
    TestHttpServer server;
    server.setResponse(artifactPath, servedWhole(body));
    QNetworkAccessManager manager;
    RangeRequest request(&manager, QStringLiteral("2026.7.24"));
    QSignalSpy finished(&request, &RangeRequest::finished);
    QByteArray joined;
    qsizetype largestBlock = 0;
    const qint64 first = 17;
    // Both ends are off block boundaries: 6291456 - 2 = 6291454 for last, which gives 6291454 - 17
    // + 1 = 6291438 bytes.
    const qint64 last = body.size() - 2;
    // The sink receives each block in order and returns true to keep going. Its error pointer is
    // unused here.
    request.start(server.url(artifactPath), first, last, body.size(), [&](QByteArrayView block, QString *) {
        largestBlock = qMax(largestBlock, block.size());
        joined.append(block);
        return true;
    });
    QVERIFY(finished.wait(waitMs));
    QVERIFY2(finished[0][0].toBool(), qPrintable(finished[0][1].toString()));
    QCOMPARE(joined.size(), last - first + 1);
    QVERIFY(joined == body.mid(first, last - first + 1));
    // No block may exceed 256 KiB, which keeps memory use bounded whatever the range length.
    QVERIFY(largestBlock <= 256 * 1024);
}

void TestRangeRequest::testSinkStops()
{
    TestHttpServer server;
    server.setResponse(artifactPath, servedWhole(artifact()));
    QNetworkAccessManager manager;
    RangeRequest request(&manager, QStringLiteral("2026.7.24"));
    QSignalSpy finished(&request, &RangeRequest::finished);
    // Total size 0 (unknown). The sink refuses its first block and fills in the error.
    request.start(server.url(artifactPath), 0, 9999, 0, [](QByteArrayView, QString *error) {
        *error = QStringLiteral("disk full");
        return false;
    });
    QVERIFY(finished.wait(waitMs));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), false);
    // The sink's own error text is reported unchanged as the finished message, and finished fires
    // once.
    QCOMPARE(finished[0][1].toString(), QStringLiteral("disk full"));
}

void TestRangeRequest::testStall()
{
    TestHttpServer server;
    const QByteArray whole = artifact();
    TestHttpServer::Response response = partial(whole.mid(0, 4000), "bytes 0-3999/" + QByteArray::number(whole.size()));
    response.behaviour = TestHttpServer::Behaviour::StallMidBody;
    server.setResponse(artifactPath, response);
    QNetworkAccessManager manager;
    RangeRequest request(&manager, QStringLiteral("2026.7.24"));
    // A short stall limit so a server that stops sending mid-body ends the request well inside
    // waitMs. The message must contain "stalled".
    request.setStallLimit(300);
    QSignalSpy finished(&request, &RangeRequest::finished);
    request.startCollecting(server.url(artifactPath), 0, 3999, whole.size());
    QVERIFY(finished.wait(waitMs));
    QCOMPARE(finished[0][0].toBool(), false);
    QVERIFY(finished[0][1].toString().contains(QStringLiteral("stalled")));
}

void TestRangeRequest::testNothingListening()
{
    QNetworkAccessManager manager;
    RangeRequest request(&manager, QStringLiteral("2026.7.24"));
    QSignalSpy finished(&request, &RangeRequest::finished);
    // A URL where nothing listens. A failed connection still has to end with finished(false) and a
    // non-empty message.
    request.startCollecting(unusedLocalUrl(artifactPath), 0, 10, 0);
    QVERIFY(finished.wait(waitMs));
    QCOMPARE(finished[0][0].toBool(), false);
    QVERIFY(!finished[0][1].toString().isEmpty());
}

void TestRangeRequest::testTailFetch_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<qint64>("announcedSize");
    QTest::addColumn<bool>("honourRanges");
    QTest::addColumn<bool>("known");
    // Number of requests the server must have seen for the archive in that row.
    QTest::addColumn<int>("requests");

    const QByteArray small = readAll(QFINDTESTDATA("data/archives/python-comment.zip"));
    const QByteArray large = manyEntries();
    // Makes sure the generated archive really is larger than the trailing window, so the second
    // row needs a second range.
    QVERIFY(large.size() > 2 * zipTrailingWindowBytes);
    // Directory inside the last window: one range is enough.
    QTest::newRow("directory inside the last bytes") << small << qint64(small.size()) << true << true << 1;
    // Directory before the last window: a second range is needed.
    QTest::newRow("directory before the last bytes") << large << qint64(large.size()) << true << true << 2;
    // With no announced size, nothing is requested at all and the directory stays unknown.
    QTest::newRow("no announced size") << buildZip({fileEntry("a", "b")}) << qint64(0) << true << false
                                                     << 0;
    // A host that answers with the whole file yields one request and an unknown directory, not a
    // download of the full body.
    QTest::newRow("host without ranges") << large << qint64(large.size()) << false << false << 1;
    QTest::newRow("announced size wrong") << small << qint64(small.size() + 1) << true << false << 1;
    QTest::newRow("not a zip archive") << QByteArray(200000, 'x') << qint64(200000) << true << false << 1;
}

// The directory comes from one or two ranges; anything else leaves it unknown, never an error.
void TestRangeRequest::testTailFetch()
{
    QFETCH(QByteArray, archive);
    QFETCH(qint64, announcedSize);
    QFETCH(bool, honourRanges);
    QFETCH(bool, known);
    QFETCH(int, requests);

    TestHttpServer server;
    server.setResponse(artifactPath, servedWhole(archive, honourRanges));
    QNetworkAccessManager manager;
    ArchiveTailFetch fetch(&manager, QStringLiteral("2026.7.24"));
    QSignalSpy finished(&fetch, &ArchiveTailFetch::finished);
    fetch.start(server.url(artifactPath), announcedSize);
    // finished must not fire inside start(), even in the zero-request row, so a caller can connect
    // after starting.
    QVERIFY(finished.isEmpty());
    QVERIFY(finished.wait(waitMs));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), known);
    // An unknown directory comes with a message; a known one comes with an empty message. This
    // case still counts as an ordinary finish, not a test failure.
    QCOMPARE(finished[0][1].toString().isEmpty(), known);
    QCOMPARE(server.requestsFor(artifactPath).size(), requests);
    if (!known)
        return;

    // The expected directory is read from the whole archive written to disk. The ranged result
    // must agree on its offset, entry count and uncompressed total.
    QTemporaryDir dir;
    QFile file(dir.filePath("archive.zip"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(archive) == archive.size());
    file.close();
    ZipCentralDirectory expected;
    QVERIFY(readZipCentralDirectoryFile(file.fileName(), &expected));
    QCOMPARE(fetch.directory().offset, expected.offset);
    QCOMPARE(fetch.directory().entries.size(), expected.entries.size());
    QCOMPARE(fetch.directory().uncompressedTotal(), expected.uncompressedTotal());
    // Guards against a comparison that passes only because both directories are empty.
    QVERIFY(expected.uncompressedTotal() > 0);
}

QTEST_GUILESS_MAIN(TestRangeRequest)
#include "test_rangerequest.moc"
