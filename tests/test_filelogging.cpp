/*
 * Checks the file logger: the log file's name and folder, the format of each record, reopening
 * after the file is deleted, appending across process runs, whole lines under two writing threads,
 * and skipping a file that cannot be opened. initTestCase sets up logging once in an isolated
 * home, so every test writes to the same logPath. init deletes that file before each test, so each
 * test reads only its own records. When main gets the child argument, it repeats the startup
 * sequence in a fresh process, and testRunsAppendStartupLinesFirst starts this same executable
 * twice in that mode.
 */
#include "app/filelogging.h"
#include "app/startup.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// The first argument that sends main to childRun; the second argument is the run name, which the
// child echoes in its own line.
const char childRunArgument[] = "--child-run";

// The expected base name of the log file, "KovaLauncher-" followed by the current date in ISO form
// (YYYY-MM-DD) and ".log", built each time from the clock.
QString todaysFileName()
{
    return QStringLiteral("KovaLauncher-%1.log").arg(QDate::currentDate().toString(Qt::ISODate));
}

// What main does before its window exists, followed by one line of its own.
int childRun(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setApplicationIdentity();
    setupFileLogging();
    logStartupLines();
    // argv[2] always exists here, because main only calls childRun when argc > 2. A run named
    // "one" logs the message "child one".
    qInfo().noquote() << "child" << argv[2];
    return 0;
}

// Anchored at both ends, so a line matches only if it holds exactly one record: a timestamp with
// milliseconds, a level word (capture 1) and the message (capture 2). For "... info child one",
// capture 1 is "info" and capture 2 is "child one".
const QRegularExpression recordPattern(
    QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} (debug|info|warning|critical) (.*)$"));

} // namespace

// Every test shares the one log file that initTestCase sets up; tests compare only the lines
// written since init removed it.
class TestFileLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void testLogFilePath_data();
    void testLogFilePath();
    void testRecordFormat_data();
    void testRecordFormat();
    void testRecreatesDeletedFile();
    void testRunsAppendStartupLinesFirst();
    void testThreadsWriteWholeLines();
    void testUnopenableFileIsSkipped();

private:
    std::unique_ptr<IsolatedHome> home;
    QString logPath;
};

void TestFileLogging::initTestCase()
{
    // The isolated home must exist before setupFileLogging, so that logFilePath resolves inside it
    // rather than the real home.
    home = std::make_unique<IsolatedHome>();
    setApplicationIdentity();
    setupFileLogging();
    logPath = logFilePath();
}

void TestFileLogging::init()
{
    // Leaves an empty slate. Logging must recreate the file on the next message, which
    // testRecreatesDeletedFile checks directly.
    QFile::remove(logPath);
}

void TestFileLogging::testLogFilePath_data()
{
    QTest::addColumn<bool>("emptyLocation");
    QTest::addColumn<bool>("blockLogsFolder");

    // In the three rows, the path is built below a given location, with no location (falling back
    // to the system temporary folder), or with a plain file named "logs" taking the folder's
    // place.
    QTest::newRow("logs folder below the location") << false << false;
    QTest::newRow("no location: temporary folder") << true << false;
    QTest::newRow("logs cannot be created: file in the base") << false << true;
}

void TestFileLogging::testLogFilePath()
{
    QFETCH(bool, emptyLocation);
    QFETCH(bool, blockLogsFolder);

    // A fresh temporary folder per row. It also holds the blocker, which is removed with it at the
    // end of the row.
    QTemporaryDir location;
    const QString base = emptyLocation ? QDir::tempPath() : location.path();
    if (blockLogsFolder) {
        // The blocker is created empty and closed when the if block ends. Its presence makes
        // "logs" impossible to create as a folder.
        QFile blocker(location.filePath(QStringLiteral("logs")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    const QString path = buildLogFilePath(emptyLocation ? QString() : location.path());

    // When "logs" is blocked, the expected file sits directly in the base folder; otherwise it
    // sits in base/logs.
    const QString folder = blockLogsFolder ? base : base + QStringLiteral("/logs");
    QCOMPARE(path, QDir(folder).filePath(todaysFileName()));
    // Shows that buildLogFilePath creates the folder it returns, not just the path string.
    QVERIFY(QFileInfo(folder).isDir());
}

void TestFileLogging::testRecordFormat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("word");

    QTest::newRow("info") << int(QtInfoMsg) << "info";
    QTest::newRow("warning") << int(QtWarningMsg) << "warning";
    QTest::newRow("debug") << int(QtDebugMsg) << "debug";
}

void TestFileLogging::testRecordFormat()
{
    QFETCH(int, type);
    QFETCH(QString, word);

    // Confirms that the shared log path lies in the isolated home's logs folder under today's
    // name.
    QCOMPARE(logPath, QDir(home->logsFolder()).filePath(todaysFileName()));
    // Quotes and non-ASCII letters check that the message reaches the file unchanged, with noquote
    // adding no quoting of its own.
    const QString message = QStringLiteral("Requesting 'quoted' text: ünïcode");
    switch (type) {
    case QtInfoMsg:
        qInfo().noquote() << message;
        break;
    case QtWarningMsg:
        qWarning().noquote() << message;
        break;
    // Covers the debug row.
    default:
        qDebug().noquote() << message;
    }

    const QStringList lines = readLines(logPath);
    // A single message must produce a single line, so the record holds no embedded line breaks.
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch match = recordPattern.match(lines.first());
    QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(match.captured(1), word);
    QCOMPARE(match.captured(2), message);
}

void TestFileLogging::testRecreatesDeletedFile()
{
    qInfo().noquote() << "first";
    // Deleting between the two messages means the second write must open the path again. Only
    // "second" may then appear.
    QVERIFY(QFile::remove(logPath));
    qInfo().noquote() << "second";

    const QStringList lines = readLines(logPath);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QLatin1String(" info second")));
}

void TestFileLogging::testRunsAppendStartupLinesFirst()
{
    // Two child runs in sequence. If a run truncated the file, the first run's lines would be gone
    // from the expected list.
    for (const char *run : {"one", "two"}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childRunArgument),
                                                              QString::fromLatin1(run)});
        // Waits up to 30 seconds for each child to exit.
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        // The log file is the only output.
        QCOMPARE(child.readAllStandardError(), QByteArray());
    }

    QStringList messages;
    // Every line in the file, startup lines included, must be an info record.
    for (const QString &line : readLines(logPath)) {
        const QRegularExpressionMatch match = recordPattern.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QCOMPARE(match.captured(1), QStringLiteral("info"));
        messages.append(match.captured(2));
    }
    // The three lines each run logs at startup. The last names the same logPath, so the children
    // resolve the same file as this process.
    const QStringList startup{QStringLiteral("KOVA Launcher started."), QStringLiteral("Logging mode: file only."),
                              QStringLiteral("Log file: %1").arg(logPath)};
    // Expected order: run one's startup block, then "child one", then run two's startup block,
    // then "child two".
    QCOMPARE(messages, startup + QStringList{QStringLiteral("child one")} + startup
                           + QStringList{QStringLiteral("child two")});
    QVERIFY(QFileInfo(logPath).isAbsolute());
}

void TestFileLogging::testThreadsWriteWholeLines()
{
    // 400 lines per thread, each padded with 200 'x' characters. A write split by the other thread
    // shows up as a line failing one of the patterns.
    constexpr int linesPerThread = 400;
    const auto writer = [](const QString &name) {
        return QThread::create([name] {
            for (int i = 0; i < linesPerThread; ++i)
                qInfo().noquote() << QStringLiteral("%1 line %2 %3").arg(name).arg(i).arg(QString(200, QLatin1Char('x')));
        });
    };
    std::unique_ptr<QThread> first(writer(QStringLiteral("first")));
    std::unique_ptr<QThread> second(writer(QStringLiteral("second")));
    first->start();
    second->start();
    QVERIFY(first->wait(60000));
    QVERIFY(second->wait(60000));

    const QStringList lines = readLines(logPath);
    // 2 × 400 = 800 lines. Fewer would mean merged lines, more would mean split ones.
    QCOMPARE(lines.size(), 2 * linesPerThread);
    // Requires the exact ending " info <name> line <n>" followed by exactly 200 x's. A line mixing
    // parts of two messages fails this check.
    const QRegularExpression whole(QStringLiteral(" info (first|second) line \\d+ x{200}$"));
    for (const QString &line : lines) {
        QVERIFY2(recordPattern.match(line).hasMatch(), qPrintable(line));
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }
}

void TestFileLogging::testUnopenableFileIsSkipped()
{
    // Root ignores permission bits, so a folder in the file's place makes the open fail.
    QVERIFY(QDir().mkpath(logPath));
    // With a folder at the log path, this message has nowhere to go. The test requires only that
    // logging carries on and leaves the folder in place.
    qWarning().noquote() << "lost";
    QVERIFY(QFileInfo(logPath).isDir());
    // Removing the folder makes the path writable again.
    QVERIFY(QDir().rmdir(logPath));

    qInfo().noquote() << "kept";
    const QStringList lines = readLines(logPath);
    QCOMPARE(lines.size(), 1);
    // Only "kept" appears, so the warning logged while the path was blocked was dropped, not held
    // and written later.
    QVERIFY(lines.first().endsWith(QLatin1String(" info kept")));
}

int main(int argc, char *argv[])
{
    // Child mode needs both the argument and a run name after it.
    if (argc > 2 && qstrcmp(argv[1], childRunArgument) == 0)
        return childRun(argc, argv);
    // Otherwise this is an ordinary QTest run with its own core application.
    QCoreApplication app(argc, argv);
    TestFileLogging test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_filelogging.moc"
