#pragma once

#include <QString>

// 64 lower-case hex digits, or empty text on failure.
QString sha256OfFile(const QString &filePath, QString *error = nullptr);
