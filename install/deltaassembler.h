#pragma once

#include "install/blockchecksum.h"
#include "net/zsyncindex.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// A span of an archive's bytes, end exclusive.
struct ByteRange
{
    qint64 start = 0;
    qint64 end = 0;

    qint64 size() const { return end - start; }
    bool operator==(const ByteRange &other) const { return start == other.start && end == other.end; }
};

// Whether data, index.blockLength(block) bytes, is that block of the indexed archive: both sums.
bool blockMatchesIndex(const ZsyncIndex &index, qint64 block, const char *data, BlockDigest &digest);

// Builds a new archive block by block in its ".part" file, wherever each block comes from (a
// seed on disk, the host). A block is written only when its bytes pass the index's MD4, and its
// rolling sum too when the index keeps less than the whole MD4; writes of neighbouring blocks
// are gathered, so a run of small blocks costs few system calls.
// Blocks go in through a lane. Threads filling different blocks each use a lane of their own
// and share nothing else but the record of which blocks are in; the assembler's own lane serves
// one thread at a time: the planner's worker, then the window's thread for the fetch.
class DeltaAssembler
{
public:
    enum class Put { Written, Mismatch, WriteFailed };

    // One writer's way in: its own digest, handle on the part file and run of gathered blocks.
    class Lane
    {
    public:
        explicit Lane(const QString &partPath) : file(partPath) {}

    private:
        friend class DeltaAssembler;
        QFile file;
        BlockDigest digest;
        // Blocks waiting to be written, contiguous from pendingStart.
        QByteArray pending;
        qint64 pendingStart = 0;
    };

    DeltaAssembler(const ZsyncIndex &index, const QString &partPath);

    const ZsyncIndex &index() const { return blocks; }
    // Creates the part file at the archive's full size (anything there before is replaced).
    bool open(QString *error);
    // A further lane on the open part file, for another thread.
    std::unique_ptr<Lane> openLane(QString *error);
    // Writes what the lane has gathered; its blocks are then in the file.
    bool closeLane(Lane &lane, QString *error);
    // data holds index().blockLength(block) bytes. A block already in place is left as it is.
    Put put(qint64 block, const char *data, QString *error) { return put(mainLane, block, data, error); }
    Put put(Lane &lane, qint64 block, const char *data, QString *error);
    bool has(qint64 block) const { return present.at(size_t(block)); }
    qint64 missingBlocks() const { return missing; }
    // Bytes of the blocks in place, and of those still missing.
    qint64 bytesPresent() const;
    // The missing blocks as byte ranges; two ranges closer than mergeGap become one, the blocks
    // between them fetched again rather than a request more.
    QList<ByteRange> missingRanges(qint64 mergeGap) const;
    // Writes what is gathered and closes the file; false while a block is missing.
    bool finish(QString *error);
    // Closes and removes the part file.
    void discard();

private:
    bool openLaneFile(Lane &lane, QIODevice::OpenMode mode, QString *error);
    bool flush(Lane &lane, QString *error);

    const ZsyncIndex blocks;
    Lane mainLane;
    // A byte per block, not a bit: lanes mark their own blocks at once.
    std::vector<char> present;
    std::atomic<qint64> missing;
};
