#include "install/sha256.h"

#include <QFile>
#include <openssl/evp.h>

#include <memory>

QString sha256OfFile(const QString &filePath, QString *error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Unable to open '%1' for hashing: %2.").arg(filePath, file.errorString());
        return QString();
    }
    // OpenSSL rather than QCryptographicHash: hashing runs on the GUI thread, and for a large
    // client the difference is seconds of frozen window.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        if (error)
            *error = QStringLiteral("Unable to open '%1' for hashing: %2.").arg(filePath, QStringLiteral("SHA-256 is unavailable"));
        return QString();
    }
    constexpr qint64 chunkSize = 1048576;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    while (!file.atEnd()) {
        const qint64 read = file.read(buffer.data(), chunkSize);
        // A read error mid-file ends the hashing instead of looping on a file that never reaches its end.
        if (read < 0) {
            if (error)
                *error = QStringLiteral("Unable to open '%1' for hashing: %2.").arg(filePath, file.errorString());
            return QString();
        }
        EVP_DigestUpdate(context.get(), buffer.constData(), size_t(read));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}
