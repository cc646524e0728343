/*
 * Runs one delta update as a chain of asynchronous steps, each started from the callback of the
 * step before. start fetches the block index, and indexFetched opens the assembler on the part
 * file. extendTail and tailFetched fetch the archive's last blocks until they hold the central
 * directory, and readSeeds fills the assembler from the seeds on the worker. fetchMissing then
 * fetches what is still absent, and finish moves the part file into place. The steps share the
 * assembler, the tail buffer with its start offset, and the totals; once finish or fail sets
 * ended, a late fetch neither continues nor fails again.
 */
#include "install/deltaupdatejob.h"

#include "install/backgroundtask.h"
#include "install/deltaassembler.h"
#include "install/deltaseeds.h"
#include "install/diskspace.h"
#include "install/zipcentraldirectory.h"
#include "net/deltaindexfetch.h"
#include "net/deltarangefetch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

DeltaUpdateJob::DeltaUpdateJob(const DeltaUpdatePlan &plan, QNetworkAccessManager *manager,
                               const QString &buildVersion, QObject *parent)
    : QObject(parent), plan(plan), manager(manager), buildVersion(buildVersion), worker(new BackgroundTask(this))
{
    connect(worker, &BackgroundTask::progress, this, &DeltaUpdateJob::progress);
}

DeltaUpdateJob::~DeltaUpdateJob()
{
    // The seed reading writes into the assembler: it must have stopped before the file goes.
    delete worker;
    // After finish or fail the assembler is already reset, so only a job destroyed midway discards
    // its part file here.
    if (assembler)
        assembler->discard();
}

void DeltaUpdateJob::start()
{
    Q_EMIT preparing();
    // Either seed is enough to begin; which one is read is decided later, in readSeeds.
    if (!QFileInfo(plan.seedArchive).isFile() && !QFileInfo(plan.seedInstallDir).isDir())
        return fail(QStringLiteral("no earlier version is on disk to build on"));
    indexFetch = new DeltaIndexFetch(manager, buildVersion, this);
    connect(indexFetch, &DeltaIndexFetch::finished, this, &DeltaUpdateJob::indexFetched);
    indexFetch->start(plan.indexUrl, plan.archiveSize);
}

void DeltaUpdateJob::indexFetched(bool ok, const QString &error)
{
    // The index is copied out before the fetch is released, and the pointer is cleared so that
    // fail does not release it a second time.
    const ZsyncIndex index = indexFetch->index();
    indexFetch->deleteLater();
    indexFetch = nullptr;
    if (!ok)
        return fail(error);
    const QString partPath = plan.targetPath + QStringLiteral(".part");
    QString problem;
    assembler = std::make_unique<DeltaAssembler>(index, partPath);
    // When mkpath fails, open is never called and problem stays empty, so the message names the
    // directory; otherwise it is open's own error.
    if (!QDir().mkpath(QFileInfo(partPath).absolutePath()) || !assembler->open(&problem))
        return fail(problem.isEmpty() ? QStringLiteral("Unable to create download directory: %1")
                                            .arg(QFileInfo(partPath).absolutePath())
                                      : problem);

    // The end records and then the central directory they point to tell the planner where each
    // entry of the new archive lies. Only the blocks these are in are fetched before the seeds
    // are read: any other block may be in a seed.
    tail.clear();
    // tailStart at the archive's end means the tail is empty, so the first extendTail fetches
    // everything from the block holding that offset to the end.
    tailStart = plan.archiveSize;
    extendTail(qMax<qint64>(0, plan.archiveSize - zipEndRecordsBytes), [this] { tailFetched(); });
}

void DeltaUpdateJob::extendTail(qint64 from, const std::function<void()> &then)
{
    // Rounds from down to the start of its block, because only whole blocks can be checked and
    // stored; the end is where the tail already begins.
    const qint64 start = assembler->index().blockStart(from / assembler->index().blockSize);
    const qint64 end = tailStart;
    // Everything from there on is already here, so the continuation runs at once, without a
    // request.
    if (start >= end)
        return then();
    // The new bytes go in front of the existing tail, and tailStart moves before the fetch so that
    // fetchBlocks places each block at its start minus tailStart.
    tail.prepend(QByteArray(end - start, Qt::Uninitialized));
    tailStart = start;
    fetchBlocks(start, end, then);
}

void DeltaUpdateJob::tailFetched()
{
    QString error;
    // A negative start means the end records were not found in the tail as it stands.
    const qint64 directoryStart = zipCentralDirectoryStart(tail, plan.archiveSize, &error);
    // A comment can put the end records up to 64 KiB before the end.
    const qint64 window = qMax<qint64>(0, plan.archiveSize - zipTrailingWindowBytes);
    // The first try covers only the last zipEndRecordsBytes; on a miss the tail grows once to the
    // furthest place the records can be, and a second miss fails.
    if (directoryStart < 0 && tailStart > window)
        return extendTail(window, [this] { tailFetched(); });
    if (directoryStart < 0)
        return fail(QStringLiteral("the new archive's end records: %1").arg(error));
    // The measure is everything from the directory's start to the archive's end.
    if (plan.archiveSize - directoryStart > zipCentralDirectoryMaxBytes)
        return fail(QStringLiteral("the new archive's central directory is larger than %1 bytes")
                        .arg(zipCentralDirectoryMaxBytes));
    extendTail(directoryStart, [this] { readSeeds(); });
}

void DeltaUpdateJob::fetchBlocks(qint64 start, qint64 end, const std::function<void()> &then)
{
    // Each block goes to the assembler first and is copied into the tail only when it was taken,
    // so the tail holds only bytes that matched the index.
    fetchRanges({{start, end}},
                [this](qint64 block, const char *bytes, QString *error) {
                    if (!takeFetched(block, bytes, error))
                        return false;
                    const qint64 at = assembler->index().blockStart(block) - tailStart;
                    memcpy(tail.data() + at, bytes, size_t(assembler->index().blockLength(block)));
                    return true;
                },
                then);
}

DeltaRangeFetch *DeltaUpdateJob::fetchRanges(const QList<DeltaRangeFetch::Range> &ranges,
                                             const DeltaRangeFetch::BlockSink &sink, const std::function<void()> &then)
{
    auto *fetch = new DeltaRangeFetch(manager, buildVersion, this);
    // Counts the ranges asked for, whether or not their fetch succeeds.
    totals.requests += int(ranges.size());
    connect(fetch, &DeltaRangeFetch::finished, this, [this, fetch, then](bool ok, const QString &error) {
        fetch->deleteLater();
        // A fetch can end after the job failed or finished; its result is then ignored.
        if (ended)
            return;
        if (!ok)
            return fail(error);
        then();
    });
    fetch->start(plan.archiveUrl, plan.archiveSize, assembler->index().blockSize, ranges, sink);
    return fetch;
}

bool DeltaUpdateJob::takeFetched(qint64 block, const char *bytes, QString *error)
{
    // A request can still deliver between a failure and the end of its fetch.
    if (!assembler) {
        *error = QStringLiteral("the delta update has ended");
        return false;
    }
    // Counted before the check, so a block that fails to match still adds to the fetched bytes.
    totals.fetchedBytes += assembler->index().blockLength(block);
    switch (assembler->put(block, bytes, error)) {
    case DeltaAssembler::Put::Written:
        return true;
    case DeltaAssembler::Put::Mismatch:
        *error = QStringLiteral("block %1 from the host does not match the index").arg(block);
        return false;
    case DeltaAssembler::Put::WriteFailed:
        // The assembler has already put its reason into error.
        break;
    }
    return false;
}

void DeltaUpdateJob::readSeeds()
{
    Q_EMIT preparing();
    // The tail's blocks are already present, so the difference taken after the scan counts only
    // what the seeds supplied.
    const qint64 presentBefore = assembler->bytesPresent();
    worker->start(
        [this](const StepControl &control, QString *error) {
            ZipCentralDirectory target;
            QString problem;
            // Runs on the worker thread and parses the tail fetched before this step began.
            if (!readZipCentralDirectory(tail, plan.archiveSize, &target, &problem)) {
                *error = QStringLiteral("the new archive's central directory: %1").arg(problem);
                return false;
            }
            // Room for the whole update, as for a full download: the archive and what it extracts to.
            const QFileInfo replaced(plan.targetPath);
            // Nothing is downloaded yet, so the whole archive counts, less the file it replaces.
            if (!hasFreeSpace(replaced.absolutePath(),
                              updateSpaceNeeded(plan.archiveSize, 0, target.unpackedSize(),
                                                replaced.isFile() ? replaced.size() : 0),
                              error))
                return false;
            // The kept archive when it can be read, its installed files otherwise.
            ZipCentralDirectory seed;
            // Falls back to the installed files when the kept archive is missing or its central
            // directory cannot be read.
            const DeltaSeeds seeds = QFileInfo(plan.seedArchive).isFile()
                    && readZipCentralDirectoryFile(plan.seedArchive, &seed, &problem)
                ? seedsFromArchive(plan.seedArchive, seed, target)
                : seedsFromInstalledFiles(plan.seedInstallDir, target);
            if (seeds.files.isEmpty()) {
                *error = QStringLiteral("no earlier version is on disk to build on");
                return false;
            }
            SeedScan scan;
            // Returns false when the control stops the scan, and the job then fails with that
            // reason.
            return fillFromSeeds(seeds.files, seeds.guesses, *assembler, &scan, error, control);
        },
        [this, presentBefore](bool ok, const QString &error) {
            if (!ok)
                return fail(error);
            totals.reusedBytes = assembler->bytesPresent() - presentBefore;
            fetchMissing();
        });
}

void DeltaUpdateJob::fetchMissing()
{
    QList<DeltaRangeFetch::Range> ranges;
    for (const ByteRange &range : assembler->missingRanges(mergeGapBytes))
        ranges.append({range.start, range.end});
    Q_EMIT downloading();
    // Only this phase forwards fetch progress; the worker's progress, connected in the
    // constructor, covers the seed scan.
    const DeltaRangeFetch *fetch = fetchRanges(
        ranges, [this](qint64 block, const char *bytes, QString *error) { return takeFetched(block, bytes, error); },
        [this] { finish(); });
    connect(fetch, &DeltaRangeFetch::progress, this, &DeltaUpdateJob::progress);
}

void DeltaUpdateJob::finish()
{
    QString error;
    if (!assembler->finish(&error))
        return fail(error);
    const QString partPath = plan.targetPath + QStringLiteral(".part");
    // Removes the old file first, since QFile::rename does not replace an existing file.
    QFile::remove(plan.targetPath);
    if (!QFile::rename(partPath, plan.targetPath))
        return fail(QStringLiteral("Unable to finalize downloaded file: %1").arg(plan.targetPath));
    // With the assembler reset and ended set, the destructor discards nothing and late callbacks
    // do nothing.
    assembler.reset();
    ended = true;
    Q_EMIT assembled();
}

void DeltaUpdateJob::fail(const QString &reason)
{
    // Only the first failure is reported.
    if (ended)
        return;
    ended = true;
    // Requests still running end with their fetches; the part file goes at once, so that the
    // full download that follows finds the place empty.
    for (QObject *fetch : findChildren<DeltaRangeFetch *>(Qt::FindDirectChildrenOnly))
        fetch->deleteLater();
    if (indexFetch)
        indexFetch->deleteLater();
    if (assembler)
        assembler->discard();
    assembler.reset();
    Q_EMIT failed(reason);
}
