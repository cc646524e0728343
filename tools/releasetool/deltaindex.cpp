/*
 * Writes and checks zsync control files for release archives. writeDeltaIndex picks a block size
 * from the archive's size and reads the archive through forEachBlock. For each block it appends a
 * 4-byte rolling checksum and a 16-byte MD4 digest while feeding a whole-file SHA-1, then writes
 * the text header followed by the records. checkDeltaIndex walks the same blocks against a parsed
 * ZsyncIndex through blockMatchesIndex. Both need the MD4 of BlockDigest and give an error text,
 * empty on success.
 */
#include "deltaindex.h"

#include "install/blockchecksum.h"
#include "install/deltaassembler.h"
#include "net/zsyncindex.h"
#include "releasecommand.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <openssl/evp.h>

#include <functional>
#include <memory>

namespace {

// Rolling sum in full, MD4 in full, one block per match: the strongest form the format has.
constexpr int rsumBytes = 4;
// An MD4 digest is 16 bytes, so left(checksumBytes) keeps all of it.
constexpr int checksumBytes = 16;

// Calls take(block, bytes, length) for every block of the file in order; false with the
// reason when the file cannot be read or take refuses.
QString forEachBlock(const QString &path, int blockSize,
                     const std::function<QString(qint64 block, const char *bytes, qint64 length)> &take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    // Many blocks per read; a short read only ever comes at the end.
    QByteArray buffer(qint64(blockSize) * 256, Qt::Uninitialized);
    // Counts blocks across buffer refills, so numbering runs on from one read to the next.
    qint64 block = 0;
    qint64 read = 0;
    while ((read = file.read(buffer.data(), buffer.size())) > 0) {
        // For blockSize 4096 and a 10000-byte file, a single read gives blocks 0 and 1 of 4096
        // bytes and block 2 of 1808; the next read returns 0 and ends the loop.
        for (qint64 at = 0; at < read; at += blockSize, ++block) {
            const QString error = take(block, buffer.constData() + at, qMin<qint64>(blockSize, read - at));
            if (!error.isEmpty())
                return error;
        }
    }
    // A read of 0 is end of file and a negative read is an error. An empty file calls take zero
    // times and succeeds.
    return read < 0 ? QStringLiteral("cannot read %1: %2").arg(path, file.errorString()) : QString();
}

} // namespace

int deltaBlockSize(qint64 size)
{
    // Doubles from 4096 until its square reaches size or it hits 32768. For 10,000,000 bytes the
    // result is 4096, since 4096² = 16,777,216. For 100,000,000 bytes it is 16384, because 8192² =
    // 67,108,864 is still short of the size.
    int blockSize = 4096;
    while (blockSize < 32768 && qint64(blockSize) * blockSize < size)
        blockSize *= 2;
    return blockSize;
}

QString writeDeltaIndex(const QString &archivePath, const QString &indexPath, QString *detail)
{
    const QFileInfo archive(archivePath);
    const int blockSize = deltaBlockSize(archive.size());
    BlockDigest digest;
    if (!digest.isAvailable())
        return QStringLiteral("MD4 is not available (OpenSSL's legacy provider is missing)");
    // The context is freed by the unique_ptr on every return below.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha1(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!sha1 || EVP_DigestInit_ex(sha1.get(), EVP_sha1(), nullptr) != 1)
        return QStringLiteral("SHA-1 is not available");

    QByteArray records;
    // One 20-byte record per block, plus one block for a partial last one.
    records.reserve((archive.size() / blockSize + 1) * (rsumBytes + checksumBytes));
    const QString error = forEachBlock(archivePath, blockSize, [&](qint64, const char *bytes, qint64 length) {
        const quint32 rsum = rollingChecksum(bytes, length, blockSize).value();
        // The rolling sum is stored most significant byte first, with shifts of 24, 16, 8 and 0.
        for (int shift = 8 * (rsumBytes - 1); shift >= 0; shift -= 8)
            records.append(char(rsum >> shift));
        records.append(digest.md4(bytes, length, blockSize).left(checksumBytes));
        // SHA-1 covers only the real bytes of each block, so it is the digest of exactly the file.
        EVP_DigestUpdate(sha1.get(), bytes, size_t(length));
        return QString();
    });
    if (!error.isEmpty())
        return error;
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int sumLength = 0;
    EVP_DigestFinal_ex(sha1.get(), sum, &sumLength);

    const QString name = archive.fileName();
    // The C locale keeps day and month names in English whatever the system locale is.
    const QString modified = QLocale::c().toString(archive.lastModified().toUTC(),
                                                   QStringLiteral("ddd, dd MMM yyyy hh:mm:ss +0000"));
    // Hash-Lengths 1,4,16 means one block per match, with the rolling and MD4 sums at full width.
    // arg(name, modified) fills %1 and %2, and %1 serves both Filename and URL, so the URL is the
    // bare file name. Each later arg fills %3 to %7 in order.
    const QByteArray header = QStringLiteral("zsync: 0.6.2\nFilename: %1\nMTime: %2\nBlocksize: %3\nLength: %4\n"
                                             "Hash-Lengths: 1,%5,%6\nURL: %1\nSHA-1: %7\n\n")
                                  .arg(name, modified)
                                  .arg(blockSize)
                                  .arg(archive.size())
                                  .arg(rsumBytes)
                                  .arg(checksumBytes)
                                  .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(sum),
                                                                      int(sumLength)).toHex()))
                                  .toUtf8();
    if (const QString written = writeAtomically(indexPath, header + records); !written.isEmpty())
        return written;
    *detail = QStringLiteral("%1: %2 blocks of %3 bytes").arg(indexPath).arg(records.size() / (rsumBytes + checksumBytes)).arg(blockSize);
    return QString();
}

QString checkDeltaIndex(const QString &archivePath, const ZsyncIndex &index)
{
    BlockDigest digest;
    if (!digest.isAvailable())
        return QStringLiteral("MD4 is not available (OpenSSL's legacy provider is missing)");
    // For block 2 of a 10000-byte file at 4096-byte blocks, the message gives bytes 8192-9999.
    return forEachBlock(archivePath, index.blockSize, [&](qint64 block, const char *bytes, qint64 length) {
        if (!blockMatchesIndex(index, block, bytes, digest))
            return QStringLiteral("block %1 (bytes %2-%3) does not match the index")
                .arg(block)
                .arg(index.blockStart(block))
                .arg(index.blockStart(block) + length - 1);
        return QString();
    });
}
