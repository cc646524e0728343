#include "install/sha256.h"

#include <QFile>
#include <openssl/evp.h>

#include <memory>

QString sha256OfFile(const QString &filePath, QString *error, const StepControl &control)
{
    QFile file(filePath);
    const auto failure = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("Unable to open '%1' for hashing: %2.").arg(filePath, reason);
        return QString();
    };
    if (!file.open(QIODevice::ReadOnly))
        return failure(file.errorString());
    // OpenSSL rather than QCryptographicHash: for a client of gigabytes the difference is seconds.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return failure(QStringLiteral("SHA-256 is unavailable"));
    constexpr qint64 chunkSize = 1048576;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    // Read until read() itself reports the end: atEnd() trusts the stat size, which is 0 for
    // pseudo-files and would turn an unreadable file into the digest of empty input.
    const qint64 total = file.size();
    qint64 hashed = 0;
    qint64 read = 0;
    while ((read = file.read(buffer.data(), chunkSize)) > 0) {
        if (control.cancelled())
            return failure(QStringLiteral("cancelled"));
        if (EVP_DigestUpdate(context.get(), buffer.constData(), size_t(read)) != 1)
            return failure(QStringLiteral("SHA-256 is unavailable"));
        hashed += read;
        control.report(hashed, total);
    }
    if (read < 0)
        return failure(file.errorString());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return failure(QStringLiteral("SHA-256 is unavailable"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}
