#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// How the active version of a client product is started, as the last accepted client manifest
// said: what lets a run that cannot reach or trust the release host still start what is installed.
struct LaunchRecord
{
    QString version;
    QString launchExePath;
    QStringList launchArgs;

    bool operator==(const LaunchRecord &other) const;
};

// By client product id.
using LaunchRecords = QMap<QString, LaunchRecord>;

// When `error` is set, `records` is empty however much of the file was readable.
struct LaunchRecordsLoadResult
{
    LaunchRecords records;
    QString error;
};

LaunchRecordsLoadResult loadLaunchRecords(const QString &path);
bool saveLaunchRecords(const QString &path, const LaunchRecords &records, QString *error = nullptr);
