#include "fuzzcheck.h"
#include "net/zsyncindex.h"

namespace {

// The archive the index is held to: the length its own header claims, so that acceptance stays
// reachable; 0 when it claims none.
qint64 claimedLength(const QByteArray &input)
{
    const qsizetype at = input.indexOf("\nLength: ");
    if (at < 0)
        return 0;
    qint64 length = 0;
    for (qsizetype i = at + 9; i < input.size() && i < at + 9 + 15 && input[i] >= '0' && input[i] <= '9'; ++i)
        length = length * 10 + (input[i] - '0');
    return length;
}

} // namespace

// Any bytes from a host: a refusal says why; an accepted index is held to the archive, has a
// block size the launcher allows and exactly one record per block, and the size the header
// announces is the size that was read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzzInput(data, size);
    const qint64 archiveLength = claimedLength(input);
    ZsyncIndex index;
    QString error;
    const bool accepted = parseZsyncIndex(input, archiveLength, &index, &error);
    QString sizeError;
    const qint64 announced = zsyncIndexSize(input, archiveLength, &sizeError);
    if (!accepted) {
        fuzzCheck(!error.isEmpty(), "a refusal says why");
        return 0;
    }
    fuzzCheck(index.length == archiveLength, "the index describes the archive it is held to");
    fuzzCheck(index.blockSize >= 1024 && index.blockSize <= 1024 * 1024
                  && (index.blockSize & (index.blockSize - 1)) == 0,
              "the block size is a power of two from 1 KiB to 1 MiB");
    fuzzCheck(index.rsumBytes >= 1 && index.rsumBytes <= 4 && index.checksumBytes >= 1 && index.checksumBytes <= 16,
              "the hash lengths fit the sums they cut");
    fuzzCheck(index.records.size() == index.blockCount() * index.recordSize(), "one record per block");
    fuzzCheck(announced == input.size(), "the header announces the size that was read");
    for (qint64 block = 0; block < index.blockCount(); ++block)
        fuzzCheck((index.rsum(block) & ~index.rsumMask()) == 0, "a stored rolling sum fits its mask");
    return 0;
}
