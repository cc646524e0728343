#include "app/startup.h"

#include "app/filelogging.h"

#include <QCoreApplication>
#include <QDebug>

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Selwyth"));
    QCoreApplication::setApplicationName(QStringLiteral("KovaLauncher"));
}

void logStartupLines()
{
    qInfo().noquote() << "KOVA Launcher started.";
    qInfo().noquote() << "Logging mode: file only.";
    qInfo().noquote() << QStringLiteral("Log file: %1").arg(logFilePath());
}
