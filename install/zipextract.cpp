#include "install/zipextract.h"

#include "install/crc32.h"
#include "install/diskspace.h"
#include "net/logtext.h"
#include "state/savefilewrite.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <miniz.h>

#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace {

QByteArray nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toLocal8Bit();
}

// Owns one reader so that every way out closes the archive.
class ZipReader
{
public:
    ZipReader() { std::memset(&archive, 0, sizeof archive); }
    ~ZipReader() { close(); }
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    bool open(const QString &path)
    {
        isOpen = mz_zip_reader_init_file(&archive, nativePath(path).constData(), 0);
        return isOpen;
    }
    void close()
    {
        if (isOpen)
            mz_zip_reader_end(&archive);
        isOpen = false;
    }
    mz_zip_archive *get() { return &archive; }

private:
    mz_zip_archive archive;
    bool isOpen = false;
};

bool fail(ZipReader &reader, QString *error, const QString &message)
{
    reader.close();
    if (error)
        *error = message;
    return false;
}

QString openFailure(const QString &archivePath)
{
    return QStringLiteral("Unable to open zip payload: %1.").arg(archivePath);
}

// Archives made on Unix keep st_mode in the high 16 bits of the external attributes.
constexpr int unixHost = 3;
constexpr mz_uint32 typeMask = 0170000;
constexpr mz_uint32 symbolicLinkType = 0120000;

// What the reader's statistics hold of a name; longer names are refused, never cut.
constexpr qsizetype longestName = MZ_ZIP_MAX_ARCHIVE_FILENAME_SIZE - 1;

bool isSymbolicLink(const mz_zip_archive_file_stat &stat)
{
    return (stat.m_version_made_by >> 8) == unixHost && ((stat.m_external_attr >> 16) & typeMask) == symbolicLinkType;
}

// The process's file mode creation mask, read without changing it: umask() can only be read by
// setting it, which would race with files that other threads create meanwhile.
mode_t processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            bool valid = false;
            const mode_t value = mode_t(line.mid(6).trimmed().toUInt(&valid, 8));
            if (line.startsWith("Umask:") && valid)
                return value;
        }
    }
    return mode_t(022);
}

// The archive's read, write and execute bits (never setuid, setgid or sticky) less the umask,
// as unzip gives them; an entry without a Unix mode gets what a new file or folder gets.
mode_t entryMode(const mz_zip_archive_file_stat &stat, bool isDirectory, mode_t umask)
{
    const mode_t stored = mode_t(stat.m_external_attr >> 16) & 0777;
    const bool hasMode = (stat.m_version_made_by >> 8) == unixHost && stored != 0;
    return (hasMode ? stored : (isDirectory ? 0777 : 0666)) & ~umask;
}

// Set explicitly, so that a later entry of the same name also decides the mode of the file it
// replaces.
bool applyMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Length of the well-formed UTF-8 sequence that starts at bytes, 0 when none does: no overlong
// forms, no surrogates, nothing above U+10FFFF.
int utf8SequenceLength(const unsigned char *bytes, qsizetype available)
{
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (available < length || bytes[1] < low || bytes[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (bytes[i] < 0x80 || bytes[i] > 0xbf)
            return 0;
    }
    return length;
}

// Decoded as UTF-8 whatever the entry's flags say, a leading byte order mark kept as a character
// like any other. A byte that starts no well-formed sequence is shown as \xNN, so that names which
// are not UTF-8 stay readable and distinct in messages.
QString decodeName(const QByteArray &raw, bool *valid = nullptr)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    const auto *bytes = reinterpret_cast<const unsigned char *>(raw.constData());
    QString text;
    bool wellFormed = true;
    qsizetype runStart = 0;
    qsizetype at = 0;
    while (at < raw.size()) {
        const int length = utf8SequenceLength(bytes + at, raw.size() - at);
        if (length > 0) {
            at += length;
            continue;
        }
        text += utf8(QByteArrayView(raw).sliced(runStart, at - runStart));
        text += QStringLiteral("\\x%1").arg(uint(bytes[at]), 2, 16, QLatin1Char('0'));
        wellFormed = false;
        runStart = ++at;
    }
    if (valid)
        *valid = wellFormed;
    return text + utf8(QByteArrayView(raw).sliced(runStart));
}

const char *methodName(mz_uint method)
{
    switch (method) {
    case 1:
        return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5:
        return "Reduce";
    case 6:
        return "Implode";
    case 9:
        return "Deflate64";
    case 12:
        return "BZip2";
    case 14:
        return "LZMA";
    case 20:
    case 93:
        return "Zstandard";
    case 95:
        return "XZ";
    case 98:
        return "PPMd";
    default:
        return nullptr;
    }
}

struct EntryPlan
{
    mz_zip_archive_file_stat stat;
    QByteArray rawName;  // as stored, up to its first NUL
    QString storedName;  // rawName for messages
    QString name;        // normalised
    QString target;
    bool isDirectory = false;
    bool validName = true;
};

// The statistics hold at most 511 bytes of a name, so the name itself is asked of the reader.
bool readEntry(ZipReader &reader, mz_uint index, EntryPlan *entry)
{
    if (!mz_zip_reader_file_stat(reader.get(), index, &entry->stat))
        return false;
    const mz_uint size = mz_zip_reader_get_filename(reader.get(), index, nullptr, 0);
    QByteArray raw(qsizetype(size), '\0');
    mz_zip_reader_get_filename(reader.get(), index, raw.data(), size);
    entry->rawName = raw.left(raw.indexOf('\0'));
    entry->storedName = decodeName(entry->rawName, &entry->validName);
    entry->name = decodeName(QByteArray(entry->rawName).replace('\\', '/')).trimmed();
    entry->isDirectory = mz_zip_reader_is_file_a_directory(reader.get(), index);
    if (entry->isDirectory && entry->name.endsWith(QLatin1Char('/')))
        entry->name.chop(1);
    return true;
}

QString unableToExtract(const EntryPlan &entry)
{
    return QStringLiteral("Unable to extract zip entry: %1.").arg(entry.name);
}

bool refuseEntry(const EntryPlan &entry, const QString &message, const QString &reason, ZipInspection *inspection)
{
    inspection->error = message;
    inspection->entryName = entry.storedName;
    inspection->entryPath = QDir::cleanPath(entry.name);
    inspection->reason = reason;
    return false;
}

// Judges one entry by itself; claimPath adds what needs the entries before it.
bool planEntry(ZipReader &reader, mz_uint index, const QDir &destinationDir, const QString &root, EntryPlan *entry,
               ZipInspection *inspection)
{
    if (!readEntry(reader, index, entry)) {
        inspection->error = QStringLiteral("Unable to inspect zip entry %1.").arg(index);
        return false;
    }
    if (entry->rawName.size() > longestName)
        return refuseEntry(*entry, unableToExtract(*entry),
                           QStringLiteral("name is longer than %1 bytes").arg(longestName), inspection);
    if (!entry->validName)
        return refuseEntry(*entry, unableToExtract(*entry), QStringLiteral("name is not valid UTF-8"), inspection);
    if (!isSafeZipEntryPath(entry->name))
        return refuseEntry(*entry, QStringLiteral("Unsafe zip entry path: %1.").arg(entry->name), QString(),
                           inspection);
    entry->target = destinationDir.absoluteFilePath(entry->name);
    if (!isPathInsideDirectory(root, entry->target))
        return refuseEntry(*entry, QStringLiteral("Zip entry escapes extraction directory: %1.").arg(entry->name),
                           QString(), inspection);
    // A link would be written as a plain file holding its target's path.
    if (isSymbolicLink(entry->stat)) {
        inspection->symbolicLink = true;
        return refuseEntry(*entry, unableToExtract(*entry), QStringLiteral("is a symbolic link"), inspection);
    }
    if (entry->stat.m_is_encrypted)
        return refuseEntry(*entry, unableToExtract(*entry), QStringLiteral("is encrypted"), inspection);
    const mz_uint method = entry->stat.m_method;
    if (method != 0 && method != MZ_DEFLATED) {
        QString reason = QStringLiteral("uses compression method %1").arg(method);
        if (const char *name = methodName(method))
            reason += QStringLiteral(" (%1)").arg(QLatin1String(name));
        return refuseEntry(*entry, unableToExtract(*entry), reason, inspection);
    }
    return true;
}

// Two entries may land on one path only under the same stored name: the later copy replaces the
// earlier, as a repeated name always has. Any other pair would replace each other unnoticed.
// One small record per path: its hash and the first entry with that path. Names are read again
// only when hashes meet; a different path with the same hash moves on to the next key.
bool claimPath(ZipReader &reader, mz_uint index, const EntryPlan &entry, QHash<size_t, mz_uint> *paths,
               ZipInspection *inspection)
{
    const QString path = QDir::cleanPath(entry.name);
    for (size_t key = qHash(path, QHashSeed::globalSeed());; ++key) {
        const auto found = paths->constFind(key);
        if (found == paths->cend()) {
            paths->insert(key, index);
            return true;
        }
        EntryPlan earlier;
        if (!readEntry(reader, found.value(), &earlier) || QDir::cleanPath(earlier.name) != path)
            continue;
        if (earlier.rawName == entry.rawName)
            return true;
        return refuseEntry(entry, unableToExtract(entry),
                           QStringLiteral("names the same path as %1").arg(earlier.storedName), inspection);
    }
}

// The whole archive is judged before its first entry is written, and the same walk gives the
// total that progress (and a check of free space) is measured against.
bool judgeArchive(ZipReader &reader, const QDir &destinationDir, const QString &root, ZipInspection *inspection)
{
    QHash<size_t, mz_uint> paths;
    qint64 total = 0;
    const mz_uint count = mz_zip_reader_get_num_files(reader.get());
    for (mz_uint index = 0; index < count; ++index) {
        EntryPlan entry;
        if (!planEntry(reader, index, destinationDir, root, &entry, inspection)
            || !claimPath(reader, index, entry, &paths, inspection))
            return false;
        if (!entry.isDirectory)
            total += qint64(entry.stat.m_uncomp_size);
    }
    inspection->totalSize = total;
    return true;
}

// One entry streamed into its file through the reader's write callback, which is where a
// cancellation is noticed (every 64 KiB at most) and progress is counted. An entry that is only
// checked goes through the same callback, and its CRC-32, without being written.
class EntryFile
{
public:
    EntryFile(const QString &path, const StepControl &control, qint64 &written, qint64 total)
        : file(path), control(control), written(written), total(total)
    {
    }

    bool extract(mz_zip_archive *archive, mz_uint index, const mz_zip_archive_file_stat &stat)
    {
        // Unbuffered: the reader already hands over blocks of tens of kilobytes.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const bool extracted = check(archive, index, stat);
        if (extracted)
            file.setFileTime(QDateTime::fromSecsSinceEpoch(stat.m_time), QFileDevice::FileModificationTime);
        file.close();
        return extracted && file.error() == QFileDevice::NoError;
    }
    bool check(mz_zip_archive *archive, mz_uint index, const mz_zip_archive_file_stat &stat)
    {
        crc = 0;
        // The reader's own CRC-32 is left out of the build for a faster one, taken here.
        return mz_zip_reader_extract_to_callback(archive, index, &EntryFile::write, this, 0) && crc == stat.m_crc32;
    }
    // Why a write failed; empty when none did.
    QString writeError() const { return failure; }

private:
    static size_t write(void *opaque, mz_uint64, const void *data, size_t size)
    {
        auto *self = static_cast<EntryFile *>(opaque);
        if (self->control.cancelled())
            return 0;
        if (self->file.isOpen() && !writeAll(self->file, static_cast<const char *>(data), qint64(size))) {
            self->failure = self->file.errorString();
            return 0;
        }
        self->crc = updateCrc32(self->crc, static_cast<const char *>(data), qint64(size));
        self->written += qint64(size);
        self->control.report(self->written, self->total);
        return size;
    }

    QFile file;
    const StepControl &control;
    qint64 &written;
    const qint64 total;
    QString failure;
    quint32 crc = 0;
};

} // namespace

bool isSafeZipEntryPath(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':')))
        return false;
    const QStringList pieces = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    for (const QString &piece : pieces) {
        if (piece == QLatin1String(".") || piece == QLatin1String(".."))
            return false;
    }
    return true;
}

bool isPathInsideDirectory(const QString &root, const QString &path)
{
    // QFileInfo("") has no absolute form; an empty root would otherwise contain every path.
    if (root.isEmpty() || path.isEmpty())
        return false;
    const QString cleanRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (cleanPath == cleanRoot)
        return true;
    // Only the file system root keeps its trailing "/" after cleaning.
    const QString prefix = cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
    return cleanPath.startsWith(prefix);
}

ZipInspection inspectZipArchive(const QString &archivePath, const QString &destination)
{
    ZipInspection inspection;
    ZipReader reader;
    if (!reader.open(archivePath))
        inspection.error = openFailure(archivePath);
    else
        judgeArchive(reader, QDir(destination), QFileInfo(destination).absoluteFilePath(), &inspection);
    return inspection;
}

namespace {

QString folderFailure(const QString &folder)
{
    return QStringLiteral("Unable to create zip directory: %1.").arg(folder);
}

QString parentFailure(const QString &parent)
{
    return QStringLiteral("Unable to create zip entry directory: %1.").arg(parent);
}

// What the entries so far would have made of the destination, for a check that writes none of
// them: a file where a later entry needs a folder, or the reverse, fails as it would on disk.
class PlannedTree
{
public:
    // The message extraction would fail with at this entry; empty when it would pass.
    QString add(const EntryPlan &entry)
    {
        const QString path = QDir::cleanPath(entry.name);
        const QStringList pieces = path.split(QLatin1Char('/'));
        QString ancestor;
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            ancestor += (i > 0 ? QStringLiteral("/") : QString()) + pieces.at(i);
            if (files.contains(ancestor))
                return entry.isDirectory ? folderFailure(entry.target)
                                         : parentFailure(QFileInfo(entry.target).absolutePath());
            folders.insert(ancestor);
        }
        if (entry.isDirectory) {
            if (files.contains(path))
                return folderFailure(entry.target);
            folders.insert(path);
        } else {
            if (folders.contains(path))
                return unableToExtract(entry);
            files.insert(path);
        }
        return QString();
    }

private:
    QSet<QString> files;
    QSet<QString> folders;
};

// onlyEntry null: every entry is written. Otherwise only the file entry with that normalised path
// is, and every other one is checked without leaving a byte on disk.
bool unpackArchive(const QString &archivePath, const QString &destination, QString *error,
                   const StepControl &control, QList<ExtractedFile> *written, const QString *onlyEntry)
{
    ZipReader reader;
    if (!reader.open(archivePath)) {
        if (error)
            *error = openFailure(archivePath);
        return false;
    }
    const QDir destinationDir(destination);
    // An empty destination would silently mean the current directory.
    if (destination.isEmpty() || (!destinationDir.exists() && !QDir().mkpath(destination)))
        return fail(reader, error, QStringLiteral("Unable to create extraction directory: %1.").arg(destination));
    const QString root = QFileInfo(destination).absoluteFilePath();

    ZipInspection inspection;
    if (!judgeArchive(reader, destinationDir, root, &inspection)) {
        // The window shows only which entry; the log keeps why, for whoever publishes the archive.
        if (!inspection.reason.isEmpty())
            qWarning().noquote()
                << QStringLiteral("Refused zip entry %1: %2")
                       .arg(escapeForLog(inspection.entryName), escapeForLog(inspection.reason));
        return fail(reader, error, inspection.error);
    }

    // Refused before the first byte rather than when the disk is full halfway through.
    QString spaceError;
    if (!onlyEntry && !hasFreeSpace(root, inspection.totalSize, &spaceError))
        return fail(reader, error, spaceError);

    const mz_uint count = mz_zip_reader_get_num_files(reader.get());
    const mode_t umask = processUmask();
    qint64 bytesWritten = 0;
    QList<QPair<QString, mode_t>> folderModes;
    PlannedTree plannedTree;
    QHash<QString, qsizetype> listed; // path -> its place in written
    if (written)
        written->clear();
    for (mz_uint index = 0; index < count; ++index) {
        EntryPlan entry;
        if (!planEntry(reader, index, destinationDir, root, &entry, &inspection))
            return fail(reader, error, inspection.error);
        if (onlyEntry) {
            if (const QString failure = plannedTree.add(entry); !failure.isEmpty())
                return fail(reader, error, failure);
        }
        if (onlyEntry && (entry.isDirectory || QDir::cleanPath(entry.name) != *onlyEntry)) {
            if (entry.isDirectory)
                continue;
            EntryFile sink(QString(), control, bytesWritten, inspection.totalSize);
            if (!sink.check(reader.get(), index, entry.stat))
                return fail(reader, error,
                            control.cancelled() ? QStringLiteral("Extraction was cancelled.") : unableToExtract(entry));
            continue;
        }
        if (entry.isDirectory) {
            if (!QDir().mkpath(entry.target))
                return fail(reader, error, folderFailure(entry.target));
            folderModes.append({entry.target, entryMode(entry.stat, true, umask)});
            continue;
        }
        const QString parent = QFileInfo(entry.target).absolutePath();
        if (!QDir().mkpath(parent))
            return fail(reader, error, parentFailure(parent));
        EntryFile file(entry.target, control, bytesWritten, inspection.totalSize);
        if (!file.extract(reader.get(), index, entry.stat) || !applyMode(entry.target, entryMode(entry.stat, false, umask))) {
            if (control.cancelled())
                return fail(reader, error, QStringLiteral("Extraction was cancelled."));
            // A disk that is full or failing says so; any other failure is the entry's own.
            if (!file.writeError().isEmpty())
                return fail(reader, error,
                            QStringLiteral("Unable to extract zip entry: %1: %2.").arg(entry.name, file.writeError()));
            return fail(reader, error, QStringLiteral("Unable to extract zip entry: %1.").arg(entry.name));
        }
        if (written) {
            const ExtractedFile file{QDir::cleanPath(entry.name), qint64(entry.stat.m_uncomp_size), entry.stat.m_crc32};
            const auto known = listed.constFind(file.path);
            if (known != listed.cend()) {
                (*written)[known.value()] = file;
            } else {
                listed.insert(file.path, written->size());
                written->append(file);
            }
        }
    }
    // Folders last: a folder without write permission must not stop the files that go into it.
    // The owner keeps every right, so that a later update can still replace or remove the tree.
    for (const auto &folder : std::as_const(folderModes)) {
        if (!applyMode(folder.first, folder.second | 0700))
            return fail(reader, error, folderFailure(folder.first));
    }
    reader.close();
    return true;
}

} // namespace

bool extractZipArchive(const QString &archivePath, const QString &destination, QString *error,
                       const StepControl &control, QList<ExtractedFile> *written)
{
    return unpackArchive(archivePath, destination, error, control, written, nullptr);
}

bool checkZipArchive(const QString &archivePath, const QString &destination, const QString &entryPath,
                     QString *error, const StepControl &control)
{
    const QString only = QDir::cleanPath(QString(entryPath).replace(QLatin1Char('\\'), QLatin1Char('/')).trimmed());
    return unpackArchive(archivePath, destination, error, control, nullptr, &only);
}
