#pragma once

#include <QByteArray>

class QSaveFile;

// Qt 6.4's QSaveFile buffers small writes, meets a refused write only in the flush inside commit(),
// ignores it there and puts the truncated file in place of the old one. Opened unbuffered and
// written through writeAllToSaveFile, a refused write is seen before anything is committed.
bool openSaveFile(QSaveFile &file);
bool writeAllToSaveFile(QSaveFile &file, const QByteArray &bytes);
