/*
 * Reads and atomically writes the program's JSON files with uniform error messages. Both functions
 * report through an optional error pointer and return an empty object or false on failure.
 */
#include "state/jsonobjectfile.h"

#include "state/savefilewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

QJsonObject readJsonObjectFile(const QString &path, const QString &what, QString *error)
{
    QFile file(path);
    // Checked before opening, so a missing file returns an empty object and leaves error
    // untouched.
    if (!file.exists())
        return {};
    const auto failure = [error](const QString &message) {
        if (error)
            *error = message;
        return QJsonObject();
    };
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("Unable to open %1 '%2': %3.").arg(what, path, file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failure(QStringLiteral("Invalid %1 JSON: %2.").arg(what, parseError.errorString()));
    if (!document.isObject()) {
        // The first letter is capitalised to open the sentence: "gateway state" gives "Gateway
        // state JSON root must be an object."
        QString sentence = what;
        sentence[0] = sentence[0].toUpper();
        return failure(QStringLiteral("%1 JSON root must be an object.").arg(sentence));
    }
    return document.object();
}

bool writeJsonObjectFile(const QString &path, const QString &what, const QJsonObject &object, QString *error,
                         QJsonDocument::JsonFormat format)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const QString directory = QFileInfo(path).absolutePath();
    // mkpath runs only when the folder is missing.
    if (!QDir(directory).exists() && !QDir().mkpath(directory))
        return fail(QStringLiteral("Unable to create %1 directory: %2.").arg(what, directory));
    QSaveFile file(path);
    if (!openSaveFile(file))
        return fail(QStringLiteral("Unable to write %1 '%2': %3.").arg(what, path, file.errorString()));
    // Without a commit the save file discards its temporary file and the old file stays.
    if (!writeAllToSaveFile(file, QJsonDocument(object).toJson(format)) || !file.commit())
        return fail(QStringLiteral("Unable to commit %1 '%2': %3.").arg(what, path, file.errorString()));
    return true;
}
