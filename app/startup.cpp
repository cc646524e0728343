#include "app/startup.h"

#include "app/filelogging.h"

#include <QDebug>

void logStartupLines()
{
    qInfo().noquote() << "KOVA Launcher started.";
    qInfo().noquote() << "Logging mode: file only.";
    qInfo().noquote() << QStringLiteral("Log file: %1").arg(logFilePath());
}
