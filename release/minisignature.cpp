/*
 * Checks minisign signatures of a manifest with OpenSSL. parseMinisignPublicKey splits a base64
 * public key into its key id and its Ed25519 key. verifyManifestSignature takes the four-line
 * signature file and verifies the prehashed signature over the manifest's BLAKE2b-512 digest. It
 * then verifies the global signature over that signature plus the trusted comment. Only after both
 * checks does it read the timestamp and file name from the comment. futureSignatureProblem
 * separately reports a timestamp lying too far beyond the given current time.
 */
#include "release/minisignature.h"

#include <QList>

#include <openssl/evp.h>

#include <memory>

namespace {

// Layout of the decoded blobs: two algorithm bytes, an 8-byte key id, then a 32-byte key or a
// 64-byte signature.
constexpr qsizetype keyIdBytes = 8;
constexpr qsizetype publicKeyBytes = 32;
constexpr qsizetype signatureBytes = 64;

const QString malformed = QStringLiteral("malformed signature file");

QByteArray decodeBase64(const QByteArray &text, bool *ok)
{
    // AbortOnBase64DecodingErrors makes any character outside the alphabet a failure instead of
    // letting it be skipped.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    *ok = bool(decoded) && !text.isEmpty();
    return decoded.decoded;
}

bool ed25519Verify(const QByteArray &publicKey, const QByteArray &signature, const QByteArray &message)
{
    // Both objects are freed by unique_ptr on every return path; a null key or context makes the
    // check return false.
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                    size_t(publicKey.size())),
        EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes no digest in the init call; EVP_DigestVerify then checks the whole message in
    // one shot.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
           == 1;
}

QByteArray blake2b512(const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_blake2b512(), nullptr) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

// The text after the prefix, or a null array when the line does not start with it.
QByteArray afterPrefix(const QByteArray &line, const char *prefix)
{
    return line.startsWith(prefix) ? line.mid(qsizetype(qstrlen(prefix))) : QByteArray();
}

bool isDecimal(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

MinisignPublicKeyResult parseMinisignPublicKey(const QString &text)
{
    MinisignPublicKeyResult result;
    const QByteArray trimmed = text.trimmed().toLatin1();
    // Empty key text returns the default result with no error text set.
    if (trimmed.isEmpty())
        return result;
    bool ok = false;
    const QByteArray bytes = decodeBase64(trimmed, &ok);
    if (!ok)
        result.error = QStringLiteral("not base64");
    else if (bytes.size() != 2 + keyIdBytes + publicKeyBytes)
        result.error = QStringLiteral("wrong length");
    else if (!bytes.startsWith("Ed"))
        result.error = QStringLiteral("unknown algorithm");
    else
        result.key = {bytes.mid(2, keyIdBytes), bytes.mid(2 + keyIdBytes)};
    return result;
}

ManifestSignatureResult verifyManifestSignature(const QByteArray &signatureFile, const QByteArray &manifest,
                                                const MinisignPublicKey &key, const QString &manifestName,
                                                qint64 newestAcceptedTimestamp)
{
    ManifestSignatureResult result;
    const auto refuse = [&result](const QString &reason) {
        result.error = reason;
        return result;
    };

    // Four lines, each may end in CR LF; nothing but the final line end after the fourth.
    QList<QByteArray> lines = signatureFile.split('\n');
    // A file ending in a newline splits into five parts with an empty last one; only that part is
    // dropped, so any real fifth line is refused.
    if (lines.size() == 5 && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() != 4)
        return refuse(malformed);
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QByteArray trustedComment = afterPrefix(lines.at(2), "trusted comment: ");
    // The untrusted comment must be present but its text is never used.
    if (afterPrefix(lines.at(0), "untrusted comment: ").isNull() || trustedComment.isNull())
        return refuse(malformed);
    bool signatureOk = false;
    bool globalOk = false;
    const QByteArray signatureLine = decodeBase64(lines.at(1), &signatureOk);
    const QByteArray globalSignature = decodeBase64(lines.at(3), &globalOk);
    // The signature line must decode to 74 bytes (tag, key id, signature) and the global line to
    // exactly 64.
    if (!signatureOk || !globalOk || signatureLine.size() != 2 + keyIdBytes + signatureBytes
        || globalSignature.size() != signatureBytes)
        return refuse(malformed);

    // "Ed" signs the file itself, which the signer had to hold in memory whole; the launcher
    // takes only minisign's default, the prehashed "ED".
    const QByteArray algorithm = signatureLine.left(2);
    if (algorithm == "Ed")
        return refuse(QStringLiteral("legacy signature"));
    if (algorithm != "ED")
        return refuse(malformed);
    // The key id is compared before any cryptography, so a file made with another key gets its own
    // message.
    if (signatureLine.mid(2, keyIdBytes) != key.keyId)
        return refuse(QStringLiteral("unknown key id"));
    const QByteArray signature = signatureLine.mid(2 + keyIdBytes);
    // For "ED" the signature covers the BLAKE2b-512 digest of the manifest, not the manifest bytes
    // themselves.
    if (!ed25519Verify(key.publicKey, signature, blake2b512(manifest)))
        return refuse(QStringLiteral("signature does not match the manifest"));
    // The global signature covers the 64 signature bytes followed by the comment text without its
    // prefix, which ties the comment to this very signature.
    if (!ed25519Verify(key.publicKey, globalSignature, signature + trustedComment))
        return refuse(QStringLiteral("trusted comment signature does not match"));

    // Only now is the trusted comment known to come from the key holder.
    QByteArray timestampText;
    QByteArray fileName;
    bool hasTimestamp = false;
    bool hasFile = false;
    // Fields are tab-separated; unknown fields are ignored, and each of timestamp and file may
    // appear only once.
    for (const QByteArray &field : trustedComment.split('\t')) {
        if (field.startsWith("timestamp:")) {
            if (hasTimestamp)
                return refuse(malformed);
            hasTimestamp = true;
            timestampText = field.mid(10);
        } else if (field.startsWith("file:")) {
            if (hasFile)
                return refuse(malformed);
            hasFile = true;
            fileName = field.mid(5);
        }
    }
    bool timestampOk = false;
    // isDecimal runs first so signs, spaces and empty text fail; toLongLong still fails on digits
    // beyond what qint64 holds.
    const qint64 timestamp = isDecimal(timestampText) ? timestampText.toLongLong(&timestampOk) : 0;
    if (!timestampOk || !hasFile)
        return refuse(malformed);
    // The file name must equal manifestName exactly once decoded as UTF-8.
    if (QString::fromUtf8(fileName) != manifestName)
        return refuse(QStringLiteral("signed for another file"));
    // An equal timestamp passes, so the release already accepted can be checked again.
    if (timestamp < newestAcceptedTimestamp)
        return refuse(QStringLiteral("signed earlier than the release already accepted"));

    result.trustedComment = QString::fromUtf8(trustedComment);
    result.timestamp = timestamp;
    return result;
}

QString futureSignatureProblem(qint64 timestamp, qint64 now)
{
    // Example: 100000 seconds ahead reads "27 hours"; 200000 seconds is 55 hours, shown as "2
    // days".
    const qint64 ahead = timestamp - now;
    if (ahead <= signatureClockSkewSeconds)
        return QString();
    constexpr qint64 hour = 60 * 60;
    const qint64 hours = ahead / hour;
    const QString distance = hours < 48 ? QStringLiteral("%1 hours").arg(hours)
                                        : QStringLiteral("%1 days").arg(hours / 24);
    return QStringLiteral("signed %1 in the future").arg(distance);
}
