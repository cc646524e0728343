/*
 * Checks that the data root and the per-client directories are derived from XDG_DATA_HOME, and
 * that looking them up never creates anything on disk. initTestCase builds one IsolatedHome that
 * every test function shares, and the tests require its dataRoot() to agree with dataRootPath().
 * The data-driven client test also fixes how a version string becomes the install directory:
 * surrounding whitespace is trimmed, and an empty or blank version gives an empty path.
 */
#include "install/datapaths.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestDataPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Created once for the whole test case, so every test function sees the same environment and
    // data root.
    void initTestCase() { home = std::make_unique<IsolatedHome>(); }

    void testDataRoot();
    void testDataRootFollowsLocation();
    void testClientPaths_data();
    void testClientPaths();

private:
    std::unique_ptr<IsolatedHome> home;
};

void TestDataPaths::testDataRoot()
{
    // The expected root is built straight from the environment, so the test also requires
    // IsolatedHome's own root to agree with it.
    const QString expected = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Kova Engine");
    QCOMPARE(expected, home->dataRoot());

    // Asking twice must give the same path, and neither call may create the root or even
    // XDG_DATA_HOME itself.
    QCOMPARE(dataRootPath(), expected);
    QCOMPARE(dataRootPath(), expected);
    QVERIFY(!QFileInfo::exists(expected));
    QVERIFY(!QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME")));
}

void TestDataPaths::testDataRootFollowsLocation()
{
    // The raw value is restored before any comparison, so a failing QCOMPARE cannot return early
    // and leave the environment pointing at the temporary directory.
    const QByteArray original = qgetenv("XDG_DATA_HOME");
    QTemporaryDir other;
    qputenv("XDG_DATA_HOME", QFile::encodeName(other.path()));
    const QString moved = dataRootPath();
    qputenv("XDG_DATA_HOME", original);

    QCOMPARE(moved, other.path() + QStringLiteral("/Kova Engine"));
    // After the restore the root moves back, so dataRootPath must read the environment on each
    // call rather than keep its first answer.
    QCOMPARE(dataRootPath(), home->dataRoot());
}

void TestDataPaths::testClientPaths_data()
{
    QTest::addColumn<QString>("productId");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("productDir");
    QTest::addColumn<QString>("installDir");

    QTest::newRow("demo") << "kova-demo" << "2026.7.24" << "clients/kova-demo" << "clients/kova-demo/2026.7.24";
    QTest::newRow("full") << "kova-full" << "2026.8.0" << "clients/kova-full" << "clients/kova-full/2026.8.0";
    // Leading and trailing whitespace is expected to be trimmed: a space and a tab around the
    // version still give the plain version directory.
    QTest::newRow("padded version") << "kova-demo" << " 2026.7.24\t" << "clients/kova-demo"
                                    << "clients/kova-demo/2026.7.24";
    // An empty install column means clientInstallDirFor must return a null QString, and
    // testClientPaths maps that case to QString().
    QTest::newRow("empty version") << "kova-demo" << "" << "clients/kova-demo" << "";
    QTest::newRow("blank version") << "kova-demo" << " \n " << "clients/kova-demo" << "";
}

void TestDataPaths::testClientPaths()
{
    QFETCH(QString, productId);
    QFETCH(QString, version);
    QFETCH(QString, productDir);
    QFETCH(QString, installDir);

    const QDir root(home->dataRoot());
    QCOMPARE(clientProductDirFor(productId), root.filePath(productDir));
    // Both lookups are pure path arithmetic: after them the root directory must still not exist.
    QCOMPARE(clientInstallDirFor(productId, version), installDir.isEmpty() ? QString() : root.filePath(installDir));
    QVERIFY(!QFileInfo::exists(root.path()));
}

QTEST_GUILESS_MAIN(TestDataPaths)

#include "test_datapaths.moc"
