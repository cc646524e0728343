/*
 * Checks the parsing of zsync control files, the reading of the whole index size from its header,
 * and the rolling block checksum. testStockIndex builds real indexes with the external maker
 * through zsyncmakeIndex, parses them, and recomputes every block's masked rolling sum and
 * truncated MD4 from the same bytes. testRefused feeds parseZsyncIndex variants of goodHeader for
 * a 3000-byte archive and expects the exact error text plus an empty index. The last two tests
 * cover zsyncIndexSize on partial downloads and show that rolling a window one byte at a time
 * matches summing it afresh.
 */
#include "install/blockchecksum.h"
#include "net/zsyncindex.h"
#include "support/testenvironment.h"
#include "support/zsyncmake.h"

#include <QTest>

namespace {

// A small index written by hand: the header lines as given, then records.
QByteArray handIndex(const QByteArray &header, qint64 recordBytes)
{
    // goodHeader already ends in a newline, so the extra one makes the blank line that closes the
    // header. The record bytes are all 'r' because these tests only use their count.
    return header + "\n" + QByteArray(recordBytes, 'r');
}

// The header gives 3000 bytes in 1024-byte blocks, which is three blocks. Hash-Lengths 2,2,4 give
// each block 2 rolling-sum bytes and 4 strong-sum bytes, so a valid index carries 18 record bytes.
const QByteArray goodHeader = "zsync: 0.6.2\nFilename: a.zip\nMTime: Sun, 13 Dec 2026 07:06:58 +0000\n"
                              "Blocksize: 1024\nLength: 3000\nHash-Lengths: 2,2,4\nURL: elsewhere.zip\n"
                              "SHA-1: 67b770b967a41064669f35cf277cedee35e3a5c7\n";

} // namespace

class TestZsyncIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testStockIndex_data();
    void testStockIndex();
    void testRefused_data();
    void testRefused();
    void testSizeFromHeader();
    void testRollingMatchesWhole();
};

// QtTest calls this before testStockIndex and runs the test once per row. The rows cover 64 even
// blocks, 147 blocks with a last block of 993 bytes, a single 700-byte block, and 7 blocks of 32
// KiB with a last block of 3392 bytes.
void TestZsyncIndex::testStockIndex_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("blockSize");

    QTest::newRow("whole blocks") << qint64(64 * 1024) << 1024;
    QTest::newRow("short last block") << qint64(300001) << 2048;
    QTest::newRow("shorter than one block") << qint64(700) << 4096;
    QTest::newRow("large blocks") << qint64(200000) << 32768;
    // zsyncmake gives larger files longer rolling sums and a second block per match.
    QTest::newRow("large file") << qint64(3 * 1024 * 1024 + 5) << 1024;
}

void TestZsyncIndex::testStockIndex()
{
    QFETCH(qint64, size);
    QFETCH(int, blockSize);

    // The index comes from the external tool, so the rows are skipped rather than failed on
    // machines that lack it.
    if (!hasZsyncmake())
        QSKIP("zsyncmake is not installed (Debian package zsync)");
    // The second argument is the size itself, so each row draws different bytes.
    const QByteArray data = randomBytes(size, quint32(size));
    QString problem;
    const QByteArray file = zsyncmakeIndex(data, blockSize, &problem);
    QVERIFY2(!file.isEmpty(), qPrintable(problem));

    ZsyncIndex index;
    QString error;
    QVERIFY2(parseZsyncIndex(file, size, &index, &error), qPrintable(error));
    QCOMPARE(index.blockSize, blockSize);
    // This is ceiling division. For example, (300001 + 2047) / 2048 = 147, which counts the short
    // last block.
    QCOMPARE(index.blockCount(), (size + blockSize - 1) / blockSize);

    BlockDigest digest;
    QVERIFY(digest.isAvailable());
    for (qint64 block = 0; block < index.blockCount(); ++block) {
        const char *bytes = data.constData() + index.blockStart(block);
        const qint64 length = index.blockLength(block);
        // The length differs from blockSize only for the last block. The mask keeps only the
        // rolling-sum bits the index actually stores for each block.
        const quint32 rsum = rollingChecksum(bytes, length, blockSize).value() & index.rsumMask();
        QCOMPARE(rsum, index.rsum(block));
        const QByteArray md4 = digest.md4(bytes, length, blockSize);
        // The index keeps just the first checksumBytes of each MD4, so only that prefix of the
        // recomputed digest is compared.
        QCOMPARE(QByteArray(index.checksum(block), index.checksumBytes), md4.left(index.checksumBytes));
    }
}

void TestZsyncIndex::testRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");

    // 3000 bytes in 1024-byte blocks: three records of 6 bytes.
    const auto with = [](const QByteArray &from, const QByteArray &to, qint64 records = 18) {
        // goodHeader is const and replace() edits in place, so the lambda works on a copy. The
        // default of 18 record bytes matches three 6-byte records.
        return handIndex(QByteArray(goodHeader).replace(from, to), records);
    };
    QTest::newRow("length of another archive") << with("Length: 3000", "Length: 3001")
                                               << "the index describes 3001 bytes, the archive has 3000";
    QTest::newRow("length with a sign") << with("Length: 3000", "Length: +3000")
                                        << "the index describes +3000 bytes, the archive has 3000";
    QTest::newRow("no length") << with("Length: 3000\n", "") << "the index header has no 'Length' line";
    // 36, 12 and 6 bytes are the record sizes these block sizes would imply: 6, 3 and 1 blocks of
    // 6 bytes each. The record length is therefore consistent, and the block-size rule is what
    // must refuse the file.
    QTest::newRow("blocks below 1 KiB") << with("Blocksize: 1024", "Blocksize: 512", 36)
                                        << "the index block size '512' is not a power of two from 1024 to 1048576";
    QTest::newRow("blocks not a power of two")
        << with("Blocksize: 1024", "Blocksize: 1536", 12)
        << "the index block size '1536' is not a power of two from 1024 to 1048576";
    QTest::newRow("blocks above 1 MiB")
        << with("Blocksize: 1024", "Blocksize: 2097152", 6)
        << "the index block size '2097152' is not a power of two from 1024 to 1048576";
    QTest::newRow("three matches in a row") << with("2,2,4", "3,2,4")
                                            << "the index hash lengths '3,2,4' are not usable";
    QTest::newRow("rolling sum of five bytes") << with("2,2,4", "2,5,4")
                                               << "the index hash lengths '2,5,4' are not usable";
    QTest::newRow("strong sum longer than MD4") << with("2,2,4", "2,2,17")
                                                << "the index hash lengths '2,2,17' are not usable";
    // Replacing empty by empty leaves goodHeader as it is, so only the record length is wrong: 12
    // bytes is two records and 19 bytes has one byte too many.
    QTest::newRow("one record short") << with("", "", 12)
                                      << "the index holds 12 bytes of block records, its header implies 18";
    QTest::newRow("one byte left over") << with("", "", 19)
                                        << "the index holds 19 bytes of block records, its header implies 18";
    // Without handIndex there is only the header's own final newline and no blank line after it.
    QTest::newRow("no blank line") << QByteArray(goodHeader) << "the index header does not end";
    // A 70000-byte line pushes the header past its 65536-byte limit before the blank line arrives.
    QTest::newRow("endless header") << QByteArray(goodHeader) + "X-Pad: " + QByteArray(70000, 'x') + "\n\n"
                                    << "the index header is longer than 65536 bytes";
    QTest::newRow("tag for a compressed target") << with("URL:", "Z-URL: a.gz\nURL:")
                                                 << "the index header has an unknown line 'Z-URL'";
    QTest::newRow("repeated length") << with("Length: 3000", "Length: 3000\nLength: 9000")
                                     << "the index header repeats 'Length'";
    QTest::newRow("not an index") << handIndex("<html>\n<body>Not found</body>\n", 18)
                                  << "the index header has a malformed line";
    QTest::newRow("other format version") << with("zsync: 0.6.2", "zsync: 1.0") << "the index is not a zsync control file";
    // An empty reason means the parse must succeed. The unknown X-Note line is accepted because a
    // Safe line names it.
    QTest::newRow("unknown tag named safe is fine") << with("URL:", "Safe: X-Note\nX-Note: hi\nURL:") << "";
}

void TestZsyncIndex::testRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);

    ZsyncIndex index;
    QString error;
    // Success is expected exactly when no reason is given. error is compared even on success, so a
    // successful parse must leave it empty.
    QCOMPARE(parseZsyncIndex(file, 3000, &index, &error), reason.isEmpty());
    QCOMPARE(error, reason);
    // A refused file must not leave a partly filled index behind.
    if (!reason.isEmpty())
        QCOMPARE(index.blockCount(), 0);
}

void TestZsyncIndex::testSizeFromHeader()
{
    const QByteArray file = handIndex(goodHeader, 18);
    // The header size counts goodHeader plus the newline handIndex adds, which ends at the blank
    // line.
    const qint64 headerSize = goodHeader.size() + 1;
    QString error;
    // Known as soon as the blank line is in, however little of the records has come.
    QCOMPARE(zsyncIndexSize(file.left(headerSize - 1), 3000, &error), 0);
    QCOMPARE(zsyncIndexSize(file.left(headerSize), 3000, &error), qint64(file.size()));
    QCOMPARE(zsyncIndexSize(file.left(headerSize), 4000, &error), -1);
    QCOMPARE(error, QStringLiteral("the index describes 3000 bytes, the archive has 4000"));
}

void TestZsyncIndex::testRollingMatchesWhole()
{
    // Rolling along a file gives at every offset what summing that window afresh gives.
    const int blockSize = 1024;
    // The trailing 0xff bytes are negative as char, so the window also runs over bytes that only
    // sum correctly through the uchar casts.
    const QByteArray data = randomBytes(5000, 7) + QByteArray(3000, '\xff');
    RollingChecksum rolling = rollingChecksum(data.constData(), blockSize, blockSize);
    // Offsets run from 1 to 8000 - 1024 = 6976, so every full window after the first is compared.
    for (qint64 offset = 1; offset + blockSize <= data.size(); ++offset) {
        // The byte at offset - 1 leaves the window and the byte at offset + blockSize - 1 enters
        // it.
        rolling.roll(uchar(data.at(offset - 1)), uchar(data.at(offset + blockSize - 1)), blockSize);
        const RollingChecksum whole = rollingChecksum(data.constData() + offset, blockSize, blockSize);
        if (rolling.value() != whole.value())
            QFAIL(qPrintable(QStringLiteral("offset %1").arg(offset)));
    }
}

QTEST_GUILESS_MAIN(TestZsyncIndex)

#include "test_zsyncindex.moc"
