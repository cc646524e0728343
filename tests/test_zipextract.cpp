/*
 * Tests extraction from end to end. isSafeZipEntryPath and isPathInsideDirectory are checked as
 * plain functions and updateCrc32 against miniz's CRC-32, while inspectZipArchive,
 * extractZipArchive and checkZipArchive run on archives built in each test or taken from
 * data/archives. Most tests make a Workspace, write payload.zip and extract into dest. They then
 * compare the resulting tree, the permission bits and the parent's listing, which shows that
 * nothing was left beside the destination. Unsafe or unsupported names are refused before any
 * entry is written, damaged data only when its entry is reached, and each refused entry must log
 * exactly one expected warning, because init makes every other warning fail the test.
 */
#include "install/crc32.h"
#include "install/zipextract.h"
#include "support/testenvironment.h"
#include "support/zipbuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <miniz.h>
#include <sys/stat.h>

#include <memory>

// Lets ZipEntry be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(ZipEntry)

namespace {

// Every directory below root as "path/" and every file as "path=content", sorted.
QStringList treeOf(const QString &root)
{
    // Hidden and System are included so that dotfiles or special files written by mistake still
    // show up. Sorting at the end makes the result independent of the order in which the directory
    // is walked.
    QStringList tree;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = base.relativeFilePath(path);
        // Directories get a trailing slash and files their UTF-8 content, so a single comparison
        // checks both the structure and the data.
        if (it.fileInfo().isDir()) {
            tree << relative + QLatin1Char('/');
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            tree << relative + QLatin1Char('=') + QString::fromUtf8(file.readAll());
        }
    }
    tree.sort();
    return tree;
}

// Every file below root as "path mode", the permission bits in octal, sorted.
QStringList modesOf(const QString &root)
{
    // Only files are listed, since folders are checked on their own in testFolderModes.
    QStringList modes;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info = {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        // Masking with 07777 keeps setuid, setgid and sticky visible, and the bits are printed in
        // octal without padding, so 0755 appears as "755".
        modes << QStringLiteral("%1 %2").arg(QDir(root).relativeFilePath(path)).arg(info.st_mode & 07777, 0, 8);
    }
    modes.sort();
    return modes;
}

QStringList namesIn(const QString &directory)
{
    // Listed by name, which makes the expected lists such as {"dest", "payload.zip"} comparable
    // directly.
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// A zip64 extra field giving the real uncompressed and compressed sizes.
QByteArray zip64Sizes(quint64 uncompressed, quint64 compressed)
{
    // Header ID 1 followed by a data size of 16, both little-endian, which is room for the two
    // 8-byte values appended below, uncompressed first.
    QByteArray field("\x01\x00\x10\x00", 4);
    for (quint64 value : {uncompressed, compressed}) {
        // Shifting by 8 each time appends the low byte first, which writes the value
        // little-endian.
        for (int shift = 0; shift < 64; shift += 8)
            field.append(char((value >> shift) & 0xff));
    }
    return field;
}

// The fixture: a temporary parent holding the archive and the destination, so that anything
// written next to the destination shows up in the parent's listing.
struct Workspace
{
    // Declared first, so it is built before the two paths below that are derived from it. dest is
    // only named here and not created.
    QTemporaryDir parent;
    QString archive = parent.filePath(QStringLiteral("payload.zip"));
    QString destination = parent.filePath(QStringLiteral("dest"));
};

} // namespace

class ZipExtractTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void testCrc32_data();
    void testCrc32();
    void testIsSafeZipEntryPath_data();
    void testIsSafeZipEntryPath();
    void testIsPathInsideDirectory_data();
    void testIsPathInsideDirectory();
    void testExtractsEntries_data();
    void testExtractsEntries();
    void testRefusesUnsafeNames_data();
    void testRefusesUnsafeNames();
    void testRefusesEntries_data();
    void testRefusesEntries();
    void testRealToolArchives_data();
    void testRealToolArchives();
    void testRealToolRefusals_data();
    void testRealToolRefusals();
    void testUnreadableArchives_data();
    void testUnreadableArchives();
    void testDamagedEntries_data();
    void testDamagedEntries();
    void testBlockedDirectories_data();
    void testBlockedDirectories();
    void testCheckWritesOneEntry_data();
    void testCheckWritesOneEntry();
    void testEmptyDestinationIsRefused();
    void testRelativeDestination();
    void testFileModes_data();
    void testFileModes();
    void testFolderModes_data();
    void testFolderModes();

private:
    // Created once in initTestCase and kept until the last test has run.
    std::unique_ptr<IsolatedHome> home;
};

void ZipExtractTest::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
}

void ZipExtractTest::init()
{
    // A refusal's reason is the one warning expected, and only where a test says so.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
}

void ZipExtractTest::testCrc32_data()
{
    QTest::addColumn<int>("offset"); // where the bytes start, against the word size
    QTest::addColumn<int>("size");
    // The rows treat 16 bytes as a step: 15 is less than one, 17 is a step and a byte.
    QTest::addColumn<int>("split"); // fed in two pieces, the first this long

    QTest::newRow("nothing") << 0 << 0 << 0;
    QTest::newRow("one byte") << 0 << 1 << 1;
    QTest::newRow("less than a step") << 1 << 15 << 7;
    QTest::newRow("one step") << 0 << 16 << 16;
    // A split of 0 gives the first call nothing at all, which must leave the CRC unchanged.
    QTest::newRow("a step and a byte") << 3 << 17 << 0;
    QTest::newRow("many steps, split inside one") << 2 << 70001 << 12345;
    QTest::newRow("a megabyte, split at a step") << 1 << 1024 * 1024 << 4096;
}

void ZipExtractTest::testCrc32()
{
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(int, split);

    // miniz's own CRC-32, a byte a step, is the reference.
    const QByteArray buffer = randomBytes(offset + size, quint32(size));
    const char *data = buffer.constData() + offset;
    // MZ_CRC32_INIT is miniz's starting value; updateCrc32 starts from 0 in the lines below.
    const quint32 expected = quint32(mz_crc32(MZ_CRC32_INIT, reinterpret_cast<const uchar *>(data), size_t(size)));
    QCOMPARE(updateCrc32(0, data, size), expected);
    // Feeding the output of the first call into the second must give the same CRC as a single call
    // over all the bytes.
    QCOMPARE(updateCrc32(updateCrc32(0, data, split), data + split, size - split), expected);
}

void ZipExtractTest::testIsSafeZipEntryPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");

    // The rows show the rules: an empty name, a leading separator, any colon, and any piece that
    // is exactly "." or ".." are unsafe, while doubled or trailing separators and other dotted
    // pieces are allowed.
    QTest::newRow("plain file") << "tool.exe" << true;
    QTest::newRow("nested file") << "bin/tool.exe" << true;
    QTest::newRow("trailing separator") << "data/" << true;
    QTest::newRow("doubled separator") << "a//b" << true;
    QTest::newRow("three dots") << "..." << true;
    QTest::newRow("dots inside a piece") << "a..b" << true;
    QTest::newRow("dot-prefixed piece") << "a/.hidden" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("root only") << "/" << false;
    QTest::newRow("absolute") << "/x" << false;
    QTest::newRow("network style") << "//server/x" << false;
    QTest::newRow("drive and separator") << "C:/x" << false;
    QTest::newRow("drive relative") << "C:x" << false;
    QTest::newRow("colon in a later piece") << "a/b:c" << false;
    QTest::newRow("leading parent") << "../x" << false;
    QTest::newRow("parent in the middle") << "a/../../x" << false;
    QTest::newRow("parent at the end") << "a/.." << false;
    QTest::newRow("leading current") << "./x" << false;
    QTest::newRow("current in the middle") << "a/./b" << false;
}

void ZipExtractTest::testIsSafeZipEntryPath()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);

    QCOMPARE(isSafeZipEntryPath(name), safe);
}

void ZipExtractTest::testIsPathInsideDirectory_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");

    // Captured so that a relative root can be compared with an absolute path below the current
    // directory.
    const QString cwd = QDir::currentPath();
    QTest::newRow("root itself") << "/a/b" << "/a/b" << true;
    QTest::newRow("root with trailing separator") << "/a/b/" << "/a/b" << true;
    QTest::newRow("child") << "/a/b" << "/a/b/c" << true;
    QTest::newRow("grandchild with doubled separators") << "/a/b" << "/a//b//c/d" << true;
    // Containment is decided by whole path pieces, so /a/bc and /a/b.txt are outside /a/b even
    // though they share its prefix.
    QTest::newRow("sibling sharing a prefix") << "/a/b" << "/a/bc" << false;
    QTest::newRow("sibling file sharing a prefix") << "/a/b" << "/a/b.txt" << false;
    QTest::newRow("parent") << "/a/b" << "/a" << false;
    QTest::newRow("escape through dot-dot") << "/a/b" << "/a/b/../c" << false;
    // ".." is resolved in both the root and the path before comparing, so a path that leaves and
    // comes back still counts as inside.
    QTest::newRow("dot-dot that stays inside") << "/a/b" << "/a/b/c/../d" << true;
    QTest::newRow("dot-dot in the root") << "/a/x/../b" << "/a/b/c" << true;
    QTest::newRow("case differs") << "/a/b" << "/a/B/c" << false;
    QTest::newRow("file system root") << "/" << "/x" << true;
    QTest::newRow("relative root and path") << "rel" << "rel/x" << true;
    QTest::newRow("relative root, absolute path") << "rel" << cwd + "/rel/x" << true;
    QTest::newRow("relative path escaping") << "rel" << "rel/../other" << false;
    // An empty root or an empty path is never treated as a containment.
    QTest::newRow("empty root") << "" << "/x" << false;
    QTest::newRow("empty path") << "/a" << "" << false;
}

void ZipExtractTest::testIsPathInsideDirectory()
{
    QFETCH(QString, root);
    QFETCH(QString, path);
    QFETCH(bool, inside);

    QCOMPARE(isPathInsideDirectory(root, path), inside);
}

void ZipExtractTest::testExtractsEntries_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QStringList>("tree");

    // The repeated text compresses well, so the deflated entry's stored bytes really differ from
    // its content.
    const QByteArray text = QByteArray("compressible line of text\n").repeated(400);
    ZipEntry deflated = fileEntry("docs/readme.txt", text);
    deflated.method = 8;
    // UTF-8 bytes stored without the UTF-8 flag are still decoded as UTF-8, as the expected tree
    // shows.
    ZipEntry utf8WithoutFlag = fileEntry("donn\xc3\xa9" "es/\xc3\xa9t\xc3\xa9.txt", "summer");
    // 200 + 1 + 200 + 1 + 109 = 511 bytes, the longest name accepted; tooLong in
    // testRefusesEntries_data adds one byte and is refused.
    const QByteArray longest = QByteArray(200, 'a') + '/' + QByteArray(200, 'b') + '/' + QByteArray(109, 'c');

    QTest::newRow("no entries") << QList<ZipEntry>() << QStringList();
    QTest::newRow("parents created for a file")
        << QList<ZipEntry>{fileEntry("bin/x64/tool.exe", "tool")} << QStringList{"bin/", "bin/x64/", "bin/x64/tool.exe=tool"};
    // Backslashes are taken as separators and spaces around a name are trimmed before the path is
    // built.
    QTest::newRow("backslash separators")
        << QList<ZipEntry>{fileEntry("bin\\tool.exe", "tool")} << QStringList{"bin/", "bin/tool.exe=tool"};
    QTest::newRow("white space around the name")
        << QList<ZipEntry>{fileEntry(" a/b.txt ", "b")} << QStringList{"a/", "a/b.txt=b"};
    QTest::newRow("doubled separator")
        << QList<ZipEntry>{fileEntry("a//b", "b")} << QStringList{"a/", "a/b=b"};
    QTest::newRow("dots inside names")
        << QList<ZipEntry>{fileEntry("...", "three"), fileEntry("a..b", "two")} << QStringList{"...=three", "a..b=two"};
    QTest::newRow("directory entry")
        << QList<ZipEntry>{directoryEntry("data/")} << QStringList{"data/"};
    QTest::newRow("directory attribute without a slash")
        << QList<ZipEntry>{directoryEntry("logs")} << QStringList{"logs/"};
    QTest::newRow("directory entry with a backslash")
        << QList<ZipEntry>{directoryEntry("cache\\")} << QStringList{"cache/"};
    QTest::newRow("directory entry after its file")
        << QList<ZipEntry>{fileEntry("data/a.txt", "a"), directoryEntry("data/")} << QStringList{"data/", "data/a.txt=a"};
    // A duplicate name replaces the earlier file, and the shorter second content must not keep the
    // tail of the first.
    QTest::newRow("duplicate name, second wins")
        << QList<ZipEntry>{fileEntry("x.txt", "first copy, longer"), fileEntry("x.txt", "second")}
        << QStringList{"x.txt=second"};
    // The name is 19 bytes, and everything after the NUL, "../../evil" included, is ignored.
    QTest::newRow("name cut at a NUL")
        << QList<ZipEntry>{fileEntry(QByteArray("safe.txt\0../../evil", 19), "safe")} << QStringList{"safe.txt=safe"};
    QTest::newRow("empty file") << QList<ZipEntry>{fileEntry("empty.txt", "")} << QStringList{"empty.txt="};
    QTest::newRow("deflated entry")
        << QList<ZipEntry>{deflated} << QStringList{"docs/", "docs/readme.txt=" + QString::fromUtf8(text)};
    QTest::newRow("UTF-8 name without the UTF-8 flag")
        << QList<ZipEntry>{utf8WithoutFlag}
        << QStringList{QString::fromUtf8("donn\xc3\xa9" "es/"), QString::fromUtf8("donn\xc3\xa9" "es/\xc3\xa9t\xc3\xa9.txt=summer")};
    QTest::newRow("four-byte UTF-8 name")
        << QList<ZipEntry>{fileEntry("\xf0\x9f\x8e\xae.txt", "game")}
        << QStringList{QString::fromUtf8("\xf0\x9f\x8e\xae.txt=game")};
    // The byte order mark stays part of the name, so it does not collide with plain "notes".
    QTest::newRow("byte order mark kept in a name")
        << QList<ZipEntry>{fileEntry("\xef\xbb\xbfnotes", "marked"), fileEntry("notes", "plain")}
        << QStringList{"notes=plain", QChar(0xfeff) + QStringLiteral("notes=marked")};
    QTest::newRow("name of 511 bytes")
        << QList<ZipEntry>{fileEntry(longest, "x")}
        << QStringList{QString::fromLatin1(longest.left(200)) + '/', QString::fromLatin1(longest.left(401)) + '/',
                       QString::fromLatin1(longest) + "=x"};
    QTest::newRow("directory entry repeated")
        << QList<ZipEntry>{directoryEntry("data/"), fileEntry("data/a.txt", "a"), directoryEntry("data/")}
        << QStringList{"data/", "data/a.txt=a"};
}

void ZipExtractTest::testExtractsEntries()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QStringList, tree);

    Workspace space;
    QVERIFY(writeZip(space.archive, entries));
    // Preset so that the check further down proves success leaves error untouched.
    QString error = QStringLiteral("untouched");

    QVERIFY(extractZipArchive(space.archive, space.destination, &error));

    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(QFileInfo(space.destination).isDir());
    QCOMPARE(treeOf(space.destination), tree);
    // Only dest and the archive may be in the parent, so no temporary file is left beside the
    // destination.
    QCOMPARE(namesIn(space.parent.path()), QStringList({"dest", "payload.zip"}));
}

void ZipExtractTest::testRefusesUnsafeNames_data()
{
    QTest::addColumn<ZipEntry>("unsafe");
    QTest::addColumn<QString>("normalisedName");

    // The second column is the name as quoted in the message, with backslashes turned to slashes,
    // surrounding spaces trimmed and a trailing slash dropped, so the directory "/" becomes "" and
    // "../" becomes "..".
    QTest::newRow("parent") << fileEntry("../x", "x") << "../x";
    QTest::newRow("parent after a directory") << fileEntry("a/../../x", "x") << "a/../../x";
    QTest::newRow("current") << fileEntry("./x", "x") << "./x";
    QTest::newRow("absolute") << fileEntry("/x", "x") << "/x";
    QTest::newRow("drive and separator") << fileEntry("C:/x", "x") << "C:/x";
    QTest::newRow("drive relative") << fileEntry("C:x", "x") << "C:x";
    QTest::newRow("colon in a later piece") << fileEntry("a/b:c", "x") << "a/b:c";
    QTest::newRow("parent with backslashes") << fileEntry("a\\..\\..\\x", "x") << "a/../../x";
    QTest::newRow("absolute with a backslash") << fileEntry("\\x", "x") << "/x";
    QTest::newRow("parent behind white space") << fileEntry("  ../x", "x") << "../x";
    QTest::newRow("directory named root") << directoryEntry("/") << "";
    QTest::newRow("directory named parent") << directoryEntry("../") << "..";
}

void ZipExtractTest::testRefusesUnsafeNames()
{
    QFETCH(ZipEntry, unsafe);
    QFETCH(QString, normalisedName);

    Workspace space;
    // The unsafe entry sits between two safe ones, so a refusal made only when the walk reached it
    // would leave first.txt behind.
    QVERIFY(writeZip(space.archive, {fileEntry("first.txt", "1"), unsafe, fileEntry("after.txt", "3")}));
    const QString message = QStringLiteral("Unsafe zip entry path: %1.").arg(normalisedName);
    // Unsafe names are reported through error alone with an empty reason, and since no
    // ignoreMessage is set, no warning may be logged for them either.
    const ZipInspection inspection = inspectZipArchive(space.archive, space.destination);
    QCOMPARE(inspection.error, message);
    QCOMPARE(inspection.reason, QString());
    QString error;

    QVERIFY(!extractZipArchive(space.archive, space.destination, &error));

    QCOMPARE(error, message);
    // Refused before the first entry is written, not when the walk reaches it.
    QCOMPARE(treeOf(space.destination), QStringList());
    QCOMPARE(namesIn(space.parent.path()), QStringList({"dest", "payload.zip"}));
}

void ZipExtractTest::testRefusesEntries_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QString>("reason");

    const auto withMethod = [](quint16 method) {
        ZipEntry entry = fileEntry("packed.bin", "bytes of some other method");
        entry.method = method;
        return QList<ZipEntry>{entry};
    };
    // Flag bit 1 marks traditional encryption and 0x40 strong encryption; either one is refused
    // whatever the method.
    const auto withFlags = [](quint16 flags, quint16 method) {
        ZipEntry entry = fileEntry("secret.txt", "ciphertext");
        entry.flags = flags;
        entry.method = method;
        return QList<ZipEntry>{entry};
    };
    // 200 + 1 + 200 + 1 + 110 = 512 bytes, one more than the limit.
    const QByteArray tooLong = QByteArray(200, 'a') + '/' + QByteArray(200, 'b') + '/' + QByteArray(110, 'c');
    // The message quotes the name after normalising, while entryName keeps the raw name.
    const QString packed = QStringLiteral("Unable to extract zip entry: packed.bin.");
    const QString secret = QStringLiteral("Unable to extract zip entry: secret.txt.");

    QTest::newRow("symbolic link")
        << QList<ZipEntry>{unixEntry("bin/tool", "/etc/passwd", 0120777)} << "Unable to extract zip entry: bin/tool."
        << "bin/tool" << "is a symbolic link";
    QTest::newRow("traditional encryption") << withFlags(1, 8) << secret << "secret.txt" << "is encrypted";
    QTest::newRow("strong encryption flag") << withFlags(0x40, 0) << secret << "secret.txt" << "is encrypted";
    QTest::newRow("AES, method 99 and encrypted") << withFlags(1, 99) << secret << "secret.txt" << "is encrypted";
    QTest::newRow("Implode") << withMethod(6) << packed << "packed.bin" << "uses compression method 6 (Implode)";
    QTest::newRow("Deflate64") << withMethod(9) << packed << "packed.bin" << "uses compression method 9 (Deflate64)";
    QTest::newRow("BZip2") << withMethod(12) << packed << "packed.bin" << "uses compression method 12 (BZip2)";
    QTest::newRow("LZMA") << withMethod(14) << packed << "packed.bin" << "uses compression method 14 (LZMA)";
    QTest::newRow("Zstandard") << withMethod(93) << packed << "packed.bin" << "uses compression method 93 (Zstandard)";
    QTest::newRow("PPMd") << withMethod(98) << packed << "packed.bin" << "uses compression method 98 (PPMd)";
    QTest::newRow("method without a name") << withMethod(77) << packed << "packed.bin" << "uses compression method 77";
    QTest::newRow("name of 512 bytes")
        << QList<ZipEntry>{fileEntry(tooLong, "x")}
        << "Unable to extract zip entry: " + QString::fromLatin1(tooLong) + "." << QString::fromLatin1(tooLong)
        << "name is longer than 511 bytes";

    // Each byte that starts no well-formed sequence is shown as \xNN.
    const auto notUtf8 = [](const QByteArray &name, const QString &shown) {
        QTest::newRow(qPrintable("not UTF-8: " + shown))
            << QList<ZipEntry>{fileEntry(name, "x")} << "Unable to extract zip entry: " + shown + "." << shown
            << "name is not valid UTF-8";
    };
    notUtf8("caf\x82.txt", "caf\\x82.txt");
    notUtf8("\xc0\xaf" "etc", "\\xc0\\xafetc");                 // overlong "/"
    notUtf8("\xed\xa0\x80.txt", "\\xed\\xa0\\x80.txt");         // a surrogate
    notUtf8("\xf4\x90\x80\x80.txt", "\\xf4\\x90\\x80\\x80.txt"); // above U+10FFFF
    notUtf8("end\xe2\x82", "end\\xe2\\x82");                     // cut short
    // The first three bytes form a whole euro sign and stay as they are; only the stray
    // continuation byte after them is escaped.
    notUtf8("\xe2\x82\xac\x80", QString::fromUtf8("\xe2\x82\xac") + "\\x80"); // after a whole sequence

    // Entries whose names normalise to the same path are refused, and the reason quotes the
    // earlier raw name.
    const auto collision = [](const QList<ZipEntry> &entries, const QString &message, const QString &entryName,
                              const QString &earlier) {
        QTest::newRow(qPrintable("same path: " + entryName + " after " + earlier))
            << entries << message << entryName << "names the same path as " + earlier;
    };
    collision({fileEntry("notes", "1"), fileEntry("notes ", "2")}, "Unable to extract zip entry: notes.", "notes ",
              "notes");
    collision({fileEntry("a\\b", "1"), fileEntry("a/b", "2")}, "Unable to extract zip entry: a/b.", "a/b", "a\\b");
    collision({fileEntry("a/b", "1"), fileEntry("a//b", "2")}, "Unable to extract zip entry: a//b.", "a//b", "a/b");
    // The message quotes the normalised "a", while entryName keeps the raw "a/".
    collision({fileEntry("a", "1"), directoryEntry("a/")}, "Unable to extract zip entry: a.", "a/", "a");
    collision({directoryEntry("a/"), fileEntry("a", "1")}, "Unable to extract zip entry: a.", "a", "a/");
    // An exact repeat of "x" is allowed, since the second copy wins, but " x" trims to the same
    // path and is refused, naming the first "x".
    collision({fileEntry("x", "1"), fileEntry("x", "2"), fileEntry(" x", "3")}, "Unable to extract zip entry: x.",
              " x", "x");
}

void ZipExtractTest::testRefusesEntries()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, message);
    QFETCH(QString, entryName);
    QFETCH(QString, reason);

    Workspace space;
    // The entries under test sit between two safe files, which shows that nothing is written
    // before the refusal.
    QVERIFY(writeZip(space.archive, QList<ZipEntry>{fileEntry("first.txt", "1")} + entries
                                        + QList<ZipEntry>{fileEntry("after.txt", "3")}));

    const ZipInspection inspection = inspectZipArchive(space.archive, space.destination);
    QCOMPARE(inspection.error, message);
    QCOMPARE(inspection.entryName, entryName);
    QCOMPARE(inspection.reason, reason);
    // symbolicLink is set only when the reason is the link one.
    QCOMPARE(inspection.symbolicLink, reason == QLatin1String("is a symbolic link"));
    // Inspection alone never creates the destination.
    QVERIFY(!QFileInfo::exists(space.destination));

    // The one warning expected is "Refused zip entry <raw name>: <reason>", and init's
    // failOnWarning fails the test on any other.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Refused zip entry %1: %2").arg(entryName, reason)));
    QString error;
    QVERIFY(!extractZipArchive(space.archive, space.destination, &error));

    QCOMPARE(error, message);
    QCOMPARE(treeOf(space.destination), QStringList());
    QCOMPARE(namesIn(space.parent.path()), QStringList({"dest", "payload.zip"}));
}

void ZipExtractTest::testRealToolArchives_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QStringList>("modes");

    // Stored Unix modes are kept; jar stores none, so both of its files come out as 644.
    const QStringList unixModes{"bin/kova-client 755", "data/numbers.txt 644"};
    QTest::newRow("Info-ZIP") << "infozip-deflate.zip" << unixModes;
    QTest::newRow("Info-ZIP through a pipe") << "infozip-streamed.zip" << unixModes;
    QTest::newRow("7-Zip") << "7zip-default.zip" << unixModes;
    QTest::newRow("bsdtar") << "bsdtar-default.zip" << unixModes;
    QTest::newRow("Python zipfile") << "python-deflate.zip" << unixModes;
    QTest::newRow("jar, no modes stored")
        << "jar-default.zip" << QStringList{"bin/kova-client 644", "data/numbers.txt 644"};
}

void ZipExtractTest::testRealToolArchives()
{
    QFETCH(QString, archive);
    QFETCH(QStringList, modes);

    const QString path = QFINDTESTDATA("data/archives/" + archive);
    QVERIFY(!path.isEmpty());
    QString numbers;
    // numbers is "1\n" to "200\n", 18 + 270 + 404 = 692 characters. With the 20-byte script, the
    // expected total is 712.
    for (int line = 1; line <= 200; ++line)
        numbers += QString::number(line) + '\n';
    Workspace space;

    const ZipInspection inspection = inspectZipArchive(path, space.destination);
    QCOMPARE(inspection.error, QString());
    QCOMPARE(inspection.totalSize, qint64(20 + numbers.size()));
    QString error;

    QVERIFY2(extractZipArchive(path, space.destination, &error), qPrintable(error));

    // Every one of these archives holds the empty data/empty/ directory, so empty folders must be
    // created too.
    QCOMPARE(treeOf(space.destination), QStringList({"bin/", "bin/kova-client=#!/bin/sh\necho kova\n", "data/",
                                                     "data/empty/", "data/numbers.txt=" + numbers}));
    QCOMPARE(modesOf(space.destination), modes);
}

void ZipExtractTest::testRealToolRefusals_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QString>("reason");

    // 180 + 1 + 180 + 1 + 180 = 542 bytes before "/two.txt", well past the 511-byte limit.
    const QString deep = QString(180, 'd') + '/' + QString(180, 'e') + '/' + QString(180, 'f');
    QTest::newRow("7-Zip Deflate64")
        << "7zip-deflate64.zip" << "data/numbers.txt" << "uses compression method 9 (Deflate64)";
    QTest::newRow("bsdtar with a symbolic link") << "bsdtar-symlink.zip" << "bin/kova" << "is a symbolic link";
    QTest::newRow("zip -e") << "infozip-encrypted.zip" << "bin/kova-client" << "is encrypted";
    QTest::newRow("Python BZIP2") << "python-bzip2.zip" << "bin/kova-client" << "uses compression method 12 (BZip2)";
    QTest::newRow("CP437 names") << "cp437-names.zip" << "caf\\x82.txt" << "name is not valid UTF-8";
    QTest::newRow("names over 511 bytes")
        << "long-names.zip" << deep + "/two.txt" << "name is longer than 511 bytes";
    QTest::newRow("trailing space") << "trailing-space.zip" << "notes " << "names the same path as notes";
}

void ZipExtractTest::testRealToolRefusals()
{
    QFETCH(QString, archive);
    QFETCH(QString, entryName);
    QFETCH(QString, reason);

    const QString path = QFINDTESTDATA("data/archives/" + archive);
    QVERIFY(!path.isEmpty());
    Workspace space;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Refused zip entry %1: %2").arg(entryName, reason)));
    QString error;

    QVERIFY(!extractZipArchive(path, space.destination, &error));

    // The window quotes the normalised name; none of these has a backslash to turn.
    QCOMPARE(error, QStringLiteral("Unable to extract zip entry: %1.").arg(entryName.trimmed()));
    QCOMPARE(treeOf(space.destination), QStringList());
    // The archive lives in data/archives, so the parent holds only dest, which extraction created
    // before refusing.
    QCOMPARE(namesIn(space.parent.path()), QStringList{"dest"});
}

void ZipExtractTest::testUnreadableArchives_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray valid = buildZip({fileEntry("a.txt", QByteArray(4096, 'a'))});
    // A missing file, an empty file, plain text, half an archive and an archive whose end record
    // is cut short all give the same open failure.
    QTest::newRow("missing") << false << QByteArray();
    QTest::newRow("empty file") << true << QByteArray();
    QTest::newRow("not an archive") << true << QByteArray("just some text, no zip records at all\n");
    QTest::newRow("truncated in its data") << true << valid.left(valid.size() / 2);
    QTest::newRow("end record cut short") << true << valid.chopped(4);
}

void ZipExtractTest::testUnreadableArchives()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);

    Workspace space;
    if (exists) {
        QFile file(space.archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // Quoted exactly as passed, not cleaned.
    const QString archive = space.parent.path() + QStringLiteral("/./payload.zip");
    const QString message = QStringLiteral("Unable to open zip payload: %1.").arg(archive);
    QCOMPARE(inspectZipArchive(archive, space.destination).error, message);
    QString error;

    QVERIFY(!extractZipArchive(archive, space.destination, &error));

    QCOMPARE(error, message);
    // An archive that cannot be opened leaves no destination behind.
    QVERIFY(!QFileInfo::exists(space.destination));
}

void ZipExtractTest::testDamagedEntries_data()
{
    QTest::addColumn<QList<ZipEntry>>("damaged");
    QTest::addColumn<QString>("message");

    ZipEntry wrongCrc = fileEntry("crc.txt", "payload whose checksum is wrong");
    wrongCrc.crc32 = 0x12345678;
    // The bytes stored as deflate data replace the stream that "hello" would have produced.
    ZipEntry brokenStream = fileEntry("stream.txt", "hello");
    brokenStream.method = 8;
    brokenStream.payload = QByteArray("\xff\xff\xff\xff\xff\xff", 6); // block type 3 does not exist
    ZipEntry deflatedWrongCrc = fileEntry("deflated.txt", QByteArray("abc").repeated(1000));
    deflatedWrongCrc.method = 8;
    // A zero CRC on a deflated entry tests the CRC check after inflating, not only for stored
    // data.
    deflatedWrongCrc.crc32 = 0;

    // The reader checks the zip64 extra field of only the first entry that needs one when it
    // opens the archive; a later malformed one fails when its record is read.
    ZipEntry zip64 = fileEntry("zip64.txt", "sizes in the extra field");
    // 0xffffffff in the central sizes sends the reader to the extra field; zip64.txt's field is
    // well-formed.
    zip64.centralSizes = 0xffffffff;
    zip64.extra = zip64Sizes(zip64.data.size(), zip64.data.size());
    ZipEntry badZip64 = fileEntry("bad.txt", "bad");
    badZip64.centralSizes = 0xffffffff;
    // Header ID 1 with a data size of 0, too short for the sizes its markers promise.
    badZip64.extra = QByteArray("\x01\x00\x00\x00", 4);

    QTest::newRow("CRC mismatch") << QList<ZipEntry>{wrongCrc} << "Unable to extract zip entry: crc.txt.";
    QTest::newRow("corrupt deflate stream") << QList<ZipEntry>{brokenStream} << "Unable to extract zip entry: stream.txt.";
    QTest::newRow("deflated with a wrong CRC")
        << QList<ZipEntry>{deflatedWrongCrc} << "Unable to extract zip entry: deflated.txt.";
    // Entries count from zero: first.txt is 0, zip64.txt is 1, and bad.txt is 2.
    QTest::newRow("unreadable entry record") << QList<ZipEntry>{zip64, badZip64} << "Unable to inspect zip entry 2.";
}

void ZipExtractTest::testDamagedEntries()
{
    QFETCH(QList<ZipEntry>, damaged);
    QFETCH(QString, message);

    Workspace space;
    QVERIFY(writeZip(space.archive, QList<ZipEntry>{fileEntry("first.txt", "1")} + damaged + QList<ZipEntry>{fileEntry("after.txt", "3")}));
    QString error;

    QVERIFY(!extractZipArchive(space.archive, space.destination, &error));

    QCOMPARE(error, message);
    // Damage in the central directory is found before anything is written, damaged data only
    // when the entry is extracted.
    QCOMPARE(QFileInfo::exists(space.destination + "/first.txt"), !message.startsWith("Unable to inspect"));
    QVERIFY(!QFileInfo::exists(space.destination + "/after.txt"));
    QCOMPARE(namesIn(space.parent.path()), QStringList({"dest", "payload.zip"}));

    // Checked rather than extracted: the same refusal, and nothing written.
    QVERIFY(QDir(space.destination).removeRecursively());
    // The check asks for after.txt, which it never reaches, and must fail with the same message as
    // extraction.
    QVERIFY(!checkZipArchive(space.archive, space.destination, QStringLiteral("after.txt"), &error));
    QCOMPARE(error, message);
    QCOMPARE(treeOf(space.destination), QStringList());
}

void ZipExtractTest::testBlockedDirectories_data()
{
    // An empty regular file made in the parent, standing where a directory is needed.
    QTest::addColumn<QString>("blockingFile");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("message");

    // {parent} stands for the temporary directory that holds everything.
    const QList<ZipEntry> simple{fileEntry("a.txt", "a")};
    QTest::newRow("destination is a file")
        << "dest" << "{parent}/dest" << simple << "Unable to create extraction directory: {parent}/dest.";
    QTest::newRow("destination below a file")
        << "dest" << "{parent}/dest/inner" << simple << "Unable to create extraction directory: {parent}/dest/inner.";
    // A file's missing parent is reported as a "zip entry directory", a directory entry as a "zip
    // directory", and the path uses forward slashes even when the entry used backslashes.
    QTest::newRow("file entry below a file entry")
        << "" << "{parent}/dest" << QList<ZipEntry>{fileEntry("a", "a"), fileEntry("a/b.txt", "b")}
        << "Unable to create zip entry directory: {parent}/dest/a.";
    QTest::newRow("directory entry below a file entry")
        << "" << "{parent}/dest" << QList<ZipEntry>{fileEntry("a", "a"), directoryEntry("a\\b\\")}
        << "Unable to create zip directory: {parent}/dest/a/b.";
}

void ZipExtractTest::testBlockedDirectories()
{
    QFETCH(QString, blockingFile);
    QFETCH(QString, destination);
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, message);

    Workspace space;
    QVERIFY(writeZip(space.archive, entries));
    if (!blockingFile.isEmpty()) {
        QFile blocker(space.parent.filePath(blockingFile));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // Replaces the placeholder with the real parent path in both the destination and the expected
    // message.
    destination.replace(QStringLiteral("{parent}"), space.parent.path());
    message.replace(QStringLiteral("{parent}"), space.parent.path());
    QString error;

    QVERIFY(!extractZipArchive(space.archive, destination, &error));

    QCOMPARE(error, message);
    // dest is listed whether it is the blocking file or the folder that extraction made.
    QCOMPARE(namesIn(space.parent.path()), QStringList({"dest", "payload.zip"}));

    // A check that writes only "a" must still find what the whole extraction runs into.
    if (blockingFile.isEmpty())
        QVERIFY(QDir(destination).removeRecursively());
    QString checkError;
    // Writing only "a" must still reach the same failure as a full extraction.
    QVERIFY(!checkZipArchive(space.archive, destination, QStringLiteral("a"), &checkError));
    QCOMPARE(checkError, message);
}

void ZipExtractTest::testCheckWritesOneEntry_data()
{
    QTest::addColumn<QString>("entryPath");
    QTest::addColumn<QStringList>("tree");

    // The backslash path still matches the entry stored as bin/tool.exe, and only that entry is
    // written.
    QTest::newRow("the executable, named with backslashes")
        << QStringLiteral("bin\\tool.exe") << QStringList{"bin/", "bin/tool.exe=tool"};
    // Asking for an entry the archive lacks is not an error: the check succeeds and writes
    // nothing.
    QTest::newRow("an entry the archive does not have") << QStringLiteral("bin/other.exe") << QStringList();
}

void ZipExtractTest::testCheckWritesOneEntry()
{
    QFETCH(QString, entryPath);
    QFETCH(QStringList, tree);

    Workspace space;
    // 8 MiB of zeros, deflated, makes the check read through a large entry it does not write.
    ZipEntry large = fileEntry("data/zeros.bin", QByteArray(8 * 1024 * 1024, '\0'));
    large.method = 8;
    QVERIFY(writeZip(space.archive, {directoryEntry("docs/"), fileEntry("bin/tool.exe", "tool"), large,
                                     fileEntry("docs/readme.txt", "read me")}));
    QString error;
    qint64 lastDone = 0;
    qint64 lastTotal = 0;
    // The callback keeps the last progress it was given; the second member is left null.
    const StepControl control{[&](qint64 done, qint64 total) {
                                  lastDone = done;
                                  lastTotal = total;
                              },
                              nullptr};

    QVERIFY2(checkZipArchive(space.archive, space.destination, entryPath, &error, control), qPrintable(error));

    QCOMPARE(treeOf(space.destination), tree);
    // Every entry was read through, so progress covers the whole archive.
    QCOMPARE(lastTotal, qint64(8 * 1024 * 1024 + 4 + 7));
    QCOMPARE(lastDone, lastTotal);
}

void ZipExtractTest::testEmptyDestinationIsRefused()
{
    Workspace space;
    QVERIFY(writeZip(space.archive, {fileEntry("a.txt", "a")}));
    const QString previous = QDir::currentPath();
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(QDir::setCurrent(space.parent.path()));
    QString error;

    // An empty destination is taken as "." and refused, and the message quotes ".".
    QVERIFY(!extractZipArchive(QStringLiteral("payload.zip"), QString(), &error));

    QCOMPARE(error, QStringLiteral("Unable to create extraction directory: ."));
    // Only payload.zip remains, so nothing was created in the current directory.
    QCOMPARE(namesIn(space.parent.path()), QStringList{"payload.zip"});
}

void ZipExtractTest::testRelativeDestination()
{
    Workspace space;
    QVERIFY(writeZip(space.archive, {fileEntry("bin\\tool.exe", "tool"), directoryEntry("data/")}));
    const QString previous = QDir::currentPath();
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(QDir::setCurrent(space.parent.path()));

    // The "./" is resolved and out is created as the parent of dest.
    QVERIFY(extractZipArchive(QStringLiteral("payload.zip"), QStringLiteral("out/./dest")));

    QCOMPARE(treeOf(space.parent.filePath(QStringLiteral("out"))),
             QStringList({"dest/", "dest/bin/", "dest/bin/tool.exe=tool", "dest/data/"}));
    QCOMPARE(namesIn(space.parent.path()), QStringList({"out", "payload.zip"}));
}

void ZipExtractTest::testFileModes_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<uint>("umask");
    QTest::addColumn<uint>("mode");

    // The mode is stored, but the host system is not Unix, so its bits are ignored.
    ZipEntry fromWindows = unixEntry("tool", "#!/bin/sh\n", 0100755);
    fromWindows.hostSystem = 0;
    ZipEntry linkTypeFromWindows = unixEntry("tool", "data", 0120777);
    linkTypeFromWindows.hostSystem = 0;
    // A stored mode of 0 is treated as no mode at all.
    ZipEntry noMode = unixEntry("tool", "x", 0);

    // The expected mode is the stored permission bits without setuid, setgid or sticky, less the
    // umask. For example 0666 & ~022 = 0644 and 0755 & ~077 = 0700, and with no mode the new-file
    // 0666 gives 0644 or 0600.
    QTest::newRow("Unix 0755") << QList<ZipEntry>{unixEntry("tool", "x", 0100755)} << 022u << 0755u;
    QTest::newRow("Unix 0700") << QList<ZipEntry>{unixEntry("tool", "x", 0100700)} << 022u << 0700u;
    QTest::newRow("Unix 0755 without a file type") << QList<ZipEntry>{unixEntry("tool", "x", 0755)} << 022u << 0755u;
    QTest::newRow("setuid dropped") << QList<ZipEntry>{unixEntry("tool", "x", 0104755)} << 022u << 0755u;
    QTest::newRow("setgid and sticky dropped") << QList<ZipEntry>{unixEntry("tool", "x", 0103775)} << 022u << 0755u;
    QTest::newRow("Unix 0644") << QList<ZipEntry>{unixEntry("tool", "x", 0100644)} << 022u << 0644u;
    QTest::newRow("Unix 0666 less umask 022") << QList<ZipEntry>{unixEntry("tool", "x", 0100666)} << 022u << 0644u;
    QTest::newRow("Unix 0666 less umask 002") << QList<ZipEntry>{unixEntry("tool", "x", 0100666)} << 002u << 0664u;
    QTest::newRow("Unix 0755 less umask 077") << QList<ZipEntry>{unixEntry("tool", "x", 0100755)} << 077u << 0700u;
    QTest::newRow("Unix 0600 kept under umask 022") << QList<ZipEntry>{unixEntry("tool", "x", 0100600)} << 022u << 0600u;
    QTest::newRow("no mode: a new file's, umask 022") << QList<ZipEntry>{noMode} << 022u << 0644u;
    QTest::newRow("no mode: a new file's, umask 077") << QList<ZipEntry>{noMode} << 077u << 0600u;
    QTest::newRow("execute bits from a non-Unix host") << QList<ZipEntry>{fromWindows} << 022u << 0644u;
    QTest::newRow("link type from a non-Unix host") << QList<ZipEntry>{linkTypeFromWindows} << 022u << 0644u;
    // With duplicates, the last entry's mode is the one that stays.
    QTest::newRow("duplicate: executable, then plain")
        << QList<ZipEntry>{unixEntry("tool", "x", 0100755), unixEntry("tool", "y", 0100644)} << 022u << 0644u;
    QTest::newRow("duplicate: plain, then executable")
        << QList<ZipEntry>{unixEntry("tool", "x", 0100644), unixEntry("tool", "y", 0100755)} << 022u << 0755u;
}

void ZipExtractTest::testFileModes()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(uint, umask);
    QFETCH(uint, mode);

    Workspace space;
    QVERIFY(writeZip(space.archive, entries));

    // The umask is set only around the extraction and restored before any check, so a failing
    // check cannot leave it changed for later tests.
    const mode_t previous = ::umask(mode_t(umask));
    const bool extracted = extractZipArchive(space.archive, space.destination);
    ::umask(previous);
    QVERIFY(extracted);

    const QString tool = space.destination + QStringLiteral("/tool");
    struct stat info = {};
    QCOMPARE(::lstat(QFile::encodeName(tool).constData(), &info), 0);
    // Even a link type stored from a non-Unix host must come out as a regular file.
    QVERIFY2(S_ISREG(info.st_mode), "entry written as something other than a regular file");
    QCOMPARE(uint(info.st_mode & 07777), mode);
    QFile file(tool);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The content must be the last entry's, which shows that the duplicate really replaced the
    // file.
    QCOMPARE(file.readAll(), entries.last().data);
}

void ZipExtractTest::testFolderModes_data()
{
    QTest::addColumn<uint>("storedMode");
    QTest::addColumn<uint>("umask");
    QTest::addColumn<uint>("mode");

    // 0750 & ~027 = 0750 and 0777 & ~022 = 0755. 0555 gains the owner's write and search bits,
    // 0555 | 0700 = 0755, before the umask is applied.
    QTest::newRow("0750 less umask 027") << 040750u << 027u << 0750u;
    QTest::newRow("0777 less umask 022") << 040777u << 022u << 0755u;
    // Read-only in the archive, yet its file goes in, and the owner can still replace the tree.
    QTest::newRow("0555 keeps the owner's rights") << 040555u << 022u << 0755u;
}

void ZipExtractTest::testFolderModes()
{
    QFETCH(uint, storedMode);
    QFETCH(uint, umask);
    QFETCH(uint, mode);

    Workspace space;
    QVERIFY(writeZip(space.archive, {unixEntry("data/", "", storedMode), unixEntry("data/file.txt", "x", 0100644)}));

    const mode_t previous = ::umask(mode_t(umask));
    const bool extracted = extractZipArchive(space.archive, space.destination);
    ::umask(previous);
    QVERIFY(extracted);

    struct stat info = {};
    // stat rather than lstat, because this checks the folder itself, not a link to it.
    QCOMPARE(::stat(QFile::encodeName(space.destination + QStringLiteral("/data")).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(uint(info.st_mode & 07777), mode);
    // The file inside is written even though the stored folder mode is read-only.
    QVERIFY(QFileInfo::exists(space.destination + QStringLiteral("/data/file.txt")));
}

QTEST_GUILESS_MAIN(ZipExtractTest)
#include "test_zipextract.moc"
