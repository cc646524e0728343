/*
 * Parses a zsync control file and holds it to a known archive length. readHeader splits the text
 * header into unique name/value fields. readFields checks those fields and fills the length, block
 * size and hash lengths. The two public entry points build on both: one works out the size of the
 * whole index from a prefix, so a fetch knows how much to read. The other accepts a complete index
 * only when its record bytes match exactly. The ZsyncIndex accessors then read each block's stored
 * checksums straight out of the records.
 */
#include "net/zsyncindex.h"

#include <QHash>
#include <QList>

namespace {

// Bounds on Blocksize; together with the power-of-two test only 1024, 2048, ... up to 1048576
// pass.
constexpr int minBlockSize = 1024;
constexpr int maxBlockSize = 1024 * 1024;

bool refuse(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Returns -1 so that a refused header can be told apart from the 0 that means "not complete yet".
qint64 refuseHeader(QString *error, const QString &reason)
{
    refuse(error, reason);
    return -1;
}

// The header as name -> value, and where the records begin. 0 when the blank line is not in
// data yet (and data is still short enough to be a header).
qint64 readHeader(const QByteArray &data, QHash<QByteArray, QByteArray> *fields, QString *error)
{
    const qint64 blank = data.indexOf("\n\n");
    // Complete only when the header and its two newlines fit the limit: a blank line at offset 100
    // puts the records at 102.
    const bool complete = blank >= 0 && blank + 2 <= zsyncHeaderMaxBytes;
    // A blank line found past the limit, or 64 KiB already received with none, can never become a
    // valid header, so it is refused rather than waited for.
    if (!complete && (blank >= 0 || data.size() >= zsyncHeaderMaxBytes))
        return refuseHeader(error, QStringLiteral("the index header is longer than %1 bytes").arg(zsyncHeaderMaxBytes));
    if (!complete)
        return 0;
    const QList<QByteArray> lines = data.left(blank).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(": ");
        // colon <= 0 refuses both a line without ": " and one with an empty name; a header
        // starting with the blank line gives one empty line and is refused here.
        if (colon <= 0)
            return refuseHeader(error, QStringLiteral("the index header has a malformed line"));
        const QByteArray name = line.left(colon);
        // Refusing repeats keeps a second Length or Blocksize from overriding the first.
        if (fields->contains(name))
            return refuseHeader(error, QStringLiteral("the index header repeats '%1'").arg(QString::fromLatin1(name.left(64))));
        fields->insert(name, line.mid(colon + 2).trimmed());
    }
    return blank + 2;
}

// A whole non-negative decimal number without sign or spaces; -1 otherwise.
qint64 number(const QByteArray &text)
{
    // At most 18 digits keeps the value below 10^18, inside qint64, so toLongLong cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return -1;
    for (const char c : text)
        if (c < '0' || c > '9')
            return -1;
    return text.toLongLong();
}

// Checks the header against the archive and fills everything but the records.
bool readFields(const QHash<QByteArray, QByteArray> &fields, qint64 archiveLength, ZsyncIndex *index, QString *error)
{
    // Tags that would change what the records mean (a compressed target, say) are refused unless
    // the index names them safe to ignore, as the format allows.
    static const QList<QByteArray> known = {"zsync", "Filename", "MTime", "Blocksize", "Length",
                                            "Hash-Lengths", "URL", "SHA-1", "Safe"};
    // Safe lists tag names separated by single spaces; a missing Safe line gives a list that names
    // nothing.
    const QList<QByteArray> safe = fields.value("Safe").split(' ');
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        if (!known.contains(it.key()) && !safe.contains(it.key()))
            return refuse(error, QStringLiteral("the index header has an unknown line '%1'")
                                     .arg(QString::fromLatin1(it.key().left(64))));
    for (const char *required : {"zsync", "Blocksize", "Length", "Hash-Lengths"})
        if (!fields.contains(required))
            return refuse(error, QStringLiteral("the index header has no '%1' line").arg(QLatin1String(required)));
    // Only the leading "0." is checked; the rest of the version is not.
    if (!fields.value("zsync").startsWith("0."))
        return refuse(error, QStringLiteral("the index is not a zsync control file"));

    const qint64 length = number(fields.value("Length"));
    // A malformed Length gives -1 from number() and fails this comparison.
    if (length != archiveLength)
        return refuse(error, QStringLiteral("the index describes %1 bytes, the archive has %2")
                                 .arg(QString::fromLatin1(fields.value("Length").left(32)))
                                 .arg(archiveLength));
    const qint64 blockSize = number(fields.value("Blocksize"));
    // blockSize & (blockSize - 1) is zero only for powers of two: 4096 & 4095 is 0, 3000 & 2999 is
    // not.
    if (blockSize < minBlockSize || blockSize > maxBlockSize || (blockSize & (blockSize - 1)) != 0)
        return refuse(error, QStringLiteral("the index block size '%1' is not a power of two from %2 to %3")
                                 .arg(QString::fromLatin1(fields.value("Blocksize").left(32)))
                                 .arg(minBlockSize)
                                 .arg(maxBlockSize));
    const QList<QByteArray> lengths = fields.value("Hash-Lengths").split(',');
    // Exactly three comma-separated numbers: sequence matches, rsum bytes, checksum bytes; any
    // other count makes all three -1 so the range test below refuses them.
    const qint64 sequence = lengths.size() == 3 ? number(lengths.at(0)) : -1;
    const qint64 rsum = lengths.size() == 3 ? number(lengths.at(1)) : -1;
    const qint64 checksum = lengths.size() == 3 ? number(lengths.at(2)) : -1;
    if (sequence < 1 || sequence > 2 || rsum < 1 || rsum > 4 || checksum < 3 || checksum > 16)
        return refuse(error, QStringLiteral("the index hash lengths '%1' are not usable")
                                 .arg(QString::fromLatin1(fields.value("Hash-Lengths").left(32))));
    index->length = length;
    index->blockSize = int(blockSize);
    index->sequenceMatches = int(sequence);
    index->rsumBytes = int(rsum);
    index->checksumBytes = int(checksum);
    return true;
}

} // namespace

quint32 ZsyncIndex::rsum(qint64 block) const
{
    // The caller keeps block below blockCount(); records then holds the whole record, as
    // parseZsyncIndex ensures.
    const auto *record = reinterpret_cast<const uchar *>(records.constData()) + block * recordSize();
    quint32 value = 0;
    // Big-endian: with rsumBytes 2 and stored bytes 0x12 0x34 the value is 0x1234, comparable to a
    // computed sum cut by rsumMask().
    for (int i = 0; i < rsumBytes; ++i)
        value = (value << 8) | record[i];
    return value;
}

const char *ZsyncIndex::checksum(qint64 block) const
{
    // Points into records, so it is valid only while this index is neither changed nor destroyed.
    return records.constData() + block * recordSize() + rsumBytes;
}

qint64 zsyncIndexSize(const QByteArray &prefix, qint64 archiveLength, QString *error)
{
    QHash<QByteArray, QByteArray> fields;
    const qint64 headerSize = readHeader(prefix, &fields, error);
    // Passes on 0 (header not finished) and -1 (refused) unchanged.
    if (headerSize <= 0)
        return headerSize;
    ZsyncIndex index;
    if (!readFields(fields, archiveLength, &index, error))
        return -1;
    // Example: a 10000-byte archive with 4096-byte blocks has 3 blocks; with 4 rsum and 16
    // checksum bytes the index is the header plus 60 bytes.
    return headerSize + index.blockCount() * index.recordSize();
}

bool parseZsyncIndex(const QByteArray &data, qint64 archiveLength, ZsyncIndex *index, QString *error)
{
    QHash<QByteArray, QByteArray> fields;
    const qint64 headerSize = readHeader(data, &fields, error);
    // Here the data is meant to be whole, so a header without its blank line is an error rather
    // than a reason to wait.
    if (headerSize == 0)
        return refuse(error, QStringLiteral("the index header does not end"));
    if (headerSize < 0)
        return false;
    ZsyncIndex read;
    if (!readFields(fields, archiveLength, &read, error))
        return false;
    const qint64 recordBytes = read.blockCount() * read.recordSize();
    // Exact match: a truncated index and one with trailing bytes are both refused.
    if (data.size() - headerSize != recordBytes)
        return refuse(error, QStringLiteral("the index holds %1 bytes of block records, its header implies %2")
                                 .arg(data.size() - headerSize)
                                 .arg(recordBytes));
    // The caller's index is written only after every check has passed.
    read.records = data.mid(headerSize);
    *index = read;
    return true;
}
