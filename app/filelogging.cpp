#include "app/filelogging.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Written once before the handler is installed, only read afterwards: no lock needed.
QString storedLogFilePath;

// Qt may log from its own worker threads; one open-append-close at a time keeps lines whole.
QMutex logMutex;

} // namespace

QString buildLogFilePath(const QString &appLocalDataLocation)
{
    const QString base = appLocalDataLocation.isEmpty() ? QDir::tempPath() : appLocalDataLocation;
    QDir dir(base);
    // Either may fail; the file then lies directly in the base folder.
    dir.mkpath(QStringLiteral("logs"));
    dir.cd(QStringLiteral("logs"));
    return dir.filePath(
        QStringLiteral("KovaLauncher-%1.log").arg(QDate::currentDate().toString(Qt::ISODate)));
}

QString logFilePath()
{
    return storedLogFilePath;
}

void fileMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString record = qFormatLogMessage(type, context, message);
    const QMutexLocker locker(&logMutex);
    // Opened per record so that no handle stays open and concurrent runs append whole lines.
    QFile file(storedLogFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    file.write(record.toUtf8());
    file.write("\n");
}

void setupFileLogging()
{
    storedLogFilePath = buildLogFilePath();
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} %{type} %{message}"));
    qInstallMessageHandler(fileMessageHandler);
}
