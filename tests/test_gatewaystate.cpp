/*
 * Tests the persisted gateway state and the rules that change it. saveGatewayState writes a fixed,
 * indented JSON layout. loadGatewayState turns malformed members into empty or skipped entries,
 * and reports parse, root and open failures as error text with an empty state. Also covered:
 * recording active client versions, the versions kept per product, remembering a dismissed
 * upgrade's major number per edition, and deciding whether to offer an upgrade, including a
 * dismissal surviving a save and reload. Each test starts with the .local tree under the isolated
 * home removed, so the data root holding statePath is absent until a test creates it. describe
 * flattens a state into one line per entry, so mismatches show which entry differs.
 */
#include "state/gatewaystate.h"
#include "support/filesizelimit.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

// Registers GatewayState with the meta-type system, which QTest needs before the type can be a
// data column read with QFETCH.
Q_DECLARE_METATYPE(GatewayState)

namespace {

const QString product = QStringLiteral("kova-demo");

// One line per entry, so comparisons show what differs.
QStringList describe(const GatewayState &state)
{
    // Client lines come first, then dismissal lines, each in the maps' own iteration order.
    // Brackets make blank or padded values visible, e.g. "client [ Kova-Demo ] = [2026.7.24]
    // [2026.7.1]".
    QStringList lines;
    for (auto it = state.clients.begin(); it != state.clients.end(); ++it)
        lines << QStringLiteral("client [%1] = [%2] [%3]").arg(it.key(), it->activeVersion, it->previousVersion);
    for (auto it = state.dismissedUpgradeMajorByEdition.begin(); it != state.dismissedUpgradeMajorByEdition.end();
         ++it)
        lines << QStringLiteral("dismissed [%1] = [%2]").arg(it.key(), it.value());
    return lines;
}

// An empty version gives a release with no upgrade and an empty URL. Any other version gives
// hasUpgrade true and the given URL, or the default one. For example, upgradeRelease("2026.8.0")
// yields an upgrade to 2026.8.0.
GatewayRelease upgradeRelease(const QString &fullLatestVersion, const QString &url = QStringLiteral("https://u.test/"))
{
    GatewayRelease release;
    release.hasUpgrade = !fullLatestVersion.isEmpty();
    release.upgradeUrl = release.hasUpgrade ? url : QString();
    release.upgradeFullLatestVersion = fullLatestVersion;
    return release;
}

// Fails the current test when the file cannot be opened, or when fewer bytes are written than
// given.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Returns a marker instead of empty bytes for an unreadable path, so a missing file never equals
// an expected empty content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The exact bytes for a state with demo active at 2026.7.24 (previously 2026.7.1) and the demo
// dismissal at major 2026: four-space indent, one member per line, a closing newline. Two tests
// expect it.
const QByteArray exampleFile = "{\n"
                               "    \"clients\": {\n"
                               "        \"kova-demo\": {\n"
                               "            \"activeVersion\": \"2026.7.24\",\n"
                               "            \"previousVersion\": \"2026.7.1\"\n"
                               "        }\n"
                               "    },\n"
                               "    \"dismissedUpgradeMajorByEdition\": {\n"
                               "        \"demo\": \"2026\"\n"
                               "    }\n"
                               "}\n";

} // namespace

class TestGatewayState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void testSave_data();
    void testSave();
    void testLoad_data();
    void testLoad();
    void testUnknownMembersDroppedAtSave();
    void testLoadFailure_data();
    void testLoadFailure();
    void testSaveBlocked_data();
    void testSaveBlocked();
    void testFailedWriteKeepsOldFile();
    void testRecordActiveClientVersion_data();
    void testRecordActiveClientVersion();
    void testRetainedClientVersions_data();
    void testRetainedClientVersions();
    void testRememberDismissedUpgrade_data();
    void testRememberDismissedUpgrade();
    void testShouldOfferUpgrade_data();
    void testShouldOfferUpgrade();
    void testDismissalSurvivesReload();

private:
    std::unique_ptr<IsolatedHome> home;
    QString statePath;
};

void TestGatewayState::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
    // The state file sits directly in the data root, which init removes along with the rest of
    // .local.
    statePath = home->dataRoot() + QStringLiteral("/gateway-state.json");
}

void TestGatewayState::init()
{
    // Deletes the whole .local tree, so each test meets a missing data root and a missing state
    // file.
    QVERIFY(QDir(home->path() + QStringLiteral("/.local")).removeRecursively());
}

void TestGatewayState::testSave_data()
{
    QTest::addColumn<GatewayState>("state");
    QTest::addColumn<QByteArray>("bytes");

    GatewayState example;
    // Recording 2026.7.1 and then 2026.7.24 leaves 2026.7.24 active and 2026.7.1 previous.
    // Dismissing 2026.8.0 stores major "2026" under "demo". Together these give exampleFile.
    recordActiveClientVersion(example, product, QStringLiteral("2026.7.1"));
    recordActiveClientVersion(example, product, QStringLiteral("2026.7.24"));
    rememberDismissedUpgrade(example, QStringLiteral("demo"), upgradeRelease(QStringLiteral("2026.8.0")));
    QTest::newRow("one update, one dismissal") << example << exampleFile;

    // Empty maps are still written as objects, with their braces on separate lines.
    QTest::newRow("empty state") << GatewayState()
                                 << QByteArray("{\n"
                                               "    \"clients\": {\n"
                                               "    },\n"
                                               "    \"dismissedUpgradeMajorByEdition\": {\n"
                                               "    }\n"
                                               "}\n");

    // kova-full is recorded first but written after kova-demo, so output follows key order, not
    // insertion order. A missing previous version is written as "".
    GatewayState twoProducts;
    recordActiveClientVersion(twoProducts, QStringLiteral("kova-full"), QStringLiteral("2026.8.0"));
    recordActiveClientVersion(twoProducts, product, QStringLiteral("2026.7.1"));
    QTest::newRow("keys sorted, empty previous written") << twoProducts
                                                         << QByteArray("{\n"
                                                                       "    \"clients\": {\n"
                                                                       "        \"kova-demo\": {\n"
                                                                       "            \"activeVersion\": \"2026.7.1\",\n"
                                                                       "            \"previousVersion\": \"\"\n"
                                                                       "        },\n"
                                                                       "        \"kova-full\": {\n"
                                                                       "            \"activeVersion\": \"2026.8.0\",\n"
                                                                       "            \"previousVersion\": \"\"\n"
                                                                       "        }\n"
                                                                       "    },\n"
                                                                       "    \"dismissedUpgradeMajorByEdition\": {\n"
                                                                       "    }\n"
                                                                       "}\n");
}

void TestGatewayState::testSave()
{
    QFETCH(GatewayState, state);
    QFETCH(QByteArray, bytes);

    // The data root does not exist yet: the save creates it.
    QString error = QStringLiteral("untouched");
    QVERIFY(saveGatewayState(statePath, state, &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(readFile(statePath), bytes);

    // Loading what was just saved must give back the same entries, with no error.
    const GatewayStateLoadResult loaded = loadGatewayState(statePath);
    QCOMPARE(loaded.error, QString());
    QCOMPARE(describe(loaded.state), describe(state));
}

void TestGatewayState::testLoad_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("state");

    // In each row, wrong-typed or missing members load as an empty part of the state, never as an
    // error.
    QTest::newRow("no members") << QByteArray("{}") << QStringList();
    QTest::newRow("clients array") << QByteArray(R"({"clients": [{"activeVersion": "2026.7.24"}]})")
                                   << QStringList();
    QTest::newRow("clients string, dismissed array")
        << QByteArray(R"({"clients": "kova-demo", "dismissedUpgradeMajorByEdition": ["2026"]})") << QStringList();
    // "a" (a string) and "b" (null) are skipped. The object entry lacks previousVersion, which
    // reads as empty.
    QTest::newRow("entry that is not an object is skipped")
        << QByteArray(R"({"clients": {"a": "2026.7.24", "b": null, "kova-demo": {"activeVersion": "2026.7.24"}}})")
        << QStringList{"client [kova-demo] = [2026.7.24] []"};
    // Non-string versions read as empty strings, but the client entry itself stays.
    QTest::newRow("versions of the wrong type read as empty")
        << QByteArray(R"({"clients": {"kova-demo": {"activeVersion": 2026, "previousVersion": ["2026.7.1"]}}})")
        << QStringList{"client [kova-demo] = [] []"};
    QTest::newRow("dismissed number skipped, string kept")
        << QByteArray(R"({"dismissedUpgradeMajorByEdition": {"demo": 2026, "full": "2027"}})")
        << QStringList{"dismissed [full] = [2027]"};
    // Versions and dismissed majors are trimmed of whitespace; map keys keep their spaces, as "
    // Kova-Demo " and " demo " show.
    QTest::newRow("values trimmed, keys as written")
        << QByteArray("{\"clients\": {\" Kova-Demo \": {\"activeVersion\": \" 2026.7.24\\t\", "
                      "\"previousVersion\": \"\\n2026.7.1 \"}}, "
                      "\"dismissedUpgradeMajorByEdition\": {\" demo \": \" 2026 \"}}")
        << QStringList{"client [ Kova-Demo ] = [2026.7.24] [2026.7.1]", "dismissed [ demo ] = [2026]"};
}

void TestGatewayState::testLoad()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, state);

    // The data root has to be made here, because init removed it.
    QVERIFY(QDir().mkpath(home->dataRoot()));
    writeFile(statePath, bytes);

    const GatewayStateLoadResult loaded = loadGatewayState(statePath);

    QCOMPARE(loaded.error, QString());
    QCOMPARE(describe(loaded.state), state);
}

void TestGatewayState::testUnknownMembersDroppedAtSave()
{
    QVERIFY(QDir().mkpath(home->dataRoot()));
    // "version" at the root and "path" in the client entry are not part of the state. Saving what
    // was loaded must reproduce exampleFile exactly, with both gone.
    writeFile(statePath, R"({"version": 3,
        "clients": {"kova-demo": {"activeVersion": "2026.7.24", "previousVersion": "2026.7.1", "path": "C:/x"}},
        "dismissedUpgradeMajorByEdition": {"demo": "2026"}})");

    const GatewayStateLoadResult loaded = loadGatewayState(statePath);
    QCOMPARE(loaded.error, QString());
    QVERIFY(saveGatewayState(statePath, loaded.state));

    QCOMPARE(readFile(statePath), exampleFile);
}

void TestGatewayState::testLoadFailure_data()
{
    QTest::addColumn<QByteArray>("bytes"); // null: no file
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("error");

    // A null QByteArray means no file is written, and that case is not an error. QByteArray("") is
    // non-null, so the "empty file" row writes a zero-byte file, which fails to parse.
    QTest::newRow("missing file: no error") << QByteArray() << false << QString();
    QTest::newRow("empty file") << QByteArray("") << false << "Invalid gateway state JSON: illegal value.";
    // The dismissal comes before the parse error, yet the expected state is still empty: a failed
    // parse keeps nothing.
    QTest::newRow("readable entries before a parse error")
        << QByteArray(R"({"dismissedUpgradeMajorByEdition": {"demo": "2026"}, "clients": {)") << false
        << "Invalid gateway state JSON: unterminated object.";
    QTest::newRow("array root") << QByteArray(R"([{"clients": {}}])") << false
                                << "Gateway state JSON root must be an object.";
    // %1 in the expected message stands for statePath and is filled in at comparison time.
    QTest::newRow("folder at the path") << QByteArray() << true
                                        << "Unable to open gateway state '%1': file to open is a directory.";
}

void TestGatewayState::testLoadFailure()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, folder);
    QFETCH(QString, error);

    if (folder) {
        // Creating statePath itself as a folder puts a directory where the file should be.
        QVERIFY(QDir().mkpath(statePath));
    } else if (!bytes.isNull()) {
        QVERIFY(QDir().mkpath(home->dataRoot()));
        writeFile(statePath, bytes);
    }

    const GatewayStateLoadResult loaded = loadGatewayState(statePath);

    // arg is applied only when the message has a placeholder, so fixed messages are compared as
    // written.
    QCOMPARE(loaded.error, error.contains(QLatin1String("%1")) ? error.arg(statePath) : error);
    QCOMPARE(describe(loaded.state), QStringList());
}

void TestGatewayState::testSaveBlocked_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("error");

    // share is an ancestor of the data root. A plain file there blocks every folder below it.
    const QString share = home->path() + QStringLiteral("/.local/share");
    QTest::newRow("file where the data root should be")
        << home->dataRoot() << false
        << QStringLiteral("Unable to create gateway state directory: %1.").arg(home->dataRoot());
    QTest::newRow("file where an ancestor should be")
        << share << false << QStringLiteral("Unable to create gateway state directory: %1.").arg(home->dataRoot());
    QTest::newRow("folder at the state file's path")
        << statePath << true
        << QStringLiteral("Unable to write gateway state '%1': Filename refers to a directory.").arg(statePath);
}

void TestGatewayState::testSaveBlocked()
{
    QFETCH(QString, blocker);
    QFETCH(bool, folder);
    QFETCH(QString, error);

    // For a file blocker, only its parent folder is made. For the folder case, statePath itself
    // becomes a folder.
    QVERIFY(QDir().mkpath(folder ? blocker : QFileInfo(blocker).absolutePath()));
    // A file inside the blocking folder makes it non-empty. The final read then proves the save
    // neither replaced nor emptied what was in the way.
    const QString blockerContent = folder ? blocker + QStringLiteral("/inside") : blocker;
    writeFile(blockerContent, "keep");

    GatewayState state;
    recordActiveClientVersion(state, product, QStringLiteral("2026.7.24"));
    QString actual;
    // Fails, and the message lands in actual.
    QVERIFY(!saveGatewayState(statePath, state, &actual));

    QCOMPARE(actual, error);
    QCOMPARE(readFile(blockerContent), QByteArray("keep"));
    // Without an error destination the result alone reports the failure.
    QVERIFY(!saveGatewayState(statePath, state));
}

// A failed write must leave the previous file intact, leave no extra files behind, and leave the
// in-memory state for a later save.
void TestGatewayState::testFailedWriteKeepsOldFile()
{
    GatewayState state;
    recordActiveClientVersion(state, product, QStringLiteral("2026.7.1"));
    QVERIFY(saveGatewayState(statePath, state));
    const QByteArray before = readFile(statePath);

    recordActiveClientVersion(state, product, QStringLiteral("2026.7.24"));
    QString error;
    bool saved = true;
    {
        // The limit holds only inside this block. The expected "File too large" error shows the
        // write exceeding 16 bytes is refused; the limit is lifted before the second save.
        const FileSizeLimit limit(16);
        saved = saveGatewayState(statePath, state, &error);
    }

    QVERIFY(!saved);
    QCOMPARE(error, QStringLiteral("Unable to commit gateway state '%1': File too large.").arg(statePath));
    // The old bytes remain, so the file is replaced only when the commit succeeds.
    QCOMPARE(readFile(statePath), before);
    // The data root holds nothing but the state file, hidden entries included, so the failed
    // attempt left no partial file behind.
    QCOMPARE(QDir(home->dataRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("gateway-state.json")});

    // The in-memory change stays, so the next save writes it.
    QVERIFY(saveGatewayState(statePath, state));
    // After the limit is gone, the same state saves and loads back equal.
    QCOMPARE(describe(loadGatewayState(statePath).state), describe(state));
}

void TestGatewayState::testRecordActiveClientVersion_data()
{
    QTest::addColumn<QString>("productId");
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<QStringList>("state");

    QTest::newRow("first") << product << QStringList{"2026.7.1"} << QStringList{"client [kova-demo] = [2026.7.1] []"};
    QTest::newRow("second") << product << QStringList{"2026.7.1", "2026.7.24"}
                            << QStringList{"client [kova-demo] = [2026.7.24] [2026.7.1]"};
    QTest::newRow("same again changes nothing") << product << QStringList{"2026.7.1", "2026.7.24", "2026.7.24"}
                                                << QStringList{"client [kova-demo] = [2026.7.24] [2026.7.1]"};
    // Only two versions are kept: recording 2026.8.0 makes 2026.7.24 previous, and 2026.7.1 is
    // dropped.
    QTest::newRow("third forgets the oldest") << product << QStringList{"2026.7.1", "2026.7.24", "2026.8.0"}
                                              << QStringList{"client [kova-demo] = [2026.8.0] [2026.7.24]"};
    // Empty or whitespace-only versions are ignored, not recorded.
    QTest::newRow("blank versions change nothing") << product << QStringList{"2026.7.1", "", "  \t"}
                                                   << QStringList{"client [kova-demo] = [2026.7.1] []"};
    // Versions are compared untrimmed, so " 2026.7.1 " and "2026.7.1" differ. The second one
    // therefore pushes the first into previous, spaces and all.
    QTest::newRow("stored as passed, compared exactly") << product << QStringList{" 2026.7.1 ", "2026.7.1"}
                                                        << QStringList{"client [kova-demo] = [2026.7.1] [ 2026.7.1 ]"};
    // A blank or empty product ID adds no entry at all.
    QTest::newRow("blank product changes nothing") << " " << QStringList{"2026.7.1"} << QStringList();
    QTest::newRow("empty product changes nothing") << "" << QStringList{"2026.7.1"} << QStringList();
}

void TestGatewayState::testRecordActiveClientVersion()
{
    QFETCH(QString, productId);
    QFETCH(QStringList, versions);
    QFETCH(QStringList, state);

    GatewayState actual;
    for (const QString &version : versions)
        recordActiveClientVersion(actual, productId, version);

    QCOMPARE(describe(actual), state);
}

void TestGatewayState::testRetainedClientVersions_data()
{
    QTest::addColumn<bool>("hasEntry");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QStringList>("retained");

    QTest::newRow("no entry") << false << "" << "" << QStringList();
    QTest::newRow("active and previous") << true << "2026.7.24" << "2026.7.1" << QStringList{"2026.7.24", "2026.7.1"};
    QTest::newRow("equal: one version") << true << "2026.7.24" << "2026.7.24" << QStringList{"2026.7.24"};
    QTest::newRow("only active") << true << "2026.7.24" << "" << QStringList{"2026.7.24"};
    QTest::newRow("blank active") << true << "  " << "2026.7.1" << QStringList{"2026.7.1"};
    QTest::newRow("blank previous") << true << "2026.7.24" << "\t" << QStringList{"2026.7.24"};
    QTest::newRow("as stored, untrimmed") << true << " 2026.7.24" << "2026.7.1 "
                                          << QStringList{" 2026.7.24", "2026.7.1 "};
}

void TestGatewayState::testRetainedClientVersions()
{
    QFETCH(bool, hasEntry);
    QFETCH(QString, active);
    QFETCH(QString, previous);
    QFETCH(QStringList, retained);

    GatewayState state;
    // An unrelated kova-full entry shows that only the requested product's entry is read.
    state.clients.insert(QStringLiteral("kova-full"), {QStringLiteral("2026.9.0"), QStringLiteral("2026.8.0")});
    if (hasEntry)
        state.clients.insert(product, {active, previous});

    // Retained versions are active then previous, skipping blank values and a previous equal to
    // active, returned exactly as stored.
    QCOMPARE(retainedClientVersions(state, product), retained);
}

void TestGatewayState::testRememberDismissedUpgrade_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("fullLatestVersion");
    QTest::addColumn<QStringList>("state");

    // Each row starts from a stored demo dismissal of 2025. Rows that change nothing expect it
    // unchanged.
    const QStringList earlier{"dismissed [demo] = [2025]"};
    QTest::newRow("demo replaces the earlier major") << "demo" << "2026.8.0"
                                                     << QStringList{"dismissed [demo] = [2026]"};
    // " Demo\t" is trimmed and lower-cased to the "demo" key, replacing 2025.
    QTest::newRow("edition trimmed and lower-cased") << " Demo\t" << "2026.8.0"
                                                     << QStringList{"dismissed [demo] = [2026]"};
    // The version is trimmed and the major is read as a decimal number, so " 02027.1.0 " stores
    // "2027" without the leading zero.
    QTest::newRow("plain decimal major") << "demo" << " 02027.1.0 " << QStringList{"dismissed [demo] = [2027]"};
    QTest::newRow("full edition: nothing") << "full" << "2026.8.0" << earlier;
    QTest::newRow("no upgrade: nothing") << "demo" << "" << earlier;
    // "2026.8" has only two parts and is rejected, so nothing is stored.
    QTest::newRow("invalid version: nothing") << "demo" << "2026.8" << earlier;
}

void TestGatewayState::testRememberDismissedUpgrade()
{
    QFETCH(QString, edition);
    QFETCH(QString, fullLatestVersion);
    QFETCH(QStringList, state);

    GatewayState actual;
    actual.dismissedUpgradeMajorByEdition.insert(QStringLiteral("demo"), QStringLiteral("2025"));
    rememberDismissedUpgrade(actual, edition, upgradeRelease(fullLatestVersion));

    QCOMPARE(describe(actual), state);
}

void TestGatewayState::testShouldOfferUpgrade_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<bool>("hasUpgrade");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fullLatestVersion");
    QTest::addColumn<QString>("dismissed");
    QTest::addColumn<bool>("offer");

    const QString url = QStringLiteral("https://www.example.test/kova/full");
    QTest::newRow("nothing dismissed") << "demo" << true << url << "2026.8.0" << QString() << true;
    QTest::newRow("edition trimmed and lower-cased") << " DEMO " << true << url << "2026.8.0" << QString() << true;
    // With 2026 dismissed, any 2026.x.y upgrade stays hidden; 2027.1.0 is offered again.
    QTest::newRow("dismissed 2026, full 2026.8.0") << "demo" << true << url << "2026.8.0" << "2026" << false;
    QTest::newRow("dismissed 2026, full 2026.12.3") << "demo" << true << url << "2026.12.3" << "2026" << false;
    QTest::newRow("dismissed 2026, full 2027.1.0") << "demo" << true << url << "2027.1.0" << "2026" << true;
    // The stored major is compared as text, so "02026" does not match the "2026" derived from
    // 2026.8.0.
    QTest::newRow("dismissal compared as text") << "demo" << true << url << "2026.8.0" << "02026" << true;
    QTest::newRow("full edition") << "full" << true << url << "2026.8.0" << QString() << false;
    QTest::newRow("no upgrade") << "demo" << false << url << "2026.8.0" << QString() << false;
    // A URL made only of whitespace counts as missing, so no offer is made even with nothing
    // dismissed.
    QTest::newRow("blank url") << "demo" << true << " \t" << "2026.8.0" << QString() << false;
    QTest::newRow("blank url, other major dismissed") << "demo" << true << "" << "2027.1.0" << "2026" << false;
    // A version that does not parse as three parts means no offer.
    QTest::newRow("invalid full version") << "demo" << true << url << "2026.8" << QString() << false;
}

void TestGatewayState::testShouldOfferUpgrade()
{
    QFETCH(QString, edition);
    QFETCH(bool, hasUpgrade);
    QFETCH(QString, url);
    QFETCH(QString, fullLatestVersion);
    QFETCH(QString, dismissed);
    QFETCH(bool, offer);

    GatewayRelease release;
    release.hasUpgrade = hasUpgrade;
    release.upgradeUrl = url;
    release.upgradeFullLatestVersion = fullLatestVersion;
    GatewayState state;
    // A dismissal under another edition's key never counts for the demo offer.
    state.dismissedUpgradeMajorByEdition.insert(QStringLiteral("full"), QStringLiteral("2027"));
    // A null QString means the row has no demo dismissal; a non-null value, even one written
    // oddly, is stored.
    if (!dismissed.isNull())
        state.dismissedUpgradeMajorByEdition.insert(QStringLiteral("demo"), dismissed);

    QCOMPARE(shouldOfferUpgrade(edition, release, state), offer);
}

void TestGatewayState::testDismissalSurvivesReload()
{
    const QString demo = QStringLiteral("demo");
    GatewayState state;
    // Offered before any dismissal.
    QVERIFY(shouldOfferUpgrade(demo, upgradeRelease(QStringLiteral("2026.8.0")), state));
    rememberDismissedUpgrade(state, demo, upgradeRelease(QStringLiteral("2026.8.0")));
    QVERIFY(saveGatewayState(statePath, state));

    const GatewayState reloaded = loadGatewayState(statePath).state;

    // After the reload, 2026.9.1 shares the dismissed major 2026 and is suppressed, while 2027.0.0
    // is offered.
    QVERIFY(!shouldOfferUpgrade(demo, upgradeRelease(QStringLiteral("2026.9.1")), reloaded));
    QVERIFY(shouldOfferUpgrade(demo, upgradeRelease(QStringLiteral("2027.0.0")), reloaded));
}

// Runs the tests under a core application without any windows.
QTEST_GUILESS_MAIN(TestGatewayState)

#include "test_gatewaystate.moc"
