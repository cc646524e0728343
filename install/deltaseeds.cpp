#include "install/deltaseeds.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

// Local header without name and extra field; data descriptors with and without signature.
constexpr qint64 localHeaderSize = 30;
constexpr qint64 descriptorSizes[] = {0, 12, 16};

struct Span
{
    const ZipEntryRecord *entry;
    qint64 start;
    qint64 end; // where the next local header, or the central directory, begins
};

// Each entry's bytes from its local header to the next one; entries that overlap or lie
// beyond the central directory are no guide and are left out.
QList<Span> spans(const ZipCentralDirectory &directory)
{
    QList<Span> result;
    for (const ZipEntryRecord &entry : directory.entries)
        result.append({&entry, qint64(entry.localHeaderOffset), 0});
    std::sort(result.begin(), result.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    QList<Span> usable;
    for (qsizetype i = 0; i < result.size(); ++i) {
        Span span = result.at(i);
        span.end = i + 1 < result.size() ? result.at(i + 1).start : directory.offset;
        if (span.start >= 0 && span.end > span.start)
            usable.append(span);
    }
    return usable;
}

void addGuess(QList<SeedGuess> &guesses, const Span &span, int file, qint64 shift)
{
    // Only the guesses of this span, the last ones added, can be the same.
    for (auto guess = guesses.crbegin(); guess != guesses.crend() && guess->start == span.start; ++guess)
        if (guess->file == file && guess->shift == shift)
            return;
    guesses.append({span.start, span.end, file, shift});
}

} // namespace

DeltaSeeds seedsFromArchive(const QString &archivePath, const ZipCentralDirectory &seed,
                            const ZipCentralDirectory &target)
{
    QHash<QString, Span> seedSpans;
    for (const Span &span : spans(seed))
        seedSpans.insert(span.entry->name, span);
    DeltaSeeds seeds;
    seeds.files = QStringList{archivePath};
    for (const Span &span : spans(target)) {
        const auto found = seedSpans.constFind(span.entry->name);
        if (found == seedSpans.cend())
            continue;
        addGuess(seeds.guesses, span, 0, found->start - span.start);
        addGuess(seeds.guesses, span, 0, found->end - span.end);
    }
    return seeds;
}

DeltaSeeds seedsFromInstalledFiles(const QString &installDir, const ZipCentralDirectory &target)
{
    DeltaSeeds seeds;
    const QString root = QFileInfo(installDir).canonicalFilePath();
    if (root.isEmpty())
        return seeds;
    QHash<QString, int> fileIndex;
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        // A link could lead out of the install folder, and the planner reads nothing else.
        if (file.isSymLink() || !file.canonicalFilePath().startsWith(root + QLatin1Char('/')))
            continue;
        fileIndex.insert(QDir(root).relativeFilePath(file.canonicalFilePath()), int(seeds.files.size()));
        seeds.files.append(file.canonicalFilePath());
    }
    for (const Span &span : spans(target)) {
        const ZipEntryRecord &entry = *span.entry;
        if (entry.method != 0 || entry.isDirectory)
            continue;
        // Names the extractor would refuse simply find no file here.
        const auto found = fileIndex.constFind(entry.name);
        if (found == fileIndex.cend() || QFileInfo(seeds.files.at(*found)).size() != qint64(entry.uncompressedSize))
            continue;
        const qint64 size = qint64(entry.uncompressedSize);
        // The data follows the local header, whose extra field the central directory does not
        // tell, and is followed by the next header or by a data descriptor.
        addGuess(seeds.guesses, span, *found, -(span.start + localHeaderSize + entry.name.toUtf8().size()));
        for (const qint64 descriptor : descriptorSizes)
            addGuess(seeds.guesses, span, *found, -(span.end - descriptor - size));
    }
    return seeds;
}
