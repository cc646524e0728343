#pragma once

#include "install/stepcontrol.h"
#include "state/launchrecord.h"

#include <QString>

// How closely an installed version is compared with its record.
enum class InstallCheckDepth {
    Sizes,    // every recorded file present with its size: cheap enough for every run
    Contents, // also every file's CRC-32: reads the whole tree, only on request
};

struct InstallCheck
{
    QString executable; // the launch executable of a whole version; empty otherwise
    QString problem;    // the first problem found; empty when whole or when the version is not on disk
};

// Looks at one version of productDir. A version without a record (installed before records were
// kept) passes on its executable alone. Progress counts files, or bytes read for Contents.
InstallCheck checkClientInstall(const QString &productDir, const QString &version, const QString &launchExePath,
                                InstallCheckDepth depth, const StepControl &control = {});

// The executable to start activeVersion with, as its launch record says, when that version's files
// pass the size check; empty when the record is for another version or the tree is not whole.
// Reads no file's content, so it stays short enough for the window's thread.
QString launchableExecutable(const QString &productDir, const QString &activeVersion, const LaunchRecord &record);
