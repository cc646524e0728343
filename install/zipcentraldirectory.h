#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// One entry as the central directory describes it, ZIP64 values already applied.
struct ZipEntryRecord
{
    QString name; // as stored, decoded as UTF-8
    quint32 crc32 = 0;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    quint16 method = 0;
    quint64 localHeaderOffset = 0;
    bool isDirectory = false; // a name ending in "/" or the MS-DOS directory attribute
};

struct ZipCentralDirectory
{
    qint64 offset = -1;
    qint64 size = 0;
    QVector<ZipEntryRecord> entries;

    // Bytes that extracting every entry writes; saturates instead of overflowing.
    quint64 uncompressedTotal() const;
    // The same as a size to add to others: held to half of qint64's range, so sums stay in range.
    qint64 unpackedSize() const;
};

// The end records of an archive without a comment: the end record, and the ZIP64 locator and
// ZIP64 end record before it.
inline constexpr qint64 zipEndRecordsBytes = 22 + 20 + 56;
// How many of an archive's last bytes always hold its end records, whatever its comment.
inline constexpr qint64 zipTrailingWindowBytes = zipEndRecordsBytes + 65535;

// A central directory larger than this is not read: even 100,000 entries with long names take
// a fraction of it, and anything beyond is no client archive.
inline constexpr qint64 zipCentralDirectoryMaxBytes = 64 * 1024 * 1024;

// Where the central directory starts, from the archive's last bytes (tail = bytes
// [archiveSize - tail.size(), archiveSize)); -1 and error when the end records are not in tail
// or are inconsistent. ZIP64 end records included. The end record taken is the one the
// extractor takes: the last signature with room for a whole record after it.
qint64 zipCentralDirectoryStart(const QByteArray &tail, qint64 archiveSize, QString *error = nullptr);

// The entries, from a tail that holds the whole central directory and the end records. The
// central directory must end where the end records begin and hold exactly the announced entries.
bool readZipCentralDirectory(const QByteArray &tail, qint64 archiveSize, ZipCentralDirectory *directory,
                             QString *error = nullptr);

// The same from an archive file (reads only its end, never the whole file).
bool readZipCentralDirectoryFile(const QString &archivePath, ZipCentralDirectory *directory,
                                 QString *error = nullptr);
