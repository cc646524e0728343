#include "app/startup.h"

#include "app/filelogging.h"
#include "app/instanceguard.h"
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

bool takeInstanceLock(InstanceGuard &guard)
{
    QString error;
    if (guard.acquire(&error))
        return true;
    if (!error.isEmpty()) {
        qWarning().noquote() << error;
        return true;
    }
    qInfo().noquote() << QStringLiteral("Another launcher is running: %1").arg(guard.holderProcessId());
    // Half a second at most: the user asked for a window, and a busy holder is no reason to hang.
    guard.askHolderToShow(500);
    return false;
}
