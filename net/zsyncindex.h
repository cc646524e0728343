#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A block index of one archive in the zsync control file format: a few text header lines, a
// blank line, then for every block of the archive its rolling checksum (the last rsumBytes of
// a_hi a_lo b_hi b_lo) and the first checksumBytes of its MD4. The index comes from the host
// and is not trusted: it is held to the archive the signed manifest describes.
struct ZsyncIndex
{
    qint64 length = 0;
    int blockSize = 0;
    // 2: a match needs the following block to match as well.
    int sequenceMatches = 1;
    int rsumBytes = 0;
    int checksumBytes = 0;
    // blockCount() records of recordSize() bytes, as in the file.
    QByteArray records;

    qint64 blockCount() const { return blockSize > 0 ? (length + blockSize - 1) / blockSize : 0; }
    int recordSize() const { return rsumBytes + checksumBytes; }
    // The block's bytes in the archive; the last one may be short.
    qint64 blockStart(qint64 block) const { return block * blockSize; }
    qint64 blockLength(qint64 block) const { return qMin<qint64>(blockSize, length - blockStart(block)); }
    // The stored rolling checksum, and the mask that cuts a computed one to what is stored.
    quint32 rsum(qint64 block) const;
    quint32 rsumMask() const { return rsumBytes >= 4 ? 0xffffffffu : (1u << (8 * rsumBytes)) - 1; }
    // checksumBytes bytes.
    const char *checksum(qint64 block) const;
};

// Header lines of at most this many bytes in all: anything longer is not an index.
inline constexpr qint64 zsyncHeaderMaxBytes = 64 * 1024;

// The size of the whole index once its header has arrived: the header, the blank line and the
// records the header implies. 0 while the blank line has not come yet, -1 with error filled
// when the header is refused (see parseZsyncIndex).
qint64 zsyncIndexSize(const QByteArray &prefix, qint64 archiveLength, QString *error);

// Reads a whole index of an archive of archiveLength bytes. Refused, with the reason: a header
// without the blank line or larger than zsyncHeaderMaxBytes, a missing or unknown header line,
// a Length other than archiveLength, a block size that is not a power of two from 1 KiB to
// 1 MiB, hash lengths outside what the format allows, records missing or left over. The URL
// and Filename lines are ignored: the bytes always come from the manifest's artifact URL.
bool parseZsyncIndex(const QByteArray &data, qint64 archiveLength, ZsyncIndex *index, QString *error);
