#pragma once

#include <QMap>
#include <QString>

// Per manifest name (the last segment of its URL), the newest signature timestamp the launcher
// accepted: a signature older than that is a replay and is refused.
using SignatureTimes = QMap<QString, qint64>;

// When `error` is set, `times` is empty however much of the file was readable.
struct SignatureTimesLoadResult
{
    SignatureTimes times;
    QString error;
};

SignatureTimesLoadResult loadSignatureTimes(const QString &path);
bool saveSignatureTimes(const QString &path, const SignatureTimes &times, QString *error = nullptr);
