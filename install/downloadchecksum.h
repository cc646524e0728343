#pragma once

#include "install/stepcontrol.h"

#include <QString>

// Compares the file's SHA-256 with the expected digest, trimmed and in any case. A file that
// does not match is deleted, since no later check can make it right; one that cannot be read
// stays. label names the file in the mismatch message.
bool verifyDownloadChecksum(const QString &filePath, const QString &expected, const QString &label,
                            QString *error = nullptr, const StepControl &control = {});
