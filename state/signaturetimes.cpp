#include "state/signaturetimes.h"

#include "state/jsonobjectfile.h"
#include "state/savefilewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString timestampsKey = QStringLiteral("newestAcceptedTimestamps");

} // namespace

SignatureTimesLoadResult loadSignatureTimes(const QString &path)
{
    SignatureTimesLoadResult result;
    const QJsonObject root = readJsonObjectFile(path, QStringLiteral("signature times"), &result.error);
    if (!result.error.isEmpty())
        return result;
    // Lenient below the root, like the state file: what cannot be used is skipped.
    const QJsonObject timestamps = root.value(timestampsKey).toObject();
    for (auto it = timestamps.begin(); it != timestamps.end(); ++it) {
        const qint64 timestamp = it.value().toInteger(-1);
        if (timestamp >= 0)
            result.times.insert(it.key(), timestamp);
    }
    return result;
}

bool saveSignatureTimes(const QString &path, const SignatureTimes &times, QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const QString directory = QFileInfo(path).absolutePath();
    if (!QDir(directory).exists() && !QDir().mkpath(directory))
        return fail(QStringLiteral("Unable to create signature times directory: %1.").arg(directory));

    QJsonObject timestamps;
    for (auto it = times.begin(); it != times.end(); ++it)
        timestamps.insert(it.key(), it.value());
    QSaveFile file(path);
    if (!openSaveFile(file))
        return fail(QStringLiteral("Unable to write signature times '%1': %2.").arg(path, file.errorString()));
    const QByteArray json = QJsonDocument(QJsonObject{{timestampsKey, timestamps}}).toJson(QJsonDocument::Indented);
    if (!writeAllToSaveFile(file, json) || !file.commit())
        return fail(QStringLiteral("Unable to commit signature times '%1': %2.").arg(path, file.errorString()));
    return true;
}
