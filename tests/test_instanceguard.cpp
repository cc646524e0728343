/*
 * Checks the guard that lets only one launcher own a data root, both in this process and with real
 * launcher processes started from the KOVA_LAUNCHER path. Acquiring a guard takes a lock file
 * holding the owner's process id and a local socket; a guard that loses can read the holder's id
 * and ask it to show itself, which fires showRequested on the holder. init wipes the data root and
 * logs before every test, so a lock left behind by a killed launcher cannot leak into the next
 * test. snapshot proves a refused launcher wrote nothing, and lockHolder follows who owns the
 * lock.
 */
#include "app/instanceguard.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Upper bound for a launcher process to take the lock, or to exit after being refused.
constexpr int launcherTimeoutMs = 10000;

// Every entry below the folder with its size and modification time: what "touched" would change.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    // Hidden and System are included so dot files and special entries such as a socket count too;
    // Subdirectories walks the whole tree.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Directories record -1 instead of a size, so only their path and time are compared.
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.isDir() ? -1 : info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // Sorted because iteration order is not fixed, so two snapshots of an unchanged tree compare
    // equal.
    entries.sort();
    return entries;
}

// The process id QLockFile wrote on the first line of the lock file, or 0.
qint64 lockHolder(const QString &lockPath)
{
    QFile file(lockPath);
    // A missing lock file, or a first line that is not a number, gives 0, which matches no real
    // process, so QTRY comparisons keep polling until the owner has written its id.
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : 0;
}

} // namespace

class TestInstanceGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void testOneGuardPerDataRoot();
    void testSecondLauncherLeaves();
    void testLockOfKilledLauncherTakenOver();

private:
    // The guard is expected to keep its lock file directly in the data root under this name.
    QString lockPath() const { return home->dataRoot() + QStringLiteral("/launcher.lock"); }
    QStringList logLines() const;
    void startLauncher(QProcess &process) const;

    // Created once and kept for all tests, so the environment it sets stays in place for every
    // launcher process started here.
    std::unique_ptr<IsolatedHome> home;
};

void TestInstanceGuard::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
}

void TestInstanceGuard::init()
{
    QDir(home->dataRoot()).removeRecursively();
    QDir(home->logsFolder()).removeRecursively();
}

QStringList TestInstanceGuard::logLines() const
{
    QStringList lines;
    const QDir logs(home->logsFolder());
    // Files are taken in name order and lines in file order, so last() is the final line of the
    // last file by name.
    for (const QString &name : logs.entryList({QStringLiteral("KovaLauncher-*.log")}, QDir::Files, QDir::Name))
        lines << readLines(logs.filePath(name));
    return lines;
}

void TestInstanceGuard::startLauncher(QProcess &process) const
{
    // HOME and the XDG folders are this test's, inherited; so is the offscreen platform.
    process.setProgram(QStringLiteral(KOVA_LAUNCHER));
    // The child's stderr goes to this test's output; its stdout is never read.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

void TestInstanceGuard::testOneGuardPerDataRoot()
{
    // Held through unique_ptr so that reset() can release the lock partway through the test.
    auto first = std::make_unique<InstanceGuard>(home->dataRoot());
    // The spy is attached before any request, so the one request made later is counted.
    QSignalSpy shown(first.get(), &InstanceGuard::showRequested);
    QString error;
    QVERIFY(first->acquire(&error));
    QCOMPARE(error, QString());

    InstanceGuard second(home->dataRoot());
    QVERIFY(!second.acquire(&error));
    // Losing to a live holder leaves error empty; only the false return marks the refusal.
    QCOMPARE(error, QString());
    // Both guards live in this process, so the holder's id is this test's own id.
    QCOMPARE(second.holderProcessId(), QCoreApplication::applicationPid());
    QVERIFY(second.askHolderToShow(2000));
    // QTRY spins the event loop, which is where the request reaches the holder.
    QTRY_COMPARE(shown.count(), 1);

    // Another data root is another launcher's business.
    InstanceGuard elsewhere(home->path() + QStringLiteral("/other root"));
    QVERIFY(elsewhere.acquire());
    // The socket name comes from the data root, so guards on different roots never answer each
    // other.
    QVERIFY(InstanceGuard::socketName(home->dataRoot()) != InstanceGuard::socketName(home->path() + "/other root"));

    // Released with its holder; nobody is left to ask.
    first.reset();
    // Destroying the holder removes its lock file.
    QVERIFY(!QFile::exists(lockPath()));
    // Nothing listens on the socket any more, so the request fails within 500 ms.
    QVERIFY(!second.askHolderToShow(500));
    // The same guard that lost earlier can now take the free lock.
    QVERIFY(second.acquire());
}

void TestInstanceGuard::testSecondLauncherLeaves()
{
    InstanceGuard holder(home->dataRoot());
    QSignalSpy shown(&holder, &InstanceGuard::showRequested);
    QVERIFY(holder.acquire());
    // Taken after acquire, so the holder's own lock is part of the baseline.
    const QStringList before = snapshot(home->dataRoot());

    QProcess second;
    startLauncher(second);
    QVERIFY2(second.waitForFinished(launcherTimeoutMs), "the second launcher kept running");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QTRY_COMPARE(shown.count(), 1);
    // The refused launcher created, changed and removed nothing under the data root.
    QCOMPARE(snapshot(home->dataRoot()), before);
    const QStringList lines = logLines();
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.last().endsWith(
                 QStringLiteral(" info Another launcher is running: %1").arg(QCoreApplication::applicationPid())),
             qPrintable(lines.last()));
    // It never got as far as a request.
    QCOMPARE(lines.filter(QStringLiteral("Requesting")), QStringList());
}

void TestInstanceGuard::testLockOfKilledLauncherTakenOver()
{
    QProcess killed;
    startLauncher(killed);
    const qint64 killedId = killed.processId();
    // The lock file naming the child shows that it holds the lock.
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(lockPath()), killedId, launcherTimeoutMs);
    killed.kill(); // SIGKILL: the lock file stays behind, naming a dead process
    QVERIFY(killed.waitForFinished());
    // After SIGKILL the file still names the dead process.
    QCOMPARE(lockHolder(lockPath()), killedId);

    QProcess next;
    startLauncher(next);
    const qint64 nextId = next.processId();
    // The next launcher takes the stale lock over and writes its own id into it.
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(lockPath()), nextId, launcherTimeoutMs);
    QCOMPARE(logLines().filter(QStringLiteral("Another launcher is running")), QStringList());
    // It also took over the socket the killed one left.
    InstanceGuard third(home->dataRoot());
    QVERIFY(!third.acquire());
    QCOMPARE(third.holderProcessId(), nextId);
    // The lock comes a moment before the socket listens.
    QTRY_VERIFY_WITH_TIMEOUT(third.askHolderToShow(500), launcherTimeoutMs);

    // Killed so it does not outlive the test; waitForFinished reaps it.
    next.kill();
    QVERIFY(next.waitForFinished());
}

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "test_instanceguard.moc"
