#include "fuzzcheck.h"
#include "install/zipcentraldirectory.h"

#include <limits>

namespace {

constexpr qint64 entryHeaderSize = 46;
constexpr qint64 localHeaderSize = 30;

// What an accepted directory promises about the bytes it came from, whose first byte is the
// archive's byte tailStart.
void checkAccepted(const ZipCentralDirectory &directory, qint64 tailStart, qint64 archiveSize)
{
    fuzzCheck(directory.offset >= tailStart, "the directory lies within the bytes given");
    fuzzCheck(directory.size >= 0 && directory.offset + directory.size <= archiveSize,
              "the directory ends inside the archive");
    fuzzCheck(directory.entries.size() <= directory.size / entryHeaderSize,
              "no more entries than the directory can hold");
    quint64 total = 0;
    for (const ZipEntryRecord &entry : directory.entries) {
        fuzzCheck(entry.localHeaderOffset + localHeaderSize + entry.compressedSize <= quint64(directory.offset),
                  "every entry's header and data lie before the directory");
        if (!entry.isDirectory)
            total = entry.uncompressedSize > std::numeric_limits<quint64>::max() - total
                ? std::numeric_limits<quint64>::max()
                : total + entry.uncompressedSize;
    }
    fuzzCheck(directory.uncompressedTotal() == total, "the total is the files' sum, saturated");
}

} // namespace

// The input is read as a whole archive, and again as the last bytes of a larger one whose size
// its first byte picks; its trailing window must find the directory where the whole input does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzzInput(data, size);
    ZipCentralDirectory directory;
    QString error;
    const qint64 start = zipCentralDirectoryStart(input, input.size(), &error);
    if (readZipCentralDirectory(input, input.size(), &directory, &error)) {
        fuzzCheck(directory.offset == start, "the start agrees with the directory read");
        checkAccepted(directory, 0, input.size());
    } else {
        fuzzCheck(!error.isEmpty() && directory.offset == -1, "a refusal says why and leaves the result alone");
    }

    const QByteArray tail = input.right(zipTrailingWindowBytes);
    const qint64 tailStart = zipCentralDirectoryStart(tail, input.size());
    fuzzCheck(tailStart < 0 || tailStart == start, "the trailing window finds the same directory");

    const qint64 before = size > 0 ? qint64(data[0]) * 4096 : 0;
    ZipCentralDirectory larger;
    if (readZipCentralDirectory(input, before + input.size(), &larger))
        checkAccepted(larger, before, before + input.size());
    return 0;
}
