#pragma once

#include <QString>

// True when the volume that holds path has at least needed bytes free for this user;
// otherwise error says how much is needed and how much is free. A volume whose free space
// cannot be read is not refused: the writes themselves will tell.
bool hasFreeSpace(const QString &path, qint64 needed, QString *error = nullptr);
