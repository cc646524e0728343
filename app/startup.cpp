#include "app/startup.h"

#include "app/filelogging.h"
#include "buildconfig.h"

#include <QDebug>
#include <QGuiApplication>

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Selwyth"));
    QCoreApplication::setApplicationName(QStringLiteral("KovaLauncher"));
    // Wayland compositors match a window to its desktop entry (name, icon) by this alone.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DESKTOP_ID));
}

void logStartupLines()
{
    qInfo().noquote() << "KOVA Launcher started.";
    qInfo().noquote() << "Logging mode: file only.";
    qInfo().noquote() << QStringLiteral("Log file: %1").arg(logFilePath());
}
