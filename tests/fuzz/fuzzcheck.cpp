/*
 * Wraps libFuzzer input without copying, and reports a broken check on stderr, flushed, before
 * aborting the process.
 */
#include "fuzzcheck.h"

#include <cstdio>
#include <cstdlib>

QByteArray fuzzInput(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

void fuzzFail(const QString &reason)
{
    std::fprintf(stderr, "==fuzz check failed: %s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}
