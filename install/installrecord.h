#pragma once

#include "install/zipextract.h"

#include <QList>
#include <QString>

// What one installed client version holds, taken from its archive's central directory when it was
// extracted: every file with its size and CRC-32, and the launch executable. It lets a run find a
// damaged or half-deleted tree without reading the client's files.
struct InstallRecord
{
    QString version;
    QString launchExePath;
    QList<ExtractedFile> files;
};

struct InstallRecordLoad
{
    InstallRecord record;
    bool found = false; // false: no record (a version installed before records were kept)
    QString error;      // why a record that exists cannot be used
};

// The folder beside the versions that holds the records, where no client looks.
QString installRecordsFolderName();
// "<productDir>/.records/<version>.json"
QString installRecordPath(const QString &productDir, const QString &version);

// Written atomically, so that a crash leaves the old record or the new one.
bool writeInstallRecord(const QString &productDir, const InstallRecord &record, QString *error);
InstallRecordLoad readInstallRecord(const QString &productDir, const QString &version);
// Removes the records of versions whose folder is gone; a record that cannot be removed stays.
void pruneInstallRecords(const QString &productDir);
