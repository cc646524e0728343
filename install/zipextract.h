#pragma once

#include "install/stepcontrol.h"

#include <QList>
#include <QString>

// What one walk over an archive's central directory finds, before anything is written: the first
// entry that extraction would refuse, or the total it would write.
struct ZipInspection
{
    QString error;     // the message extraction fails with; empty when every entry passes
    QString entryName; // the refused entry as stored, bytes that are not UTF-8 shown as \xNN
    QString entryPath; // the refused entry's normalised, cleaned path below the destination
    QString reason;    // why it is refused ("is a symbolic link", ...); empty for the path rules
    bool symbolicLink = false;
    qint64 totalSize = 0; // uncompressed bytes of every file entry, once all have passed
};

// Judges every entry as extraction into destination would, creating and writing nothing.
ZipInspection inspectZipArchive(const QString &archivePath, const QString &destination);

// One file extraction wrote, as the archive's central directory describes it.
struct ExtractedFile
{
    QString path; // relative to the destination, "/" separators, cleaned
    qint64 size = 0;
    quint32 crc32 = 0;
};

// Extracts every entry of the archive below destination, refusing anything that could land
// outside it or would not come out as stored. Every entry is judged before the first one is
// written, and a refused entry's reason is logged as a warning. A failure while writing (or a
// cancellation) stops at once and never deletes what was already written. Progress counts
// uncompressed bytes written of the archive's total. When asked, lists the files written, once
// per path: a name stored twice is listed as its later copy, which is the one on disk.
bool extractZipArchive(const QString &archivePath, const QString &destination, QString *error = nullptr,
                       const StepControl &control = {}, QList<ExtractedFile> *written = nullptr);

// Judges and reads every entry as extraction would, checking each one's CRC-32, but writes only the
// file entry at entryPath ("\" or "/" separated) below destination: an archive of any size is
// checked in the space of that one file.
bool checkZipArchive(const QString &archivePath, const QString &destination, const QString &entryPath,
                     QString *error = nullptr, const StepControl &control = {});

// For a normalised entry name ("/" separators, trimmed).
bool isSafeZipEntryPath(const QString &name);

// Lexical test on absolute, cleaned paths; true for the root itself, false when either is empty.
bool isPathInsideDirectory(const QString &root, const QString &path);
