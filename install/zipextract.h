#pragma once

#include "install/stepcontrol.h"

#include <QString>

// Extracts every entry of the archive below destination, refusing anything that could land
// outside it. Every entry is judged before the first one is written; a failure while writing
// (or a cancellation) stops at once and never deletes what was already written. Progress counts
// uncompressed bytes written of the archive's total.
bool extractZipArchive(const QString &archivePath, const QString &destination, QString *error = nullptr,
                       const StepControl &control = {});

// For a normalised entry name ("/" separators, trimmed).
bool isSafeZipEntryPath(const QString &name);

// Lexical test on absolute, cleaned paths; true for the root itself, false when either is empty.
bool isPathInsideDirectory(const QString &root, const QString &path);
