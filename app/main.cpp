/*
 * Starts the launcher: identity, file logging, an optional stall probe and extra certificate
 * authorities, then the main window and event loop.
 */
#include "app/commandline.h"
#include "app/filelogging.h"
#ifdef KOVA_STALL_PROBE
#include "app/eventloopprobe.h"
#endif
#include "app/startup.h"
#include "net/extracertificates.h"
#include "ui/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setApplicationIdentity();
    // Identity first: the log folder lies below the per-user data location, which is named after
    // it.
    setupFileLogging();
    logStartupLines();
#ifdef KOVA_STALL_PROBE
    startEventLoopProbe();
#endif

    // Before the window exists: its constructor sends the first request.
    trustCompiledInCertificateAuthorities();

    MainWindow window(LauncherSettings::compiledIn(), parseRunOptions(QCoreApplication::arguments()));
    window.show();
    return app.exec();
}
