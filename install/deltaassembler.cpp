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

bool md4MatchesIndex(const ZsyncIndex &index, qint64 block, const char *data, BlockDigest &digest)
{
    return digest.md4(data, index.blockLength(block), index.blockSize)
        .startsWith(QByteArray::fromRawData(index.checksum(block), index.checksumBytes));
}

} // namespace

bool blockMatchesIndex(const ZsyncIndex &index, qint64 block, const char *data, BlockDigest &digest)
{
    // The rolling sum first: it costs little and turns away almost every wrong block.
    return (rollingChecksum(data, index.blockLength(block), index.blockSize).value() & index.rsumMask())
        == index.rsum(block)
        && md4MatchesIndex(index, block, data, digest);
}

DeltaAssembler::DeltaAssembler(const ZsyncIndex &index, const QString &partPath)
    : blocks(index), mainLane(partPath), present(size_t(index.blockCount()), false), missing(index.blockCount())
{
}

bool DeltaAssembler::open(QString *error)
{
    if (!openLaneFile(mainLane, QIODevice::Truncate, error))
        return false;
    if (!mainLane.file.resize(blocks.length))
        return fail(error, QStringLiteral("Unable to write download file: %1").arg(mainLane.file.errorString()));
    return true;
}

std::unique_ptr<DeltaAssembler::Lane> DeltaAssembler::openLane(QString *error)
{
    auto lane = std::make_unique<Lane>(mainLane.file.fileName());
    if (!openLaneFile(*lane, {}, error))
        return nullptr;
    return lane;
}

bool DeltaAssembler::openLaneFile(Lane &lane, QIODevice::OpenMode mode, QString *error)
{
    // Unbuffered: every write is a gathered run already, and a failed one must show at once.
    if (!lane.file.open(QIODevice::ReadWrite | QIODevice::Unbuffered | mode))
        return fail(error, QStringLiteral("Unable to write download file: %1").arg(lane.file.errorString()));
    lane.pending.reserve(gatherBytes + blocks.blockSize);
    return true;
}

bool DeltaAssembler::closeLane(Lane &lane, QString *error)
{
    const bool flushed = flush(lane, error);
    lane.file.close();
    return flushed;
}

DeltaAssembler::Put DeltaAssembler::put(Lane &lane, qint64 block, const char *data, QString *error)
{
    if (has(block))
        return Put::Written;
    // An index that keeps the whole MD4 needs nothing more: the rolling sum would only cost time
    // on the blocks that match, nearly all of them. A shorter MD4 gets the rolling sum's bits.
    constexpr int wholeMd4Bytes = 16;
    if (!(blocks.checksumBytes < wholeMd4Bytes ? blockMatchesIndex(blocks, block, data, lane.digest)
                                               : md4MatchesIndex(blocks, block, data, lane.digest)))
        return Put::Mismatch;

    const qint64 start = blocks.blockStart(block);
    if (!lane.pending.isEmpty() && lane.pendingStart + lane.pending.size() != start && !flush(lane, error))
        return Put::WriteFailed;
    if (lane.pending.isEmpty())
        lane.pendingStart = start;
    lane.pending.append(data, blocks.blockLength(block));
    if (lane.pending.size() >= gatherBytes && !flush(lane, error))
        return Put::WriteFailed;
    present[size_t(block)] = true;
    --missing;
    return Put::Written;
}

bool DeltaAssembler::flush(Lane &lane, QString *error)
{
    if (lane.pending.isEmpty())
        return true;
    if (!lane.file.seek(lane.pendingStart) || !writeAll(lane.file, lane.pending.constData(), lane.pending.size()))
        return fail(error, QStringLiteral("Unable to write download file: %1").arg(lane.file.errorString()));
    // Keeps the buffer: a fresh one each megabyte would be paged in again each time.
    lane.pending.resize(0);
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
        return fail(error, QStringLiteral("%1 blocks of the archive are missing").arg(missing.load()));
    return closeLane(mainLane, error);
}

void DeltaAssembler::discard()
{
    mainLane.pending.clear();
    mainLane.file.close();
    QFile::remove(mainLane.file.fileName());
}
