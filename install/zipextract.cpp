#include "install/zipextract.h"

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

// Archives made on Unix keep st_mode in the high 16 bits of the external attributes.
bool hasUnixExecuteBit(const mz_zip_archive_file_stat &stat)
{
    constexpr int unixHost = 3;
    const bool madeOnUnix = (stat.m_version_made_by >> 8) == unixHost;
    return madeOnUnix && ((stat.m_external_attr >> 16) & 0111) != 0;
}

// 0755 whatever else the archive asks for: never setuid, setgid or sticky.
void makeExecutable(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                    | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup
                                    | QFile::ReadOther | QFile::ExeOther);
}

QString normalisedEntryName(const mz_zip_archive_file_stat &stat)
{
    const char *raw = stat.m_filename;
    const auto length = qsizetype(strnlen(raw, sizeof stat.m_filename));
    QString name = QString::fromUtf8(raw, length);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name.trimmed();
}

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
    const QString cleanRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return cleanPath == cleanRoot || cleanPath.startsWith(cleanRoot + QLatin1Char('/'));
}

bool extractZipArchive(const QString &archivePath, const QString &destination, QString *error)
{
    ZipReader reader;
    if (!reader.open(archivePath)) {
        if (error)
            *error = QStringLiteral("Unable to open zip payload: %1.").arg(archivePath);
        return false;
    }
    const QDir destinationDir(destination);
    if (!destinationDir.exists() && !QDir().mkpath(destination))
        return fail(reader, error, QStringLiteral("Unable to create extraction directory: %1.").arg(destination));
    const QString root = QFileInfo(destination).absoluteFilePath();

    const mz_uint count = mz_zip_reader_get_num_files(reader.get());
    for (mz_uint index = 0; index < count; ++index) {
        mz_zip_archive_file_stat stat;
        if (!mz_zip_reader_file_stat(reader.get(), index, &stat))
            return fail(reader, error, QStringLiteral("Unable to inspect zip entry %1.").arg(index));

        QString name = normalisedEntryName(stat);
        const bool isDirectory = mz_zip_reader_is_file_a_directory(reader.get(), index);
        if (isDirectory && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (!isSafeZipEntryPath(name))
            return fail(reader, error, QStringLiteral("Unsafe zip entry path: %1.").arg(name));
        const QString target = destinationDir.absoluteFilePath(name);
        if (!isPathInsideDirectory(root, target))
            return fail(reader, error, QStringLiteral("Zip entry escapes extraction directory: %1.").arg(name));

        if (isDirectory) {
            if (!QDir().mkpath(target))
                return fail(reader, error, QStringLiteral("Unable to create zip directory: %1.").arg(target));
            continue;
        }
        const QString parent = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(parent))
            return fail(reader, error, QStringLiteral("Unable to create zip entry directory: %1.").arg(parent));
        if (!mz_zip_reader_extract_to_file(reader.get(), index, nativePath(target).constData(), 0))
            return fail(reader, error, QStringLiteral("Unable to extract zip entry: %1.").arg(name));
        if (hasUnixExecuteBit(stat))
            makeExecutable(target);
    }
    reader.close();
    return true;
}
