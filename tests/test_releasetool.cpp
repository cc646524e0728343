#include "buildconfig.h"
#include "install/deltaassembler.h"
#include "net/zsyncindex.h"
#include "release/releasemanifest.h"
#include "support/localrelease.h"
#include "support/minisigner.h"
#include "support/testenvironment.h"
#include "support/testhttpserver.h"
#include "support/zipbuilder.h"
#include "support/zsyncmake.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QScopeGuard>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The value after option replaced, or the option appended with it.
QStringList with(QStringList arguments, const QString &option, const QString &value)
{
    const int at = arguments.indexOf(option);
    if (at >= 0)
        arguments[at + 1] = value;
    else
        arguments << option << value;
    return arguments;
}

QStringList without(QStringList arguments, const QString &option)
{
    const int at = arguments.indexOf(option);
    if (at >= 0)
        arguments.remove(at, 2);
    return arguments;
}

// What is wrong with the release a check runs against.
enum class Fault {
    None,
    GatewayManifestMissing,
    GatewayManifestEndless,
    EditionMismatch,
    GatewayLatestBelowMinimum,
    InstallerDamaged,
    ClientManifestNotJson,
    ProductMismatch,
    ArtifactUrlInvalid,
    ArtifactUrlWithUser,
    ArtifactUrlWithPassword,
    ArchiveDamaged,
    ArchiveShort,
    ArchiveLong,
    EntryEscapes,
    ExecutableMissing,
    ExecutableNotExecutable,
    ManifestChangedAfterSigning,
    GatewaySignedAsClientManifest,
    DeltaIndexGood,
    DeltaIndexDamaged,
};

const QByteArray clientScript = "#!/bin/sh\nexit 0\n";

// A release as a host serves it: the two manifests, their signatures and the two artifacts.
struct HostedRelease
{
    QJsonObject gateway;
    QJsonObject client;
    QByteArray installer = "#!/bin/sh\necho installing\n";
    QByteArray archive;
};

QByteArray clientArchive(Fault fault)
{
    QList<ZipEntry> entries{unixEntry("bin/kova-client", clientScript,
                                      fault == Fault::ExecutableNotExecutable ? 0100644 : 0100755),
                            fileEntry("data/readme.txt", "sample\n")};
    if (fault == Fault::EntryEscapes)
        entries << fileEntry("../escaped.txt", "outside\n");
    return buildZip(entries);
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestReleaseTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testClientManifest_data();
    void testClientManifest();
    void testClientRefusals_data();
    void testClientRefusals();
    void testDeltaIndexWritten();
    void testGatewayManifest_data();
    void testGatewayManifest();
    void testGatewayRefusals_data();
    void testGatewayRefusals();
    void testHelp_data();
    void testHelp();
    void testCheck_data();
    void testCheck();
    void testCheckUsage_data();
    void testCheckUsage();
    void testCheckInSmallTemporaryFolder();
    void testCheckInterrupted_data();
    void testCheckInterrupted();
    void testCheckBehindProxy();

private:
    // Runs the tool with the event loop going, so that servers of the test can answer it.
    ToolRun runTool(const QStringList &arguments, const QString &tempFolder = QString()) const;
    QString path(const QString &name) const { return files.filePath(name); }
    void writeFile(const QString &name, const QByteArray &content, bool executable = false);
    void zipFolder(const QString &folder, const QString &archive);
    QStringList clientBase() const;
    QStringList gatewayBase() const;
    void checkRefusal(const QStringList &arguments, const QString &message, int exitCode);

    // With signatures: each manifest's .minisig beside it.
    void serve(TestHttpServer &server, const HostedRelease &release, Fault fault, bool signatures);
    // The release's manifests written for this server, with the fault, then served.
    void publish(TestHttpServer &server, HostedRelease release, Fault fault, bool signatures);
    // Signs a copy written at name (a path below this row's folder): minisign's trusted comment
    // names the file it signed.
    QByteArray signedCopy(const QString &name, const QByteArray &content);

    std::unique_ptr<IsolatedHome> home;
    QTemporaryDir files;
    std::unique_ptr<MinisignKeyPair> releaseKey;
};

ToolRun TestReleaseTool::runTool(const QStringList &arguments, const QString &tempFolder) const
{
    QProcess tool;
    if (!tempFolder.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), tempFolder);
        tool.setProcessEnvironment(environment);
    }
    QSignalSpy finished(&tool, &QProcess::finished);
    tool.start(QStringLiteral(KOVA_RELEASE_TOOL), arguments);
    ToolRun run;
    if ((finished.isEmpty() && !finished.wait(60000)) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = tool.exitCode();
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

void TestReleaseTool::writeFile(const QString &name, const QByteArray &content, bool executable)
{
    QVERIFY(QDir().mkpath(QFileInfo(path(name)).absolutePath()));
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

void TestReleaseTool::zipFolder(const QString &folder, const QString &archive)
{
    QProcess zip;
    zip.setWorkingDirectory(path(folder));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), path(archive), QStringLiteral(".")});
    QVERIFY(zip.waitForFinished(60000));
    QCOMPARE(zip.exitCode(), 0);
}

void TestReleaseTool::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
    QVERIFY(files.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
        QSKIP("the zip command is needed to build client archives");

    writeFile(QStringLiteral("client/bin/kova-client"), "#!/bin/sh\nexit 0\n", true);
    writeFile(QStringLiteral("client/data/readme.txt"), "sample\n");
    zipFolder(QStringLiteral("client"), QStringLiteral("client.zip"));
    writeFile(QStringLiteral("plain/bin/kova-client"), "#!/bin/sh\nexit 0\n");
    zipFolder(QStringLiteral("plain"), QStringLiteral("not-executable.zip"));
    writeFile(QStringLiteral("not-a-zip.zip"), "these bytes are no zip archive\n");
    QVERIFY(writeZip(path(QStringLiteral("unsafe.zip")), {fileEntry("../kova-client", "x")}));
    QVERIFY(writeZip(path(QStringLiteral("file-as-folder.zip")), {fileEntry("a", "a"), fileEntry("a/b.txt", "b")}));
    writeFile(QStringLiteral("setup.sh"), "#!/bin/sh\nexit 0\n", true);
    QVERIFY(QDir().mkpath(path(QStringLiteral("a-folder"))));
    writeFile(QStringLiteral("not-a-certificate.pem"), "no certificate here\n");
    if (minisignAvailable()) {
        QVERIFY(QDir().mkpath(path(QStringLiteral("keys"))));
        releaseKey = std::make_unique<MinisignKeyPair>(path(QStringLiteral("keys")), QStringLiteral("release"));
        QVERIFY(releaseKey->isValid());
    }
}

QStringList TestReleaseTool::clientBase() const
{
    return {QStringLiteral("client"),
            QStringLiteral("--artifact"), path(QStringLiteral("client.zip")),
            QStringLiteral("--version"), QStringLiteral("2026.7.24"),
            QStringLiteral("--minimum-version"), QStringLiteral("2026.7.1"),
            QStringLiteral("--url"), QStringLiteral("https://localhost:8443/releases/kova-demo/client.zip"),
            QStringLiteral("--exe"), QStringLiteral("bin/kova-client"),
            QStringLiteral("--output"), path(QStringLiteral("existing.json"))};
}

QStringList TestReleaseTool::gatewayBase() const
{
    return {QStringLiteral("gateway"),
            QStringLiteral("--installer"), path(QStringLiteral("setup.sh")),
            QStringLiteral("--version"), QStringLiteral("2026.7.24"),
            QStringLiteral("--minimum-version"), QStringLiteral("2026.7.1"),
            QStringLiteral("--url"), QStringLiteral("https://localhost:8443/releases/gateway/setup.exe"),
            QStringLiteral("--output"), path(QStringLiteral("existing.json"))};
}

void TestReleaseTool::testClientManifest_data()
{
    QTest::addColumn<QStringList>("overrides");
    QTest::addColumn<QStringList>("appended");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QStringList>("args");

    QTest::newRow("arguments with dashes and spaces, in order")
        << QStringList() << QStringList{"--arg", "--windowed", "--arg", "--profile=demo user", "--arg", "  padded  "}
        << "kova-demo" << "stable" << QStringList{"--windowed", "--profile=demo user", "  padded  "};
    QTest::newRow("no arguments") << QStringList() << QStringList() << "kova-demo" << "stable" << QStringList();
    QTest::newRow("equals form and an empty argument")
        << QStringList() << QStringList{"--arg=--x", "--arg="} << "kova-demo" << "stable" << QStringList{"--x", ""};
    QTest::newRow("full product on another channel")
        << QStringList{"--product", "kova-full", "--channel", "beta"} << QStringList() << "kova-full" << "beta"
        << QStringList();
    QTest::newRow("version equal to minimum, values trimmed")
        << QStringList{"--version", " 2026.7.1 ", "--exe", " bin/kova-client "} << QStringList() << "kova-demo"
        << "stable" << QStringList();
}

void TestReleaseTool::testClientManifest()
{
    QFETCH(QStringList, overrides);
    QFETCH(QStringList, appended);
    QFETCH(QString, product);
    QFETCH(QString, channel);
    QFETCH(QStringList, args);

    const QString output = path(QStringLiteral("new/%1/client.json").arg(QTest::currentDataTag()));
    QStringList arguments = with(clientBase(), QStringLiteral("--output"), output);
    for (int i = 0; i + 1 < overrides.size(); i += 2)
        arguments = with(arguments, overrides.at(i), overrides.at(i + 1));
    arguments << appended;

    const ToolRun run = runTool(arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.out.contains(output));

    QFile written(output);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const ClientReleaseResult result = parseClientRelease(written.readAll());
    QCOMPARE(result.error, QString());
    const ClientRelease &release = result.release;
    QFile archive(path(QStringLiteral("client.zip")));
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const QByteArray archiveBytes = archive.readAll();

    QCOMPARE(release.product, product);
    QCOMPARE(release.channel, channel);
    QCOMPARE(release.latestVersion, arguments.at(arguments.indexOf(QStringLiteral("--version")) + 1).trimmed());
    QCOMPARE(release.minimumVersion, QStringLiteral("2026.7.1"));
    QCOMPARE(release.artifactUrl, QStringLiteral("https://localhost:8443/releases/kova-demo/client.zip"));
    QCOMPARE(release.artifactSizeBytes, qint64(archiveBytes.size()));
    QCOMPARE(release.artifactSha256,
             QString::fromLatin1(QCryptographicHash::hash(archiveBytes, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(release.launchExePath, QStringLiteral("bin/kova-client"));
    QCOMPARE(release.launchArgs, args);
}

void TestReleaseTool::testDeltaIndexWritten()
{
    const QString output = path(QStringLiteral("new/delta/client.json"));
    const QString indexUrl = QStringLiteral("https://localhost:8443/releases/kova-demo/client.zip.zsync");
    const ToolRun run = runTool(with(with(clientBase(), QStringLiteral("--output"), output),
                                     QStringLiteral("--delta-index-url"), indexUrl));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    QFile written(output);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const ClientRelease release = parseClientRelease(written.readAll()).release;
    QVERIFY(release.hasDeltaIndex);
    QCOMPARE(release.deltaIndexUrl, indexUrl);

    // Beside the archive, read by the launcher's reader, every block's sums right.
    const QString archivePath = path(QStringLiteral("client.zip"));
    QFile archive(archivePath);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const QByteArray archiveBytes = archive.readAll();
    QFile indexFile(archivePath + QStringLiteral(".zsync"));
    QVERIFY(indexFile.open(QIODevice::ReadOnly));
    ZsyncIndex index;
    QString error;
    QVERIFY2(parseZsyncIndex(indexFile.readAll(), archiveBytes.size(), &index, &error), qPrintable(error));
    QCOMPARE(index.blockSize, 4096);
    BlockDigest digest;
    for (qint64 block = 0; block < index.blockCount(); ++block)
        QVERIFY(blockMatchesIndex(index, block, archiveBytes.constData() + index.blockStart(block), digest));

    // The stock client takes it too: seeded with the archive itself it fetches nothing and
    // checks the whole file's SHA-1.
    const QString zsync = QStandardPaths::findExecutable(QStringLiteral("zsync"));
    if (zsync.isEmpty())
        QSKIP("the stock zsync client is not installed (Debian package zsync)");
    QProcess stock;
    stock.setWorkingDirectory(QFileInfo(archivePath).absolutePath());
    stock.start(zsync, {QStringLiteral("-i"), archivePath, QStringLiteral("-o"), path(QStringLiteral("rebuilt.zip")),
                        indexFile.fileName()});
    QVERIFY(stock.waitForFinished(30000));
    QVERIFY2(stock.exitCode() == 0, stock.readAllStandardError().constData());
    QFile rebuilt(path(QStringLiteral("rebuilt.zip")));
    QVERIFY(rebuilt.open(QIODevice::ReadOnly));
    QVERIFY(rebuilt.readAll() == archiveBytes);
}

void TestReleaseTool::checkRefusal(const QStringList &arguments, const QString &message, int exitCode)
{
    writeFile(QStringLiteral("existing.json"), "previous manifest\n");

    const ToolRun run = runTool(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(QStringLiteral("kova-release: ") + message), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    // The archive is tried in a temporary folder of the tool's own; no message names it.
    QVERIFY2(!run.err.contains(QDir::tempPath() + QStringLiteral("/kova-release-")), qPrintable(run.err));

    QFile existing(path(QStringLiteral("existing.json")));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("previous manifest\n"));
    QCOMPARE(QDir(files.path()).entryList({QStringLiteral("existing.json*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("existing.json")});
}

void TestReleaseTool::testClientRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("exitCode");

    const QStringList base = clientBase();
    QTest::newRow("artifact missing from the command")
        << without(base, "--artifact") << "--artifact is required" << 2;
    QTest::newRow("output missing from the command") << without(base, "--output") << "--output is required" << 2;
    QTest::newRow("unknown option") << (QStringList(base) << "--colour" << "red") << "Unknown option 'colour'." << 2;
    QTest::newRow("stray argument") << (QStringList(base) << "extra") << "unexpected argument 'extra'" << 2;
    QTest::newRow("version given twice")
        << (QStringList(base) << "--version" << "2026.8.1") << "--version was given more than once" << 2;
    QTest::newRow("artifact file missing")
        << with(base, "--artifact", path("missing.zip")) << "--artifact: no such file: " + path("missing.zip") << 1;
    QTest::newRow("artifact is a folder")
        << with(base, "--artifact", path("a-folder")) << "--artifact: not a regular file: " + path("a-folder") << 1;
    const auto refusal = [](const QString &archive) {
        return QStringLiteral("--artifact: the launcher would refuse %1").arg(archive);
    };
    QTest::newRow("artifact not a zip")
        << with(base, "--artifact", path("not-a-zip.zip"))
        << refusal(path("not-a-zip.zip")) + ": Unable to open zip payload: " + path("not-a-zip.zip") + "." << 1;
    QTest::newRow("unsafe entry path")
        << with(base, "--artifact", path("unsafe.zip"))
        << refusal(path("unsafe.zip")) + ": Unsafe zip entry path: ../kova-client." << 1;
    QTest::newRow("entry fails while extracting")
        << with(base, "--artifact", path("file-as-folder.zip"))
        << refusal(path("file-as-folder.zip")) + ": Unable to create zip entry directory: <archive>/a." << 1;
    // Archives made by real tools, refused with the reason the launcher logs.
    const auto realTool = [&](const char *tag, const QString &archive, const QString &entry, const QString &reason) {
        const QString file = QFINDTESTDATA("data/archives/" + archive);
        QTest::newRow(tag) << with(base, "--artifact", file)
                           << refusal(file) + ": zip entry '" + entry + "': " + reason << 1;
    };
    realTool("symbolic link in the archive", "bsdtar-symlink.zip", "bin/kova", "is a symbolic link");
    realTool("encrypted entry", "infozip-encrypted.zip", "bin/kova-client", "is encrypted");
    realTool("Deflate64 entry", "7zip-deflate64.zip", "data/numbers.txt", "uses compression method 9 (Deflate64)");
    realTool("name not UTF-8, shown with escapes", "cp437-names.zip", "caf\\x82.txt", "name is not valid UTF-8");
    realTool("two names, one path", "trailing-space.zip", "notes ", "names the same path as notes");
    QTest::newRow("executable is a symbolic link")
        << with(with(base, "--artifact", QFINDTESTDATA("data/archives/bsdtar-symlink.zip")), "--exe", "bin/kova")
        << "--exe: bin/kova is a symbolic link in the archive, which the launcher refuses; archive the file it "
           "points to instead"
        << 1;
    QTest::newRow("version not x.y.z")
        << with(base, "--version", "2026.7") << "--version '2026.7' is not an x.y.z version: " << 1;
    QTest::newRow("minimum not x.y.z")
        << with(base, "--minimum-version", "latest") << "--minimum-version 'latest' is not an x.y.z version: " << 1;
    QTest::newRow("version below minimum")
        << with(base, "--version", "2026.6.30") << "--version 2026.6.30 is below --minimum-version 2026.7.1" << 1;
    QTest::newRow("relative url")
        << with(base, "--url", "releases/client.zip") << "--url must be an absolute URL, got 'releases/client.zip'"
        << 1;
    QTest::newRow("web url without host")
        << with(base, "--url", "https:///client.zip") << "--url must be an absolute URL, got 'https:///client.zip'"
        << 1;
    QTest::newRow("password over plain http")
        << with(base, "--url", "http://ann:s3cretPW@releases.example.test/client.zip")
        << "--url sends a password without encryption, which the launcher refuses: "
           "http://releases.example.test/client.zip"
        << 1;
    QTest::newRow("executable not in the archive")
        << with(base, "--exe", "bin/other") << "--exe: Client executable was not found: <archive>/bin/other." << 1;
    QTest::newRow("executable outside the archive")
        << with(base, "--exe", "../kova-client") << "--exe: Client launch path is unsafe: ../kova-client." << 1;
    QTest::newRow("executable path absolute")
        << with(base, "--exe", "/bin/sh") << "--exe: Client launch path must be relative: /bin/sh." << 1;
    QTest::newRow("executable without execute bit")
        << with(base, "--artifact", path("not-executable.zip"))
        << "--exe: KOVA executable is not executable: bin/kova-client" << 1;
    QTest::newRow("product of no edition")
        << with(base, "--product", "kova-trial") << "--product must be one of kova-demo, kova-full, got 'kova-trial'"
        << 1;
    QTest::newRow("output cannot be written")
        << with(base, "--output", path("a-folder")) << "--output: cannot write " + path("a-folder") << 1;
}

void TestReleaseTool::testClientRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(int, exitCode);

    checkRefusal(arguments, message, exitCode);
}

void TestReleaseTool::testGatewayManifest_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("edition");
    QTest::addColumn<bool>("hasUpgrade");

    QTest::newRow("demo without upgrade") << QStringList() << "demo" << false;
    QTest::newRow("demo with upgrade")
        << QStringList{"--upgrade-url", "https://example.invalid/kova-full", "--full-version", "2026.8.0"} << "demo"
        << true;
    QTest::newRow("edition written in lower case") << QStringList{"--edition", " Full "} << "full" << false;
}

void TestReleaseTool::testGatewayManifest()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, edition);
    QFETCH(bool, hasUpgrade);

    const QString output = path(QStringLiteral("new/%1/gateway.json").arg(QTest::currentDataTag()));
    QStringList arguments = with(gatewayBase(), QStringLiteral("--output"), output);
    for (int i = 0; i + 1 < extra.size(); i += 2)
        arguments = with(arguments, extra.at(i), extra.at(i + 1));

    const ToolRun run = runTool(arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    QFile written(output);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const GatewayReleaseResult result = parseGatewayRelease(written.readAll());
    QCOMPARE(result.error, QString());
    const GatewayRelease &release = result.release;
    QFile installer(path(QStringLiteral("setup.sh")));
    QVERIFY(installer.open(QIODevice::ReadOnly));

    QCOMPARE(release.product, QStringLiteral("kova-gateway"));
    QCOMPARE(release.edition, edition);
    QCOMPARE(release.channel, QStringLiteral("stable"));
    QCOMPARE(release.latestVersion, QStringLiteral("2026.7.24"));
    QCOMPARE(release.minimumVersion, QStringLiteral("2026.7.1"));
    QCOMPARE(release.installerUrl, QStringLiteral("https://localhost:8443/releases/gateway/setup.exe"));
    QCOMPARE(release.installerSizeBytes, installer.size());
    QCOMPARE(release.installerSha256,
             QString::fromLatin1(QCryptographicHash::hash(installer.readAll(), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(release.hasUpgrade, hasUpgrade);
    QCOMPARE(release.upgradeUrl, hasUpgrade ? QStringLiteral("https://example.invalid/kova-full") : QString());
    QCOMPARE(release.upgradeFullLatestVersion, hasUpgrade ? QStringLiteral("2026.8.0") : QString());
}

void TestReleaseTool::testGatewayRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("exitCode");

    const QStringList base = gatewayBase();
    const QStringList upgrade = with(with(base, "--upgrade-url", "https://example.invalid/kova-full"),
                                     "--full-version", "2026.8.0");
    QTest::newRow("installer missing from the command")
        << without(base, "--installer") << "--installer is required" << 2;
    QTest::newRow("upgrade url without full version")
        << without(upgrade, "--full-version") << "--upgrade-url and --full-version go together" << 2;
    QTest::newRow("full version without upgrade url")
        << without(upgrade, "--upgrade-url") << "--upgrade-url and --full-version go together" << 2;
    QTest::newRow("full version not x.y.z")
        << with(upgrade, "--full-version", "2026.8") << "--full-version '2026.8' is not an x.y.z version: " << 1;
    QTest::newRow("upgrade url relative")
        << with(upgrade, "--upgrade-url", "kova-full") << "--upgrade-url must be an absolute URL, got 'kova-full'"
        << 1;
    QTest::newRow("installer file missing")
        << with(base, "--installer", path("missing.exe")) << "--installer: no such file: " + path("missing.exe") << 1;
    QTest::newRow("edition without product")
        << with(base, "--edition", "trial") << "--edition must be demo or full, got 'trial'" << 1;
    QTest::newRow("version below minimum")
        << with(base, "--minimum-version", "2026.7.25") << "--version 2026.7.24 is below --minimum-version 2026.7.25"
        << 1;
    QTest::newRow("installer url without scheme")
        << with(base, "--url", "localhost/setup.exe") << "--url must be an absolute URL, got 'localhost/setup.exe'"
        << 1;
}

void TestReleaseTool::testGatewayRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(int, exitCode);

    checkRefusal(arguments, message, exitCode);
}

void TestReleaseTool::testHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("mentions");

    QTest::newRow("general") << QStringList{"--help"}
                             << QStringList{"kova-release client", "kova-release gateway", "kova-release check"};
    QTest::newRow("client") << QStringList{"client", "--help"}
                            << QStringList{"Usage: kova-release client", "--artifact", "--exe", "--arg", "--output"};
    QTest::newRow("gateway") << QStringList{"gateway", "--help"}
                             << QStringList{"Usage: kova-release gateway", "--installer", "--upgrade-url",
                                            "--full-version", "--edition"};
    QTest::newRow("check") << QStringList{"check", "--help"}
                           << QStringList{"Usage: kova-release check", "BASE-URL", "--edition", "--product",
                                          "--public-key", "--ca-file"};
}

void TestReleaseTool::testHelp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, mentions);

    const ToolRun run = runTool(arguments);
    QCOMPARE(run.exitCode, 0);
    for (const QString &mention : mentions)
        QVERIFY2(run.out.contains(mention), qPrintable(mention));
}

QByteArray TestReleaseTool::signedCopy(const QString &name, const QByteArray &content)
{
    const QString copy = QStringLiteral("signed/%1/%2").arg(QTest::currentDataTag(), name);
    writeFile(copy, content);
    return releaseKey->sign(path(copy));
}

void TestReleaseTool::serve(TestHttpServer &server, const HostedRelease &release, Fault fault, bool signatures)
{
    const QString manifests = QStringLiteral("/releases/manifests/");
    QByteArray gateway = QJsonDocument(release.gateway).toJson();
    QByteArray client = QJsonDocument(release.client).toJson();
    if (fault == Fault::ClientManifestNotJson)
        client = "{\"product\": \"kova-demo\",";
    if (signatures) {
        // The right bytes signed under the other manifest's name: only the trusted comment tells.
        const QByteArray gatewaySignature =
            fault == Fault::GatewaySignedAsClientManifest
                ? signedCopy(QStringLiteral("renamed/client-kova-demo.json"), gateway)
                : signedCopy(QStringLiteral("gateway-demo.json"), gateway);
        const QByteArray clientSignature = signedCopy(QStringLiteral("client-kova-demo.json"), client);
        if (fault == Fault::ManifestChangedAfterSigning)
            client.replace("2026.7.1", "2026.7.2");
        server.setResponse(manifests + QStringLiteral("gateway-demo.json.minisig"), {200, gatewaySignature});
        server.setResponse(manifests + QStringLiteral("client-kova-demo.json.minisig"), {200, clientSignature});
    }
    if (fault == Fault::GatewayManifestEndless) {
        TestHttpServer::Response endless(200);
        endless.behaviour = TestHttpServer::Behaviour::Endless;
        server.setResponse(manifests + QStringLiteral("gateway-demo.json"), endless);
    } else if (fault != Fault::GatewayManifestMissing) {
        server.setResponse(manifests + QStringLiteral("gateway-demo.json"), {200, gateway});
    }
    server.setResponse(manifests + QStringLiteral("client-kova-demo.json"), {200, client});

    QByteArray installer = release.installer;
    QByteArray archive = release.archive;
    if (fault == Fault::InstallerDamaged)
        installer[0] = '#' + 1;
    if (fault == Fault::ArchiveDamaged)
        archive[archive.size() / 2] = char(archive.at(archive.size() / 2) ^ 0x20);
    if (fault == Fault::ArchiveShort)
        archive.chop(10);
    if (fault == Fault::ArchiveLong)
        archive.append(QByteArray(100, 'x'));
    if (fault == Fault::DeltaIndexGood || fault == Fault::DeltaIndexDamaged) {
        QString problem;
        QByteArray index = zsyncmakeIndex(archive, 1024, &problem);
        QVERIFY2(!index.isEmpty(), qPrintable(problem));
        // The first block's strong sum, right after the header and its rolling sum.
        if (fault == Fault::DeltaIndexDamaged) {
            const qsizetype first = index.indexOf("\n\n") + 2 + 2;
            index[first] = char(index.at(first) ^ 0x01);
        }
        server.setResponse(QStringLiteral("/releases/clients/kova-demo/client.zip.zsync"), {200, index});
    }
    server.setResponse(QStringLiteral("/releases/gateway/demo/setup.exe"), {200, installer});
    server.setResponse(QStringLiteral("/releases/clients/kova-demo/client.zip"), {200, archive});
}

void TestReleaseTool::publish(TestHttpServer &server, HostedRelease release, Fault fault, bool signatures)
{
    QUrl artifactUrl = server.url(QStringLiteral("/releases/clients/kova-demo/client.zip"));
    if (fault == Fault::ArtifactUrlWithUser || fault == Fault::ArtifactUrlWithPassword)
        artifactUrl.setUserName(QStringLiteral("alice"));
    if (fault == Fault::ArtifactUrlWithPassword)
        artifactUrl.setPassword(QStringLiteral("s3cretPW"));
    release.gateway = QJsonObject{
        {"product", "kova-gateway"},
        {"edition", fault == Fault::EditionMismatch ? "full" : "demo"},
        {"channel", "stable"},
        {"latestVersion", "2026.7.24"},
        {"minimumVersion", fault == Fault::GatewayLatestBelowMinimum ? "2026.8.1" : "2026.7.1"},
        {"installerUrl", server.url(QStringLiteral("/releases/gateway/demo/setup.exe")).toString()},
        {"installerSha256", sha256Hex(release.installer)},
    };
    release.client = QJsonObject{
        {"product", fault == Fault::ProductMismatch ? "kova-full" : "kova-demo"},
        {"channel", "stable"},
        {"latestVersion", "2026.7.24"},
        {"minimumVersion", "2026.7.1"},
        {"artifact",
         QJsonObject{{"url", fault == Fault::ArtifactUrlInvalid
                                 ? QStringLiteral("not an address")
                                 : artifactUrl.toString()},
                     {"sha256", sha256Hex(release.archive)},
                     {"sizeBytes", double(release.archive.size())}}},
        {"launch", QJsonObject{{"exePath", fault == Fault::ExecutableMissing ? "bin/other-client" : "bin/kova-client"},
                               {"args", QJsonArray{"--windowed"}}}},
    };
    if (fault == Fault::DeltaIndexGood || fault == Fault::DeltaIndexDamaged)
        setJsonMember(release.client, QStringLiteral("artifact/deltaIndexUrl"),
                      server.url(QStringLiteral("/releases/clients/kova-demo/client.zip.zsync")).toString());
    serve(server, release, fault, signatures);
}

void TestReleaseTool::testCheck_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("signedRelease"); // checked with --public-key
    QTest::addColumn<bool>("hostSigns");
    QTest::addColumn<QString>("failedCheck");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("summary");

    const HostedRelease standard{QJsonObject(), QJsonObject(), {}, clientArchive(Fault::None)};
    const QString archiveSize = QString::number(standard.archive.size());
    const QString archiveDigest = sha256Hex(standard.archive);

    QTest::newRow("good release") << Fault::None << false << false << "" << "" << "7 passed, 0 failed, 0 skipped";
    QTest::newRow("good signed release") << Fault::None << true << true << "" << "" << "9 passed, 0 failed, 0 skipped";
    QTest::newRow("Gateway manifest missing")
        << Fault::GatewayManifestMissing << false << false << "gateway manifest" << "server replied: Not Found"
        << "4 passed, 1 failed, 2 skipped";
    QTest::newRow("Gateway manifest without end")
        << Fault::GatewayManifestEndless << false << false << "gateway manifest"
        << "larger than 1048576 bytes, which the launcher refuses" << "4 passed, 1 failed, 2 skipped";
    QTest::newRow("edition mismatch")
        << Fault::EditionMismatch << false << false << "gateway release"
        << "Gateway manifest edition 'full' does not match this Gateway build 'demo'."
        << "5 passed, 1 failed, 1 skipped";
    QTest::newRow("Gateway latest below minimum")
        << Fault::GatewayLatestBelowMinimum << false << false << "gateway release"
        << "Gateway manifest latest version is below minimum version." << "5 passed, 1 failed, 1 skipped";
    QTest::newRow("installer damaged")
        << Fault::InstallerDamaged << false << false << "gateway installer" << "Gateway installer checksum mismatch. Expected "
        << "6 passed, 1 failed, 0 skipped";
    QTest::newRow("client manifest does not parse")
        << Fault::ClientManifestNotJson << false << false << "client release" << "Invalid client release JSON: "
        << "4 passed, 1 failed, 2 skipped";
    QTest::newRow("product mismatch")
        << Fault::ProductMismatch << false << false << "client release"
        << "Client manifest product 'kova-full' does not match this Gateway build 'kova-demo'."
        << "4 passed, 1 failed, 2 skipped";
    QTest::newRow("artifact URL with a user name") << Fault::ArtifactUrlWithUser << false << false << "" << ""
                                                   << "7 passed, 0 failed, 0 skipped";
    QTest::newRow("artifact URL with a password over http")
        << Fault::ArtifactUrlWithPassword << false << false << "client archive"
        << "KOVA client artifact URL sends a password without encryption." << "5 passed, 1 failed, 1 skipped";
    QTest::newRow("artifact URL invalid")
        << Fault::ArtifactUrlInvalid << false << false << "client archive" << "KOVA client artifact URL is invalid."
        << "5 passed, 1 failed, 1 skipped";
    QTest::newRow("archive damaged, same size")
        << Fault::ArchiveDamaged << false << false << "client archive"
        << QStringLiteral("KOVA client zip checksum mismatch. Expected %1, received ").arg(archiveDigest)
        << "5 passed, 1 failed, 1 skipped";
    QTest::newRow("archive shorter than announced")
        << Fault::ArchiveShort << false << false << "client archive"
        << QStringLiteral("Downloaded KOVA client size mismatch. Expected %1 bytes, received %2 bytes.")
               .arg(archiveSize)
               .arg(standard.archive.size() - 10)
        << "5 passed, 1 failed, 1 skipped";
    QTest::newRow("archive longer than announced")
        << Fault::ArchiveLong << false << false << "client archive"
        << QStringLiteral("Downloaded KOVA client size mismatch. Expected %1 bytes, received ").arg(archiveSize)
        << "5 passed, 1 failed, 1 skipped";
    QTest::newRow("entry escapes the folder")
        << Fault::EntryEscapes << false << false << "client files" << "Unsafe zip entry path: ../escaped.txt."
        << "6 passed, 1 failed, 0 skipped";
    QTest::newRow("executable missing from the archive")
        << Fault::ExecutableMissing << false << false << "client files"
        << "Client executable was not found: <archive>/bin/other-client." << "6 passed, 1 failed, 0 skipped";
    QTest::newRow("executable without execute bit")
        << Fault::ExecutableNotExecutable << false << false << "client files"
        << "KOVA executable is not executable: bin/kova-client" << "6 passed, 1 failed, 0 skipped";
    QTest::newRow("manifest changed after signing")
        << Fault::ManifestChangedAfterSigning << true << true << "client signature" << "signature does not match the manifest"
        << "5 passed, 1 failed, 3 skipped";
    QTest::newRow("good release with a stock delta index")
        << Fault::DeltaIndexGood << false << false << "" << "" << "8 passed, 0 failed, 0 skipped";
    QTest::newRow("delta index of other bytes")
        << Fault::DeltaIndexDamaged << false << false << "client delta index"
        << QStringLiteral("block 0 (bytes 0-%1) does not match the index").arg(qMin(1024, int(standard.archive.size())) - 1)
        << "7 passed, 1 failed, 0 skipped";
    QTest::newRow("Gateway manifest signed as the client manifest")
        << Fault::GatewaySignedAsClientManifest << true << true << "gateway signature" << "signed for another file"
        << "6 passed, 1 failed, 2 skipped";
    // Without the key the signatures cannot be checked, and the summary says so.
    const QString unverified = QStringLiteral("; 2 signatures not checked: no public key given");
    QTest::newRow("signed release checked without a key")
        << Fault::None << false << true << "" << "" << "7 passed, 0 failed, 2 skipped" + unverified;
    QTest::newRow("manifest changed after signing, checked without a key")
        << Fault::ManifestChangedAfterSigning << false << true << "" << "" << "7 passed, 0 failed, 2 skipped" + unverified;
}

void TestReleaseTool::testCheck()
{
    QFETCH(Fault, fault);
    QFETCH(bool, signedRelease);
    QFETCH(bool, hostSigns);
    QFETCH(QString, failedCheck);
    QFETCH(QString, message);
    QFETCH(QString, summary);
    if (hostSigns && !releaseKey)
        QSKIP("minisign is needed to sign the release");
    if ((fault == Fault::DeltaIndexGood || fault == Fault::DeltaIndexDamaged) && !hasZsyncmake())
        QSKIP("zsyncmake is not installed (Debian package zsync)");

    TestHttpServer server;
    QVERIFY(server.isListening());
    HostedRelease release;
    release.archive = clientArchive(fault);
    publish(server, release, fault, hostSigns);

    // A trailing slash on the base must not double in the manifests' paths.
    QStringList arguments{QStringLiteral("check"), server.url(QStringLiteral("/")).toString()};
    if (signedRelease)
        arguments << QStringLiteral("--public-key") << releaseKey->publicKeyText();
    const ToolRun run = runTool(arguments);

    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(run.err));
    QCOMPARE(lines.constLast(), summary);
    QVERIFY2(!run.out.contains(QLatin1String("alice")) && !run.err.contains(QLatin1String("alice")),
             qPrintable(run.out + run.err));
    QCOMPARE(run.exitCode, failedCheck.isEmpty() ? 0 : 1);
    const QStringList failures = lines.filter(QRegularExpression(QStringLiteral("^FAIL ")));
    if (failedCheck.isEmpty()) {
        QCOMPARE(failures, QStringList());
    } else {
        QCOMPARE(failures.size(), 1);
        const QString failure = failures.constFirst();
        QVERIFY2(failure.startsWith(QStringLiteral("FAIL  %1: ").arg(failedCheck)) && failure.contains(message),
                 qPrintable(failure));
    }
    const QStringList keyless{QStringLiteral("skip  gateway signature: skipped: no public key given"),
                              QStringLiteral("skip  client signature: skipped: no public key given")};
    QCOMPARE(lines.filter(QStringLiteral("no public key")).mid(0, 2),
             hostSigns && !signedRelease ? keyless : QStringList());

    // Every request as the launcher sends it: its user agent, the manifests' query items kept
    // on their signatures.
    const QString userAgent = QStringLiteral("KovaGateway/%1").arg(QString::fromUtf8(BUILD_VERSION));
    for (const TestHttpServer::Request &request : server.requests())
        QCOMPARE(QString::fromUtf8(request.headers.value("user-agent")), userAgent);
    const QStringList manifestTargets = {
        QStringLiteral("/releases/manifests/gateway-demo.json?edition=demo"),
        QStringLiteral("/releases/manifests/client-kova-demo.json?product=kova-demo")};
    for (const QString &target : manifestTargets) {
        QStringList expected{target};
        if (hostSigns)
            expected << QString(target).replace(QStringLiteral(".json?"), QStringLiteral(".json.minisig?"));
        for (const QString &wanted : expected) {
            const bool asked = std::any_of(server.requests().cbegin(), server.requests().cend(),
                                           [&wanted](const TestHttpServer::Request &r) { return r.target == wanted; });
            QVERIFY2(asked, qPrintable(wanted));
        }
    }
}

void TestReleaseTool::testCheckUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("no base URL") << QStringList{"check"} << "the release host's base URL is required";
    QTest::newRow("two base URLs") << QStringList{"check", "https://localhost:8443", "https://localhost:8444"}
                                   << "unexpected argument 'https://localhost:8444'";
    QTest::newRow("base URL of another scheme")
        << QStringList{"check", "ftp://localhost/"} << "the base URL must be an http or https address";
    QTest::newRow("base URL without host")
        << QStringList{"check", "https:///releases"} << "the base URL must be an http or https address";
    QTest::newRow("edition of no product")
        << QStringList{"check", "https://localhost:8443", "--edition", "trial"}
        << "--edition must be demo or full, got 'trial'";
    QTest::newRow("edition given twice")
        << QStringList{"check", "https://localhost:8443", "--edition", "demo", "--edition", "full"}
        << "--edition was given more than once";
    QTest::newRow("public key not minisign")
        << QStringList{"check", "https://localhost:8443", "--public-key", "RWQnot-a-key"}
        << "--public-key is not a minisign public key: ";
    QTest::newRow("authority file missing")
        << QStringList{"check", "https://localhost:8443", "--ca-file", path("missing.pem")}
        << "--ca-file: cannot read " + path("missing.pem");
    QTest::newRow("authority file without a certificate")
        << QStringList{"check", "https://localhost:8443", "--ca-file", path("not-a-certificate.pem")}
        << "--ca-file: no PEM certificate in " + path("not-a-certificate.pem");
}

void TestReleaseTool::testCheckUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    const ToolRun run = runTool(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("kova-release: ") + message), qPrintable(run.err));
    QCOMPARE(run.out, QString());
}

// A release larger than the temporary folder: an installer that does not fit, and an archive that
// expands to far more than fits. Only the installer's row may fail, and nothing may stay behind.
void TestReleaseTool::testCheckInSmallTemporaryFolder()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const auto mount = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("mount"), arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    };
    if (!mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=8m"),
                QStringLiteral("tmpfs"), mountPoint.path()}))
        QSKIP("tmpfs cannot be mounted here");
    const auto unmount = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("umount"), {mountPoint.path()});
    });

    TestHttpServer server;
    QVERIFY(server.isListening());
    HostedRelease release;
    release.installer = QByteArray(12 * 1024 * 1024, 'i');
    ZipEntry zeros = fileEntry("data/zeros.bin", QByteArray(200 * 1024 * 1024, '\0'));
    zeros.method = 8;
    release.archive = buildZip({unixEntry("bin/kova-client", clientScript, 0100755), zeros});
    QVERIFY(release.archive.size() < 2 * 1024 * 1024);
    publish(server, release, Fault::None, false);

    const ToolRun run = runTool({QStringLiteral("check"), server.url(QStringLiteral("/")).toString()},
                                mountPoint.path());
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(run.err));
    const QStringList failures = lines.filter(QRegularExpression(QStringLiteral("^FAIL ")));
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.constFirst().startsWith(QLatin1String("FAIL  gateway installer: Unable to write download file: ")),
             qPrintable(failures.constFirst()));
    QVERIFY2(lines.contains(QStringLiteral("ok    client files: bin/kova-client extracts and is executable")),
             qPrintable(run.out));
    QCOMPARE(lines.constLast(), QStringLiteral("6 passed, 1 failed, 0 skipped"));
    QCOMPARE(QDir(mountPoint.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestReleaseTool::testCheckInterrupted_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestReleaseTool::testCheckInterrupted()
{
    QFETCH(int, signal);

    TestHttpServer server;
    QVERIFY(server.isListening());
    HostedRelease release;
    release.archive = clientArchive(Fault::None) + QByteArray(256 * 1024, 'x');
    publish(server, release, Fault::None, false);
    // Half the archive, then silence: the tool waits with a part file in its temporary folder.
    TestHttpServer::Response stalling(200, release.archive);
    stalling.behaviour = TestHttpServer::Behaviour::StallMidBody;
    server.setResponse(QStringLiteral("/releases/clients/kova-demo/client.zip"), stalling);

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    QProcess tool;
    tool.setProcessEnvironment(environment);
    QSignalSpy finished(&tool, &QProcess::finished);
    tool.start(QStringLiteral(KOVA_RELEASE_TOOL), {QStringLiteral("check"), server.url(QStringLiteral("/")).toString()});
    const auto partFileWritten = [&] {
        QDirIterator files(temporary.path(), {QStringLiteral("*.part")}, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() && QFileInfo(files.next()).size() > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(partFileWritten(), 20000);

    QCOMPARE(::kill(pid_t(tool.processId()), signal), 0);
    QVERIFY(!finished.isEmpty() || finished.wait(10000));
    QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
    QCOMPARE(tool.exitCode(), signal);
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestReleaseTool::testCheckBehindProxy()
{
    TestHttpServer proxy;
    QVERIFY(proxy.isListening());
    proxy.setResponse(QStringLiteral("releases.example.test:443"), proxyCredentialsRequired());
    const QString proxyAddress = proxy.url(QString()).authority();
    setHttpsProxy(proxyAddress);
    const ToolRun run = runTool({QStringLiteral("check"), QStringLiteral("https://releases.example.test")});
    clearProxyVariables();

    QCOMPARE(run.exitCode, 1);
    const QString refused =
        QStringLiteral("The proxy %1 asks for credentials, which the launcher does not support.").arg(proxyAddress);
    for (const QString &check : {QStringLiteral("gateway manifest"), QStringLiteral("client manifest")})
        QVERIFY2(run.out.contains(QStringLiteral("FAIL  %1: %2\n").arg(check, refused)), qPrintable(run.out));
    QVERIFY(!proxy.requests().isEmpty());
    for (const TestHttpServer::Request &request : proxy.requests())
        QCOMPARE(request.method, QByteArray("CONNECT"));
}

QTEST_GUILESS_MAIN(TestReleaseTool)
#include "test_releasetool.moc"
