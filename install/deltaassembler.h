#pragma once

#include "install/blockchecksum.h"
#include "net/zsyncindex.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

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
// seed on disk, the host). A block is written only when its bytes pass both sums of the index;
// writes of neighbouring blocks are gathered, so a run of small blocks costs few system calls.
// Used by one thread at a time: the planner's worker, then the window's thread for the fetch.
class DeltaAssembler
{
public:
    enum class Put { Written, Mismatch, WriteFailed };

    DeltaAssembler(const ZsyncIndex &index, const QString &partPath);

    const ZsyncIndex &index() const { return blocks; }
    // Creates the part file at the archive's full size (anything there before is replaced).
    bool open(QString *error);
    // data holds index().blockLength(block) bytes. A block already in place is left as it is.
    Put put(qint64 block, const char *data, QString *error);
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
    bool flush(QString *error);

    const ZsyncIndex blocks;
    QFile file;
    BlockDigest digest;
    std::vector<bool> present;
    qint64 missing = 0;
    // Blocks waiting to be written, contiguous from pendingStart.
    QByteArray pending;
    qint64 pendingStart = 0;
};
