/*
 * Reads a ZIP archive's central directory from its last bytes without touching the entries' data.
 * readEndRecords scans back from the end for the end record and follows a ZIP64 locator when one
 * sits right before it. It also checks that the directory ends exactly where the end records
 * begin. readZipCentralDirectory then parses the entries one after another, applying ZIP64 extra
 * fields and requiring each entry's data to lie before the directory. readZipCentralDirectoryFile
 * reads a fixed trailing window first, and reads again from the directory's start only when the
 * directory begins before that window.
 */
#include "install/zipcentraldirectory.h"

#include <QFile>

#include <limits>

namespace {

constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 entrySignature = 0x02014b50;
constexpr qint64 endSize = 22;
constexpr qint64 zip64LocatorSize = 20;
constexpr qint64 zip64EndSize = 56;
constexpr qint64 entryHeaderSize = 46;
constexpr qint64 localHeaderSize = 30;
// A 32-bit size or offset holding this value has its real value in the ZIP64 extra field.
constexpr quint32 zip64Marker = 0xffffffff;
constexpr quint16 zip64ExtraId = 0x0001;
constexpr quint32 dosDirectoryAttribute = 0x10;

quint16 le16(const char *at)
{
    const auto *b = reinterpret_cast<const uchar *>(at);
    // Little-endian: bytes 0x34 0x12 give 0x1234. Callers must make sure the bytes lie inside
    // their buffer.
    return quint16(b[0] | (b[1] << 8));
}

quint32 le32(const char *at)
{
    return quint32(le16(at)) | (quint32(le16(at + 2)) << 16);
}

quint64 le64(const char *at)
{
    return quint64(le32(at)) | (quint64(le32(at + 4)) << 32);
}

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// What the end records say, in absolute archive offsets.
struct EndRecords
{
    quint64 directoryOffset = 0;
    quint64 directorySize = 0;
    quint64 entryCount = 0;
    // Where the central directory must end: the ZIP64 end record, or else the end record.
    quint64 directoryEnd = 0;
};

bool readZip64EndRecord(const QByteArray &tail, qint64 tailStart, qint64 locatorAt, EndRecords *records,
                        QString *error)
{
    // locatorAt is an archive offset; subtracting tailStart turns it into a position in tail.
    const char *locator = tail.constData() + (locatorAt - tailStart);
    // The locator's total disk count, at offset 16, must be 1.
    if (le32(locator + 16) != 1)
        return fail(error, QStringLiteral("Zip archive spans several disks."));
    const quint64 recordAt = le64(locator + 8);
    // The ZIP64 end record needs 56 bytes before the locator. Example: a locator at 1000 allows
    // the record at 944 or earlier.
    if (recordAt > quint64(locatorAt) || quint64(locatorAt) - recordAt < quint64(zip64EndSize))
        return fail(error, QStringLiteral("Zip archive's ZIP64 locator points outside the archive."));
    if (qint64(recordAt) < tailStart)
        return fail(error, QStringLiteral("Zip archive's ZIP64 end record lies before the bytes read."));
    const char *record = tail.constData() + (qint64(recordAt) - tailStart);
    const quint64 recordSize = le64(record + 4);
    // The stored size leaves out its own 12 leading bytes, so it is at least 44 and may not run
    // into the locator; with the record at 944 and the locator at 1000 it must be exactly 44.
    if (le32(record) != zip64EndSignature || recordSize < quint64(zip64EndSize - 12)
        || recordSize > quint64(locatorAt) - recordAt - 12)
        return fail(error, QStringLiteral("Zip archive's ZIP64 end record is damaged."));
    const quint32 thisDisk = le32(record + 16);
    const quint32 directoryDisk = le32(record + 20);
    // Both disk numbers must be 0, or both must be 1; any other pair means a split archive.
    if ((thisDisk | directoryDisk) != 0 && (thisDisk != 1 || directoryDisk != 1))
        return fail(error, QStringLiteral("Zip archive spans several disks."));
    const quint64 onThisDisk = le64(record + 24);
    records->entryCount = le64(record + 32);
    if (onThisDisk != records->entryCount)
        return fail(error, QStringLiteral("Zip archive spans several disks."));
    records->directorySize = le64(record + 40);
    records->directoryOffset = le64(record + 48);
    // With ZIP64, the central directory must end where the ZIP64 end record starts.
    records->directoryEnd = recordAt;
    return true;
}

bool readEndRecords(const QByteArray &tail, qint64 archiveSize, EndRecords *records, QString *error)
{
    const qint64 tailStart = archiveSize - tail.size();
    if (archiveSize < 0 || tailStart < 0)
        return fail(error, QStringLiteral("Zip archive's last bytes do not fit its size."));
    // Scanned from the end like the extractor does, so both agree on the archive's contents.
    const qint64 lowest = qMax<qint64>(0, tail.size() - endSize - 65535);
    qint64 endAt = -1;
    // The first hit from the end is taken, starting at the last position that still fits a whole
    // record.
    for (qint64 at = tail.size() - endSize; at >= lowest; --at) {
        if (le32(tail.constData() + at) == endSignature) {
            endAt = at;
            break;
        }
    }
    if (endAt < 0)
        return fail(error, QStringLiteral("Zip archive has no end of central directory record."));

    const char *end = tail.constData() + endAt;
    const quint16 thisDisk = le16(end + 4);
    const quint16 directoryDisk = le16(end + 6);
    if ((thisDisk | directoryDisk) != 0 && (thisDisk != 1 || directoryDisk != 1))
        return fail(error, QStringLiteral("Zip archive spans several disks."));
    // Entries on this disk against entries in total; a difference means other disks hold some.
    if (le16(end + 8) != le16(end + 10))
        return fail(error, QStringLiteral("Zip archive spans several disks."));

    // The 20-byte locator would sit directly before the end record. If tail is too short to show
    // it and does not start at the archive's start, there is no telling whether the archive is
    // ZIP64.
    const bool locatorVisible = endAt >= zip64LocatorSize;
    if (!locatorVisible && tailStart > 0)
        return fail(error, QStringLiteral("Zip archive's end records lie before the bytes read."));
    if (locatorVisible && le32(end - zip64LocatorSize) == zip64LocatorSignature) {
        if (!readZip64EndRecord(tail, tailStart, tailStart + endAt - zip64LocatorSize, records, error))
            return false;
    } else {
        // Classic end record: a 16-bit entry count, a 32-bit size and offset, and a directory that
        // ends where this record starts.
        records->entryCount = le16(end + 10);
        records->directorySize = le32(end + 12);
        records->directoryOffset = le32(end + 16);
        records->directoryEnd = quint64(tailStart + endAt);
    }

    // Each bound alone first, so that the sums below cannot overflow.
    if (records->directoryOffset > records->directoryEnd || records->directorySize > records->directoryEnd
        || records->directoryOffset + records->directorySize != records->directoryEnd)
        return fail(error, QStringLiteral("Zip archive's central directory does not end where its end records begin."));
    // Every entry header takes at least 46 bytes, so a directory of 460 bytes holds at most 10
    // entries.
    if (records->entryCount > records->directorySize / entryHeaderSize)
        return fail(error, QStringLiteral("Zip archive announces more entries than its central directory can hold."));
    return true;
}

// Replaces the sizes and offset marked 0xffffffff with their ZIP64 values, in the fixed order.
bool applyZip64Extra(const char *extra, qint64 length, ZipEntryRecord *entry)
{
    // Walks id and size pairs. A block claiming more bytes than remain marks the field as damaged,
    // and fewer than 4 trailing bytes are ignored.
    while (length >= 4) {
        const quint16 id = le16(extra);
        const qint64 size = le16(extra + 2);
        if (size > length - 4)
            return false;
        if (id == zip64ExtraId) {
            const char *value = extra + 4;
            qint64 left = size;
            // Only marked fields are present, in this order. Example: with just compressedSize
            // marked, the block's first 8 bytes become the compressed size.
            for (quint64 *field : {&entry->uncompressedSize, &entry->compressedSize, &entry->localHeaderOffset}) {
                if (*field != zip64Marker)
                    continue;
                if (left < 8)
                    return false;
                *field = le64(value);
                value += 8;
                left -= 8;
            }
            return true;
        }
        extra += 4 + size;
        length -= 4 + size;
    }
    return true;
}

bool readEntry(const char *at, qint64 available, quint64 directoryOffset, ZipEntryRecord *entry, qint64 *length,
               QString *error)
{
    if (available < entryHeaderSize || le32(at) != entrySignature)
        return fail(error, QStringLiteral("Zip archive's central directory is damaged."));
    const qint64 nameLength = le16(at + 28);
    const qint64 extraLength = le16(at + 30);
    const qint64 commentLength = le16(at + 32);
    *length = entryHeaderSize + nameLength + extraLength + commentLength;
    if (*length > available)
        return fail(error, QStringLiteral("Zip archive's central directory is damaged."));

    const QByteArray rawName(at + entryHeaderSize, nameLength);
    entry->name = QString::fromUtf8(rawName);
    entry->method = le16(at + 10);
    entry->crc32 = le32(at + 16);
    entry->compressedSize = le32(at + 20);
    entry->uncompressedSize = le32(at + 24);
    entry->localHeaderOffset = le32(at + 42);
    entry->isDirectory = rawName.endsWith('/') || (le32(at + 38) & dosDirectoryAttribute);
    // ZIP64 values must be in place before the bounds below are checked, since those use the
    // 64-bit offset and size. With the directory at 1000 and a local header at 100, the compressed
    // data may take at most 1000-100-30 = 870 bytes.
    if (!applyZip64Extra(at + entryHeaderSize + nameLength, extraLength, entry))
        return fail(error, QStringLiteral("Zip entry %1 has a damaged ZIP64 field.").arg(entry->name));
    // Its local header and data must lie before the central directory.
    if (entry->localHeaderOffset > directoryOffset || directoryOffset - entry->localHeaderOffset < localHeaderSize
        || entry->compressedSize > directoryOffset - entry->localHeaderOffset - localHeaderSize)
        return fail(error, QStringLiteral("Zip entry %1 points outside the archive.").arg(entry->name));
    return true;
}

} // namespace

quint64 ZipCentralDirectory::uncompressedTotal() const
{
    quint64 total = 0;
    for (const ZipEntryRecord &entry : entries) {
        if (entry.isDirectory)
            continue;
        // Checked before adding so the sum never wraps; once it would, the maximum is returned.
        if (entry.uncompressedSize > std::numeric_limits<quint64>::max() - total)
            return std::numeric_limits<quint64>::max();
        total += entry.uncompressedSize;
    }
    return total;
}

qint64 ZipCentralDirectory::unpackedSize() const
{
    // Capped at half of qint64's maximum, so that two such sizes still add without overflow.
    return qint64(qMin<quint64>(uncompressedTotal(), quint64(std::numeric_limits<qint64>::max() / 2)));
}

qint64 zipCentralDirectoryStart(const QByteArray &tail, qint64 archiveSize, QString *error)
{
    EndRecords records;
    if (!readEndRecords(tail, archiveSize, &records, error))
        return -1;
    return qint64(records.directoryOffset);
}

bool readZipCentralDirectory(const QByteArray &tail, qint64 archiveSize, ZipCentralDirectory *directory,
                             QString *error)
{
    EndRecords records;
    if (!readEndRecords(tail, archiveSize, &records, error))
        return false;
    const qint64 tailStart = archiveSize - tail.size();
    // The whole directory must lie inside tail, which also bounds the announced count by tail's
    // size.
    if (qint64(records.directoryOffset) < tailStart)
        return fail(error, QStringLiteral("Zip archive's central directory starts before the bytes read."));

    ZipCentralDirectory result;
    result.offset = qint64(records.directoryOffset);
    result.size = qint64(records.directorySize);
    // The count is bounded by the directory's size, so this cannot be made to reserve much.
    result.entries.reserve(qsizetype(records.entryCount));
    const char *at = tail.constData() + (result.offset - tailStart);
    qint64 left = result.size;
    // Entries are parsed back to back; left shrinks by each entry's length and bounds the next
    // read.
    for (quint64 i = 0; i < records.entryCount; ++i) {
        ZipEntryRecord entry;
        qint64 length = 0;
        if (!readEntry(at, left, records.directoryOffset, &entry, &length, error))
            return false;
        result.entries.append(entry);
        at += length;
        left -= length;
    }
    // *directory is written only after this check, so any failure leaves the caller's value
    // untouched.
    if (left != 0)
        return fail(error, QStringLiteral("Zip archive's central directory holds more than its announced entries."));
    *directory = result;
    return true;
}

bool readZipCentralDirectoryFile(const QString &archivePath, ZipCentralDirectory *directory, QString *error)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Unable to open '%1': %2.").arg(archivePath, file.errorString()));
    const qint64 size = file.size();
    const auto readFrom = [&](qint64 from, QByteArray *bytes) {
        if (!file.seek(from))
            return false;
        *bytes = file.read(size - from);
        // Reads from the offset to the end of the file; a short read counts as a failure.
        return bytes->size() == size - from;
    };
    QByteArray tail;
    // The first read takes the last 65,633 bytes, or the whole file when it is smaller.
    if (!readFrom(size - qMin(size, zipTrailingWindowBytes), &tail))
        return fail(error, QStringLiteral("Unable to read '%1': %2.").arg(archivePath, file.errorString()));
    const qint64 start = zipCentralDirectoryStart(tail, size, error);
    if (start < 0)
        return false;
    // Only when the directory starts before that window is the file read again from the
    // directory's start, and only up to 64 MiB. Example: a 3 MiB directory in a large archive lies
    // outside the first window and causes the second read.
    if (start < size - tail.size()) {
        if (size - start > zipCentralDirectoryMaxBytes)
            return fail(error, QStringLiteral("Zip archive's central directory is larger than %1 bytes.")
                                   .arg(zipCentralDirectoryMaxBytes));
        if (!readFrom(start, &tail))
            return fail(error, QStringLiteral("Unable to read '%1': %2.").arg(archivePath, file.errorString()));
    }
    return readZipCentralDirectory(tail, size, directory, error);
}
