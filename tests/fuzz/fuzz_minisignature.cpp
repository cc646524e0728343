#include "fuzzcheck.h"
#include "release/minisignature.h"

#include <QList>

#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// A key pair made for fuzzing only (minisign -G -W); the seeds in corpus/fuzz_minisignature are
// minisign's signatures of `manifest` saved as "gateway-demo.json" (default, -t and -l).
const char publicKeyText[] = "RWSFpsEDFwexyI7+Dt3wT9q1mbN7baNqKrKke0LkK9Ip35FDn937Jsso";
// The Ed25519 seed inside the unencrypted secret key file.
const char secretSeedHex[] = "f922a34433b3640a9d9fcb9567788f83ff5239b88efd9acea1edf9ca346892cd";
const QByteArray manifest = QByteArrayLiteral("{\"product\": \"kova-gateway\", \"latestVersion\": \"2026.7.24\"}\n");
const QString manifestName = QStringLiteral("gateway-demo.json");
constexpr qint64 newestAccepted = 1700000000;

QByteArray ed25519Sign(const QByteArray &message)
{
    const QByteArray seed = QByteArray::fromHex(secretSeedHex);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                     reinterpret_cast<const unsigned char *>(seed.constData()), size_t(seed.size())),
        EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t length = sizeof signature;
    fuzzCheck(key && context && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
                  && EVP_DigestSign(context.get(), signature, &length,
                                    reinterpret_cast<const unsigned char *>(message.constData()),
                                    size_t(message.size()))
                         == 1,
              "the harness signs");
    return QByteArray(reinterpret_cast<const char *>(signature), qsizetype(length));
}

// A signature file the key really made, as minisign writes it, with any trusted comment.
QByteArray honestSignatureFile(const MinisignPublicKey &key, const QByteArray &trustedComment)
{
    static const QByteArray signature = [] {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(manifest.constData(), size_t(manifest.size()), digest, &length, EVP_blake2b512(), nullptr);
        return ed25519Sign(QByteArray(reinterpret_cast<const char *>(digest), qsizetype(length)));
    }();
    return "untrusted comment: signature from the fuzzing key\n" + ("ED" + key.keyId + signature).toBase64()
           + "\ntrusted comment: " + trustedComment + '\n' + ed25519Sign(signature + trustedComment).toBase64()
           + '\n';
}

// An accepted signature is bound to this manifest and its time: exactly one file: field naming
// it, exactly one timestamp: field giving the reported time, not older than the newest accepted,
// and the same file is refused once a later signature has been accepted.
void checkAccepted(const QByteArray &signatureFile, const MinisignPublicKey &key,
                   const ManifestSignatureResult &result)
{
    fuzzCheck(result.timestamp >= newestAccepted, "an accepted signature is not older than the newest accepted");
    int files = 0;
    int timestamps = 0;
    for (const QByteArray &field : result.trustedComment.toUtf8().split('\t')) {
        if (field.startsWith("file:")) {
            ++files;
            fuzzCheck(QString::fromUtf8(field.mid(5)) == manifestName, "file: names the manifest");
        } else if (field.startsWith("timestamp:")) {
            ++timestamps;
            const QByteArray digits = field.mid(10);
            bool ok = false;
            fuzzCheck(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })
                          && digits.toLongLong(&ok) == result.timestamp && ok,
                      "timestamp: gives the reported time in decimal digits");
        }
    }
    fuzzCheck(files == 1 && timestamps == 1, "exactly one file: and one timestamp: field");
    if (result.timestamp < std::numeric_limits<qint64>::max())
        fuzzCheck(!verifyManifestSignature(signatureFile, manifest, key, manifestName, result.timestamp + 1)
                       .error.isEmpty(),
                  "a signature older than the newest accepted is refused");
}

} // namespace

// Each input is checked twice: as a signature file of the manifest (mostly refused: only the
// seeds carry real signatures), and its third line (or first, when shorter) as the trusted
// comment of a signature the key really made, which reaches the checks of the trusted comment.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const MinisignPublicKey key = parseMinisignPublicKey(QString::fromLatin1(publicKeyText)).key;
    const QByteArray input = fuzzInput(data, size);
    // The public key parser only ever sees build settings, but it is a parser all the same.
    parseMinisignPublicKey(QString::fromUtf8(input));

    const ManifestSignatureResult asFile = verifyManifestSignature(input, manifest, key, manifestName, newestAccepted);
    if (asFile.error.isEmpty())
        checkAccepted(input, key, asFile);

    const QList<QByteArray> lines = input.split('\n');
    QByteArray comment = lines.size() >= 3 ? lines.at(2) : lines.at(0);
    if (comment.startsWith("trusted comment: "))
        comment = comment.mid(17);
    const QByteArray honest = honestSignatureFile(key, comment);
    const ManifestSignatureResult signedComment =
        verifyManifestSignature(honest, manifest, key, manifestName, newestAccepted);
    if (signedComment.error.isEmpty()) {
        fuzzCheck(signedComment.trustedComment == QString::fromUtf8(comment),
                  "the reported trusted comment is the signed one");
        checkAccepted(honest, key, signedComment);
    }
    return 0;
}
