#pragma once

#include <QString>

// True when the volume that holds path has at least needed bytes free for this user;
// otherwise error says how much is needed and how much is free. A volume whose free space
// cannot be read is not refused: the writes themselves will tell.
bool hasFreeSpace(const QString &path, qint64 needed, QString *error = nullptr);

// Room an update still needs: the rest of the archive to download and what it extracts to, less
// the file the finished download replaces (gone before the extraction starts). Never below 0.
qint64 updateSpaceNeeded(qint64 archiveSize, qint64 alreadyDownloaded, qint64 unpackedSize, qint64 replacedSize);
