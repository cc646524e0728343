#pragma once

#include <QByteArray>

class QFileDevice;
class QSaveFile;

// Writes all of data or fails. A short write is retried, so that the next one reports why (a
// full disk, a size limit) in the file's error string.
bool writeAll(QFileDevice &file, const char *data, qint64 size);

// Qt 6.4's QSaveFile buffers small writes, meets a refused write only in the flush inside commit(),
// ignores it there and puts the truncated file in place of the old one. Opened unbuffered and
// written through writeAllToSaveFile, a refused write is seen before anything is committed.
bool openSaveFile(QSaveFile &file);
bool writeAllToSaveFile(QSaveFile &file, const QByteArray &bytes);
