#pragma once

#include "install/stepcontrol.h"

#include <QString>

// 64 lower-case hex digits, or empty text on failure. Reports the bytes hashed of the file's
// size and gives up, with empty text, once the control asks it to stop.
QString sha256OfFile(const QString &filePath, QString *error = nullptr, const StepControl &control = {});
