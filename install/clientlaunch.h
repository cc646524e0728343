#pragma once

#include <QString>

// Turns the manifest's relative launch path into the absolute path of an existing file
// inside installRoot that may be executed, or gives empty text and fills error.
QString resolveClientExecutable(const QString &installRoot, const QString &launchPath, QString *error = nullptr);
