/*
 * Tests ArtifactDownload, which writes an artifact into a part file, against a local HTTP server
 * whose answer per path each test sets. Every test builds a download for partPath(). transfer()
 * opens it, starts it through one shared QNetworkAccessManager and waits for the manager's
 * finished signal for that reply, then calls finish() and notes the reply's error. Between
 * attempts, the part file and the ".resume" record next to it carry state from one
 * ArtifactDownload to the next. That is how resuming, refusing to resume, and keeping or dropping
 * partial data are checked. The last test checks boundReplyBuffer directly on a tagged request.
 */
#include "net/artifactdownload.h"
#include "net/replybuffer.h"
#include "net/taggedrequest.h"
#include "support/testhttpserver.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

// These declarations let the server response and the stop reason serve as QTest data columns and
// in QFETCH.
Q_DECLARE_METATYPE(TestHttpServer::Response)
Q_DECLARE_METATYPE(ArtifactDownload::Stop)

namespace {

// This is the upper bound for one transfer or wait; only a failing test reaches it.
constexpr int waitMs = 15000;
const QString artifactPath = QStringLiteral("/artifacts/client.zip");

// The result is 200 KiB whose values cycle through 0 to 252, so content depends on position. For
// example, bytes 0 and 253 are both 0, and every byte equal to 7 sits at positions 7, 260 and so
// on.
QByteArray body()
{
    QByteArray bytes(200 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 253);
    return bytes;
}

// Returns a visible marker instead of an empty array when the file is missing, so a failed
// comparison tells "no file" apart from "empty file".
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Each header is added only when its value is non-empty, which is how rows leave out one or both
// validators.
TestHttpServer::Response withValidators(TestHttpServer::Response response, const QByteArray &etag,
                                        const QByteArray &lastModified = {})
{
    if (!etag.isEmpty())
        response.headers << qMakePair(QByteArray("ETag"), etag);
    if (!lastModified.isEmpty())
        response.headers << qMakePair(QByteArray("Last-Modified"), lastModified);
    return response;
}

} // namespace

// One transfer at a time through the class itself, finished the way the window's dispatcher does.
class TestArtifactDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fresh temporary folder and server are made for every test function and row, so part files,
    // resume records and request logs never carry over.
    void init();
    void cleanup();

    void testResume_data();
    void testResume();
    void testNothingToResume_data();
    void testNothingToResume();
    void testStall();
    void testPace_data();
    void testPace();
    void testSizeLimits_data();
    void testSizeLimits();
    void testResumeRecordWithoutUserInfo();
    void testLengthShorterThanBody();
    void testReplyBufferBound_data();
    void testReplyBufferBound();

private:
    // Runs a transfer of the artifact into the part file; gives false when it never finished.
    bool transfer(ArtifactDownload &download, const QUrl &source = {}, RequestPurpose purpose = ClientZip);
    // The resume record lives at this path with ".resume" appended, and the tests read and edit it
    // there.
    QString partPath() const { return dir->filePath(QStringLiteral("client.zip.part")); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestHttpServer> server;
    QNetworkAccessManager manager;
    // Holds the error of the last reply transfer() saw finish for its download.
    QNetworkReply::NetworkError lastError = QNetworkReply::NoError;
};

void TestArtifactDownload::init()
{
    dir = std::make_unique<QTemporaryDir>();
    server = std::make_unique<TestHttpServer>();
    QVERIFY(dir->isValid() && server->isListening());
}

void TestArtifactDownload::cleanup()
{
    server.reset();
    dir.reset();
}

// A failed open logs its error and counts as "not finished". The handler schedules every finished
// reply for deletion but acts only on the download's current reply. It calls finish() before
// reading the error, in the same order the window uses. Disconnecting afterwards matters because
// the lambda holds references to locals of this call.
bool TestArtifactDownload::transfer(ArtifactDownload &download, const QUrl &source, RequestPurpose purpose)
{
    QString error;
    if (!download.open(source.isEmpty() ? server->url(artifactPath) : source, &error)) {
        qWarning() << error;
        return false;
    }
    bool finished = false;
    const QMetaObject::Connection connection =
        connect(&manager, &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
            reply->deleteLater();
            if (reply != download.reply())
                return;
            download.finish();
            lastError = reply->error();
            finished = true;
        });
    // The purpose chooses the wording of stop messages, as the size-limit rows show.
    download.start(&manager, QStringLiteral("2026.7.24"), purpose);
    const bool ended = QTest::qWaitFor([&] { return finished; }, waitMs);
    disconnect(connection);
    return ended;
}

void TestArtifactDownload::testResume_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("secondEtag");
    QTest::addColumn<bool>("hostHonoursRanges");
    QTest::addColumn<QByteArray>("ifRange");
    QTest::addColumn<bool>("continued"); // the second answer carried only the rest

    // The rows expect If-Range to carry a strong ETag when there is one, and Last-Modified when
    // there is none or the ETag is weak (prefixed W/).
    const QByteArray date("Wed, 01 Jul 2026 10:00:00 GMT");
    QTest::newRow("206 with the same ETag") << QByteArray("\"v1\"") << QByteArray() << QByteArray("\"v1\"") << true
                                            << QByteArray("\"v1\"") << true;
    QTest::newRow("Last-Modified when there is no ETag")
        << QByteArray() << date << QByteArray() << true << date << true;
    QTest::newRow("weak ETag gives way to Last-Modified")
        << QByteArray("W/\"v1\"") << date << QByteArray("W/\"v1\"") << true << date << true;
    // The host ignores Range here, so the full 200 answer has to replace the part file and the
    // whole body travels again.
    QTest::newRow("200 instead of 206") << QByteArray("\"v1\"") << QByteArray() << QByteArray("\"v1\"") << false
                                        << QByteArray("\"v1\"") << false;
    // Ranges are still honoured, but the new ETag no longer matches If-Range, so the host sends
    // the new artifact whole.
    QTest::newRow("ETag changed: the whole new artifact")
        << QByteArray("\"v1\"") << QByteArray() << QByteArray("\"v2\"") << true << QByteArray("\"v1\"") << false;
}

void TestArtifactDownload::testResume()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, secondEtag);
    QFETCH(bool, hostHonoursRanges);
    QFETCH(QByteArray, ifRange);
    QFETCH(bool, continued);

    const QByteArray artifact = body();
    TestHttpServer::Response cut = withValidators({200, artifact}, etag, lastModified);
    // The connection drops partway through the body, so the first attempt leaves a part file and a
    // reason to resume.
    cut.behaviour = TestHttpServer::Behaviour::DropMidBody;
    server->setResponse(artifactPath, cut);
    {
        ArtifactDownload first(partPath(), artifact.size());
        QVERIFY(transfer(first));
        QVERIFY(lastError != QNetworkReply::NoError);
        QVERIFY(first.isResumable());
    }
    const qint64 kept = QFileInfo(partPath()).size();
    // Only a prefix of the artifact may be on disk, never bytes out of place.
    QCOMPARE(fileContents(partPath()), artifact.left(kept));

    // The host now serves the artifact whole: unchanged, or replaced by a new one.
    const QByteArray served = secondEtag == etag ? artifact : QByteArray(artifact).replace('\x07', '#');
    TestHttpServer::Response whole = withValidators({200, served}, secondEtag, lastModified);
    whole.honourRanges = hostHonoursRanges;
    server->setResponse(artifactPath, whole);
    // bytesSent counts all attempts, so this snapshot lets the second attempt's share be measured
    // alone.
    const qint64 sentBefore = server->bytesSent(artifactPath);
    ArtifactDownload second(partPath(), artifact.size());
    QList<qint64> progress;
    connect(&second, &ArtifactDownload::progress, this, [&](qint64 received, qint64) { progress << received; });
    // The second download reads the record left by the first; its progress is recorded to check
    // where the bar starts.
    QVERIFY(transfer(second));

    QCOMPARE(lastError, QNetworkReply::NoError);
    QCOMPARE(second.stopReason(), ArtifactDownload::Stop::None);
    QCOMPARE(fileContents(partPath()), served);
    const TestHttpServer::Request request = server->requestsFor(artifactPath).constLast();
    // If 102400 bytes were kept, for example, the request must carry "bytes=102400-".
    QCOMPARE(request.headers.value("range"), "bytes=" + QByteArray::number(kept) + '-');
    QCOMPARE(request.headers.value("if-range"), ifRange);
    // The bar starts where the earlier attempt ended.
    QCOMPARE(progress.value(0), kept);
    const qint64 sentNow = server->bytesSent(artifactPath) - sentBefore;
    // A continued transfer sends fewer bytes than the artifact holds. A full resend sends at least
    // the whole artifact, so the comparison is false, which is what the non-continued rows expect.
    QCOMPARE(sentNow < artifact.size(), continued);
}

void TestArtifactDownload::testNothingToResume_data()
{
    QTest::addColumn<QByteArray>("etag");
    // Text of the resume record replaced before the second attempt; nothing when empty.
    QTest::addColumn<QByteArray>("recordText");
    QTest::addColumn<QByteArray>("editedText");

    QTest::newRow("no validator") << QByteArray() << QByteArray() << QByteArray();
    // The record names the URL it was made for; swapping the file name in it makes the record
    // belong to another URL.
    QTest::newRow("recorded for another URL") << QByteArray("\"v1\"") << QByteArray("client.zip")
                                              << QByteArray("other.zip");
    // Sent back as If-Range, it would add a header of its own.
    QTest::newRow("validator with a line break")
        << QByteArray("\"v1\"") << QByteArray("\\\"v1\\\"") << QByteArray("\\\"v1\\\"\\r\\nX-Forged: 1");
}

// In each row, open must succeed, yet nothing may be resumed: the offset is 0 and the part file is
// emptied.
void TestArtifactDownload::testNothingToResume()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, recordText);
    QFETCH(QByteArray, editedText);

    const QByteArray artifact = body();
    TestHttpServer::Response cut = withValidators({200, artifact}, etag);
    cut.behaviour = TestHttpServer::Behaviour::DropMidBody;
    server->setResponse(artifactPath, cut);
    {
        ArtifactDownload first(partPath(), artifact.size());
        // Only finishing is checked; with no validator, the first row's drop leaves nothing to
        // resume.
        QVERIFY(transfer(first));
    }
    if (!recordText.isEmpty()) {
        QFile record(partPath() + QStringLiteral(".resume"));
        // One ReadWrite handle reads the record, then truncates it with resize(0) and rewrites it,
        // so the edit replaces the whole file.
        QVERIFY(record.open(QIODevice::ReadWrite));
        const QByteArray original = record.readAll();
        // The record's own text is the failure message, so a mismatch shows what was actually
        // stored.
        QVERIFY2(original.contains(recordText), original.constData());
        const QByteArray text = QByteArray(original).replace(recordText, editedText);
        QVERIFY(record.resize(0) && record.write(text) == text.size());
    }

    ArtifactDownload second(partPath(), artifact.size());
    QString error;
    QVERIFY(second.open(server->url(artifactPath), &error));
    QCOMPARE(second.resumeOffset(), 0);
    // The part file is emptied as well as the offset being reset, so the next transfer writes from
    // the start.
    QCOMPARE(QFileInfo(partPath()).size(), 0);
}

void TestArtifactDownload::testStall()
{
    const QByteArray artifact = body();
    TestHttpServer::Response stalling = withValidators({200, artifact}, "\"v1\"");
    stalling.behaviour = TestHttpServer::Behaviour::StallMidBody;
    server->setResponse(artifactPath, stalling);

    ArtifactDownload download(partPath(), artifact.size());
    // 300 ms without data ends the transfer; the server goes quiet after half the body.
    download.setStallLimit(300);
    QVERIFY(transfer(download));

    QCOMPARE(download.stopReason(), ArtifactDownload::Stop::Stalled);
    // A stall cancels the reply, so the manager reports OperationCanceledError, while stopReason
    // says why it stopped.
    QCOMPARE(lastError, QNetworkReply::OperationCanceledError);
    // What arrived before the host went quiet is kept for the next attempt.
    QVERIFY(download.isResumable());
    QCOMPARE(fileContents(partPath()), artifact.left(artifact.size() / 2));
}

void TestArtifactDownload::testPace_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<bool>("tooSlow");

    // In a window of 600 ms: 96 bytes, then 12 KiB.
    QTest::newRow("a trickle") << 16 << 100 << true;
    QTest::newRow("slow but above the minimum") << 2048 << 100 << false;
}

void TestArtifactDownload::testPace()
{
    QFETCH(int, chunkSize);
    QFETCH(int, intervalMs);
    QFETCH(bool, tooSlow);

    // Each chunk is well inside the stall limit: only the pace can end the trickle.
    const QByteArray artifact = body().left(40 * 1024);
    TestHttpServer::Response response = withValidators({200, artifact}, "\"v1\"");
    response.chunkSize = chunkSize;
    response.chunkIntervalMs = intervalMs;
    server->setResponse(artifactPath, response);

    ArtifactDownload download(partPath(), artifact.size());
    // The slow window is shortened to 600 ms, yet the message keeps its fixed wording, as the
    // comparison below expects.
    download.setSlowWindow(600);
    QVERIFY(transfer(download));

    if (!tooSlow) {
        QCOMPARE(download.stopReason(), ArtifactDownload::Stop::None);
        QCOMPARE(fileContents(partPath()), artifact);
        return;
    }
    QCOMPARE(download.stopReason(), ArtifactDownload::Stop::TooSlow);
    QCOMPARE(download.stopMessage(),
             QStringLiteral("Unable to download release data: the download is too slow, less than 1 KB in 60 s."));
    QCOMPARE(lastError, QNetworkReply::OperationCanceledError);
    // What did arrive is good, and kept for the next attempt.
    download.keepOnlyIfResumable();
    QVERIFY(download.isResumable());
    QVERIFY(download.bytesReceived() > 0 && download.bytesReceived() < 1024);
    QCOMPARE(fileContents(partPath()), artifact.left(download.bytesReceived()));
}

void TestArtifactDownload::testSizeLimits_data()
{
    QTest::addColumn<qint64>("expectedSize"); // from the manifest, 0 for none
    QTest::addColumn<qint64>("cap");          // 0 for none
    QTest::addColumn<int>("purpose");
    QTest::addColumn<ArtifactDownload::Stop>("stop");
    QTest::addColumn<QString>("message"); // how it starts

    const QByteArray artifact = body();
    const qint64 size = artifact.size();
    // With no size from the manifest, the cap bounds the body: 1000 bytes stops a 204800-byte
    // artifact.
    QTest::newRow("no size: cut off at the cap")
        << qint64(0) << qint64(1000) << int(GatewayInstaller) << ArtifactDownload::Stop::OverCap
        << "Gateway update installer is larger than 1000 bytes.";
    // A cap equal to the artifact's size passes, so the cap itself is allowed.
    QTest::newRow("no size: exactly the cap passes")
        << qint64(0) << size << int(GatewayInstaller) << ArtifactDownload::Stop::None << "";
    // A known size replaces the cap: a 1000-byte cap does not stop a 204800-byte artifact of that
    // announced size.
    QTest::newRow("a size outranks the cap") << size << qint64(1000) << int(GatewayInstaller)
                                             << ArtifactDownload::Stop::None << "";
    // The size is one byte short, so the body runs past it. The message prefix stops before the
    // received count, which is not compared.
    QTest::newRow("installer longer than its size")
        << size - 1 << qint64(0) << int(GatewayInstaller) << ArtifactDownload::Stop::TooLong
        << QStringLiteral("Downloaded Gateway installer size mismatch. Expected %1 bytes, received ").arg(size - 1);
    // The same stop with another purpose changes only the name in the message.
    QTest::newRow("client zip longer than its size")
        << size - 1 << qint64(0) << int(ClientZip) << ArtifactDownload::Stop::TooLong
        << QStringLiteral("Downloaded KOVA client size mismatch. Expected %1 bytes, received ").arg(size - 1);
}

void TestArtifactDownload::testSizeLimits()
{
    QFETCH(qint64, expectedSize);
    QFETCH(qint64, cap);
    // RequestPurpose goes through the table as an int and is cast back when the transfer starts.
    QFETCH(int, purpose);
    QFETCH(ArtifactDownload::Stop, stop);
    QFETCH(QString, message);

    const QByteArray artifact = body();
    server->setResponse(artifactPath, withValidators({200, artifact}, "\"v1\""));
    ArtifactDownload download(partPath(), expectedSize);
    download.setSizeCap(cap);
    QVERIFY(transfer(download, {}, RequestPurpose(purpose)));

    QCOMPARE(download.stopReason(), stop);
    if (message.isEmpty())
        QCOMPARE(download.stopMessage(), QString());
    else
        QVERIFY2(download.stopMessage().startsWith(message), qPrintable(download.stopMessage()));
    if (stop == ArtifactDownload::Stop::None) {
        QCOMPARE(fileContents(partPath()), artifact);
        return;
    }
    // Nothing of it is worth keeping.
    download.keepOnlyIfResumable();
    QVERIFY(!QFileInfo::exists(partPath()));
    QVERIFY(!QFileInfo::exists(partPath() + QStringLiteral(".resume")));
}

void TestArtifactDownload::testResumeRecordWithoutUserInfo()
{
    const QByteArray artifact = body();
    TestHttpServer::Response cut = withValidators({200, artifact}, "\"v1\"");
    cut.behaviour = TestHttpServer::Behaviour::DropMidBody;
    server->setResponse(artifactPath, cut);
    QUrl source = server->url(artifactPath);
    // The source URL carries a user name and password.
    source.setUserName(QStringLiteral("alice"));
    source.setPassword(QStringLiteral("s3cretPW"));
    {
        ArtifactDownload first(partPath(), artifact.size());
        QVERIFY(transfer(first, source));
        QVERIFY(first.isResumable());
    }
    const QByteArray record = fileContents(partPath() + QStringLiteral(".resume"));
    // The record stores the URL without its user info but is otherwise the server's own URL.
    QVERIFY2(!record.contains("alice") && !record.contains("s3cretPW"), record.constData());
    QVERIFY2(record.contains(server->url(artifactPath).toEncoded()), record.constData());

    // The record still belongs to the URL, credentials and all.
    ArtifactDownload second(partPath(), artifact.size());
    QString error;
    // Opening with the credentials still finds the record, so matching does not depend on user
    // info.
    QVERIFY(second.open(source, &error));
    QVERIFY(second.resumeOffset() > 0);
}

void TestArtifactDownload::testLengthShorterThanBody()
{
    const QByteArray artifact = body();
    TestHttpServer::Response response(200, artifact);
    // With Content-Length set to a quarter of the body, Qt ends the reply after 204800 / 4 = 51200
    // bytes.
    response.announcedLength = artifact.size() / 4;
    server->setResponse(artifactPath, response);

    ArtifactDownload download(partPath(), artifact.size());
    QVERIFY(transfer(download));

    // The announced length ends the body; the size check after the download reports the rest.
    QCOMPARE(download.stopReason(), ArtifactDownload::Stop::None);
    QCOMPARE(download.bytesReceived(), artifact.size() / 4);
    QCOMPARE(fileContents(partPath()), artifact.left(artifact.size() / 4));
}

void TestArtifactDownload::testReplyBufferBound_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("answered at once") << QStringLiteral("/endless");
    // Qt starts the redirect's request without the bound the first one had.
    QTest::newRow("after a redirect") << QStringLiteral("/moved");
}

void TestArtifactDownload::testReplyBufferBound()
{
    QFETCH(QString, path);

    // The bound for bytes held in the reply, 64 KiB.
    constexpr qint64 bound = 64 * 1024;
    TestHttpServer::Response endless;
    endless.behaviour = TestHttpServer::Behaviour::Endless;
    server->setResponse(QStringLiteral("/endless"), endless);
    TestHttpServer::Response moved(302);
    // A 302 redirect to the endless path, so the bound must hold for the request Qt follows the
    // redirect to.
    moved.headers << qMakePair(QByteArray("Location"), server->url(QStringLiteral("/endless")).toEncoded());
    server->setResponse(QStringLiteral("/moved"), moved);

    // The request is sent first and bounded right after, before the event loop runs, as the window
    // does.
    QNetworkReply *reply = sendTaggedGet(&manager, server->url(path), QStringLiteral("2026.7.24"), ClientZip);
    boundReplyBuffer(reply, bound);
    // Waits until the body has begun to arrive, for both the direct and the redirected path.
    QTRY_VERIFY_WITH_TIMEOUT(reply->bytesAvailable() > 0, waitMs);
    // A reader that has stopped: on loopback an unbounded reply takes in hundreds of megabytes
    // in this time.
    QTest::qWait(500);
    // The count is the failure message, so an overrun shows by how much.
    QVERIFY2(reply->bytesAvailable() <= bound, qPrintable(QString::number(reply->bytesAvailable())));
    const QByteArray start = reply->read(bound);
    // The endless body consists only of 'e' bytes, so the read must be non-empty and all 'e'.
    QVERIFY(!start.isEmpty() && start.count('e') == start.size());
    // The body never ends by itself, so the reply is aborted.
    reply->abort();
    reply->deleteLater();
}

QTEST_GUILESS_MAIN(TestArtifactDownload)

#include "test_artifactdownload.moc"
