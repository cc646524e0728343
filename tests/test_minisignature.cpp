/*
 * Tests reading minisign-format public keys with parseMinisignPublicKey, checking signature files
 * with verifyManifestSignature, and the wording of futureSignatureProblem. A signature check takes
 * the signature bytes, the manifest bytes, the key, the expected file name and the newest
 * timestamp already accepted. initTestCase signs one fixed manifest with the external minisign
 * tool through MinisignKeyPair, using several option sets, and keeps each signature in a member.
 * The data functions build more cases by editing single lines, or single decoded bytes, of the
 * valid signature. An empty error means accepted, and the whole case is skipped when the tool is
 * missing.
 */
#include "release/minisignature.h"
#include "support/minisigner.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString manifestName = QStringLiteral("client-kova-demo.json");
// The closing newline is part of the signed bytes, and the "one byte more" row appends a space
// after it.
const QByteArray manifestBytes = R"({"product":"kova-demo","latestVersion":"2026.7.24"})"
                                 "\n";

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opened and the whole buffer was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QList<QByteArray> linesOf(const QByteArray &signature)
{
    QList<QByteArray> lines = signature.split('\n');
    // Drops only the empty piece after a final newline, so a standard four-line signature gives
    // four lines whether or not it ends with one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray joinLines(const QList<QByteArray> &lines)
{
    // Always ends with exactly one newline, even when the source lacked the last one.
    return lines.join('\n') + '\n';
}

QByteArray withLine(const QByteArray &signature, int index, const QByteArray &line)
{
    QList<QByteArray> lines = linesOf(signature);
    // The index must exist, so this edits one line of a four-line signature without changing the
    // others.
    lines[index] = line;
    return joinLines(lines);
}

QByteArray withoutLine(const QByteArray &signature, int index)
{
    QList<QByteArray> lines = linesOf(signature);
    lines.removeAt(index);
    return joinLines(lines);
}

// Flips one bit of the decoded byte at offset of a base64 line and encodes it again, so the
// line stays well-formed and only the signed data changes.
QByteArray withDecodedByteFlipped(const QByteArray &signature, int line, int offset)
{
    QByteArray decoded = QByteArray::fromBase64(linesOf(signature).at(line));
    // XOR with 0x01 flips the lowest bit, so a byte 0x41 becomes 0x40.
    decoded[offset] = char(decoded.at(offset) ^ 0x01);
    return withLine(signature, line, decoded.toBase64());
}

qint64 timestampOf(const QByteArray &signature)
{
    // Compiled once. It takes the first run of digits after "timestamp:", and a signature without
    // one gives an empty capture, which toLongLong turns into 0.
    static const QRegularExpression field(QStringLiteral("timestamp:(\\d+)"));
    return field.match(QString::fromLatin1(signature)).captured(1).toLongLong();
}

} // namespace

// Signatures are made once in initTestCase and shared by every data row, so the data functions do
// no signing of their own.
class TestMinisignature : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void testPublicKey_data();
    void testPublicKey();
    void testVerification_data();
    void testVerification();
    void testAcceptedFields();
    void testFutureSignature_data();
    void testFutureSignature();

private:
    // Holds the key pairs and the signed manifests for the whole run, and is removed when the test
    // object goes.
    QTemporaryDir dir;
    std::unique_ptr<MinisignKeyPair> keys;
    std::unique_ptr<MinisignKeyPair> otherKeys;
    // Each of these members holds a complete signature file as produced by the tool.
    QByteArray valid;
    QByteArray legacy;
    QByteArray otherKey;
    QByteArray otherFile;
    QByteArray customComment;
    QByteArray fieldsMissing;
    QByteArray timestampNotANumber;
    QByteArray timestampTwice;
};

void TestMinisignature::initTestCase()
{
    // Skipping in initTestCase skips every test function of this case.
    if (!minisignAvailable())
        QSKIP("minisign is missing (bash scripts/setup.sh installs it)");
    QVERIFY(dir.isValid());
    keys = std::make_unique<MinisignKeyPair>(dir.path(), QStringLiteral("release"));
    otherKeys = std::make_unique<MinisignKeyPair>(dir.path(), QStringLiteral("other"));
    QVERIFY(keys->isValid() && otherKeys->isValid());

    const QString manifest = dir.filePath(manifestName);
    QVERIFY(writeBytes(manifest, manifestBytes));
    valid = keys->sign(manifest);
    // "-l" produces a legacy signature, which verification must reject with its own error.
    legacy = keys->sign(manifest, {QStringLiteral("-l")});
    otherKey = otherKeys->sign(manifest);
    // "-t" sets the trusted comment. A field other than timestamp and file must be accepted and
    // kept.
    customComment = keys->sign(manifest, {QStringLiteral("-t"),
                                          QStringLiteral("timestamp:1700000000\tfile:%1\tchannel:stable").arg(manifestName)});
    fieldsMissing = keys->sign(manifest, {QStringLiteral("-t"), QStringLiteral("release 2026.7.24")});
    timestampNotANumber =
        keys->sign(manifest, {QStringLiteral("-t"), QStringLiteral("timestamp:soon\tfile:%1").arg(manifestName)});
    // Two timestamp fields make the comment malformed, whichever value comes first.
    timestampTwice = keys->sign(manifest, {QStringLiteral("-t"),
                                           QStringLiteral("timestamp:1\tfile:%1\ttimestamp:9999999999").arg(manifestName)});
    // The same bytes under another name: a Gateway manifest's signature says file:gateway-demo.json.
    const QString renamed = dir.filePath(QStringLiteral("gateway-demo.json"));
    QVERIFY(writeBytes(renamed, manifestBytes));
    otherFile = keys->sign(renamed);
    QVERIFY(!valid.isEmpty() && !legacy.isEmpty() && !otherKey.isEmpty() && !otherFile.isEmpty()
            && !customComment.isEmpty() && !fieldsMissing.isEmpty() && !timestampNotANumber.isEmpty()
            && !timestampTwice.isEmpty());
}

void TestMinisignature::testPublicKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("isNull");

    QTest::newRow("minisign public key") << keys->publicKeyText() << QString() << false;
    // Whitespace around the key must be trimmed rather than rejected.
    QTest::newRow("surrounded by white space") << " \t" + keys->publicKeyText() + "\n" << QString() << false;
    // Blank text gives a null key with no error.
    QTest::newRow("blank: no key") << QStringLiteral("  ") << QString() << true;
    // Replaces the character at index 5 with '*', which is not in the base64 alphabet.
    QTest::newRow("not base64") << keys->publicKeyText().replace(5, 1, QLatin1Char('*')) << "not base64" << true;
    // Fifty-two characters decode to too few bytes for a key.
    QTest::newRow("truncated") << keys->publicKeyText().left(52) << "wrong length" << true;
    QFile secret(keys->secretKeyPath());
    QVERIFY(secret.open(QIODevice::ReadOnly));
    // The second line of the secret key file is valid base64, but it has the wrong length for a
    // public key.
    QTest::newRow("secret key line") << QString::fromLatin1(secret.readAll().split('\n').value(1)) << "wrong length"
                                     << true;
    QByteArray otherAlgorithm = QByteArray::fromBase64(keys->publicKeyText().toLatin1());
    // Changes the second byte of the algorithm tag, giving the algorithm named in the row.
    otherAlgorithm[1] = 'D';
    QTest::newRow("algorithm ED is no key algorithm")
        << QString::fromLatin1(otherAlgorithm.toBase64()) << "unknown algorithm" << true;
}

void TestMinisignature::testPublicKey()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(bool, isNull);

    const MinisignPublicKeyResult result = parseMinisignPublicKey(text);
    QCOMPARE(result.error, error);
    QCOMPARE(result.key.isNull(), isNull);
    if (!isNull) {
        // A parsed key has an 8-byte key id and a 32-byte Ed25519 public key, and it must verify
        // the valid signature.
        QCOMPARE(result.key.keyId.size(), 8);
        QCOMPARE(result.key.publicKey.size(), 32);
        // A newest accepted value of 0 sets no lower bound on any present-day timestamp.
        QCOMPARE(verifyManifestSignature(valid, manifestBytes, result.key, manifestName, 0).error, QString());
    }
}

void TestMinisignature::testVerification_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<qint64>("newestAccepted");
    QTest::addColumn<QString>("error");

    const QString malformed = QStringLiteral("malformed signature file");
    const QString manifestMismatch = QStringLiteral("signature does not match the manifest");
    const QString commentMismatch = QStringLiteral("trusted comment signature does not match");
    const qint64 signedAt = timestampOf(valid);
    QByteArray changedManifest = manifestBytes;
    // Flips one bit of manifest byte 20, so the manifest is the same length but no longer the
    // signed data.
    changedManifest[20] = char(changedManifest.at(20) ^ 0x01);

    QTest::newRow("valid prehashed") << valid << manifestBytes << qint64(0) << QString();
    // Both CR LF line ends and a missing last newline are accepted.
    QTest::newRow("valid with CR LF line ends") << QByteArray(valid).replace("\n", "\r\n") << manifestBytes
                                                << qint64(0) << QString();
    QTest::newRow("valid without the last line end") << valid.chopped(1) << manifestBytes << qint64(0) << QString();
    QTest::newRow("legacy") << legacy << manifestBytes << qint64(0) << "legacy signature";
    QTest::newRow("another key") << otherKey << manifestBytes << qint64(0) << "unknown key id";

    QTest::newRow("manifest: one byte flipped") << valid << changedManifest << qint64(0) << manifestMismatch;
    QTest::newRow("manifest: one byte more") << valid << manifestBytes + ' ' << qint64(0) << manifestMismatch;
    // The decoded signature line holds 2 algorithm bytes, 8 key id bytes and then the signature.
    // So offset 40 changes the signature, offset 3 the key id, and offset 0 the algorithm.
    QTest::newRow("signature: one byte flipped") << withDecodedByteFlipped(valid, 1, 40) << manifestBytes
                                                 << qint64(0) << manifestMismatch;
    QTest::newRow("signature: key id byte flipped") << withDecodedByteFlipped(valid, 1, 3) << manifestBytes
                                                    << qint64(0) << "unknown key id";
    QTest::newRow("signature: algorithm unknown") << withDecodedByteFlipped(valid, 1, 0) << manifestBytes
                                                  << qint64(0) << malformed;
    QByteArray laterComment = linesOf(valid).at(2);
    // Putting a 9 in front of the digits raises the timestamp. The line stays well-formed, but it
    // no longer matches the global signature.
    laterComment.replace("timestamp:", "timestamp:9");
    QTest::newRow("trusted comment: timestamp changed") << withLine(valid, 2, laterComment) << manifestBytes
                                                        << qint64(0) << commentMismatch;
    QByteArray flippedComment = linesOf(valid).at(2);
    flippedComment[flippedComment.size() - 1] = char(flippedComment.back() ^ 0x01);
    QTest::newRow("trusted comment: last byte flipped") << withLine(valid, 2, flippedComment) << manifestBytes
                                                        << qint64(0) << commentMismatch;
    // The global signature covers the trusted comment, so damaging it gives the comment error, not
    // the manifest error.
    QTest::newRow("global signature: one byte flipped") << withDecodedByteFlipped(valid, 3, 10) << manifestBytes
                                                        << qint64(0) << commentMismatch;

    // Cut to 60 characters, too short for the decoded layout.
    QTest::newRow("signature line truncated") << withLine(valid, 1, linesOf(valid).at(1).left(60)) << manifestBytes
                                              << qint64(0) << malformed;
    QTest::newRow("global signature truncated") << withLine(valid, 3, linesOf(valid).at(3).left(44))
                                                << manifestBytes << qint64(0) << malformed;
    QByteArray badCharacter = linesOf(valid).at(1);
    badCharacter[10] = '*';
    QTest::newRow("signature line: bad base64") << withLine(valid, 1, badCharacter) << manifestBytes << qint64(0)
                                                << malformed;
    QTest::newRow("global signature: bad base64") << withLine(valid, 3, "not base64 at all") << manifestBytes
                                                  << qint64(0) << malformed;
    QTest::newRow("untrusted comment missing") << withoutLine(valid, 0) << manifestBytes << qint64(0) << malformed;
    QTest::newRow("untrusted comment without its prefix")
        << withLine(valid, 0, "comment: signature") << manifestBytes << qint64(0) << malformed;
    QTest::newRow("trusted comment missing") << withoutLine(valid, 2) << manifestBytes << qint64(0) << malformed;
    QTest::newRow("global signature missing") << withoutLine(valid, 3) << manifestBytes << qint64(0) << malformed;
    // A fifth line makes the file malformed even though the first four are valid.
    QTest::newRow("a line more") << valid + "RWQ=\n" << manifestBytes << qint64(0) << malformed;
    QTest::newRow("empty file") << QByteArray() << manifestBytes << qint64(0) << malformed;
    // Unsigned manifest text in place of a signature must be rejected as malformed.
    QTest::newRow("the manifest itself") << manifestBytes << manifestBytes << qint64(0) << malformed;

    QTest::newRow("trusted comment without timestamp and file") << fieldsMissing << manifestBytes << qint64(0)
                                                                << malformed;
    QTest::newRow("timestamp not a number") << timestampNotANumber << manifestBytes << qint64(0) << malformed;
    QTest::newRow("timestamp twice") << timestampTwice << manifestBytes << qint64(0) << malformed;
    QTest::newRow("wrong file name") << otherFile << manifestBytes << qint64(0) << "signed for another file";

    // A newest accepted one second after the signature's own timestamp rejects it as older. An
    // equal value accepts it as the same release, and a value one second earlier accepts it too.
    QTest::newRow("older timestamp") << valid << manifestBytes << signedAt + 1
                                     << "signed earlier than the release already accepted";
    QTest::newRow("same timestamp: the same release again") << valid << manifestBytes << signedAt << QString();
    QTest::newRow("newer timestamp") << valid << manifestBytes << signedAt - 1 << QString();
}

void TestMinisignature::testVerification()
{
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, manifest);
    QFETCH(qint64, newestAccepted);
    QFETCH(QString, error);

    const MinisignPublicKeyResult key = parseMinisignPublicKey(keys->publicKeyText());
    QVERIFY(key.error.isEmpty());
    const ManifestSignatureResult result =
        verifyManifestSignature(signature, manifest, key.key, manifestName, newestAccepted);
    QCOMPARE(result.error, error);
    if (error.isEmpty()) {
        QCOMPARE(result.timestamp, timestampOf(valid));
        // mid(17) skips the 17-character "trusted comment: " prefix, so the result holds the
        // comment alone.
        QCOMPARE(result.trustedComment, QString::fromLatin1(linesOf(valid).at(2).mid(17)).trimmed());
    } else {
        // A failed check leaves both the timestamp and the comment empty.
        QCOMPARE(result.timestamp, qint64(0));
        QCOMPARE(result.trustedComment, QString());
    }
}

void TestMinisignature::testAcceptedFields()
{
    const MinisignPublicKeyResult key = parseMinisignPublicKey(keys->publicKeyText());
    const ManifestSignatureResult result = verifyManifestSignature(customComment, manifestBytes, key.key, manifestName, 0);
    QCOMPARE(result.error, QString());
    // The timestamp comes from the signature's own trusted comment, not from the time of signing.
    QCOMPARE(result.timestamp, qint64(1700000000));
    QCOMPARE(result.trustedComment, QStringLiteral("timestamp:1700000000\tfile:%1\tchannel:stable").arg(manifestName));
}

void TestMinisignature::testFutureSignature_data()
{
    QTest::addColumn<qint64>("ahead");
    QTest::addColumn<QString>("problem");

    const qint64 hour = 3600;
    // Up to a whole day ahead there is no problem. Past that, hours are truncated below two days,
    // so 48 h - 1 s reads as 47 hours, and from two days on the value is given in days.
    QTest::newRow("signed in the past") << -30 * 24 * hour << "";
    QTest::newRow("signed now") << qint64(0) << "";
    QTest::newRow("a whole day ahead") << 24 * hour << "";
    QTest::newRow("a second over a day") << 24 * hour + 1 << "signed 24 hours in the future";
    QTest::newRow("just under two days") << 48 * hour - 1 << "signed 47 hours in the future";
    QTest::newRow("two days") << 48 * hour << "signed 2 days in the future";
    QTest::newRow("a year") << 365 * 24 * hour << "signed 365 days in the future";
}

void TestMinisignature::testFutureSignature()
{
    QFETCH(qint64, ahead);
    QFETCH(QString, problem);

    // A fixed "now" keeps the results independent of the clock.
    const qint64 now = 1785000000;
    QCOMPARE(futureSignatureProblem(now + ahead, now), problem);
}

// Needs no GUI, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestMinisignature)
#include "test_minisignature.moc"
