/*
 * Tests the SHA-256 file hash and the directory removal helper against real files in temporary
 * directories. Expected digests are either literal hex for the empty and abc inputs or computed by
 * QCryptographicHash over the same bytes. Expected open errors are taken from QFile on the same
 * path, so they match the platform's wording. Removal cases build a tree from relative paths,
 * remove one target and check what is left. Two cases read Linux /proc entries.
 */
#include "install/removedirectory.h"
#include "install/sha256.h"
#include "support/testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// True only if the file opens and every byte is written, so a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The fixed seed makes the bytes, and so each data row, identical on every run.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20260724);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QString referenceDigest(const QByteArray &content)
{
    // Lowercase hex from Qt's own SHA-256, so sha256OfFile is expected to return lowercase hex as
    // well.
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// The result of open is not checked, since only the error string QFile leaves behind is used as
// the expected reason.
QString openError(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.errorString();
}

} // namespace

class Sha256Test : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testDigestOfFile_data();
    void testDigestOfFile();
    void testDigestOfPseudoFile();
    void testUnreadableFiles_data();
    void testUnreadableFiles();
    void testRemoveDirectoryIfExists_data();
    void testRemoveDirectoryIfExists();
    void testRemoveDirectoryThroughLink();
    void testRemoveEmptyPathKeepsCurrentDirectory();

private:
    std::unique_ptr<IsolatedHome> home;
};

void Sha256Test::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
}

void Sha256Test::testDigestOfFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("digest");

    QTest::newRow("empty") << QByteArray()
                           << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    QTest::newRow("abc") << QByteArray("abc")
                         << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // Around the 1 MiB read size: exactly one read, one byte over, and several reads plus a tail.
    for (const qsizetype size : {qsizetype(1048576), qsizetype(1048577), qsizetype(3 * 1048576 + 7)}) {
        const QByteArray content = randomBytes(size);
        QTest::addRow("%lld random bytes", qlonglong(size)) << content << referenceDigest(content);
    }
}

void Sha256Test::testDigestOfFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, digest);

    // Each row writes its content to a fresh file, which is deleted along with dir at the end of
    // the row.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("artifact.bin"));
    QVERIFY(writeFile(path, content));
    // Preset so that the check after hashing shows a successful hash leaves the error text alone.
    QString error = QStringLiteral("untouched");

    QCOMPARE(sha256OfFile(path, &error), digest);
    QCOMPARE(error, QStringLiteral("untouched"));
}

void Sha256Test::testDigestOfPseudoFile()
{
    // Reports a size of 0 but has content: hashing must read to the real end.
    const QString path = QStringLiteral("/proc/self/cmdline");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(!content.isEmpty());

    QCOMPARE(sha256OfFile(path), referenceDigest(content));
}

void Sha256Test::testUnreadableFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    // The parent directory does not exist, so the open fails; the expected reason is whatever
    // QFile reports for that path.
    const QString missing = QDir::tempPath() + QStringLiteral("/no-such-dir-4711/missing.zip");
    QTest::newRow("missing file") << missing << openError(missing);
    QTest::newRow("folder") << QDir::tempPath() << openError(QDir::tempPath());
    // Opens fine, then the first read fails (address 0 of the process is not mapped).
    QTest::newRow("read error after opening") << "/proc/self/mem" << "Input/output error";
}

void Sha256Test::testUnreadableFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    QString error;
    // A failed hash gives an empty string, and the error must wrap the reason with the path. The
    // second call passes no error argument and must fail the same way.
    QCOMPARE(sha256OfFile(path, &error), QString());
    QCOMPARE(error, QStringLiteral("Unable to open '%1' for hashing: %2.").arg(path, reason));
    QCOMPARE(sha256OfFile(path), QString());
}

void Sha256Test::testRemoveDirectoryIfExists_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("left");

    // Entries ending in '/' create only a directory; other entries become files holding their own
    // path text.
    QTest::newRow("missing path") << QStringList{"other/keep.txt"} << "gone" << QStringList{"other/keep.txt"};
    QTest::newRow("empty directory") << QStringList{"dir/"} << "dir" << QStringList();
    QTest::newRow("nested content and hidden files")
        << QStringList{"dir/a.txt", "dir/.hidden", "dir/sub/deeper/b.txt", "dir/.staging-1.0.0/c.txt", "sibling/d.txt"}
        << "dir" << QStringList{"sibling/d.txt"};
    // A plain file target still counts as success but is left in place, which is why the test
    // checks for a directory rather than for any entry.
    QTest::newRow("a file is not a directory") << QStringList{"file.txt"} << "file.txt" << QStringList{"file.txt"};
}

void Sha256Test::testRemoveDirectoryIfExists()
{
    QFETCH(QStringList, files);
    QFETCH(QString, target);
    QFETCH(QStringList, left);

    QTemporaryDir root;
    for (const QString &file : files) {
        const QString path = root.filePath(file);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (!file.endsWith(QLatin1Char('/')))
            QVERIFY(writeFile(path, file.toUtf8()));
    }
    QString error = QStringLiteral("untouched");

    // Success is expected even when nothing is removed, as for a missing path or a file target,
    // and the error text must stay as preset.
    QVERIFY(removeDirectoryIfExists(root.filePath(target), &error));

    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(!QFileInfo(root.filePath(target)).isDir());
    for (const QString &file : left)
        QVERIFY2(QFile::exists(root.filePath(file)), qPrintable(file));
}

void Sha256Test::testRemoveDirectoryThroughLink()
{
    QTemporaryDir root;
    const QString target = root.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(writeFile(target + QStringLiteral("/precious.txt"), "keep"));
    const QString link = root.filePath(QStringLiteral("link"));
    // The link points at a directory with content, so removing it must delete only the link and
    // leave precious.txt where it is.
    QVERIFY(QFile::link(target, link));

    QVERIFY(removeDirectoryIfExists(link));

    // Both checks are needed because QFileInfo::exists follows the link, so a dangling link left
    // behind would not show up through exists alone.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(link));
    QVERIFY(QFile::exists(target + QStringLiteral("/precious.txt")));
}

void Sha256Test::testRemoveEmptyPathKeepsCurrentDirectory()
{
    QTemporaryDir root;
    QVERIFY(writeFile(root.filePath(QStringLiteral("keep.txt")), "keep"));
    const QString previous = QDir::currentPath();
    // Restores the working directory even if a failing check returns early, so later tests do not
    // run inside the deleted temporary directory.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(QDir::setCurrent(root.path()));
    QString error;

    // An empty path must fail, with this exact error text, and keep.txt in the current directory
    // must survive.
    QVERIFY(!removeDirectoryIfExists(QString(), &error));

    QCOMPARE(error, QStringLiteral("Unable to remove directory: ."));
    QVERIFY(QFile::exists(root.filePath(QStringLiteral("keep.txt"))));
}

// Same QCoreApplication-based entry point as the release-version tests.
QTEST_GUILESS_MAIN(Sha256Test)
#include "test_sha256.moc"
