#include "app/commandline.h"
#include "app/filelogging.h"
#ifdef KOVA_STALL_PROBE
#include "app/eventloopprobe.h"
#endif
#include "app/instanceguard.h"
#include "app/startup.h"
#include "install/datapaths.h"
#include "net/extracertificates.h"
#include "ui/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setApplicationIdentity();
    setupFileLogging();
    logStartupLines();
#ifdef KOVA_STALL_PROBE
    startEventLoopProbe();
#endif

    // Before anything of the data root is read or written, and before any request.
    InstanceGuard guard(dataRootPath());
    if (!takeInstanceLock(guard))
        return 0;

    // Before the window exists: its constructor sends the first request.
    trustCompiledInCertificateAuthorities();

    MainWindow window(LauncherSettings::compiledIn(), parseRunOptions(QCoreApplication::arguments()));
    window.show();
    QObject::connect(&guard, &InstanceGuard::showRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    return app.exec();
}
