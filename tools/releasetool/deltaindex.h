#pragma once

#include <QString>

struct ZsyncIndex;

// The block index that lets launchers fetch only the blocks of an archive they do not have:
// the zsync control file format, so the stock zsync tools read it too.

// The block size for an archive of size bytes: about the square root of the size, a power of two
// from 4 KiB to 32 KiB. Small blocks find more of an old version; from 64 KiB up the rolling
// checksum loses the byte leaving its window.
int deltaBlockSize(qint64 size);

// Writes the index of archivePath to indexPath, its URL line naming the archive's file name.
// Gives an error text, empty on success; *detail says what was written.
QString writeDeltaIndex(const QString &archivePath, const QString &indexPath, QString *detail);

// Checks every block of archivePath against index; an error text naming the first block that
// differs, or empty.
QString checkDeltaIndex(const QString &archivePath, const ZsyncIndex &index);
