#include "fuzzcheck.h"
#include "install/zipextract.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <miniz.h>

#include <cstring>

namespace {

// The destination sits a few folders deep in a sandbox that holds decoy files at every level,
// so an entry that climbs out with "../" lands (or overwrites something) where the walk of the
// sandbox sees it. Beyond the sandbox, only the places the entries' names point at are watched.
class Sandbox
{
public:
    Sandbox()
    {
        QString level = folder.path();
        for (const QString &name : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
            writeFile(level + QStringLiteral("/decoy"), "decoy at " + level.toUtf8());
            level += QLatin1Char('/') + name;
            fuzzCheck(QDir().mkpath(level), "the harness makes the sandbox");
        }
        writeFile(level + QStringLiteral("/decoy"), "decoy beside the destination");
        archive = folder.filePath(QStringLiteral("input.zip"));
        destination = level + QStringLiteral("/destination");
        writeFile(archive, QByteArray());
        baseline = outside();
    }

    void extract(const QByteArray &input)
    {
        writeFile(archive, input);
        fuzzCheck(QDir().mkdir(destination), "the harness makes a fresh destination");
        const QMap<QString, QByteArray> beyond = namedBeyondSandbox(input);
        QString error;
        extractZipArchive(archive, destination, &error);
        checkDestination();
        checkOutside(beyond, input);
        fuzzCheck(QDir(destination).removeRecursively(), "the harness removes the destination");
    }

private:
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        fuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
                  "the harness writes its files");
    }

    // Plain files and folders only, all of them inside the destination even when resolved.
    void checkDestination() const
    {
        const QString root = QFileInfo(destination).canonicalFilePath() + QLatin1Char('/');
        QDirIterator it(destination, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            if (entry.isSymLink())
                fuzzFail(QStringLiteral("symbolic link in the destination: %1 -> %2")
                             .arg(entry.filePath(), entry.symLinkTarget()));
            if (!entry.isFile() && !entry.isDir())
                fuzzFail(QStringLiteral("neither file nor folder in the destination: %1").arg(entry.filePath()));
            if (!entry.canonicalFilePath().startsWith(root))
                fuzzFail(QStringLiteral("outside the destination once resolved: %1").arg(entry.filePath()));
        }
    }

    // What a path is, with the times a write or a change of mode moves; empty when it is missing.
    // A folder's times move with its entries, which are described on their own.
    static QByteArray describe(const QString &path)
    {
        const QFileInfo entry(path);
        if (!entry.exists() && !entry.isSymLink())
            return QByteArray();
        const QByteArray mode = ", mode " + QByteArray::number(int(entry.permissions()), 16);
        if (entry.isDir() && !entry.isSymLink())
            return "folder" + mode;
        const QByteArray kind = entry.isSymLink() ? "link to " + entry.symLinkTarget().toUtf8()
                                                  : "file of " + QByteArray::number(entry.size()) + " bytes";
        return kind + mode + ", modified " + QByteArray::number(entry.lastModified().toMSecsSinceEpoch())
               + ", changed " + QByteArray::number(entry.metadataChangeTime().toMSecsSinceEpoch());
    }

    // Every path of the sandbox but the destination and the input.
    QMap<QString, QByteArray> outside() const
    {
        QMap<QString, QByteArray> found;
        QDirIterator it(folder.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path != archive && path != destination && !path.startsWith(destination + QLatin1Char('/')))
                found.insert(path, describe(path));
        }
        return found;
    }

    // Where the entries' names, taken literally, point beyond the sandbox (absolute names, or
    // more "../" than the sandbox is deep), with what is there now.
    QMap<QString, QByteArray> namedBeyondSandbox(const QByteArray &input) const
    {
        QMap<QString, QByteArray> found;
        mz_zip_archive zip;
        std::memset(&zip, 0, sizeof zip);
        if (!mz_zip_reader_init_mem(&zip, input.constData(), size_t(input.size()), 0))
            return found;
        for (mz_uint index = 0; index < mz_zip_reader_get_num_files(&zip); ++index) {
            char raw[MZ_ZIP_MAX_ARCHIVE_FILENAME_SIZE];
            mz_zip_reader_get_filename(&zip, index, raw, sizeof raw);
            const QString name = QString::fromUtf8(raw).replace(QLatin1Char('\\'), QLatin1Char('/'));
            for (const QString &variant : {name, name.trimmed()}) {
                const QString path = QDir::cleanPath(variant.startsWith(QLatin1Char('/'))
                                                         ? variant
                                                         : destination + QLatin1Char('/') + variant);
                if (path != folder.path() && !path.startsWith(folder.path() + QLatin1Char('/')))
                    found.insert(path, describe(path));
            }
        }
        mz_zip_reader_end(&zip);
        return found;
    }

    void checkOutside(const QMap<QString, QByteArray> &beyondBefore, const QByteArray &input) const
    {
        const QMap<QString, QByteArray> beyondAfter = namedBeyondSandbox(input);
        for (auto it = beyondAfter.begin(); it != beyondAfter.end(); ++it) {
            if (beyondBefore.value(it.key()) != it.value())
                fuzzFail(QStringLiteral("the extraction touched %1, named by an entry: was [%2], is [%3]")
                             .arg(it.key(), QString::fromUtf8(beyondBefore.value(it.key())),
                                  QString::fromUtf8(it.value())));
        }
        const QMap<QString, QByteArray> now = outside();
        if (now == baseline)
            return;
        QStringList changes;
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (!baseline.contains(it.key()))
                changes << QStringLiteral("added %1 (%2)").arg(it.key(), QString::fromUtf8(it.value()));
            else if (baseline.value(it.key()) != it.value())
                changes << QStringLiteral("changed %1 (%2)").arg(it.key(), QString::fromUtf8(it.value()));
        }
        for (auto it = baseline.begin(); it != baseline.end(); ++it) {
            if (!now.contains(it.key()))
                changes << QStringLiteral("removed %1").arg(it.key());
        }
        fuzzFail(QStringLiteral("the extraction touched the sandbox outside the destination: %1")
                     .arg(changes.join(QStringLiteral("; "))));
    }

    QTemporaryDir folder;
    QString archive;
    QString destination;
    QMap<QString, QByteArray> baseline;
};

} // namespace

// Any archive: whether it is refused or extracted, nothing lands outside a fresh destination.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Sandbox sandbox;
    sandbox.extract(fuzzInput(data, size));
    return 0;
}
