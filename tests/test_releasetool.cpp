#include "release/releasemanifest.h"
#include "support/testenvironment.h"
#include "support/zipbuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace

class TestReleaseTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testClientManifest_data();
    void testClientManifest();
    void testClientRefusals_data();
    void testClientRefusals();
    void testGatewayManifest_data();
    void testGatewayManifest();
    void testGatewayRefusals_data();
    void testGatewayRefusals();
    void testHelp_data();
    void testHelp();

private:
    ToolRun runTool(const QStringList &arguments) const;
    QString path(const QString &name) const { return files.filePath(name); }
    void writeFile(const QString &name, const QByteArray &content, bool executable = false);
    void zipFolder(const QString &folder, const QString &archive);
    QStringList clientBase() const;
    QStringList gatewayBase() const;
    void checkRefusal(const QStringList &arguments, const QString &message, int exitCode);

    std::unique_ptr<IsolatedHome> home;
    QTemporaryDir files;
};

ToolRun TestReleaseTool::runTool(const QStringList &arguments) const
{
    QProcess tool;
    tool.start(QStringLiteral(KOVA_RELEASE_TOOL), arguments);
    ToolRun run;
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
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
                           << refusal(file) + ", zip entry '" + entry + "': " + reason << 1;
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
    QTest::newRow("executable not in the archive")
        << with(base, "--exe", "bin/other") << "--exe: Client executable was not found: <archive>/bin/other." << 1;
    QTest::newRow("executable outside the archive")
        << with(base, "--exe", "../kova-client") << "--exe: Client launch path is unsafe: ../kova-client." << 1;
    QTest::newRow("executable path absolute")
        << with(base, "--exe", "/bin/sh") << "--exe: Client launch path must be relative: /bin/sh." << 1;
    QTest::newRow("executable without execute bit")
        << with(base, "--artifact", path("not-executable.zip"))
        << "--exe: bin/kova-client is not executable in the archive" << 1;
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

    QTest::newRow("general") << QStringList{"--help"} << QStringList{"kova-release client", "kova-release gateway"};
    QTest::newRow("client") << QStringList{"client", "--help"}
                            << QStringList{"Usage: kova-release client", "--artifact", "--exe", "--arg", "--output"};
    QTest::newRow("gateway") << QStringList{"gateway", "--help"}
                             << QStringList{"Usage: kova-release gateway", "--installer", "--upgrade-url",
                                            "--full-version", "--edition"};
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

QTEST_GUILESS_MAIN(TestReleaseTool)
#include "test_releasetool.moc"
