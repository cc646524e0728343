#include "install/deltaassembler.h"

#include "state/savefilewrite.h"

namespace {

// Enough to keep writes long, small enough not to matter next to the rest.
constexpr qint64 gatherBytes = 1024 * 1024;

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool blockMatchesIndex(const ZsyncIndex &index, qint64 block, const char *data, BlockDigest &digest)
{
    const qint64 length = index.blockLength(block);
    // The rolling sum first: it costs little and turns away almost every wrong block.
    return (rollingChecksum(data, length, index.blockSize).value() & index.rsumMask()) == index.rsum(block)
        && digest.md4(data, length, index.blockSize)
               .startsWith(QByteArray::fromRawData(index.checksum(block), index.checksumBytes));
}

DeltaAssembler::DeltaAssembler(const ZsyncIndex &index, const QString &partPath)
    : blocks(index), file(partPath), present(size_t(index.blockCount()), false), missing(index.blockCount())
{
}

bool DeltaAssembler::open(QString *error)
{
    // Unbuffered: every write is a gathered run already, and a failed one must show at once.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)
        || !file.resize(blocks.length))
        return fail(error, QStringLiteral("Unable to write download file: %1").arg(file.errorString()));
    pending.reserve(gatherBytes + blocks.blockSize);
    return true;
}

DeltaAssembler::Put DeltaAssembler::put(qint64 block, const char *data, QString *error)
{
    if (has(block))
        return Put::Written;
    if (!blockMatchesIndex(blocks, block, data, digest))
        return Put::Mismatch;

    const qint64 start = blocks.blockStart(block);
    if (!pending.isEmpty() && pendingStart + pending.size() != start && !flush(error))
        return Put::WriteFailed;
    if (pending.isEmpty())
        pendingStart = start;
    pending.append(data, blocks.blockLength(block));
    if (pending.size() >= gatherBytes && !flush(error))
        return Put::WriteFailed;
    present[size_t(block)] = true;
    --missing;
    return Put::Written;
}

bool DeltaAssembler::flush(QString *error)
{
    if (pending.isEmpty())
        return true;
    if (!file.seek(pendingStart) || !writeAll(file, pending.constData(), pending.size()))
        return fail(error, QStringLiteral("Unable to write download file: %1").arg(file.errorString()));
    pending.clear();
    return true;
}

qint64 DeltaAssembler::bytesPresent() const
{
    qint64 bytes = 0;
    for (qint64 block = 0; block < blocks.blockCount(); ++block)
        if (has(block))
            bytes += blocks.blockLength(block);
    return bytes;
}

QList<ByteRange> DeltaAssembler::missingRanges(qint64 mergeGap) const
{
    QList<ByteRange> ranges;
    for (qint64 block = 0; block < blocks.blockCount(); ++block) {
        if (has(block))
            continue;
        const ByteRange range{blocks.blockStart(block), blocks.blockStart(block) + blocks.blockLength(block)};
        if (!ranges.isEmpty() && range.start - ranges.last().end <= mergeGap)
            ranges.last().end = range.end;
        else
            ranges.append(range);
    }
    return ranges;
}

bool DeltaAssembler::finish(QString *error)
{
    if (missing > 0)
        return fail(error, QStringLiteral("%1 blocks of the archive are missing").arg(missing));
    if (!flush(error))
        return false;
    file.close();
    return true;
}

void DeltaAssembler::discard()
{
    pending.clear();
    file.close();
    QFile::remove(file.fileName());
}
