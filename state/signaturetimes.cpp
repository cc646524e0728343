/*
 * Reads and writes, as one JSON object under a single key, the newest accepted signature timestamp
 * for each manifest name. readJsonObjectFile and writeJsonObjectFile do the file access and report
 * the errors.
 */
#include "state/signaturetimes.h"

#include "state/jsonobjectfile.h"

#include <QJsonObject>

namespace {

const QString timestampsKey = QStringLiteral("newestAcceptedTimestamps");

} // namespace

SignatureTimesLoadResult loadSignatureTimes(const QString &path)
{
    SignatureTimesLoadResult result;
    const QJsonObject root = readJsonObjectFile(path, QStringLiteral("signature times"), &result.error);
    // On a load error the times are returned empty.
    if (!result.error.isEmpty())
        return result;
    // Lenient below the root, like the state file: what cannot be used is skipped.
    const QJsonObject timestamps = root.value(timestampsKey).toObject();
    for (auto it = timestamps.begin(); it != timestamps.end(); ++it) {
        // toInteger(-1) gives -1 for a missing value, a string or a fraction such as 1.5, so with
        // the check below those entries and negative ones like -5 are dropped, while 0 is kept.
        const qint64 timestamp = it.value().toInteger(-1);
        if (timestamp >= 0)
            result.times.insert(it.key(), timestamp);
    }
    return result;
}

bool saveSignatureTimes(const QString &path, const SignatureTimes &times, QString *error)
{
    QJsonObject timestamps;
    for (auto it = times.begin(); it != times.end(); ++it)
        timestamps.insert(it.key(), it.value());
    return writeJsonObjectFile(path, QStringLiteral("signature times"), QJsonObject{{timestampsKey, timestamps}}, error);
}
