#include "state/jsonobjectfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

QJsonObject readJsonObjectFile(const QString &path, const QString &what, QString *error)
{
    QFile file(path);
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
        QString sentence = what;
        sentence[0] = sentence[0].toUpper();
        return failure(QStringLiteral("%1 JSON root must be an object.").arg(sentence));
    }
    return document.object();
}
