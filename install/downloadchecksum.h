#pragma once

#include "install/stepcontrol.h"

#include <QString>

// Compares the file's SHA-256 with the expected digest, trimmed and in any case. A file that
// does not match is deleted, since no later check can make it right; one that cannot be read
// stays. label names the file in the mismatch message.
bool verifyDownloadChecksum(const QString &filePath, const QString &expected, const QString &label,
                            QString *error = nullptr, const StepControl &control = {});

// "Downloaded <artifact> size mismatch. ...", artifact being "KOVA client" or "Gateway installer".
QString downloadSizeMismatchMessage(const QString &artifact, qint64 expected, qint64 received);
// With expected above 0 the file must hold exactly that many bytes; 0 checks nothing.
bool verifyDownloadSize(const QString &filePath, qint64 expected, const QString &artifact, QString *error = nullptr);
