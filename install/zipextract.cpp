#include "install/zipextract.h"

#include "state/savefilewrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <miniz.h>

#include <cstring>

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

// Archives made on Unix keep st_mode in the high 16 bits of the external attributes. Only a
// regular file (or a mode without a type) may ask for execute bits; a symbolic link's 0777 is
// meaningless once it has been written as a plain file.
bool wantsExecuteBit(const mz_zip_archive_file_stat &stat)
{
    constexpr int unixHost = 3;
    constexpr mz_uint32 typeMask = 0170000;
    constexpr mz_uint32 regularFile = 0100000;
    if ((stat.m_version_made_by >> 8) != unixHost)
        return false;
    const mz_uint32 mode = stat.m_external_attr >> 16;
    const mz_uint32 type = mode & typeMask;
    return (type == 0 || type == regularFile) && (mode & 0111) != 0;
}

// Always set, never copied from the archive: no setuid, setgid or sticky bit, and a later
// entry of the same name also decides the mode of the file it replaces.
bool applyMode(const QString &path, bool executable)
{
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                     | QFile::ReadGroup | QFile::ReadOther;
    if (executable)
        permissions |= QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    return QFile::setPermissions(path, permissions);
}

QString normalisedEntryName(const mz_zip_archive_file_stat &stat)
{
    const char *raw = stat.m_filename;
    const auto length = qsizetype(strnlen(raw, sizeof stat.m_filename));
    QString name = QString::fromUtf8(raw, length);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name.trimmed();
}

struct EntryPlan
{
    mz_zip_archive_file_stat stat;
    QString name;
    QString target;
    bool isDirectory = false;
};

bool planEntry(ZipReader &reader, mz_uint index, const QDir &destinationDir, const QString &root, EntryPlan *entry,
               QString *message)
{
    if (!mz_zip_reader_file_stat(reader.get(), index, &entry->stat)) {
        *message = QStringLiteral("Unable to inspect zip entry %1.").arg(index);
        return false;
    }
    entry->name = normalisedEntryName(entry->stat);
    entry->isDirectory = mz_zip_reader_is_file_a_directory(reader.get(), index);
    if (entry->isDirectory && entry->name.endsWith(QLatin1Char('/')))
        entry->name.chop(1);
    if (!isSafeZipEntryPath(entry->name)) {
        *message = QStringLiteral("Unsafe zip entry path: %1.").arg(entry->name);
        return false;
    }
    entry->target = destinationDir.absoluteFilePath(entry->name);
    if (!isPathInsideDirectory(root, entry->target)) {
        *message = QStringLiteral("Zip entry escapes extraction directory: %1.").arg(entry->name);
        return false;
    }
    return true;
}

// One entry streamed into its file through the reader's write callback, which is where a
// cancellation is noticed (every 64 KiB at most) and progress is counted.
class EntryFile
{
public:
    EntryFile(const QString &path, const StepControl &control, qint64 &written, qint64 total)
        : file(path), control(control), written(written), total(total)
    {
    }

    bool extract(mz_zip_archive *archive, mz_uint index)
    {
        // Unbuffered: the reader already hands over blocks of tens of kilobytes.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const bool extracted = mz_zip_reader_extract_to_callback(archive, index, &EntryFile::write, this, 0);
        mz_zip_archive_file_stat stat;
        if (extracted && mz_zip_reader_file_stat(archive, index, &stat))
            file.setFileTime(QDateTime::fromSecsSinceEpoch(stat.m_time), QFileDevice::FileModificationTime);
        file.close();
        return extracted && file.error() == QFileDevice::NoError;
    }

private:
    static size_t write(void *opaque, mz_uint64, const void *data, size_t size)
    {
        auto *self = static_cast<EntryFile *>(opaque);
        if (self->control.cancelled())
            return 0;
        if (!writeAll(self->file, static_cast<const char *>(data), qint64(size)))
            return 0;
        self->written += qint64(size);
        self->control.report(self->written, self->total);
        return size;
    }

    QFile file;
    const StepControl &control;
    qint64 &written;
    const qint64 total;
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

bool extractZipArchive(const QString &archivePath, const QString &destination, QString *error,
                       const StepControl &control)
{
    ZipReader reader;
    if (!reader.open(archivePath)) {
        if (error)
            *error = QStringLiteral("Unable to open zip payload: %1.").arg(archivePath);
        return false;
    }
    const QDir destinationDir(destination);
    // An empty destination would silently mean the current directory.
    if (destination.isEmpty() || (!destinationDir.exists() && !QDir().mkpath(destination)))
        return fail(reader, error, QStringLiteral("Unable to create extraction directory: %1.").arg(destination));
    const QString root = QFileInfo(destination).absoluteFilePath();
    const mz_uint count = mz_zip_reader_get_num_files(reader.get());

    // The whole archive is judged before its first entry is written, and the same walk gives
    // the total that progress is measured against.
    qint64 total = 0;
    for (mz_uint index = 0; index < count; ++index) {
        EntryPlan entry;
        QString message;
        if (!planEntry(reader, index, destinationDir, root, &entry, &message))
            return fail(reader, error, message);
        if (!entry.isDirectory)
            total += qint64(entry.stat.m_uncomp_size);
    }

    qint64 written = 0;
    for (mz_uint index = 0; index < count; ++index) {
        EntryPlan entry;
        QString message;
        if (!planEntry(reader, index, destinationDir, root, &entry, &message))
            return fail(reader, error, message);
        if (entry.isDirectory) {
            if (!QDir().mkpath(entry.target))
                return fail(reader, error, QStringLiteral("Unable to create zip directory: %1.").arg(entry.target));
            continue;
        }
        const QString parent = QFileInfo(entry.target).absolutePath();
        if (!QDir().mkpath(parent))
            return fail(reader, error, QStringLiteral("Unable to create zip entry directory: %1.").arg(parent));
        EntryFile file(entry.target, control, written, total);
        if (!file.extract(reader.get(), index) || !applyMode(entry.target, wantsExecuteBit(entry.stat))) {
            if (control.cancelled())
                return fail(reader, error, QStringLiteral("Extraction was cancelled."));
            return fail(reader, error, QStringLiteral("Unable to extract zip entry: %1.").arg(entry.name));
        }
    }
    reader.close();
    return true;
}
