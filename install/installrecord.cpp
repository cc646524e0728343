/*
 * Saves and loads the per-version list of extracted files that the install check compares against,
 * as compact JSON in the records folder of the product directory. Reading separates three
 * outcomes: no record, a usable record, and a record that exists but cannot be read or is damaged.
 * Every file entry is validated before it is accepted, and a single bad one discards the whole
 * list. pruneInstallRecords drops records whose version folder has gone.
 */
#include "install/installrecord.h"

#include "net/logtext.h"
#include "state/jsonobjectfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace {

// Passed to the JSON file helpers as the name of what is being read or written.
const QString recordWhat = QStringLiteral("install record");
const QString recordSuffix = QStringLiteral(".json");

// Each file is [path, size, CRC-32]: a tree of 70,000 files must load in a few milliseconds.
QJsonArray filesToJson(const QList<ExtractedFile> &files)
{
    QJsonArray array;
    for (const ExtractedFile &file : files)
        array.append(QJsonArray{file.path, double(file.size), double(file.crc32)});
    return array;
}

bool fileFromJson(const QJsonValue &value, ExtractedFile *file)
{
    const QJsonArray fields = value.toArray();
    if (fields.size() != 3 || !fields.at(0).isString() || !fields.at(1).isDouble() || !fields.at(2).isDouble())
        return false;
    const double size = fields.at(1).toDouble();
    const double crc = fields.at(2).toDouble();
    file->path = fields.at(0).toString();
    file->size = qint64(size);
    file->crc32 = quint32(crc);
    // A record is the program's own, but a changed one must still not name a file outside the tree.
    return size >= 0 && double(file->size) == size && crc >= 0 && crc <= 4294967295.0 && double(file->crc32) == crc
        && isSafeZipEntryPath(file->path) && QDir::cleanPath(file->path) == file->path;
}

} // namespace

QString installRecordsFolderName()
{
    return QStringLiteral(".records");
}

QString installRecordPath(const QString &productDir, const QString &version)
{
    // Example: productDir "/p" and version "1.2" give "/p/.records/1.2.json".
    return QDir(productDir).absoluteFilePath(installRecordsFolderName() + QLatin1Char('/') + version + recordSuffix);
}

bool writeInstallRecord(const QString &productDir, const InstallRecord &record, QString *error)
{
    const QJsonObject root{{QStringLiteral("version"), record.version},
                           {QStringLiteral("launchExePath"), record.launchExePath},
                           {QStringLiteral("files"), filesToJson(record.files)}};
    return writeJsonObjectFile(installRecordPath(productDir, record.version), recordWhat, root, error,
                               QJsonDocument::Compact);
}

InstallRecordLoad readInstallRecord(const QString &productDir, const QString &version)
{
    InstallRecordLoad load;
    const QString path = installRecordPath(productDir, version);
    // A missing file is not an error: found stays false, and the caller treats the version as
    // having no record.
    if (!QFileInfo::exists(path))
        return load;
    load.found = true;
    const QJsonObject root = readJsonObjectFile(path, recordWhat, &load.error);
    if (!load.error.isEmpty())
        return load;
    const QString damaged = QStringLiteral("Install record '%1' is damaged.").arg(path);
    load.record.version = root.value(QStringLiteral("version")).toString();
    load.record.launchExePath = root.value(QStringLiteral("launchExePath")).toString();
    const QJsonValue files = root.value(QStringLiteral("files"));
    // A record filed under another version's name, or one without a files array, counts as
    // damaged.
    if (load.record.version != version || !files.isArray()) {
        load.error = damaged;
        return load;
    }
    const QJsonArray array = files.toArray();
    load.record.files.reserve(array.size());
    for (const QJsonValue &value : array) {
        ExtractedFile file;
        if (!fileFromJson(value, &file)) {
            load.error = damaged;
            // Cleared so that a damaged record never hands back part of its list.
            load.record.files.clear();
            return load;
        }
        load.record.files.append(file);
    }
    return load;
}

void pruneInstallRecords(const QString &productDir)
{
    const QDir records(QDir(productDir).absoluteFilePath(installRecordsFolderName()));
    const QStringList names = records.entryList({QLatin1Char('*') + recordSuffix}, QDir::Files, QDir::NoSort);
    for (const QString &name : names) {
        // "1.2.json" loses its five-character suffix to name the version folder "1.2", and a
        // record whose folder still exists is kept. A failed removal is logged and the loop moves
        // on.
        const QString version = name.chopped(recordSuffix.size());
        if (QFileInfo(QDir(productDir).absoluteFilePath(version)).isDir())
            continue;
        if (!QFile::remove(records.absoluteFilePath(name)))
            qWarning().noquote()
                << QStringLiteral("Unable to prune install record: %1")
                       .arg(escapeForLog(records.absoluteFilePath(name)));
    }
}
