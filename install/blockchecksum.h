#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

// The two sums of a block index: the rolling checksum, which can move along a file one byte at
// a time, and the MD4 of a block. A block shorter than the block size (the last one of a file)
// counts as padded with zero bytes for both.
struct RollingChecksum
{
    quint16 a = 0; // sum of the bytes
    quint16 b = 0; // sum of the bytes weighted blockSize, blockSize - 1, ..., 1

    // a in the high half, b in the low one: masked, what an index stores.
    quint32 value() const { return (quint32(a) << 16) | b; }
    // Moves the window one byte on: out leaves at its start, in enters at its end.
    void roll(uchar out, uchar in, int blockSize)
    {
        a = quint16(a + in - out);
        b = quint16(b + a - quint32(blockSize) * out);
    }
};

RollingChecksum rollingChecksum(const char *data, qint64 size, int blockSize);

// MD4 from OpenSSL's legacy provider, in a library context of its own so that loading it leaves
// the process's default providers alone. One object per thread.
class BlockDigest
{
public:
    BlockDigest();
    ~BlockDigest();
    BlockDigest(const BlockDigest &) = delete;
    BlockDigest &operator=(const BlockDigest &) = delete;

    // False when MD4 cannot be had here (no legacy provider).
    bool isAvailable() const;
    // The 16-byte MD4 of data zero-padded to blockSize; empty when unavailable.
    QByteArray md4(const char *data, qint64 size, int blockSize);

private:
    struct Context;
    std::unique_ptr<Context> context;
};
