/*
 * Installs the build tree into a temporary prefix once, then checks what landed there: files and
 * their executable bits, the hicolor icons, the desktop entry, the AppStream metainfo, whether the
 * installed programs run and resolve their libraries, and the Debian package built by cpack. Every
 * test resolves its paths through installed(), which joins them onto the prefix that initTestCase
 * filled. If initTestCase fails, QTest skips every later test function. The helpers in the
 * anonymous namespace run external commands with merged output and read one group of a desktop
 * entry file. Tests that need an external validator skip when it is not on PATH.
 */
#include "buildconfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Result of one external command; exitCode stays -1 when the process timed out or did not exit
// normally, and output then holds the QProcess error text instead of program output.
struct CommandRun
{
    int exitCode = -1;
    QString output; // stdout and stderr together
};

CommandRun runCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CommandRun run;
    // Waits up to 120000 ms, two minutes; a timeout or crash returns the -1 result, so callers
    // comparing against 0 fail and print the error string.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        run.output = process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    // Stdout and stderr arrive interleaved in one buffer because of MergedChannels, decoded with
    // the locale's encoding.
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

QString desktopId()
{
    // DESKTOP_ID comes from buildconfig.h and is the base name of the installed .desktop, metainfo
    // and icon files, and the expected Icon and AppStream id values.
    return QString::fromLatin1(DESKTOP_ID);
}

// Key=value lines of one group, "[Desktop Entry]" unless told.
QHash<QString, QString> desktopEntry(const QString &path, const QString &group = QStringLiteral("[Desktop Entry]"))
{
    QHash<QString, QString> entry;
    QFile file(path);
    // An unreadable file gives an empty hash, so later value() lookups return empty strings and
    // the comparisons fail instead of crashing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inGroup = false;
    // Each header line switches the group, and keys are collected only while the trimmed header
    // equals group exactly. A key is the text before the first '=' and the value is everything
    // after it, so "Exec=KovaLauncher --verify" keeps its space, and a repeated key keeps its last
    // value.
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == group;
        else if (inGroup && line.contains(QLatin1Char('=')))
            entry.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return entry;
}

} // namespace

// The launcher as cmake --install and the Debian package lay it out for a Linux desktop.
class TestDesktopInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testInstalledFile_data();
    void testInstalledFile();
    void testIcon_data();
    void testIcon();
    void testDesktopEntry();
    void testMetainfo();
    void testInstalledToolRuns();
    void testDebianPackage();

private:
    // For example, installed("bin/KovaLauncher") gives <prefix>/bin/KovaLauncher.
    QString installed(const QString &relative) const { return prefix.filePath(relative); }

    // Removed with its contents when the test object is destroyed at the end of the run.
    QTemporaryDir prefix;
};

void TestDesktopInstall::initTestCase()
{
    QVERIFY(prefix.isValid());
    // Runs cmake --install on KOVA_BUILD_DIR with the temporary prefix; its output becomes the
    // failure message.
    const CommandRun install = runCommand(QStringLiteral(KOVA_CMAKE_COMMAND),
                                          {QStringLiteral("--install"), QStringLiteral(KOVA_BUILD_DIR),
                                           QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void TestDesktopInstall::testInstalledFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    // The executable column is compared both ways: binaries must be executable and the data files
    // must not be.
    QTest::newRow("launcher") << "bin/KovaLauncher" << true;
    QTest::newRow("release tool") << "bin/kova-release" << true;
    QTest::newRow("desktop entry") << "share/applications/" + desktopId() + ".desktop" << false;
    QTest::newRow("metainfo") << "share/metainfo/" + desktopId() + ".metainfo.xml" << false;
}

void TestDesktopInstall::testInstalledFile()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);

    const QFileInfo file(installed(path));
    QVERIFY2(file.isFile(), qPrintable(file.filePath()));
    QCOMPARE(file.isExecutable(), executable);
}

void TestDesktopInstall::testIcon_data()
{
    QTest::addColumn<int>("size");

    QTest::newRow("48 px") << 48;
    QTest::newRow("128 px") << 128;
    QTest::newRow("256 px") << 256;
}

void TestDesktopInstall::testIcon()
{
    QFETCH(int, size);

    // Both %1 take the size and %2 the id, so size 48 gives
    // share/icons/hicolor/48x48/apps/<id>.png.
    const QString path = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(desktopId()));
    const QImage icon(path);
    QVERIFY2(!icon.isNull(), qPrintable(path));
    QCOMPARE(icon.size(), QSize(size, size));
    // The logo: a transparent corner around an opaque mark in the middle.
    QVERIFY(icon.hasAlphaChannel());
    // The top-left pixel must be fully transparent.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    int opaque = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            opaque += qAlpha(icon.pixel(x, y)) == 255 ? 1 : 0;
    }
    // More than a tenth of the pixels must be fully opaque; for 48 px that is 48*48/10 = 230 with
    // integer division, so at least 231 pixels.
    QVERIFY2(opaque > size * size / 10, qPrintable(QString::number(opaque)));
    // Only the 256 px icon is compared with the 256 px source logo; converting both to ARGB32
    // makes the comparison ignore the stored pixel format.
    if (size == 256) {
        const QImage logo(QStringLiteral(KOVA_SOURCE_DIR "/resources/images/kova_logo_color_256.png"));
        QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32), logo.convertToFormat(QImage::Format_ARGB32));
    }
}

void TestDesktopInstall::testDesktopEntry()
{
    const QString path = installed(QStringLiteral("share/applications/%1.desktop").arg(desktopId()));
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        QSKIP("desktop-file-validate is missing (bash scripts/setup.sh installs it)");
    const CommandRun validation = runCommand(QStringLiteral("desktop-file-validate"), {path});
    // Requiring empty output as well as exit code 0 makes any printed message a failure, not only
    // a failing exit.
    QVERIFY2(validation.exitCode == 0 && validation.output.isEmpty(), qPrintable(validation.output));

    // It must start the installed launcher and show the installed icon.
    const QHash<QString, QString> entry = desktopEntry(path);
    QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("KOVA Launcher"));
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("KovaLauncher"));
    // Exec names a bare program, so the matching binary must sit executable in the prefix's bin.
    QVERIFY(QFileInfo(installed(QStringLiteral("bin/KovaLauncher"))).isExecutable());
    // Icon is a theme name, which must equal the base name of the installed hicolor PNG files.
    QCOMPARE(entry.value(QStringLiteral("Icon")), desktopId());
    // X11 window managers group the window with its entry by the class Qt gives it: the application name.
    QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), QStringLiteral("KovaLauncher"));

    // The menu entry's action that checks every installed file before the run.
    QCOMPARE(entry.value(QStringLiteral("Actions")), QStringLiteral("verify;"));
    // The action's keys live in their own group, read by passing its header.
    const QHash<QString, QString> verify = desktopEntry(path, QStringLiteral("[Desktop Action verify]"));
    QCOMPARE(verify.value(QStringLiteral("Name")), QStringLiteral("Verify and repair files"));
    QCOMPARE(verify.value(QStringLiteral("Exec")), QStringLiteral("KovaLauncher --verify"));
}

void TestDesktopInstall::testMetainfo()
{
    const QString path = installed(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(desktopId()));
    if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty())
        QSKIP("appstreamcli is missing (bash scripts/setup.sh installs it)");
    // --no-net keeps the validation offline.
    const CommandRun validation =
        runCommand(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), path});
    QVERIFY2(validation.exitCode == 0, qPrintable(validation.output));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString id;
    QString launchable;
    QStringList releases;
    QStringList screenshots;
    // Only start elements matter; readElementText consumes the element's text, and when several id
    // or launchable elements occur the last one wins.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("id"))
            id = xml.readElementText();
        else if (name == QLatin1String("launchable"))
            launchable = xml.readElementText();
        else if (name == QLatin1String("release"))
            releases << xml.attributes().value(QStringLiteral("version")).toString();
        else if (name == QLatin1String("image"))
            screenshots << xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(id, desktopId());
    QCOMPARE(launchable, desktopId() + QStringLiteral(".desktop"));
    QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/applications/") + launchable)));
    // Exactly one release entry, whose version attribute equals BUILD_VERSION.
    QCOMPARE(releases, QStringList{QString::fromLatin1(BUILD_VERSION)});
    QCOMPARE(screenshots.size(), 1);
    QVERIFY2(screenshots.constFirst().endsWith(QLatin1String("launcher-ready.png")),
             qPrintable(screenshots.constFirst()));
}

void TestDesktopInstall::testInstalledToolRuns()
{
    // Without the build tree's run path the installed programs still find every library.
    const CommandRun help = runCommand(installed(QStringLiteral("bin/kova-release")), {QStringLiteral("--help")});
    // Running --help proves the installed tool starts and links; the usage text must mention its
    // check command.
    QVERIFY2(help.exitCode == 0 && help.output.contains(QLatin1String("kova-release check")), qPrintable(help.output));
    const CommandRun libraries = runCommand(QStringLiteral("ldd"), {installed(QStringLiteral("bin/KovaLauncher"))});
    QCOMPARE(libraries.exitCode, 0);
    // ldd marks each shared library it cannot resolve with "not found".
    QVERIFY2(!libraries.output.contains(QLatin1String("not found")), qPrintable(libraries.output));
}

void TestDesktopInstall::testDebianPackage()
{
    // Either missing tool skips the whole test.
    for (const QString &tool : {QStringLiteral("dpkg-shlibdeps"), QStringLiteral("dpkg-deb")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(tool + QStringLiteral(" is missing (bash scripts/setup.sh installs dpkg-dev)")));
    }
    QTemporaryDir packageDir;
    QVERIFY(packageDir.isValid());
    // Builds a DEB with the build tree's CPackConfig.cmake into a fresh temporary directory, so
    // exactly one .deb is expected there.
    const CommandRun pack = runCommand(QStringLiteral(KOVA_CPACK_COMMAND),
                                       {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"),
                                        packageDir.path(), QStringLiteral("--config"),
                                        QStringLiteral(KOVA_BUILD_DIR "/CPackConfig.cmake")});
    QVERIFY2(pack.exitCode == 0, qPrintable(pack.output));
    const QStringList packages = QDir(packageDir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(packages.size(), 1);
    const QString package = packageDir.filePath(packages.constFirst());

    // dpkg-deb prints each requested field as a "Name: value" line, which is why the checks below
    // include the trailing newline.
    const CommandRun fields =
        runCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), package, QStringLiteral("Package"),
                                                QStringLiteral("Version"), QStringLiteral("Depends")});
    QCOMPARE(fields.exitCode, 0);
    QVERIFY2(fields.output.contains(QLatin1String("Package: kova-launcher\n")), qPrintable(fields.output));
    QVERIFY2(fields.output.contains(QStringLiteral("Version: %1\n").arg(QString::fromLatin1(BUILD_VERSION))),
             qPrintable(fields.output));
    // What dpkg-shlibdeps found the binaries to need, with the versions of this system's libraries.
    for (const QString &dependency : {QStringLiteral("libqt6core6 (>="), QStringLiteral("libqt6widgets6 (>="),
                                     QStringLiteral("libqt6network6 (>="), QStringLiteral("libssl3 (>=")})
        QVERIFY2(fields.output.contains(dependency), qPrintable(fields.output));

    // The contents listing ends each line with a path; matching a leading space and a trailing
    // newline stops "./usr/bin/kova-release" from matching a longer path that starts with it.
    const CommandRun contents = runCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), package});
    QCOMPARE(contents.exitCode, 0);
    for (const QString &path :
         {QStringLiteral("./usr/bin/KovaLauncher"), QStringLiteral("./usr/bin/kova-release"),
          QStringLiteral("./usr/share/applications/%1.desktop").arg(desktopId()),
          QStringLiteral("./usr/share/metainfo/%1.metainfo.xml").arg(desktopId()),
          QStringLiteral("./usr/share/icons/hicolor/48x48/apps/%1.png").arg(desktopId())})
        QVERIFY2(contents.output.contains(QLatin1Char(' ') + path + QLatin1Char('\n')), qPrintable(path));
}

// Runs the tests with a core application and no GUI application object.
QTEST_GUILESS_MAIN(TestDesktopInstall)
#include "test_desktopinstall.moc"
