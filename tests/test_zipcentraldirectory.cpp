/*
 * Checks the central-directory reader against miniz, which is the library that extracts these
 * archives. Archives made by several tools are read twice, once from the file and once from only
 * their trailing window of bytes, and each entry's name, CRC, sizes, method, local header offset
 * and directory flag must match what miniz reports, in the same order. Other cases cover a ZIP64
 * archive whose directory starts before the trailing window, an empty archive, the capped
 * unpacked-size sum, hand-patched end records and entries, tails too short to hold the end
 * records, and a missing file. The anonymous helpers read and write whole files, overwrite
 * little-endian fields in place, and collect miniz's view of the entries.
 */
#include "install/zipcentraldirectory.h"
#include "support/zipbuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <miniz.h>

#include <limits>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Succeeds only when the open works and every byte is written, so a short write also counts as
    // failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Overwrites a 16-bit little-endian field at byte offset at; the caller must keep at plus two
// inside bytes, because nothing here checks the bounds.
void patch16(QByteArray &bytes, qsizetype at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// The same in-place overwrite for a 32-bit field, which needs four bytes at at.
void patch32(QByteArray &bytes, qsizetype at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// The same in-place overwrite for a 64-bit field, which needs eight bytes at at.
void patch64(QByteArray &bytes, qsizetype at, quint64 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// The entries as miniz, which extracts the archives, sees them.
QVector<ZipEntryRecord> minizEntries(const QString &path, bool *opened)
{
    QVector<ZipEntryRecord> entries;
    // Zeroed before init, because miniz's reader expects a cleared archive struct.
    mz_zip_archive zip = {};
    *opened = mz_zip_reader_init_file(&zip, QFile::encodeName(path).constData(), 0);
    if (!*opened)
        return entries;
    for (mz_uint i = 0; i < mz_zip_reader_get_num_files(&zip); ++i) {
        mz_zip_archive_file_stat stat = {};
        mz_zip_reader_file_stat(&zip, i, &stat);
        // Asking for the name with a null buffer returns the length miniz needs, terminator
        // included, so the array is sized to hold the terminated name.
        QByteArray name(qsizetype(mz_zip_reader_get_filename(&zip, i, nullptr, 0)), '\0');
        mz_zip_reader_get_filename(&zip, i, name.data(), mz_uint(name.size()));
        ZipEntryRecord entry;
        // Cuts at the first NUL, which drops the terminator that miniz wrote into the buffer.
        entry.name = QString::fromUtf8(name.left(name.indexOf('\0')));
        entry.crc32 = stat.m_crc32;
        entry.compressedSize = stat.m_comp_size;
        entry.uncompressedSize = stat.m_uncomp_size;
        entry.method = stat.m_method;
        entry.localHeaderOffset = stat.m_local_header_ofs;
        // Takes the directory flag from miniz's own test rather than from a trailing slash, so it
        // is the reference for isDirectory.
        entry.isDirectory = mz_zip_reader_is_file_a_directory(&zip, i);
        entries << entry;
    }
    mz_zip_reader_end(&zip);
    return entries;
}

// Compares entries by index, so the reader must keep the central directory's order. A failing
// QCOMPARE returns from this helper only; the failure is still recorded against the calling test.
void compareEntries(const QVector<ZipEntryRecord> &actual, const QVector<ZipEntryRecord> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual[i].name, expected[i].name);
        QCOMPARE(actual[i].crc32, expected[i].crc32);
        QCOMPARE(actual[i].compressedSize, expected[i].compressedSize);
        QCOMPARE(actual[i].uncompressedSize, expected[i].uncompressedSize);
        QCOMPARE(actual[i].method, expected[i].method);
        QCOMPARE(actual[i].localHeaderOffset, expected[i].localHeaderOffset);
        QCOMPARE(actual[i].isDirectory, expected[i].isDirectory);
    }
}

// A plain archive of two files and a folder, no comment: its end record is its last 22 bytes.
QByteArray smallArchive()
{
    // One directory entry sits between two files, and the second file's 3000 bytes make it differ
    // in size from the first.
    return buildZip({fileEntry("bin/kova-client", "#!/bin/sh\necho kova\n"), directoryEntry("data/"),
                     fileEntry("data/numbers.txt", QByteArray(3000, 'n'))});
}

} // namespace

class ZipCentralDirectoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testArchivesFromTools_data();
    void testArchivesFromTools();
    void testLargeZip64Directory();
    void testEmptyArchive();
    void testUnpackedSize_data();
    void testUnpackedSize();
    void testHostileArchives_data();
    void testHostileArchives();
    void testTailWithoutEndRecords();
    void testMissingFile();
};

void ZipCentralDirectoryTest::testArchivesFromTools_data()
{
    // Every row names a file under data/archives. These include streamed, commented, ZIP64,
    // encrypted and BZip2 archives, which the reader must still list even where extraction refuses
    // their entries.
    QTest::addColumn<QString>("archive");
    for (const char *name : {"infozip-deflate.zip", "infozip-streamed.zip", "infozip-comment.zip",
                             "infozip-zip64.zip", "7zip-default.zip", "bsdtar-default.zip", "jar-default.zip",
                             "python-deflate.zip", "python-comment.zip", "python-zip64.zip", "cp437-names.zip",
                             "long-names.zip", "python-bzip2.zip", "infozip-encrypted.zip"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every archive read from its file and from its last bytes alone gives what miniz gives.
void ZipCentralDirectoryTest::testArchivesFromTools()
{
    QFETCH(QString, archive);
    // QFINDTESTDATA gives an empty string when the file is not found, and the next line turns that
    // into a failure.
    const QString path = QFINDTESTDATA("data/archives/" + archive);
    QVERIFY(!path.isEmpty());
    bool opened = false;
    const QVector<ZipEntryRecord> expected = minizEntries(path, &opened);
    QVERIFY(opened);
    // Without this guard, a reader that returns nothing could pass by matching an equally empty
    // miniz list.
    QVERIFY(!expected.isEmpty());

    ZipCentralDirectory fromFile;
    QString error;
    QVERIFY2(readZipCentralDirectoryFile(path, &fromFile, &error), qPrintable(error));
    compareEntries(fromFile.entries, expected);

    // Only file sizes go into the sum, so uncompressedTotal must skip directory entries.
    quint64 total = 0;
    for (const ZipEntryRecord &entry : expected)
        total += entry.isDirectory ? 0 : entry.uncompressedSize;
    QCOMPARE(fromFile.uncompressedTotal(), total);

    const QByteArray bytes = readAll(path);
    // QByteArray::right returns the whole file when it is shorter than the window. The real
    // archive size is passed separately so that offsets read from the tail can be placed in the
    // file.
    const QByteArray tail = bytes.right(zipTrailingWindowBytes);
    // The directory start found from the tail alone must equal the offset that the full read
    // settled on.
    QCOMPARE(zipCentralDirectoryStart(tail, bytes.size(), &error), fromFile.offset);
    ZipCentralDirectory fromTail;
    QVERIFY2(readZipCentralDirectory(tail, bytes.size(), &fromTail, &error), qPrintable(error));
    compareEntries(fromTail.entries, expected);
    QCOMPARE(fromTail.offset, fromFile.offset);
    QCOMPARE(fromTail.size, fromFile.size);
}

// More entries than the end record can count: miniz writes the ZIP64 end records, and the central
// directory no longer fits in the trailing window, so it takes a second read.
void ZipCentralDirectoryTest::testLargeZip64Directory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("many.zip");
    mz_zip_archive zip = {};
    QVERIFY(mz_zip_writer_init_file(&zip, QFile::encodeName(path).constData(), 0));
    // 70000 is more than 65535, the largest count a 16-bit end-record field holds, so miniz has to
    // write the ZIP64 end records.
    constexpr int count = 70000;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "data/file-" + QByteArray::number(i) + ".txt";
        const QByteArray data = QByteArray::number(i * 7);
        QVERIFY(mz_zip_writer_add_mem(&zip, name.constData(), data.constData(), size_t(data.size()),
                                      MZ_NO_COMPRESSION));
    }
    QVERIFY(mz_zip_writer_finalize_archive(&zip));
    mz_zip_writer_end(&zip);

    const QByteArray bytes = readAll(path);
    // That four-byte sequence is the ZIP64 end record signature, which shows that miniz did switch
    // to ZIP64.
    QVERIFY(bytes.contains(QByteArray("PK\x06\x06", 4)));
    const QByteArray tail = bytes.right(zipTrailingWindowBytes);
    QString error;
    const qint64 start = zipCentralDirectoryStart(tail, bytes.size(), &error);
    // The start must lie before the first byte of the tail, which proves that the directory does
    // not fit in the window.
    QVERIFY2(start > 0 && start < bytes.size() - tail.size(), qPrintable(error));

    ZipCentralDirectory directory;
    // Reading from the tail alone must fail with a reason rather than return part of the entries.
    QVERIFY(!readZipCentralDirectory(tail, bytes.size(), &directory, &error));
    QVERIFY(!error.isEmpty());

    QVERIFY2(readZipCentralDirectoryFile(path, &directory, &error), qPrintable(error));
    QCOMPARE(directory.offset, start);
    QCOMPARE(directory.entries.size(), count);
    bool opened = false;
    compareEntries(directory.entries, minizEntries(path, &opened));
    QVERIFY(opened);
}

void ZipCentralDirectoryTest::testEmptyArchive()
{
    const QByteArray bytes = buildZip({});
    // 22 bytes is a bare end record with no entries and no comment.
    QCOMPARE(bytes.size(), 22);
    ZipCentralDirectory directory;
    QString error;
    QVERIFY2(readZipCentralDirectory(bytes, bytes.size(), &directory, &error), qPrintable(error));
    // With no entries, the directory begins at 0, the same place as the end record.
    QCOMPARE(directory.offset, 0);
    QVERIFY(directory.entries.isEmpty());
    QCOMPARE(directory.uncompressedTotal(), quint64(0));
}

void ZipCentralDirectoryTest::testUnpackedSize_data()
{
    QTest::addColumn<QList<quint64>>("sizes");
    QTest::addColumn<qint64>("expected");

    // cap is the value unpackedSize returns once the true sum cannot be held. 1000 + 24 gives
    // exactly 1024. A single 2^63 is already past qint64's maximum. (2^64 − 6) + 100 would wrap
    // quint64 round to 94, yet the result is still cap.
    constexpr qint64 cap = std::numeric_limits<qint64>::max() / 2;
    QTest::newRow("files") << QList<quint64>{1000, 24} << qint64(1024);
    QTest::newRow("one size beyond qint64") << QList<quint64>{quint64(1) << 63} << cap;
    QTest::newRow("a sum that wraps quint64") << QList<quint64>{~quint64(0) - 5, 100} << cap;
}

void ZipCentralDirectoryTest::testUnpackedSize()
{
    QFETCH(QList<quint64>, sizes);
    QFETCH(qint64, expected);

    // Hostile sizes must not turn into a negative or wrapped room to check for.
    ZipCentralDirectory directory;
    for (const quint64 size : sizes) {
        ZipEntryRecord entry;
        entry.uncompressedSize = size;
        directory.entries.append(entry);
    }
    QCOMPARE(directory.unpackedSize(), expected);
}

void ZipCentralDirectoryTest::testHostileArchives_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray good = smallArchive();
    // The end record starts 22 bytes from the end, which holds only because smallArchive has no
    // comment.
    const qsizetype end = good.size() - 22;
    // In the end record, the directory's offset is at +16 and its size at +12. Both are read from
    // the unpatched copy so that each row can change just one of them.
    const quint32 directoryOffset = qFromLittleEndian<quint32>(good.constData() + end + 16);
    const quint32 directorySize = qFromLittleEndian<quint32>(good.constData() + end + 12);
    // The first central header begins exactly at the directory offset.
    const qsizetype firstEntry = directoryOffset;

    // Dropping the last 22 bytes removes the end record entirely, while the next row drops only
    // its last four.
    QTest::newRow("no end record") << good.left(end);
    QTest::newRow("end record cut short") << good.left(good.size() - 4);
    QByteArray bytes = good;
    // Starting the directory one byte late misaligns the first header's signature.
    patch32(bytes, end + 16, directoryOffset + 1);
    QTest::newRow("directory offset moved") << bytes;
    bytes = good;
    // One byte short leaves the last entry running past the directory's claimed end.
    patch32(bytes, end + 12, directorySize - 1);
    QTest::newRow("directory size short") << bytes;
    bytes = good;
    // Kept just below the 0xffffffff ZIP64 marker, so it is taken as a real offset that points
    // past the end of the archive.
    patch32(bytes, end + 16, 0xfffffff0);
    QTest::newRow("directory offset beyond the archive") << bytes;
    bytes = good;
    // Both entry counts, at +8 for this disk and at +10 in total, claim far more entries than the
    // directory's bytes can hold.
    patch16(bytes, end + 8, 0xffff);
    patch16(bytes, end + 10, 0xffff);
    QTest::newRow("more entries than fit") << bytes;
    bytes = good;
    // Both counts say 2 while three entries are stored, and they are kept equal so that only the
    // shortfall is tested.
    patch16(bytes, end + 8, 2);
    patch16(bytes, end + 10, 2);
    QTest::newRow("fewer entries than stored") << bytes;
    bytes = good;
    // The disk-number field at +4 claims the archive is a later disk of a spanned set.
    patch16(bytes, end + 4, 1);
    QTest::newRow("another disk") << bytes;
    bytes = good;
    // Only the count for this disk changes, leaving the total at 3, so the counts disagree as if
    // one entry were on another disk.
    patch16(bytes, end + 8, 2);
    QTest::newRow("entries on other disks") << bytes;
    bytes = good;
    // The first header's name length at +28 now reaches past the directory's end.
    patch16(bytes, firstEntry + 28, 0xfff0);
    QTest::newRow("name runs past the directory") << bytes;
    bytes = good;
    // The central header's signature is replaced with the local header's.
    patch32(bytes, firstEntry, 0x04034b50);
    QTest::newRow("entry signature wrong") << bytes;
    bytes = good;
    // The local header offset at +42 is pointed at the directory itself.
    patch32(bytes, firstEntry + 42, directoryOffset);
    QTest::newRow("local header inside the directory") << bytes;
    bytes = good;
    // A compressed size at +20 equal to the directory offset makes the first entry's data run into
    // the directory.
    patch32(bytes, firstEntry + 20, directoryOffset);
    QTest::newRow("compressed size past the directory") << bytes;
    bytes = good;
    // 0xffffffff means "see the ZIP64 field", which this entry does not have.
    patch32(bytes, firstEntry + 42, 0xffffffff);
    QTest::newRow("offset marker without a ZIP64 field") << bytes;
    // The extractor takes the last end signature it meets, here one inside the comment.
    bytes = good;
    // A comment that begins with an end signature, 34 bytes in all. The comment-length field at
    // +20 is updated so that the real record stays well-formed.
    const QByteArray comment = QByteArray("PK\x05\x06", 4) + QByteArray(30, 'z');
    patch16(bytes, end + 20, quint16(comment.size()));
    QTest::newRow("end signature in the comment") << bytes + comment;

    const QByteArray zip64 = readAll(QFINDTESTDATA("data/archives/python-zip64.zip"));
    // Relies on this archive having no comment: the plain end record is its last 22 bytes, the
    // 20-byte ZIP64 locator comes just before it, and the 56-byte fixed ZIP64 end record comes
    // before that.
    const qsizetype zip64End = zip64.size() - 22;
    const qsizetype locator = zip64End - 20;
    const qsizetype record = locator - 56;
    bytes = zip64;
    // The locator's +8 field holds the ZIP64 record's offset; locator − 10 places a 56-byte record
    // across the locator itself.
    patch64(bytes, locator + 8, quint64(locator) - 10);
    QTest::newRow("zip64 record overlaps its locator") << bytes;
    bytes = zip64;
    // So close to the top of quint64 that adding the record's 56 bytes overflows.
    patch64(bytes, locator + 8, ~quint64(0) - 4);
    QTest::newRow("zip64 record beyond the archive") << bytes;
    bytes = zip64;
    // The locator's total-disk count at +16 is set to 2.
    patch32(bytes, locator + 16, 2);
    QTest::newRow("zip64 several disks") << bytes;
    bytes = zip64;
    // The record's own size field at +4 claims far more bytes than the archive holds.
    patch64(bytes, record + 4, 0xffffffffffff);
    QTest::newRow("zip64 record size too large") << bytes;
    bytes = zip64;
    // The total count at +32 and the count for this disk at +24 are both set to 2^60 and kept
    // equal, so only their size is at fault.
    patch64(bytes, record + 32, quint64(1) << 60);
    patch64(bytes, record + 24, quint64(1) << 60);
    QTest::newRow("zip64 entry count huge") << bytes;
    bytes = zip64;
    // A directory size at +40 of all ones makes offset plus size overflow.
    patch64(bytes, record + 40, ~quint64(0));
    QTest::newRow("zip64 directory size overflows") << bytes;
    bytes = zip64;
    // A directory offset at +48 near the top of quint64 overflows once the size is added.
    patch64(bytes, record + 48, ~quint64(0) - 100);
    QTest::newRow("zip64 directory offset overflows") << bytes;
    // Every entry of this archive carries its sizes in ZIP64 fields; cut the first one's short.
    bytes = zip64;
    // The directory offset is read from the unpatched ZIP64 record at +48.
    const qsizetype zip64Directory = qsizetype(qFromLittleEndian<quint64>(zip64.constData() + record + 48));
    // Searching from the directory's start skips the local header's copy of the name. The central
    // header begins 46 bytes before its name, and a miss yields −47, which the next check rejects.
    const qsizetype kovaClient = zip64.indexOf("bin/kova-client", zip64Directory) - 46;
    QVERIFY(kovaClient >= zip64Directory);
    // The name is 15 bytes long, so the extra field starts 46 + 15 bytes into the header.
    const qsizetype extra = kovaClient + 46 + 15;
    // Header ID 1 is the ZIP64 extended information field, which proves the offset really landed
    // on it.
    QCOMPARE(qFromLittleEndian<quint16>(zip64.constData() + extra), quint16(1));
    // A data size of 4 is too short to hold the 64-bit sizes the entry's markers call for.
    patch16(bytes, extra + 2, 4);
    QTest::newRow("zip64 field too short") << bytes;
}

// Damaged or lying end records and entries are refused with a reason, whichever way they are read.
void ZipCentralDirectoryTest::testHostileArchives()
{
    // The whole archive is passed as the tail, so this read sees every byte, just as the file read
    // does.
    QFETCH(QByteArray, bytes);
    QString error;
    ZipCentralDirectory directory;
    QVERIFY(!readZipCentralDirectory(bytes, bytes.size(), &directory, &error));
    QVERIFY(!error.isEmpty());
    // After a failure, offset is −1 rather than anything left over from the partial parse.
    QCOMPARE(directory.offset, -1);

    QTemporaryDir dir;
    const QString path = dir.filePath("hostile.zip");
    // The same bytes go through the file path too, so both readers must refuse them.
    QVERIFY(writeFile(path, bytes));
    error.clear();
    QVERIFY(!readZipCentralDirectoryFile(path, &directory, &error));
    QVERIFY(!error.isEmpty());
}

// A tail that misses the records it needs says so instead of guessing.
void ZipCentralDirectoryTest::testTailWithoutEndRecords()
{
    const QByteArray good = smallArchive();
    QString error;
    // Ten bytes cannot hold the 22-byte end record.
    QCOMPARE(zipCentralDirectoryStart(good.right(10), good.size(), &error), -1);
    QVERIFY(!error.isEmpty());

    // The end records are there (with the bytes where a ZIP64 locator would be), not all of the
    // directory.
    ZipCentralDirectory directory;
    error.clear();
    // 42 bytes is the end record plus the 20 bytes a locator would occupy, enough to find the
    // start but not to read any entry.
    const QByteArray tail = good.right(42);
    QVERIFY(zipCentralDirectoryStart(tail, good.size()) >= 0);
    QVERIFY(!readZipCentralDirectory(tail, good.size(), &directory, &error));
    QVERIFY(!error.isEmpty());

    // A ZIP64 archive whose locator lies before the tail cannot be told from a plain one.
    const QByteArray zip64 = readAll(QFINDTESTDATA("data/archives/python-zip64.zip"));
    error.clear();
    // With only the plain end record, whose fields point onward to ZIP64, the start cannot be
    // known, so the result is −1.
    QCOMPARE(zipCentralDirectoryStart(zip64.right(22), zip64.size(), &error), -1);
    QVERIFY(!error.isEmpty());
    error.clear();
    // With the locator included but not the 56-byte record it points to, the start is still
    // unknown.
    QCOMPARE(zipCentralDirectoryStart(zip64.right(22 + 20), zip64.size(), &error), -1);
    QVERIFY(!error.isEmpty());

    // A tail larger than the archive it claims to end.
    error.clear();
    // A tail one byte longer than the archive it claims to end is inconsistent and is refused.
    QCOMPARE(zipCentralDirectoryStart(good, good.size() - 1, &error), -1);
    QVERIFY(!error.isEmpty());
}

void ZipCentralDirectoryTest::testMissingFile()
{
    QTemporaryDir dir;
    ZipCentralDirectory directory;
    QString error;
    QVERIFY(!readZipCentralDirectoryFile(dir.filePath("absent.zip"), &directory, &error));
    // The reason names the missing file.
    QVERIFY(error.contains("absent.zip"));
}

// Builds main without a GUI application; the .moc include is needed because the Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(ZipCentralDirectoryTest)
#include "test_zipcentraldirectory.moc"
