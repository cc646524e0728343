#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Each rule returns the error text (empty on success) and writes the destination only on success.
QString requireString(const QJsonObject &object, const QString &name, QString &destination);
QString requireObject(const QJsonObject &object, const QString &name, QJsonObject &destination);
QString requireStringArray(const QJsonObject &object, const QString &name, QStringList &destination);
QString requireNonNegativeInteger(const QJsonObject &object, const QString &name, qint64 &destination);
