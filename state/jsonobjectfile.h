#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Reads a JSON file of the program's own whose root must be an object. A missing file is a
// first run: an empty object and no error. what names the file in the messages, e.g.
// "gateway state" gives "Invalid gateway state JSON: %1.".
QJsonObject readJsonObjectFile(const QString &path, const QString &what, QString *error);

// Writes the object (indented unless told otherwise) in place of the file at path, atomically: a
// failure at any point leaves the old file as it was. Creates the folder when it is missing.
bool writeJsonObjectFile(const QString &path, const QString &what, const QJsonObject &object, QString *error,
                         QJsonDocument::JsonFormat format = QJsonDocument::Indented);
