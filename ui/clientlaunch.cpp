#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QProcess>

void MainWindow::launchClient()
{
    // A start that fails is no reason to offer the same start again.
    clientDecided = true;
    if (launchExecutablePath.isEmpty()) {
        showFailure(QStringLiteral("KOVA is not ready to launch."), true);
        return;
    }
    if (!QProcess::startDetached(launchExecutablePath, launchArguments, launchWorkingDirectory)) {
        showFailure(QStringLiteral("Unable to launch KOVA executable: %1").arg(launchExecutablePath), true);
        return;
    }
    QCoreApplication::quit();
}
