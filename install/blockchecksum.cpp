#include "install/blockchecksum.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace {

// Fetched once for the whole process; EVP_MD objects may be shared between threads.
const EVP_MD *md4Method()
{
    static const EVP_MD *method = [] {
        OSSL_LIB_CTX *library = OSSL_LIB_CTX_new();
        if (!library || !OSSL_PROVIDER_load(library, "legacy"))
            return static_cast<EVP_MD *>(nullptr);
        return EVP_MD_fetch(library, "MD4", nullptr);
    }();
    return method;
}

} // namespace

RollingChecksum rollingChecksum(const char *data, qint64 size, int blockSize)
{
    // b weights each byte by its distance from the end, so it grows by a, the sum so far, at each
    // step. In runs of a fixed length the compiler vectorises the inner sums; the sums are
    // taken modulo 2^32 and only their low 16 bits count, so overflow is harmless.
    constexpr int run = 32;
    quint32 a = 0;
    quint32 b = 0;
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    qint64 i = 0;
    for (; i + run <= size; i += run) {
        quint32 sum = 0;
        quint32 weighted = 0;
        for (int j = 0; j < run; ++j) {
            sum += bytes[i + j];
            weighted += quint32(run - j) * bytes[i + j];
        }
        b += run * a + weighted;
        a += sum;
    }
    for (; i < size; ++i) {
        a += bytes[i];
        b += a;
    }
    // Zero padding up to the block size adds nothing to a but moves every byte further from the end.
    b += quint32(blockSize - size) * a;
    return {quint16(a), quint16(b)};
}

struct BlockDigest::Context
{
    EVP_MD_CTX *digest = EVP_MD_CTX_new();
    QByteArray padding;
};

BlockDigest::BlockDigest() : context(new Context) {}

BlockDigest::~BlockDigest()
{
    EVP_MD_CTX_free(context->digest);
}

bool BlockDigest::isAvailable() const
{
    return context->digest && md4Method();
}

QByteArray BlockDigest::md4(const char *data, qint64 size, int blockSize)
{
    if (!isAvailable())
        return QByteArray();
    if (size < blockSize && context->padding.size() < blockSize - size)
        context->padding = QByteArray(blockSize, '\0');
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = EVP_DigestInit_ex(context->digest, md4Method(), nullptr) == 1
        && EVP_DigestUpdate(context->digest, data, size_t(size)) == 1
        && (size >= blockSize
            || EVP_DigestUpdate(context->digest, context->padding.constData(), size_t(blockSize - size)) == 1)
        && EVP_DigestFinal_ex(context->digest, digest, &length) == 1;
    return done ? QByteArray(reinterpret_cast<const char *>(digest), int(length)) : QByteArray();
}
