#pragma once

#include <QString>

// True when no directory is left at path.
bool removeDirectoryIfExists(const QString &path, QString *error = nullptr);
