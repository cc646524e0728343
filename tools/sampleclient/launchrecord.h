#pragma once

#include <QString>
#include <QStringList>

// Writes "workdir: <dir>" and one "arg: <argument>" line per argument, in order, replacing the
// file in one rename so that a reader never sees half a record.
bool writeLaunchRecord(const QString &path, const QString &workingDirectory, const QStringList &arguments,
                       QString *error = nullptr);
