/*
 * Stores launch records as one JSON object keyed by product id, each entry holding a version, an
 * executable path and arguments. Loading drops unusable entries, and saving writes the full map,
 * so dropped entries vanish from the file on the next save.
 */
#include "state/launchrecord.h"

#include "state/jsonobjectfile.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// One name for the file shared by load and save, so every message calls it "launch records".
const QString what = QStringLiteral("launch records");

} // namespace

bool LaunchRecord::operator==(const LaunchRecord &other) const
{
    return version == other.version && launchExePath == other.launchExePath && launchArgs == other.launchArgs;
}

LaunchRecordsLoadResult loadLaunchRecords(const QString &path)
{
    LaunchRecordsLoadResult result;
    const QJsonObject root = readJsonObjectFile(path, what, &result.error);
    if (!result.error.isEmpty())
        return result;
    // Lenient below the root, like the state file: an entry that cannot be used is skipped.
    for (auto it = root.begin(); it != root.end(); ++it) {
        // A non-object entry becomes an empty object, so its version is empty and it is skipped
        // below.
        const QJsonObject entry = it.value().toObject();
        LaunchRecord record;
        // The version is trimmed but the path is kept exactly as stored.
        record.version = entry.value(QStringLiteral("version")).toString().trimmed();
        record.launchExePath = entry.value(QStringLiteral("launchExePath")).toString();
        const QJsonArray arguments = entry.value(QStringLiteral("launchArgs")).toArray();
        bool argumentsUsable = true;
        for (const QJsonValue &argument : arguments) {
            // A single non-text argument marks the whole entry unusable: ["-x", 5] drops it.
            argumentsUsable = argumentsUsable && argument.isString();
            record.launchArgs << argument.toString();
        }
        // An entry is kept only with a version, an executable path and all-text arguments.
        if (!record.version.isEmpty() && !record.launchExePath.isEmpty() && argumentsUsable)
            result.records.insert(it.key(), record);
    }
    return result;
}

bool saveLaunchRecords(const QString &path, const LaunchRecords &records, QString *error)
{
    QJsonObject root;
    for (auto it = records.begin(); it != records.end(); ++it) {
        root.insert(it.key(), QJsonObject{{QStringLiteral("version"), it->version},
                                          {QStringLiteral("launchExePath"), it->launchExePath},
                                          {QStringLiteral("launchArgs"), QJsonArray::fromStringList(it->launchArgs)}});
    }
    return writeJsonObjectFile(path, what, root, error);
}
