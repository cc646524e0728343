/*
 * Tests the parsers that turn gateway and client release manifests (JSON) into GatewayRelease and
 * ClientRelease records, along with the edition-to-product mapping and the delta-index URL helper.
 * Each case starts from a valid template manifest, changes one or two members at a slash path with
 * edited(), serializes it and parses it. Error rows pin the exact message, which fields are
 * checked first when several are wrong, and that a rejected manifest leaves the record at its
 * defaults. Worked-example rows show which values are trimmed and which members are ignored.
 * fields() flattens a record into a string list, so QCOMPARE points at the field that differs.
 */
#include "release/releasemanifest.h"
#include "release/releaserules.h"
#include "support/testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// Shaped like a SHA-256 hex digest. The same value is reused in manifests and expectations, so a
// comparison only checks that it passes through unchanged.
const QString sha = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// Marker for "delete this member" in edited(); it also stands for "member absent" in the
// delta-index rows.
const QJsonValue removed(QJsonValue::Undefined);

// Valid gateway template. installerSizeBytes is left out, and the worked example shows it then
// parses as 0.
QJsonObject gatewayManifest()
{
    return QJsonObject{
        {QStringLiteral("product"), QStringLiteral("kova-gateway")},
        {QStringLiteral("edition"), QStringLiteral("demo")},
        {QStringLiteral("channel"), QStringLiteral("stable")},
        {QStringLiteral("latestVersion"), QStringLiteral("2026.7.24")},
        {QStringLiteral("minimumVersion"), QStringLiteral("2026.7.1")},
        {QStringLiteral("installerUrl"),
         QStringLiteral("https://releases.example.test/gateway/demo/gateway-setup-2026.7.24.exe")},
        {QStringLiteral("installerSha256"), sha},
        {QStringLiteral("upgrade"),
         QJsonObject{{QStringLiteral("url"), QStringLiteral("https://www.example.test/kova/full")},
                     {QStringLiteral("fullLatestVersion"), QStringLiteral("2026.8.0")}}},
    };
}

// Valid client template. 701234567 is exactly representable as a double, which the fraction-free
// double row at 592 relies on.
QJsonObject clientManifest()
{
    return QJsonObject{
        {QStringLiteral("product"), QStringLiteral("kova-demo")},
        {QStringLiteral("channel"), QStringLiteral("stable")},
        {QStringLiteral("latestVersion"), QStringLiteral("2026.7.24")},
        {QStringLiteral("minimumVersion"), QStringLiteral("2026.7.1")},
        {QStringLiteral("artifact"),
         QJsonObject{{QStringLiteral("url"), QStringLiteral("https://releases.example.test/kova-demo-2026.7.24.zip")},
                     {QStringLiteral("sha256"), sha},
                     {QStringLiteral("sizeBytes"), 701234567}}},
        {QStringLiteral("launch"),
         QJsonObject{{QStringLiteral("exePath"), QStringLiteral("bin/Client.exe")},
                     {QStringLiteral("args"), QJsonArray{QStringLiteral("--windowed")}}}},
    };
}

// The object with the member at a slash-separated path set to value, or removed when value is `removed`.
QJsonObject edited(QJsonObject object, const QString &path, const QJsonValue &value)
{
    // The path is split at its first slash only. "upgrade/url", for example, edits "url" inside a
    // copy of the "upgrade" object, and the result is put back under "upgrade".
    const int slash = path.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const QString head = path.left(slash);
        // A missing or non-object parent turns into an empty object. Editing "launch/exePath"
        // after "launch" was set to a string would therefore replace that string with an object.
        object.insert(head, edited(object.value(head).toObject(), path.mid(slash + 1), value));
    } else if (value.isUndefined()) {
        object.remove(path);
    } else {
        object.insert(path, value);
    }
    return object;
}

QByteArray bytes(const QJsonObject &object)
{
    // Indented output, so the parser also sees ordinary whitespace between members.
    return QJsonDocument(object).toJson();
}

// Every field in record order, so a comparison shows which one differs.
QStringList fields(const GatewayRelease &r)
{
    // The size becomes text and hasUpgrade a word, so every field compares as a string in one
    // list.
    return {r.product,         r.edition, r.channel, r.latestVersion, r.minimumVersion, r.installerUrl,
            r.installerSha256, QString::number(r.installerSizeBytes),
            r.hasUpgrade ? QStringLiteral("upgrade") : QStringLiteral("no upgrade"),
            r.upgradeUrl,      r.upgradeFullLatestVersion};
}

// Same flattening for client records. The launch arguments are appended last, so a different
// argument count shows up as a length difference.
QStringList fields(const ClientRelease &r)
{
    return QStringList{r.product,
                       r.channel,
                       r.latestVersion,
                       r.minimumVersion,
                       r.artifactUrl,
                       r.artifactSha256,
                       QString::number(r.artifactSizeBytes),
                       r.launchExePath}
           + r.launchArgs;
}

} // namespace

class TestReleaseManifest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One IsolatedHome for the whole run, created before the first test and released with the test
    // object.
    void initTestCase() { home = std::make_unique<IsolatedHome>(); }

    void testGatewayErrors_data();
    void testGatewayErrors();
    void testClientErrors_data();
    void testClientErrors();
    void testGatewayWorkedExample_data();
    void testGatewayWorkedExample();
    void testClientWorkedExample_data();
    void testClientWorkedExample();
    void testProductIdForEdition_data();
    void testProductIdForEdition();
    void testDeltaIndexUrl_data();
    void testDeltaIndexUrl();

private:
    std::unique_ptr<IsolatedHome> home;
};

// Each row holds a body and the exact error expected. An empty error means the manifest must be
// accepted.
void TestReleaseManifest::testGatewayErrors_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    const QJsonObject good = gatewayManifest();
    const QJsonObject noUpgrade = edited(good, QStringLiteral("upgrade"), removed);

    // JSON syntax errors carry the Qt parse error text after a gateway-specific prefix.
    QTest::newRow("empty body") << QByteArray() << "Invalid gateway release JSON: illegal value.";
    QTest::newRow("truncated") << QByteArray("{\"product\": ") << "Invalid gateway release JSON: unterminated object.";
    QTest::newRow("garbage after the object") << QByteArray("{}x")
                                              << "Invalid gateway release JSON: garbage at the end of the document.";
    QTest::newRow("array root") << QByteArray("[{\"product\": \"kova-gateway\"}]")
                                << "Gateway release JSON root must be an object.";
    QTest::newRow("empty object") << bytes(QJsonObject()) << "Missing required field 'product'.";
    // When several members are wrong, only the first is reported, in the order product, edition,
    // channel, latestVersion, minimumVersion, installerUrl, installerSha256.
    QTest::newRow("product and edition missing: product first")
        << bytes(edited(edited(good, "product", removed), "edition", removed)) << "Missing required field 'product'.";
    // "Product" does not count as "product", so the required member is still missing.
    QTest::newRow("member names are case-sensitive")
        << bytes(edited(edited(good, "product", removed), "Product", QStringLiteral("kova-gateway")))
        << "Missing required field 'product'.";
    QTest::newRow("edition null") << bytes(edited(good, "edition", QJsonValue()))
                                  << "Required field 'edition' must be a string.";
    QTest::newRow("channel blank") << bytes(edited(good, "channel", QStringLiteral("  ")))
                                   << "Required field 'channel' must not be empty.";
    QTest::newRow("latestVersion number") << bytes(edited(good, "latestVersion", 2026))
                                          << "Required field 'latestVersion' must be a string.";
    // minimumVersion comes before installerUrl, so the blank URL is never reached.
    QTest::newRow("minimumVersion missing before installerUrl blank")
        << bytes(edited(edited(good, "minimumVersion", removed), "installerUrl", QString()))
        << "Missing required field 'minimumVersion'.";
    QTest::newRow("installerUrl missing") << bytes(edited(good, "installerUrl", removed))
                                          << "Missing required field 'installerUrl'.";
    QTest::newRow("installerSha256 array") << bytes(edited(good, "installerSha256", QJsonArray{sha}))
                                           << "Required field 'installerSha256' must be a string.";
    // All required root members are checked before the optional upgrade object.
    QTest::newRow("root member before upgrade")
        << bytes(edited(edited(good, "installerSha256", removed), "upgrade", QJsonValue()))
        << "Missing required field 'installerSha256'.";
    // installerSizeBytes is optional, but once present it must be a number (string or null gives
    // "an integer"). That number must also be whole and at least 0 (-1 or 12.5 gives "non-negative
    // integer").
    QTest::newRow("installerSizeBytes negative") << bytes(edited(good, "installerSizeBytes", -1))
                                                 << "Required field 'installerSizeBytes' must be a non-negative integer.";
    QTest::newRow("installerSizeBytes a fraction") << bytes(edited(good, "installerSizeBytes", 12.5))
                                                   << "Required field 'installerSizeBytes' must be a non-negative integer.";
    QTest::newRow("installerSizeBytes as a string of digits")
        << bytes(edited(good, "installerSizeBytes", QStringLiteral("123")))
        << "Required field 'installerSizeBytes' must be an integer.";
    QTest::newRow("installerSizeBytes null") << bytes(edited(good, "installerSizeBytes", QJsonValue()))
                                             << "Required field 'installerSizeBytes' must be an integer.";
    // An upgrade member that is present must be an object; null does not count as absent.
    QTest::newRow("upgrade null") << bytes(edited(good, "upgrade", QJsonValue()))
                                  << "Optional field 'upgrade' must be an object.";
    QTest::newRow("upgrade string") << bytes(edited(good, "upgrade", QStringLiteral("https://www.example.test/")))
                                    << "Optional field 'upgrade' must be an object.";
    // Problems inside upgrade are reported with the "Invalid upgrade metadata: " prefix followed
    // by the same messages used at the root.
    QTest::newRow("upgrade empty object") << bytes(edited(good, "upgrade", QJsonObject()))
                                          << "Invalid upgrade metadata: Missing required field 'url'.";
    QTest::newRow("upgrade url number") << bytes(edited(good, "upgrade/url", 1))
                                        << "Invalid upgrade metadata: Required field 'url' must be a string.";
    QTest::newRow("upgrade fullLatestVersion blank")
        << bytes(edited(good, "upgrade/fullLatestVersion", QStringLiteral(" \t")))
        << "Invalid upgrade metadata: Required field 'fullLatestVersion' must not be empty.";
    // The template with upgrade removed is accepted; that member is optional.
    QTest::newRow("without upgrade") << bytes(noUpgrade) << "";
    // Version strings only need to be non-empty strings here; their format is not judged.
    QTest::newRow("version words are not judged here")
        << bytes(edited(good, "latestVersion", QStringLiteral("latest"))) << "";
}

void TestReleaseManifest::testGatewayErrors()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    const GatewayReleaseResult result = parseGatewayRelease(body);

    QCOMPARE(result.error, error);
    // A rejected manifest must leave the whole record at its defaults, never partly filled.
    if (!error.isEmpty())
        QCOMPARE(fields(result.release), fields(GatewayRelease()));
}

void TestReleaseManifest::testClientErrors_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    const QJsonObject good = clientManifest();

    // Same syntax-error wording as the gateway parser, with a client-specific prefix.
    QTest::newRow("empty body") << QByteArray() << "Invalid client release JSON: illegal value.";
    QTest::newRow("array root") << QByteArray("[]") << "Client release JSON root must be an object.";
    // Only the first failing member is reported, even when the artifact object is missing too.
    QTest::newRow("product and artifact missing: product only")
        << bytes(edited(edited(good, "product", removed), "artifact", removed)) << "Missing required field 'product'.";
    QTest::newRow("channel bool") << bytes(edited(good, "channel", true))
                                  << "Required field 'channel' must be a string.";
    QTest::newRow("minimumVersion blank") << bytes(edited(good, "minimumVersion", QString()))
                                          << "Required field 'minimumVersion' must not be empty.";
    QTest::newRow("artifact missing") << bytes(edited(good, "artifact", removed))
                                      << "Missing required field 'artifact'.";
    QTest::newRow("artifact array") << bytes(edited(good, "artifact", QJsonArray()))
                                    << "Required field 'artifact' must be an object.";
    // The whole artifact object is checked before launch, so the launch problem stays unreported.
    QTest::newRow("artifact url and launch exePath missing: artifact only")
        << bytes(edited(edited(good, "artifact/url", removed), "launch/exePath", removed))
        << "Invalid artifact metadata: Missing required field 'url'.";
    QTest::newRow("sha256 blank") << bytes(edited(good, "artifact/sha256", QStringLiteral(" ")))
                                  << "Invalid artifact metadata: Required field 'sha256' must not be empty.";
    QTest::newRow("sizeBytes missing") << bytes(edited(good, "artifact/sizeBytes", removed))
                                       << "Invalid artifact metadata: Missing required field 'sizeBytes'.";
    // sizeBytes follows the same two-step rule as installerSizeBytes: first it must be a number,
    // then a whole number of at least 0.
    QTest::newRow("sizeBytes 12.5")
        << bytes(edited(good, "artifact/sizeBytes", 12.5))
        << "Invalid artifact metadata: Required field 'sizeBytes' must be a non-negative integer.";
    QTest::newRow("sizeBytes -1")
        << bytes(edited(good, "artifact/sizeBytes", -1))
        << "Invalid artifact metadata: Required field 'sizeBytes' must be a non-negative integer.";
    QTest::newRow("sizeBytes string of digits")
        << bytes(edited(good, "artifact/sizeBytes", QStringLiteral("1024")))
        << "Invalid artifact metadata: Required field 'sizeBytes' must be an integer.";
    // The artifact's bad size wins over launch being a string, again because artifact comes first.
    QTest::newRow("bad sizeBytes before bad launch")
        << bytes(edited(edited(good, "artifact/sizeBytes", 1.5), "launch", QStringLiteral("x")))
        << "Invalid artifact metadata: Required field 'sizeBytes' must be a non-negative integer.";
    QTest::newRow("launch missing") << bytes(edited(good, "launch", removed)) << "Missing required field 'launch'.";
    QTest::newRow("launch string") << bytes(edited(good, "launch", QStringLiteral("bin/Client.exe")))
                                   << "Required field 'launch' must be an object.";
    // Inside launch, exePath is checked before args.
    QTest::newRow("exePath and args missing: exePath first")
        << bytes(edited(edited(good, "launch/exePath", removed), "launch/args", removed))
        << "Invalid launch metadata: Missing required field 'exePath'.";
    QTest::newRow("args missing") << bytes(edited(good, "launch/args", removed))
                                  << "Invalid launch metadata: Missing required field 'args'.";
    QTest::newRow("args string") << bytes(edited(good, "launch/args", QStringLiteral("--windowed")))
                                 << "Invalid launch metadata: Required field 'args' must be an array.";
    // Every element of args must be a string; one number rejects the whole list.
    QTest::newRow("args with a number")
        << bytes(edited(good, "launch/args", QJsonArray{QStringLiteral("--windowed"), 1}))
        << "Invalid launch metadata: Required field 'args' must contain only strings.";
    // A zero size and an empty argument list are both valid.
    QTest::newRow("sizeBytes 0") << bytes(edited(good, "artifact/sizeBytes", 0)) << "";
    QTest::newRow("args empty") << bytes(edited(good, "launch/args", QJsonArray())) << "";
}

void TestReleaseManifest::testClientErrors()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    const ClientReleaseResult result = parseClientRelease(body);

    QCOMPARE(result.error, error);
    // As for the gateway, a rejected manifest leaves a default record.
    if (!error.isEmpty())
        QCOMPARE(fields(result.release), fields(ClientRelease()));
}

void TestReleaseManifest::testGatewayWorkedExample_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hasUpgrade");
    QTest::addColumn<qint64>("installerSize");

    const QJsonObject good = gatewayManifest();
    // Surrounding whitespace is trimmed from string values.
    QJsonObject padded = edited(good, "product", QStringLiteral("  kova-gateway\t"));
    padded = edited(padded, "installerSha256", QStringLiteral("\n") + sha + QStringLiteral(" "));
    padded = edited(padded, "upgrade/fullLatestVersion", QStringLiteral(" 2026.8.0 "));
    // Unknown members are ignored at the root and inside upgrade, even when they are not strings.
    padded = edited(padded, "notes", QStringLiteral("ignored"));
    padded = edited(padded, "upgrade/label", 3);

    QTest::newRow("as written") << bytes(good) << true << qint64(0);
    QTest::newRow("padded values, extra members") << bytes(padded) << true << qint64(0);
    QTest::newRow("without upgrade") << bytes(edited(good, "upgrade", removed)) << false << qint64(0);
    // 3456789012 is above the 32-bit signed limit of 2147483647, so the size must be kept as a
    // 64-bit value. It is written as a double because JSON numbers are doubles.
    QTest::newRow("with the installer's size") << bytes(edited(good, "installerSizeBytes", 3456789012.0)) << true
                                               << qint64(3456789012);
    QTest::newRow("installer size 0") << bytes(edited(good, "installerSizeBytes", 0)) << true << qint64(0);
}

void TestReleaseManifest::testGatewayWorkedExample()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, hasUpgrade);
    QFETCH(qint64, installerSize);

    const GatewayReleaseResult result = parseGatewayRelease(body);

    QCOMPARE(result.error, QString());
    GatewayRelease expected;
    expected.product = QStringLiteral("kova-gateway");
    expected.edition = QStringLiteral("demo");
    expected.channel = QStringLiteral("stable");
    expected.latestVersion = QStringLiteral("2026.7.24");
    expected.minimumVersion = QStringLiteral("2026.7.1");
    expected.installerUrl = QStringLiteral("https://releases.example.test/gateway/demo/gateway-setup-2026.7.24.exe");
    expected.installerSha256 = sha;
    expected.installerSizeBytes = installerSize;
    // Without upgrade, hasUpgrade stays false and both upgrade strings stay empty.
    if (hasUpgrade) {
        expected.hasUpgrade = true;
        expected.upgradeUrl = QStringLiteral("https://www.example.test/kova/full");
        expected.upgradeFullLatestVersion = QStringLiteral("2026.8.0");
    }
    QCOMPARE(fields(result.release), fields(expected));
}

void TestReleaseManifest::testClientWorkedExample_data()
{
    QTest::addColumn<QByteArray>("body");

    const QJsonObject good = clientManifest();
    // Leading and trailing whitespace, including a newline, is trimmed from the URL.
    QJsonObject padded =
        edited(good, "artifact/url", QStringLiteral(" https://releases.example.test/kova-demo-2026.7.24.zip\n"));
    padded = edited(padded, "launch/exePath", QStringLiteral("\tbin/Client.exe "));
    padded = edited(padded, "artifact/extra", QJsonArray{1, 2});
    // "Launch" is an unknown member because names are case-sensitive; the real "launch" object is
    // still read.
    padded = edited(padded, "Launch", 1);

    QTest::newRow("as written") << bytes(good);
    QTest::newRow("padded values, extra members") << bytes(padded);
    // 7.01234567e8 equals 701234567 exactly, so the exponent form still counts as an integer.
    QTest::newRow("size written as a fraction-free double") << bytes(good).replace("701234567", "7.01234567e8");
}

void TestReleaseManifest::testClientWorkedExample()
{
    QFETCH(QByteArray, body);

    const ClientReleaseResult result = parseClientRelease(body);

    QCOMPARE(result.error, QString());
    ClientRelease expected;
    expected.product = QStringLiteral("kova-demo");
    expected.channel = QStringLiteral("stable");
    expected.latestVersion = QStringLiteral("2026.7.24");
    expected.minimumVersion = QStringLiteral("2026.7.1");
    expected.artifactUrl = QStringLiteral("https://releases.example.test/kova-demo-2026.7.24.zip");
    expected.artifactSha256 = sha;
    expected.artifactSizeBytes = 701234567;
    expected.launchExePath = QStringLiteral("bin/Client.exe");
    expected.launchArgs = QStringList{QStringLiteral("--windowed")};
    QCOMPARE(fields(result.release), fields(expected));
}

// Editions are matched after trimming and without regard to case. Only demo and full map to a
// product id; anything else gives an empty string.
void TestReleaseManifest::testProductIdForEdition_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("productId");

    QTest::newRow("demo") << "demo" << "kova-demo";
    QTest::newRow("Demo with trailing space") << "Demo " << "kova-demo";
    QTest::newRow("FULL") << "FULL" << "kova-full";
    QTest::newRow("full padded with tab") << "\tfull" << "kova-full";
    QTest::newRow("trial") << "trial" << "";
    QTest::newRow("empty") << "" << "";
    // A product id is not itself an edition, so passing one gives an empty string.
    QTest::newRow("product id is not an edition") << "kova-demo" << "";
}

void TestReleaseManifest::testProductIdForEdition()
{
    QFETCH(QString, edition);
    QFETCH(QString, productId);

    QCOMPARE(productIdForEdition(edition), productId);
}

void TestReleaseManifest::testDeltaIndexUrl_data()
{
    // The deltaIndexUrl member to place in artifact; removed means it is left out.
    QTest::addColumn<QJsonValue>("member");
    QTest::addColumn<bool>("hasIndex");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");

    const QString invalid = QStringLiteral("KOVA client delta index URL is invalid.");
    const QString indexUrl = QStringLiteral("https://releases.example.test/kova-demo-2026.7.24.zip.zsync");
    // hasDeltaIndex is true whenever the member exists, even when its value is unusable.
    QTest::newRow("absent") << removed << false << "" << "";
    QTest::newRow("https") << QJsonValue(indexUrl) << true << indexUrl << "";
    QTest::newRow("padded") << QJsonValue(QStringLiteral(" ") + indexUrl + QStringLiteral("\n")) << true << indexUrl
                            << "";
    // Empty, number and null values are still accepted by the parser. Only clientDeltaIndexUrl
    // reports the problem, with an empty URL.
    QTest::newRow("empty") << QJsonValue(QString()) << true << "" << invalid;
    QTest::newRow("number") << QJsonValue(7) << true << "" << invalid;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << true << "" << invalid;
    QTest::newRow("local path, as for the archive")
        << QJsonValue(QStringLiteral("/srv/kova/index.zsync")) << true << "file:///srv/kova/index.zsync" << "";
}

void TestReleaseManifest::testDeltaIndexUrl()
{
    QFETCH(QJsonValue, member);
    QFETCH(bool, hasIndex);
    QFETCH(QString, url);
    QFETCH(QString, error);

    // Whatever the member holds, the release itself stays acceptable.
    const ClientReleaseResult result = parseClientRelease(bytes(edited(clientManifest(), "artifact/deltaIndexUrl", member)));
    QCOMPARE(result.error, QString());
    QCOMPARE(result.release.hasDeltaIndex, hasIndex);

    QString problem;
    // The problem text is set only for an unusable member and stays empty otherwise. The URL
    // string is empty both when the member is absent and when it is unusable.
    QCOMPARE(clientDeltaIndexUrl(result.release, &problem).toString(), url);
    QCOMPARE(problem, error);
}

QTEST_GUILESS_MAIN(TestReleaseManifest)

#include "test_releasemanifest.moc"
