#pragma once

#include <QString>

// Extracts every entry of the archive below destination, refusing anything that could land
// outside it. Stops at the first problem; never deletes what it already wrote.
bool extractZipArchive(const QString &archivePath, const QString &destination, QString *error = nullptr);

// For a normalised entry name ("/" separators, trimmed).
bool isSafeZipEntryPath(const QString &name);

// Lexical test on absolute, cleaned paths; true for the root itself, false when either is empty.
bool isPathInsideDirectory(const QString &root, const QString &path);
