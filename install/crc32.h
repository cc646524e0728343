#pragma once

#include <QtGlobal>

// The CRC-32 of zip entries, continued over size more bytes: updateCrc32(0, ...) starts one, and
// feeding a file in pieces gives what feeding it whole does.
quint32 updateCrc32(quint32 crc, const char *data, qint64 size);
