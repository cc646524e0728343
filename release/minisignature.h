#pragma once

#include <QByteArray>
#include <QString>

// The key of a minisign.pub file's second line: base64 of "Ed", an 8-byte key id and an
// Ed25519 public key of 32 bytes.
struct MinisignPublicKey
{
    QByteArray keyId;
    QByteArray publicKey;

    bool isNull() const { return publicKey.isEmpty(); }
};

// Blank text gives a null key and no error.
struct MinisignPublicKeyResult
{
    MinisignPublicKey key;
    QString error;
};

MinisignPublicKeyResult parseMinisignPublicKey(const QString &text);

// An accepted signature's trusted comment and its timestamp: field; on refusal `error` holds the
// reason and the rest is empty.
struct ManifestSignatureResult
{
    QString trustedComment;
    qint64 timestamp = 0;
    QString error;
};

// Checks a minisign signature file against the manifest's exact bytes and the key, then binds
// it to the manifest: its trusted comment must carry timestamp: and file: fields, file: must be
// manifestName and the timestamp must not be older than newestAcceptedTimestamp.
ManifestSignatureResult verifyManifestSignature(const QByteArray &signatureFile, const QByteArray &manifest,
                                                const MinisignPublicKey &key, const QString &manifestName,
                                                qint64 newestAcceptedTimestamp);

// How far ahead of the local clock a signature may be dated: clocks drift and time zones get
// mixed up, but a release dated further ahead would, once its time were remembered, refuse every
// correctly dated release after it.
constexpr qint64 signatureClockSkewSeconds = 24 * 60 * 60;

// Empty when timestamp is at most signatureClockSkewSeconds after now (both Unix seconds), else
// the refusal, "signed %1 in the future".
QString futureSignatureProblem(qint64 timestamp, qint64 now);
