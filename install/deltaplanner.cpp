#include "install/deltaplanner.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Each thread reading the seeds holds one window of this size.
constexpr qint64 readChunk = 1024 * 1024;

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// The seed files, their sizes, and what all readers of them have read so far.
struct SeedFiles
{
    explicit SeedFiles(const QStringList &paths) : paths(paths)
    {
        for (const QString &path : paths) {
            sizes.push_back(QFileInfo(path).size());
            total += sizes.back();
        }
    }

    const QStringList paths;
    std::vector<qint64> sizes;
    qint64 total = 0;
    std::atomic<qint64> read{0};
};

// Reads the seed files through one window of a few MiB, one file open at a time, and counts
// what it reads; with a control it also reports that count as progress.
class SeedReader
{
public:
    explicit SeedReader(SeedFiles &files, const StepControl *progress = nullptr) : files(files), progress(progress) {}

    qint64 size(int file) const { return files.sizes.at(size_t(file)); }
    QString failure() const { return problem; }

    // length bytes at offset of file, valid until the next call; null on a read error.
    const char *read(int file, qint64 offset, qint64 length)
    {
        if (file == current && offset >= windowStart && offset + length <= windowStart + window.size())
            return window.constData() + (offset - windowStart);
        if (file != current) {
            source.close();
            source.setFileName(files.paths.at(file));
            current = -1;
            if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                problem = source.errorString();
                return nullptr;
            }
            current = file;
        }
        const qint64 want = qMin(qMax(length, readChunk), size(file) - offset);
        window.resize(want);
        if (!source.seek(offset) || source.read(window.data(), want) != want) {
            problem = source.errorString();
            window.clear();
            return nullptr;
        }
        windowStart = offset;
        const qint64 read = files.read += want;
        if (progress)
            progress->report(qMin(read, files.total), files.total);
        return window.constData();
    }

private:
    SeedFiles &files;
    const StepControl *progress;
    QFile source;
    int current = -1;
    QByteArray window;
    qint64 windowStart = 0;
    QString problem;
};

// Seed bytes that supplied a block, per file.
using Used = std::vector<std::vector<ByteRange>>;

// The first pass over the blocks [firstBlock, endBlock): each block tried at the places the
// guesses (sorted by start) and the last hit give for it.
bool fillFromGuesses(const QList<SeedGuess> &guesses, qint64 firstBlock, qint64 endBlock, SeedReader &reader,
                     DeltaAssembler &assembler, DeltaAssembler::Lane &lane, Used &used, QString *error,
                     const StepControl &control)
{
    const ZsyncIndex &index = assembler.index();
    // Guesses of one entry share their span and the spans of entries do not overlap, so the
    // guesses that can reach a block move on with it.
    qsizetype first = 0;
    SeedGuess lastHit{0, 0, -1, 0};
    for (qint64 block = firstBlock; block < endBlock; ++block) {
        if (control.cancelled())
            return fail(error, QStringLiteral("cancelled"));
        if (assembler.has(block))
            continue;
        const qint64 start = index.blockStart(block);
        const qint64 length = index.blockLength(block);
        while (first < guesses.size() && guesses.at(first).end <= start)
            ++first;
        std::vector<std::pair<int, qint64>> tries;
        if (lastHit.file >= 0)
            tries.emplace_back(lastHit.file, lastHit.shift);
        for (qsizetype i = first; i < guesses.size() && guesses.at(i).start < start + length; ++i) {
            const std::pair<int, qint64> place(guesses.at(i).file, guesses.at(i).shift);
            if (std::find(tries.begin(), tries.end(), place) == tries.end())
                tries.push_back(place);
        }
        for (const auto &[file, shift] : tries) {
            const qint64 at = start + shift;
            if (at < 0 || at + length > reader.size(file))
                continue;
            const char *bytes = reader.read(file, at, length);
            if (!bytes)
                return fail(error, reader.failure());
            const DeltaAssembler::Put put = assembler.put(lane, block, bytes, error);
            if (put == DeltaAssembler::Put::WriteFailed)
                return false;
            if (put == DeltaAssembler::Put::Written) {
                used[size_t(file)].push_back({at, at + length});
                lastHit = {0, 0, file, shift};
                break;
            }
        }
    }
    return true;
}

// The first pass on several threads, each over its own share of the blocks with its own
// reader and lane, while this thread reports how far they got. The first failure stops them all.
bool fillFromGuessesInLanes(SeedFiles &files, const QList<SeedGuess> &guesses, DeltaAssembler &assembler,
                            Used &used, int threads, QString *error, const StepControl &control)
{
    const qint64 blockCount = assembler.index().blockCount();
    const int lanes = int(qBound(qint64(1), qint64(threads), qMax<qint64>(1, blockCount)));
    struct Share
    {
        std::unique_ptr<DeltaAssembler::Lane> lane;
        Used used;
        QString error;
    };
    std::vector<Share> shares(static_cast<size_t>(lanes));
    for (Share &share : shares) {
        share.lane = assembler.openLane(error);
        if (!share.lane)
            return false;
        share.used.resize(used.size());
    }
    std::atomic_bool stop{false};
    std::atomic_int failedLane{-1};
    std::atomic_int running{lanes};
    const StepControl laneControl{nullptr, &stop};
    std::vector<std::thread> workers;
    for (int i = 0; i < lanes; ++i)
        workers.emplace_back([&, i] {
            Share &share = shares[size_t(i)];
            SeedReader reader(files);
            const bool ok = fillFromGuesses(guesses, blockCount * i / lanes, blockCount * (i + 1) / lanes, reader,
                                            assembler, *share.lane, share.used, &share.error, laneControl)
                && assembler.closeLane(*share.lane, &share.error);
            int none = -1;
            if (!ok && failedLane.compare_exchange_strong(none, i))
                stop = true;
            --running;
        });
    while (running > 0) {
        if (control.cancelled())
            stop = true;
        control.report(qMin(files.read.load(), files.total), files.total);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::thread &worker : workers)
        worker.join();
    if (failedLane >= 0)
        return fail(error, shares[size_t(failedLane.load())].error);
    for (const Share &share : shares)
        for (size_t file = 0; file < used.size(); ++file)
            used[file].insert(used[file].end(), share.used[file].begin(), share.used[file].end());
    return true;
}

// The parts of [0, size) that no block came from, each widened by a block less one byte on
// both sides so that blocks across their edges are found too.
std::vector<ByteRange> unusedParts(std::vector<ByteRange> usedParts, qint64 size, qint64 margin)
{
    std::sort(usedParts.begin(), usedParts.end(), [](const ByteRange &a, const ByteRange &b) { return a.start < b.start; });
    std::vector<ByteRange> parts;
    qint64 position = 0;
    const auto addPart = [&](qint64 from, qint64 to) {
        from = qMax<qint64>(0, from - margin);
        to = qMin(size, to + margin);
        if (!parts.empty() && from <= parts.back().end)
            parts.back().end = qMax(parts.back().end, to);
        else
            parts.push_back({from, to});
    };
    for (const ByteRange &range : usedParts) {
        if (range.start > position)
            addPart(position, range.start);
        position = qMax(position, range.end);
    }
    if (position < size)
        addPart(position, size);
    return parts;
}

// The missing blocks by stored rolling checksum, with a bit per possible checksum (its low 24
// bits) that turns most offsets away before any search.
class MissingBlocks
{
public:
    explicit MissingBlocks(const DeltaAssembler &assembler) : bits(size_t(1) << 24, false)
    {
        const ZsyncIndex &index = assembler.index();
        for (qint64 block = 0; block < index.blockCount(); ++block) {
            // A short last block is padded in the index: it can only be found where the seed ends too.
            if (assembler.has(block) || index.blockLength(block) < index.blockSize)
                continue;
            sorted.emplace_back(index.rsum(block), block);
            bits[index.rsum(block) & 0xffffff] = true;
        }
        std::sort(sorted.begin(), sorted.end());
    }

    bool isEmpty() const { return sorted.empty(); }
    bool mayHold(quint32 rsum) const { return bits[rsum & 0xffffff]; }
    // The blocks whose stored checksum is rsum.
    std::pair<const std::pair<quint32, qint64> *, const std::pair<quint32, qint64> *> withRsum(quint32 rsum) const
    {
        const auto range = std::equal_range(sorted.begin(), sorted.end(), std::pair<quint32, qint64>(rsum, -1),
                                            [](const auto &a, const auto &b) { return a.first < b.first; });
        return {sorted.data() + (range.first - sorted.begin()), sorted.data() + (range.second - sorted.begin())};
    }

private:
    std::vector<bool> bits;
    std::vector<std::pair<quint32, qint64>> sorted;
};

// The second pass over one part of one seed file: the rolling checksum at every offset, and for
// an index that asks for two blocks in a row, that of the following block as well.
bool scanPart(int file, ByteRange part, SeedReader &reader, const MissingBlocks &missing, DeltaAssembler &assembler,
              QString *error, const StepControl &control)
{
    const ZsyncIndex &index = assembler.index();
    const qint64 blockSize = index.blockSize;
    const quint32 mask = index.rsumMask();
    const bool pairs = index.sequenceMatches > 1;
    // After a match the next block of the archive is the likeliest one next in the seed; it is
    // tried alone, as zsync does, so a run ends with its last block found too.
    qint64 follower = -1;
    qint64 x = part.start;
    while (x + blockSize <= part.end) {
        if (control.cancelled())
            return fail(error, QStringLiteral("cancelled"));
        // A window of the file holds every offset up to stop with the block there and the one
        // after it; the next window starts where this one stopped.
        const qint64 windowLength = qMin(part.end - x, readChunk + 2 * blockSize);
        const char *window = reader.read(file, x, windowLength);
        if (!window)
            return fail(error, reader.failure());
        const auto *bytes = reinterpret_cast<const uchar *>(window);
        const bool lastWindow = x + windowLength == part.end;
        const qint64 stop = windowLength - (lastWindow ? 1 : 2) * blockSize;
        qint64 offset = 0;
        bool fresh = true;
        bool hasNext = false;
        RollingChecksum sum;
        RollingChecksum next;
        while (offset <= stop) {
            if (fresh && follower >= 0 && follower < index.blockCount() && !assembler.has(follower)) {
                const DeltaAssembler::Put put = assembler.put(follower, window + offset, error);
                if (put == DeltaAssembler::Put::WriteFailed)
                    return false;
                if (put == DeltaAssembler::Put::Written) {
                    ++follower;
                    offset += blockSize;
                    continue;
                }
            }
            if (fresh) {
                follower = -1;
                sum = rollingChecksum(window + offset, blockSize, int(blockSize));
                hasNext = pairs && offset + 2 * blockSize <= windowLength;
                if (hasNext)
                    next = rollingChecksum(window + offset + blockSize, blockSize, int(blockSize));
                fresh = false;
            }
            const quint32 key = sum.value() & mask;
            bool matched = false;
            if (missing.mayHold(key)) {
                const auto [from, to] = missing.withRsum(key);
                for (auto candidate = from; candidate != to; ++candidate) {
                    const qint64 block = candidate->second;
                    // Near the end of a part the following block is not there to compare.
                    if (assembler.has(block)
                        || (hasNext && block + 1 < index.blockCount() && (next.value() & mask) != index.rsum(block + 1)))
                        continue;
                    const DeltaAssembler::Put put = assembler.put(block, window + offset, error);
                    if (put == DeltaAssembler::Put::WriteFailed)
                        return false;
                    if (put == DeltaAssembler::Put::Written && !matched)
                        follower = block + 1;
                    matched = matched || put == DeltaAssembler::Put::Written;
                }
            }
            if (matched) {
                offset += blockSize;
                fresh = true;
                continue;
            }
            if (offset == stop) {
                ++offset;
                break;
            }
            sum.roll(bytes[offset], bytes[offset + blockSize], int(blockSize));
            hasNext = hasNext && offset + 2 * blockSize < windowLength;
            if (hasNext)
                next.roll(bytes[offset + blockSize], bytes[offset + 2 * blockSize], int(blockSize));
            ++offset;
        }
        if (lastWindow)
            break;
        x += offset;
    }
    return true;
}

// The second pass: the seed bytes no block came from, scanned at every offset.
bool scanUnusedParts(SeedFiles &files, const Used &used, DeltaAssembler &assembler, QString *error,
                     const StepControl &control)
{
    const MissingBlocks missing(assembler);
    if (missing.isEmpty())
        return true;
    SeedReader reader(files, &control);
    const qint64 margin = assembler.index().blockSize - 1;
    for (int file = 0; file < files.paths.size(); ++file)
        for (const ByteRange &part : unusedParts(used[size_t(file)], reader.size(file), margin))
            if (!scanPart(file, part, reader, missing, assembler, error, control))
                return false;
    return true;
}

} // namespace

int seedReadingThreads()
{
    return qBound(1, QThread::idealThreadCount(), 4);
}

bool fillFromSeeds(const QStringList &seedFiles, QList<SeedGuess> guesses, DeltaAssembler &assembler,
                   SeedScan *scan, QString *error, const StepControl &control, int threads)
{
    SeedFiles files(seedFiles);
    scan->seedBytes = files.total;
    std::sort(guesses.begin(), guesses.end(),
              [](const SeedGuess &a, const SeedGuess &b) { return a.start < b.start; });
    Used used(size_t(seedFiles.size()));
    const bool filled = fillFromGuessesInLanes(files, guesses, assembler, used, threads, error, control)
        && scanUnusedParts(files, used, assembler, error, control);
    scan->bytesRead = files.read;
    return filled;
}
