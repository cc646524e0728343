/*
 * Opens a QSaveFile unbuffered and writes a whole buffer to it, looping until every byte is taken.
 */
#include "state/savefilewrite.h"

#include <QSaveFile>

bool openSaveFile(QSaveFile &file)
{
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool writeAll(QFileDevice &file, const char *data, qint64 size)
{
    // write may take fewer bytes than asked, so the loop advances by what it took; an empty buffer
    // succeeds at once.
    while (size > 0) {
        const qint64 chunk = file.write(data, size);
        // Zero counts as failure as well, which keeps a stalled device from looping forever.
        if (chunk <= 0)
            return false;
        data += chunk;
        size -= chunk;
    }
    return true;
}

bool writeAllToSaveFile(QSaveFile &file, const QByteArray &bytes)
{
    return writeAll(file, bytes.constData(), bytes.size());
}
